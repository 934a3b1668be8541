/*
 * Makes the folders of an export and enters them in the caller's ExportRollback, which later
 * removes them in reverse. CreateExportFolder climbs to the first path that exists and then builds
 * downwards. CreateExportSubfolder makes a single level, after ExportSubfolderRefused has ruled
 * out links and other non-folders.
 */
#include "export/wav/export_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "export/wav/export_failure.h"
#include "export/wav/export_rollback.h"
#include "foundation/path_parts.h"

bool CreateExportFolder(const std::string& folder, ExportRollback& rollback) {
    if (IsDirectoryPath(folder)) return true;
    std::vector<std::string> missing;
    for (std::string at = folder; !at.empty() && !PathExists(at); at = PathParent(at)) {
        missing.push_back(at);
        // A path that is its own parent would keep this loop going forever.
        if (PathParent(at) == at) break;
    }
    // Parents were pushed last, so the reverse walk makes them first: with only /a there, /a/b/c
    // gives /a/b, then /a/b/c.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) != 0 && !IsDirectoryPath(*it)) break;
        rollback.createdFolders.push_back(*it);
    }
    if (IsDirectoryPath(folder)) return true;
    std::printf("[Export] cannot create the folder %s\n", folder.c_str());
    SetExportFailureReason("the export folder " + folder + " could not be created");
    return false;
}

bool ExportSubfolderRefused(const std::string& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    const bool link = S_ISLNK(info.st_mode);
    std::printf("[Export] refused: %s is %s\n", folder.c_str(), link ? "a link" : "not a folder");
    SetExportFailureReason(link ? "the folder " + folder + " is a link to another place - refused"
                                : "the export folder " + folder + " could not be created");
    return true;
}

bool CreateExportSubfolder(const std::string& folder, ExportRollback& rollback) {
    if (ExportSubfolderRefused(folder)) return false;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0) return true;  // a real folder
    // errno still comes from the lstat above, so nothing may be called in between; only a missing
    // name leads to mkdir.
    if (errno == ENOENT && ::mkdir(folder.c_str(), 0777) == 0) {
        rollback.createdFolders.push_back(folder);
        return true;
    }
    std::printf("[Export] cannot create the folder %s\n", folder.c_str());
    SetExportFailureReason("the export folder " + folder + " could not be created");
    return false;
}

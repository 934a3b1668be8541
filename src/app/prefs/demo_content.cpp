/*
 * Copies the demo folders into the user's content folder, then registers what is there: library
 * folders are queued for scanning and project files are listed as recent. Copying comes first
 * because both later steps look at the user's folders, not the shipped ones. The marker and the
 * preferences are written last. Folder checks and listings leave out symbolic links.
 */
#include "app/prefs/demo_content.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/prefs/preferences_write.h"
#include "app/prefs/recent_projects.h"
#include "app/state/app_folders.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/file_helpers.h"
#include "foundation/folder_tree.h"
#include "foundation/shared_sorts.h"
#include "library/records/sound_library.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDemoFolders[] = {"Recipes", "Chains", "Projects", "Libraries"};
constexpr const char* kMarkerName = "/.demo_version";

bool IsRealFolder(const std::string& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link to a folder gives false, as does a
    // missing path.
    return fs::is_directory(fs::symlink_status(path, ec)) && !ec;
}

// Names of the real sub-folders of a folder, sorted so the installation runs the same way each
// time; links are left out.
std::vector<std::string> SubfolderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A listing error ends the loop, but names gathered before it are still returned.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code statusError;
        if (fs::is_directory(it->symlink_status(statusError)) && !statusError) {
            names.push_back(it->path().filename().string());
        }
    }
    if (ec) std::printf("[Demo] Could not list %s: %s\n", folder.c_str(), ec.message().c_str());
    SortStrings(names);
    return names;
}

void QueueDemoLibraries(const std::string& librariesFolder) {
    if (!IsRealFolder(librariesFolder)) return;
    for (const std::string& name : SubfolderNames(librariesFolder)) {
        const std::string folder = librariesFolder + "/" + name;
        // A known folder is not queued again, which matters when a forced install runs a second
        // time.
        if (!IsLibraryFolderKnown(gLibrary, folder)) pendingLibraryFolders.push_back({folder, true, -1});
    }
}

void ListDemoProjectsAsRecent(const std::string& projectsFolder) {
    // Tested once before the loop, so adding the first project does not stop the others.
    if (!gApp.recentProjects.empty() || !IsRealFolder(projectsFolder)) return;
    for (const std::string& name : SubfolderNames(projectsFolder)) {
        // For a folder named Forest this is Projects/Forest/Forest.qvproj; other project files in
        // it are not listed.
        const std::string project = projectsFolder + "/" + name + "/" + name + ".qvproj";
        if (IsFileReadable(project)) AddRecentProject(gApp, project);
    }
}

}  // namespace

bool InstallDemoContent(bool force) {
    if (gApp.exeDir.empty()) return false;
    const std::string source = gApp.exeDir + "/DemoContent";
    if (!IsRealFolder(source)) return false;
    const std::string content = GetDocumentsDir();
    if (content.empty()) return false;
    const std::string marker = content + kMarkerName;
    if (!force && IsFileReadable(marker)) return false;

    bool complete = true;
    for (const char* name : kDemoFolders) {
        std::error_code ec;
        CopyDirectoryTree(ec, source + "/" + name, content + "/" + name);
        if (ec) {
            std::printf("[Demo] Could not copy all of %s: %s\n", name, ec.message().c_str());
            complete = false;
        }
    }
    QueueDemoLibraries(content + "/Libraries");
    ListDemoProjectsAsRecent(content + "/Projects");

    std::error_code ec;
    fs::create_directories(content, ec);
    // Also written after a partial copy, so a later call copies again only with force. A failed
    // write is reported but leaves the result unchanged.
    if (!WriteFileAtomic(marker, "installed\n")) std::printf("[Demo] Could not write %s\n", marker.c_str());
    SavePrefs();
    return complete;
}

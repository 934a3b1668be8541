#include "foundation/damaged_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/file_helpers.h"

namespace {

// The files this run read damaged and has not kept aside yet, by their stamps: a noted file that
// was deleted may pass its inode on to another file, which must not be taken for it. Few files are
// ever noted.
std::mutex gDamagedFilesMutex;
std::vector<FileStamp> gDamagedFiles;

}  // namespace

bool KeepFileAside(const std::string& path, std::string& kept, std::string& error, std::string_view suffix) {
    for (int n = 1; n < 100; ++n) {
        kept = path + std::string(suffix) + (n > 1 ? std::to_string(n) : std::string());
        int code = 0;
        if (::link(path.c_str(), kept.c_str()) != 0) {
            code = errno;
            // File systems without hard links get a copy.
            if (code != EEXIST && CopyFileNoReplace(path, kept, code)) code = 0;
        }
        if (code == 0) return true;
        if (code != EEXIST) {
            error = std::strerror(code);
            kept.clear();
            return false;
        }
    }
    error = "every name for the kept copy is taken";
    kept.clear();
    return false;
}

void NoteFileReadDamaged(const std::string& path) {
    FileStamp stamp;
    if (!ReadFileStamp(path, stamp, true)) return;
    std::lock_guard<std::mutex> lock(gDamagedFilesMutex);
    if (std::find(gDamagedFiles.begin(), gDamagedFiles.end(), stamp) == gDamagedFiles.end()) gDamagedFiles.push_back(stamp);
}

bool KeepAsideIfReadDamaged(const std::string& path, std::string& kept, std::string& error) {
    kept.clear();
    FileStamp stamp;
    if (!ReadFileStamp(path, stamp, true)) return true;  // nothing there to lose
    std::lock_guard<std::mutex> lock(gDamagedFilesMutex);
    const auto noted = std::find(gDamagedFiles.begin(), gDamagedFiles.end(), stamp);
    if (noted == gDamagedFiles.end()) return true;
    if (!KeepFileAside(path, kept, error)) return false;
    gDamagedFiles.erase(noted);
    return true;
}

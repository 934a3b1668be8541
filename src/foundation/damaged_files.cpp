#include "foundation/damaged_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <tuple>

#include "foundation/file_helpers.h"

namespace {

// A file is known by its device and inode, and by its size and write time: a noted file that was
// deleted may pass its inode on to another file, which must not be taken for it.
using FileKey = std::tuple<dev_t, ino_t, off_t, time_t, long>;

// The files this run read damaged and has not kept aside yet.
std::mutex gDamagedFilesMutex;
std::set<FileKey> gDamagedFiles;

bool KeyOf(const std::string& path, FileKey& key) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    key = FileKey(info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    return true;
}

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
    FileKey key;
    if (!KeyOf(path, key)) return;
    std::lock_guard<std::mutex> lock(gDamagedFilesMutex);
    gDamagedFiles.insert(key);
}

bool KeepAsideIfReadDamaged(const std::string& path, std::string& kept, std::string& error) {
    kept.clear();
    FileKey key;
    if (!KeyOf(path, key)) return true;  // nothing there to lose
    std::lock_guard<std::mutex> lock(gDamagedFilesMutex);
    if (!gDamagedFiles.count(key)) return true;
    if (!KeepFileAside(path, kept, error)) return false;
    gDamagedFiles.erase(key);
    return true;
}

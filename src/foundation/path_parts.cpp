/*
 * Turns plain strings into temporary std::filesystem paths for one call each and hands back
 * strings, flags or a size, with no state kept between calls.
 */
#include "foundation/path_parts.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string PathFileName(const std::string& path) { return fs::path(path).filename().string(); }

// Only the last extension goes: "a.tar.gz" gives "a.tar", and ".profile" stays whole.
std::string PathStem(const std::string& path) { return fs::path(path).stem().string(); }

std::string PathExtension(const std::string& path) { return fs::path(path).extension().string(); }

std::string PathParent(const std::string& path) { return fs::path(path).parent_path().string(); }

// An absolute `name` replaces `folder`: "/a" with "/b" gives "/b".
std::string JoinPath(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }

bool PathExists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error) && !error;
}

bool IsDirectoryPath(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error) && !error;
}

bool IsRegularFilePath(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && !error;
}

bool GetFileSize(const std::string& path, std::uint64_t& size) {
    std::error_code error;
    const std::uintmax_t bytes = fs::file_size(path, error);
    if (error) return false;
    // Written only on success, so a failed call leaves the caller's value alone.
    size = bytes;
    return true;
}

bool CreateFolders(const std::string& path) {
    std::error_code error;
    fs::create_directories(path, error);
    // The call's own result is false for folders that already exist, so only the error decides.
    return !error;
}

bool RemovePath(const std::string& path) {
    std::error_code error;
    // Also false when nothing was there to remove, which sets no error.
    return fs::remove(path, error) && !error;
}

std::vector<std::string> ListFolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // increment(error) is used because ++ would throw when reading the folder fails.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    return names;
}

#include "foundation/folder_walk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct FolderFrame {
    std::vector<fs::directory_entry> children;  // sorted by name
    std::size_t next = 0;
};

// The entries of one folder in name order; false when the folder cannot be listed at all. A listing
// error part way keeps what was read. `error` holds the failure, if any.
bool ListFolder(const fs::path& folder, FolderFrame& frame, std::error_code& error) {
    error.clear();
    fs::directory_iterator it(folder, error);
    if (error) return false;
    while (it != fs::directory_iterator()) {
        frame.children.push_back(*it);
        it.increment(error);
        if (error) break;
    }
    std::sort(frame.children.begin(), frame.children.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return a.path().filename().native() < b.path().filename().native();
              });
    return true;
}

}  // namespace

using FileVisit = std::function<bool(const std::string& file, bool isLink)>;

static bool WalkFolders(const std::string& folder, std::size_t maxFrames, const FileVisit& visit, std::string* error) {
    if (error) error->clear();
    if (folder.empty()) {
        if (error) *error = "no folder given";
        return false;
    }
    std::vector<FolderFrame> stack(1);
    std::error_code listError;
    if (!ListFolder(fs::path(folder), stack.back(), listError)) {
        if (error) *error = folder + ": " + listError.message();
        return false;
    }
    // A listing that broke part way: what was read is walked, then the walk ends.
    bool stopAfterListed = error && listError;
    if (stopAfterListed) *error = folder + ": " + listError.message();
    while (!stack.empty()) {
        FolderFrame& frame = stack.back();
        if (frame.next >= frame.children.size()) {
            stack.pop_back();
            continue;
        }
        const fs::directory_entry entry = frame.children[frame.next++];
        std::error_code statusError;
        const fs::file_status own = entry.symlink_status(statusError);
        if (statusError) continue;
        if (fs::is_directory(own)) {
            if (stopAfterListed || stack.size() >= maxFrames) continue;
            FolderFrame child;
            const bool listed = ListFolder(entry.path(), child, listError);
            const bool denied = listError == std::errc::permission_denied;
            if (error && listError && !denied) {
                // Ends the walk: nothing deeper or later is listed, but the files listed so far
                // stay with the caller.
                *error = entry.path().string() + ": " + listError.message();
                return true;
            }
            if (listed) stack.push_back(std::move(child));
            continue;
        }
        // A link counts by what it points at, but only a regular file is visited.
        const bool isLink = fs::is_symlink(own);
        const fs::file_status target = isLink ? entry.status(statusError) : own;
        if (statusError || !fs::is_regular_file(target)) continue;
        if (visit && !visit(entry.path().string(), isLink)) return true;
    }
    return true;
}

// A visit of the file alone, as the two-argument one; empty when `visit` is.
static FileVisit IgnoringLinks(const std::function<bool(const std::string& file)>& visit) {
    if (!visit) return {};
    return [&visit](const std::string& file, bool) { return visit(file); };
}

bool WalkRegularFiles(const std::string& folder, const std::function<bool(const std::string& file)>& visit,
                      std::string* error) {
    return WalkFolders(folder, static_cast<std::size_t>(-1), IgnoringLinks(visit), error);
}

bool WalkRegularFilesNotingLinks(const std::string& folder, const FileVisit& visit, std::string* error) {
    return WalkFolders(folder, static_cast<std::size_t>(-1), visit, error);
}

bool WalkRegularFilesToDepth(const std::string& folder, int maxDepth,
                             const std::function<bool(const std::string& file)>& visit) {
    if (maxDepth < 0) return false;
    return WalkFolders(folder, static_cast<std::size_t>(maxDepth) + 1, IgnoringLinks(visit), nullptr);
}

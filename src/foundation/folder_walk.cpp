#include "foundation/folder_walk.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct FolderFrame {
    std::vector<fs::directory_entry> children;  // sorted by name
    std::size_t next = 0;
};

// The entries of one folder in name order; false when the folder cannot be listed at all. A listing
// error part way keeps what was read.
bool ListFolder(const fs::path& folder, FolderFrame& frame) {
    std::error_code error;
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

bool WalkRegularFiles(const std::string& folder, const std::function<bool(const fs::path& file)>& visit) {
    if (folder.empty()) return false;
    std::vector<FolderFrame> stack(1);
    if (!ListFolder(fs::path(folder), stack.back())) return false;
    while (!stack.empty()) {
        FolderFrame& frame = stack.back();
        if (frame.next >= frame.children.size()) {
            stack.pop_back();
            continue;
        }
        const fs::directory_entry entry = frame.children[frame.next++];
        std::error_code error;
        const fs::file_status own = entry.symlink_status(error);
        if (error) continue;
        if (fs::is_directory(own)) {
            FolderFrame child;
            if (ListFolder(entry.path(), child)) stack.push_back(std::move(child));
            continue;
        }
        // A link counts by what it points at, but only a regular file is visited.
        const fs::file_status target = fs::is_symlink(own) ? entry.status(error) : own;
        if (error || !fs::is_regular_file(target)) continue;
        if (visit && !visit(entry.path())) return true;
    }
    return true;
}

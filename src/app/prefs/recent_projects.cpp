/*
 * Keeps the recent-projects list free of duplicates and of paths that would break the preferences
 * file's line format.
 */
#include <algorithm>

#include "app/prefs/recent_projects.h"

namespace {

constexpr size_t kMaxRecentProjects = 10;

}  // namespace

bool IsRecentProjectPathValid(std::string_view path) {
    if (path.empty() || path.find_first_of("/\\") == std::string_view::npos) return false;
    return std::none_of(path.begin(), path.end(), [](char c) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and wrongly fall below
        // 0x20.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 && c != '\t';
    });
}

void AddRecentProject(AppState& app, const std::string& path) {
    if (!IsRecentProjectPathValid(path)) return;
    std::vector<std::string>& recent = app.recentProjects;
    std::erase(recent, path);
    recent.insert(recent.begin(), path);
    if (recent.size() > kMaxRecentProjects) recent.resize(kMaxRecentProjects);
    app.recentMenuDirty = true;
}

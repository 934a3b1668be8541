#include "app/prefs/legacy_preset_migration.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/state/app_folders.h"
#include "foundation/file_helpers.h"
#include "foundation/folder_tree.h"

namespace fs = std::filesystem;

namespace {

// HOME when it is set to an absolute path, else empty.
std::string AbsoluteHome() {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    return home;
}

bool NothingAt(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::not_found;
}

// Moves one preview file to target, copying across file systems; failures leave it where it is.
void MovePreview(const fs::path& from, const fs::path& target) {
    std::error_code error;
    fs::rename(from, target, error);
    if (error != std::errc::cross_device_link) return;
    int code = 0;
    if (CopyFileNoReplace(from.string(), target.string(), code)) fs::remove(from, error);
}

// Legacy previews are named after their recipe; here they take the "_preview.wav" name that
// previews beside the recipes have. Only regular files move.
void MoveLegacyPreviews(const std::string& previews, const std::string& recipes) {
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(previews, error)) || error) return;
    fs::create_directories(recipes, error);
    if (error) return;
    fs::directory_iterator it(previews, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::path& from = it->path();
        std::error_code statusError;
        if (from.extension() != ".wav" || !fs::is_regular_file(it->symlink_status(statusError)) || statusError)
            continue;
        const fs::path target = fs::path(recipes) / (from.stem().string() + "_preview.wav");
        if (NothingAt(target)) MovePreview(from, target);
    }
    std::error_code emptyError;
    if (fs::is_empty(previews, emptyError) && !emptyError) fs::remove(previews, emptyError);
}

}  // namespace

void MigrateLegacyPresets() {
    const std::string home = AbsoluteHome();
    if (home.empty()) return;
    const std::string docs = GetDocumentsDir();
    if (docs.empty()) return;
    std::error_code ignored;
    MoveDirectoryContents(ignored, home + "/Library/Preferences/QuorvanePresets", docs + "/Recipes");
    MoveDirectoryContents(ignored, home + "/Library/Preferences/QuorvaneGroupPresets", docs + "/Chains");
    MoveLegacyPreviews(home + "/Library/Application Support/Quorvane/RecipePreviews", docs + "/Recipes");
}

/*
 * Works out the program's folders from environment variables and the executable's link, keeping no
 * result between calls. An empty string travels up from AbsoluteVariable through the getters, so a
 * caller must test for it before appending a name, or the path would start at the root. Only the
 * bounces and variations folders are created here.
 */
#include "app/state/app_folders.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/text_encoding.h"

namespace {

// The variable's value when it names an absolute folder; empty otherwise, so that no folder of
// ours ever depends on the working directory.
std::string AbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    // Absolute means a leading '/', so a value such as "C:/Users" counts as unset.
    if (value == nullptr || value[0] != '/') return {};
    return value;
}

void CreateFolderIgnoringErrors(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
}

std::string ContentSubfolder(const char* name) {
    const std::string content = GetDocumentsDir();
    return content.empty() ? std::string() : content + "/" + name;
}

}  // namespace

std::string GetAppDataDir() {
    // The first usable variable wins even when later ones are set, so changing this order would
    // make the program look elsewhere for state it has already stored.
    if (std::string appData = AbsoluteVariable("APPDATA"); !appData.empty()) return appData + "/Quorvane";
    if (std::string profile = AbsoluteVariable("USERPROFILE"); !profile.empty()) {
        return profile + "/AppData/Roaming/Quorvane";
    }
    if (std::string data = AbsoluteVariable("XDG_DATA_HOME"); !data.empty()) return data + "/Quorvane";
    if (std::string home = AbsoluteVariable("HOME"); !home.empty()) return home + "/.local/share/Quorvane";
    return {};
}

std::string GetDocumentsDir() {
    if (std::string profile = AbsoluteVariable("USERPROFILE"); !profile.empty()) {
        return profile + "/Documents/Quorvane";
    }
    if (std::string home = AbsoluteVariable("HOME"); !home.empty()) return home + "/Documents/Quorvane";
    return {};
}

std::string GetRecipesDir() { return ContentSubfolder("Recipes"); }

std::string GetChainsDir() { return ContentSubfolder("Chains"); }

std::string GetBouncesDir() {
    const std::string folder = ContentSubfolder("Bounces");
    if (!folder.empty()) CreateFolderIgnoringErrors(folder);
    return folder;
}

std::string GetVariationsDir(const std::string& name) {
    std::string base;
    if (!gApp.projectPath.empty()) base = std::filesystem::path(gApp.projectPath).parent_path().string();
    // Also taken when the project path has no folder part, as parent_path() of "Door.qvproj" is
    // empty.
    if (base.empty()) base = GetDocumentsDir();
    if (base.empty()) return {};

    std::string safeName = name;
    for (char& c : safeName) {
        if (c == '/') c = '_';
    }
    // Neither name contains a '/', so the loop leaves them alone; ".." would lead back out to
    // base.
    if (safeName == "." || safeName == "..") safeName = "_";
    const std::string folder = base + "/Variations/" + safeName;
    CreateFolderIgnoringErrors(folder);
    return folder;
}

std::string ShortFolderText(const std::string& folder) {
    constexpr std::size_t kLongestShown = 48;
    std::string text = folder;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    std::string home = AbsoluteVariable("HOME");
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    // The character after the home part must be '/' or the end: with HOME "/home/al", "/home/alma"
    // must not become "~ma". The size check keeps an unset HOME from matching every absolute path.
    if (home.size() > 1 && text.compare(0, home.size(), home) == 0 &&
        (text.size() == home.size() || text[home.size()] == '/')) {
        text = "~" + text.substr(home.size());
    }
    if (text.size() <= kLongestShown) return text;
    const std::size_t last = text.rfind('/');
    // Finds the second '/' from the end. When last is 0, last - 1 would wrap round and search the
    // whole text again.
    const std::size_t before = last == std::string::npos || last == 0 ? std::string::npos : text.rfind('/', last - 1);
    // With fewer than two separators there is nothing to cut, so the text is returned whole,
    // however long.
    if (before == std::string::npos) return text;
    return "\u2026" + text.substr(before);
}

std::string GetExeDirUtf8() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().string();
}

std::u16string GetExeDirWide() { return Utf8ToWide(GetExeDirUtf8()); }

/*
 * Looks up each path in an in-memory map and goes to disk only on the first request. Both lookups
 * insert an empty text before reading, so every early return leaves that empty answer cached.
 */
#include "app/prefs/launcher_info.h"

#include <sys/stat.h>

#include <ctime>
#include <unordered_map>

#include "foundation/file_helpers.h"
#include "foundation/json_reader.h"
#include "project/project_file_format.h"

namespace {

constexpr std::size_t kMaxDateLength = 63;

std::unordered_map<std::string, std::string> dateCache;
std::unordered_map<std::string, std::string> descriptionCache;

}  // namespace

const std::string& FileDateString(const std::string& path) {
    // The returned reference survives later insertions, since unordered_map does not move its
    // elements; clearing the caches ends it.
    auto [entry, inserted] = dateCache.try_emplace(path);
    if (!inserted) return entry->second;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return entry->second;
    const std::time_t written = info.st_mtime;
    std::tm local {};
    if (!localtime_r(&written, &local)) return entry->second;
    char text[kMaxDateLength + 1];
    // strftime returns 0 when the text does not fit, and the buffer is then unspecified, so the
    // entry stays empty.
    if (std::strftime(text, sizeof text, "%b %d, %Y  %H:%M", &local) > 0) entry->second = text;
    return entry->second;
}

const std::string& ReadProjectDescriptionCached(const std::string& path) {
    auto [entry, inserted] = descriptionCache.try_emplace(path);
    if (!inserted) return entry->second;
    std::string text;
    if (ReadWholeFile(path, kMaxProjectFileBytes, text) != FileReadStatus::Ok) return entry->second;
    JsonValue root;
    ParseJsonDocument(text, root);
    if (root.type() == JsonType::Object && root.HasMember("projectDescription")) {
        entry->second = std::string(root.GetMember("projectDescription").text());
    }
    return entry->second;
}

void ClearLauncherInfoCaches() {
    dateCache.clear();
    descriptionCache.clear();
}

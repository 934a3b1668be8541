/*
 * Turns the locator text of an AAF source mob into the path of an existing media file, trying the
 * cheap places first. LocateExternalMedia decodes the text, tests the path as given, then the same
 * file name in the AAF's folder and three subfolders of it, and last asks an index of the folder
 * tree. The index lives in the AafImportContext and is built by the first lookup that gets that
 * far, so an import whose media lies in the expected places does not walk the tree.
 */
#include "aaf/reconform/aaf_media_locate.h"

#include "foundation/folder_walk.h"
#include "foundation/path_parts.h"

#include <cctype>
#include <charconv>

namespace {

constexpr int kIndexDepth = 4;
constexpr std::size_t kIndexFileLimit = 200000;

// A regular file (links followed); a path holding a NUL byte names nothing. A fifo or a device named
// by a locator is no media: reading one could wait for ever.
bool IsMediaCandidate(const std::string& path) {
    return !path.empty() && path.find('\0') == std::string::npos && IsRegularFilePath(path);
}

// Splits at both separators on every platform, so "C:\Mix\kick.wav" gives "kick.wav" even where
// "/" is the native one.
std::string LastComponent(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The byte of the two hex digits at `at`, when both are hex digits.
bool HexByte(const std::string& text, std::size_t at, unsigned& byte) {
    if (at + 2 > text.size()) return false;
    const char* begin = text.data() + at;
    const auto [end, error] = std::from_chars(begin, begin + 2, byte, 16);
    // One valid digit is not enough: "%4G" parses only the 4, so the escape is refused and stays
    // as literal text.
    return error == std::errc() && end == begin + 2;
}

}  // namespace

std::string StripPrefixIgnoreCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return text;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return text;
    return text.substr(prefix.size());
}

std::string DecodeFileUrl(const std::string& text) {
    std::string path = text;
    for (const char* prefix : {"file:///", "file://localhost/", "file://"}) path = StripPrefixIgnoreCase(path, prefix);
    if (!path.empty() && path[0] != '/' && path.find(':') == std::string::npos && path.size() < text.size())
        path.insert(path.begin(), '/');
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        unsigned byte = 0;
        if (path[i] == '%' && HexByte(path, i + 1, byte)) {
            out.push_back(static_cast<char>(byte));
            i += 2;
        } else {
            out.push_back(path[i]);
        }
    }
    return out;
}

std::string MediaKeyForPath(const std::string& path) {
    std::string key = LastComponent(path);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

void IndexMediaFolder(AafImportContext& context) {
    if (context.mediaIndexBuilt) return;
    // Set before the walk, so a missing folder or a fruitless walk is not tried again.
    context.mediaIndexBuilt = true;
    if (context.aafFolder.empty()) return;
    std::size_t counted = 0;
    WalkRegularFilesToDepth(context.aafFolder, kIndexDepth, [&](const std::string& file) {
        std::string extension = PathExtension(file);
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension != ".wav" && extension != ".aif" && extension != ".aiff" && extension != ".bwf") return true;
        context.mediaIndex.emplace(MediaKeyForPath(file), file);
        return ++counted < kIndexFileLimit;
    });
}

std::string LocateExternalMedia(AafImportContext& context, const std::string& locatorPath) {
    const std::string path = DecodeFileUrl(locatorPath);
    if (IsMediaCandidate(path)) return path;
    const std::string name = LastComponent(path);
    // A "%00" in the locator decodes to a NUL byte, and a path ending in a separator has no last
    // component.
    if (name.empty() || name.find('\0') != std::string::npos) return {};
    if (!context.aafFolder.empty()) {
        for (const char* sub : {"", "Audio Files", "AAF Media", "Media"}) {
            std::string candidate = *sub ? context.aafFolder + "/" + sub + "/" + name : context.aafFolder + "/" + name;
            if (IsMediaCandidate(candidate)) return candidate;
        }
    }
    IndexMediaFolder(context);
    // Unlike the tests by name above, this match ignores letter case.
    auto found = context.mediaIndex.find(MediaKeyForPath(path));
    return found != context.mediaIndex.end() ? found->second : std::string();
}

/*
 * Finds, reads and writes preset files, each a JSON record whose real name is stored inside it.
 * File names are only a reduced form of that name, so saving looks into existing files to tell an
 * update from a clash. Reading notes damaged files, and saving sets such a file aside before
 * replacing it. Failures come back as status values, empty strings or error text.
 */
#include "project/preset_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/damaged_files.h"
#include "foundation/file_helpers.h"
#include "foundation/fixed_text.h"
#include "foundation/json_lookup.h"

namespace fs = std::filesystem;

namespace {

// Stored names are cut to this many bytes, as the records' name fields hold them.
constexpr std::size_t kStoredNameBytes = 63;

// Enough numbered names for any folder a person keeps; past them the save is refused.
constexpr int kMaxNumberedNames = 10000;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Plain ASCII ranges keep the result independent of the locale. Dots and slashes are not included,
// so a stem cannot name another folder.
bool IsFileNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '-' || c == '_';
}

// True when nothing exists at path (a dangling link counts as something).
bool NothingAt(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // Errors other than a missing file count as something being there, so an entry that cannot be
    // examined is not taken for a free name.
    return status.type() == fs::file_type::not_found;
}

std::string StoredName(std::string_view name) { return std::string(name.substr(0, FixedTextCut(name, kStoredNameBytes))); }

// The file for the record called name: the first of stem, "stem 2", "stem 3", ... that is free or
// already holds a record of that name. Empty when none is.
std::string ChoosePresetFilePath(const std::string& folder, const std::string& stem, std::string_view extension,
                                 std::string_view name) {
    // Compared in its cut form, as ReadStoredPresetName returns it. Otherwise a 70-byte name would
    // not match its own file, and each save would take a new number.
    const std::string stored = StoredName(name);
    // Names "Rain!" and "Rain?" both give the stem "Rain". If the first holds the plain file,
    // saving the second moves on to "Rain 2", and saving it again finds its own name there.
    for (int n = 1; n <= kMaxNumberedNames; ++n) {
        std::string path = folder + "/" + stem;
        if (n > 1) path += " " + std::to_string(n);
        path += extension;
        if (NothingAt(path) || ReadStoredPresetName(path) == stored) return path;
    }
    return {};
}

}  // namespace

std::string SanitisePresetFileStem(std::string_view name, std::string_view fallback) {
    std::string stem;
    for (const char c : name) {
        if (IsFileNameByte(c)) stem.push_back(c);
    }
    return stem.empty() ? std::string(fallback) : stem;
}

// Ignores ASCII case, so "Rain" and "rain" are equal for ordering and neither is less. A name that
// is the start of another sorts first.
bool PresetNameLess(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned values place bytes above 127 after ASCII whether or not char is signed.
        const unsigned char x = static_cast<unsigned char>(LowerAscii(a[i]));
        const unsigned char y = static_cast<unsigned char>(LowerAscii(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

PresetFileRead ReadPresetFileText(const std::string& path, std::string& text) {
    text.clear();
    switch (ReadWholeFile(path, kMaxPresetFileBytes, text)) {
        case FileReadStatus::Ok:
            // An empty file holds no record and is reported like one that is too large.
            return text.empty() ? PresetFileRead::OutOfRange : PresetFileRead::Ok;
        case FileReadStatus::TooLarge:
            return PresetFileRead::OutOfRange;
        case FileReadStatus::CannotOpen:
            break;
    }
    return PresetFileRead::CannotOpen;
}

std::string DescribeDamagedPresetFile(std::string_view name) {
    return std::string(name) + " is damaged: read as far as it goes, values it could not read took their defaults";
}

void NotePresetFileDamage(const char* kind, const std::string& path, bool wasDamaged, bool* damaged) {
    // Set on a good read too, so a flag left from an earlier file is cleared.
    if (damaged) *damaged = wasDamaged;
    if (!wasDamaged) return;
    NoteFileReadDamaged(path);
    std::printf("[%s] %s\n", kind, DescribeDamagedPresetFile(path).c_str());
}

int CheckPresetFormatVersion(const JsonValue& root, const char* kind, const std::string& path) {
    int version = ReadJsonInt(root, "version", 0);
    // "formatVersion" wins, "version" is its fallback, and with neither the result is 0. A newer
    // format brings only a warning, so the caller goes on loading.
    version = ReadJsonInt(root, "formatVersion", version);
    if (version > kPresetFormatVersion) {
        std::fprintf(stderr,
                     "%s '%s' was saved by a newer version (format %d, this build supports %d). Loading what we can.\n",
                     kind, path.c_str(), version, kPresetFormatVersion);
    }
    return version;
}

std::vector<std::string> ListPresetFiles(const std::string& folder, std::string_view extension) {
    std::vector<std::string> paths;
    if (folder.empty()) return paths;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // A failure to open or advance ends the loop and returns the paths found so far. Directory
    // order is unspecified, so callers needing an order must sort.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string ext = it->path().extension().string();
        if (ext == extension || ext == ".json") paths.push_back(folder + "/" + it->path().filename().string());
    }
    return paths;
}

std::string ReadStoredPresetName(const std::string& path) {
    std::string text;
    if (ReadPresetFileText(path, text) != PresetFileRead::Ok) return {};
    JsonValue root;
    // The parse result is not checked, so a damaged document can still give its name if that part
    // was read.
    ParseJsonDocument(text, root);
    return StoredName(ReadJsonText(root, "name"));
}

// Sets path only on success and error only on failure; path is cleared first.
bool WritePresetFile(const std::string& folder, const std::string& stem, std::string_view extension,
                     std::string_view name, std::string_view text, std::string& path, std::string& error) {
    path.clear();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        error = "Could not create " + folder + ": " + ec.message();
        return false;
    }
    const std::string target = ChoosePresetFilePath(folder, stem, extension, name);
    if (target.empty()) {
        error = "No free file name for " + stem + " in " + folder;
        return false;
    }
    std::string kept;
    std::string keepError;
    // Must come before the write, which replaces the target and would lose the damaged contents.
    // If they cannot be kept, the save is refused.
    if (!KeepAsideIfReadDamaged(target, kept, keepError)) {
        error = "Could not keep the damaged file " + target + " aside: " + keepError;
        return false;
    }
    if (!kept.empty()) std::printf("[Presets] Kept the damaged file %s as %s\n", target.c_str(), kept.c_str());
    AtomicWriteError writeError;
    if (!WriteFileAtomic(target, text, &writeError)) {
        error = "Could not write " + target + ": " + std::strerror(writeError.code);
        return false;
    }
    path = target;
    return true;
}

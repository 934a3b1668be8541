/*
 * Turns the current settings into the text of the preferences file and replaces the file with it.
 * SavePrefs gets the text from BuildPrefsText, which walks the key table, lets WriteKey format
 * each bound field by its type, then adds the recent projects and the library folders. The reader
 * works line by line and cuts at the first '=', so texts, recent paths and library folders are
 * kept free of line breaks here.
 */
#include <cstdio>
#include <type_traits>

#include "app/prefs/preference_keys.h"
#include "app/prefs/preferences_write.h"
#include "app/prefs/recent_projects.h"
#include "app/prefs/library_pref_lines.h"
#include "app/state/app_folders.h"
#include "app/state/globals.h"
#include "app/state/pref_values.h"
#include "foundation/file_helpers.h"
#include "foundation/path_parts.h"

namespace {

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Texts from outside (the update manifest, typed names) never start a line of their own.
std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        // One space per character: "a\r\nb" is written with two spaces between a and b. The field
        // itself keeps its breaks.
        if (c == '\r' || c == '\n') c = ' ';
    }
    return line;
}

bool ShouldWrite(const PrefKey& key) {
    const AppState& app = gApp;
    const auto* text = std::get_if<std::string*>(&key.field);
    // Only a std::string field can count as empty here. A text list needs no such test, since
    // WriteKey adds no line for a list without entries.
    const bool empty = text != nullptr && (*text)->empty();
    switch (key.when) {
        case PrefWhen::Always: return true;
        case PrefWhen::NotEmpty: return !empty;
        case PrefWhen::TraceModelValid: return app.traceAnalysis.model.tm_valid;
        case PrefWhen::UpdateAvailable: return app.updateAvailable;
        case PrefWhen::UpdateAvailableNotEmpty: return app.updateAvailable && !empty;
    }
    return true;
}

void AddLine(std::string& out, std::string_view key, std::string_view value) {
    out.append(key).append("=").append(value).append("\n");
}

void WriteChannelMaps(std::string& out, const ChannelMapTable& maps) {
    for (const auto& [deviceKey, channels] : maps) {
        // A device key "A=B" with channels 0,1 would be read back as device "A" with the value
        // "B=0,1", and a line feed would end the line early, so such a map is left out.
        if (deviceKey.find_first_of("=\n") != std::string::npos) continue;
        std::string value;
        for (size_t i = 0; i < channels.size(); ++i) {
            // Channels {2, 3} become "2,3". A device without channels gets an empty value, which
            // the reader does not store.
            if (i > 0) value += ",";
            value += std::to_string(channels[i]);
        }
        AddLine(out, "chmap." + deviceKey, value);
    }
}

void WriteKey(std::string& out, const PrefKey& key) {
    if (!ShouldWrite(key)) return;
    std::visit(
        [&](auto* field) {
            using Field = std::remove_pointer_t<decltype(field)>;
            if constexpr (std::is_same_v<Field, bool> || std::is_same_v<Field, std::atomic<bool>>) {
                AddLine(out, key.key, *field ? "1" : "0");
            } else if constexpr (std::is_same_v<Field, int> || std::is_same_v<Field, std::atomic<int>>) {
                // With derive set, the bound int is not what gets written; the number comes from
                // the function.
                AddLine(out, key.key, std::to_string(key.derive ? key.derive() : int(*field)));
            } else if constexpr (std::is_same_v<Field, float> || std::is_same_v<Field, std::atomic<float>>) {
                AddLine(out, key.key, FormatPrefFloat(*field, key.decimals));
            } else if constexpr (std::is_same_v<Field, int64_t>) {
                AddLine(out, key.key, std::to_string(*field));
            } else if constexpr (std::is_same_v<Field, uint32_t>) {
                AddLine(out, key.key, FormatPrefColour(*field));
            } else if constexpr (std::is_same_v<Field, std::string>) {
                AddLine(out, key.key, OneLine(*field));
            } else if constexpr (std::is_same_v<Field, std::vector<std::string>>) {
                for (const std::string& entry : *field) AddLine(out, key.key, OneLine(entry));
            } else if constexpr (std::is_same_v<Field, ChannelMapTable>) {
                WriteChannelMaps(out, *field);
            }
        },
        key.field);
}

void WriteRecentProjects(std::string& out) {
    const std::vector<std::string>& recent = gApp.recentProjects;
    for (size_t i = 0; i < recent.size(); ++i) {
        const std::string& path = recent[i];
        // These entries are passed over silently, so the message below appears only for a path
        // with a control byte.
        if (path.empty() || path.find_first_of("/\\") == std::string::npos) continue;
        if (!IsRecentProjectPathValid(path)) {
            std::printf("[SavePrefs] Skipping corrupted recent project entry %d\n", static_cast<int>(i));
            continue;
        }
        AddLine(out, "recentProject", path);
    }
}

void WriteLibraryFolders(std::string& out) {
    const std::vector<LibraryPalette>& palettes = gLibrary.palettes;
    for (size_t i = 0; i < palettes.size(); ++i) {
        const LibraryPalette& palette = palettes[i];
        // Skipped instead of passed through OneLine: a path with its breaks replaced would name a
        // different folder.
        if (HasLineBreak(palette.folder)) {
            std::printf("[SavePrefs] Skipping library folder with a line break %d\n", static_cast<int>(i));
            continue;
        }
        AddLine(out, "libraryEx", FormatLibraryExValue(palette.folder, palette.inProject, palette.group));
    }
}

}  // namespace

std::string GetPrefsPath() {
    const std::string folder = GetAppDataDir();
    if (folder.empty()) return {};
    CreateFolders(folder);
    return folder + "/com.quorvane.prefs";
}

std::string BuildPrefsText() {
    std::string out;
    // Table order matters to the reader: an update line met before the version line empties the
    // update record, so the version has to be written first.
    for (const PrefKey& key : GetPrefKeys()) WriteKey(out, key);
    WriteRecentProjects(out);
    WriteLibraryFolders(out);
    return out;
}

void SavePrefs() {
    // Before the load the fields still hold defaults, and saving would overwrite the user's file
    // with them. LoadPrefs raises the flag at its start, so saving also works when no file could
    // be read.
    if (!gApp.prefsLoaded) return;
    const std::string path = GetPrefsPath();
    if (path.empty()) return;
    WriteFileAtomic(path, BuildPrefsText());
}

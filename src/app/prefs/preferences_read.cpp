#include <functional>
#include <mutex>
#include <type_traits>

#include "app/prefs/preferences_read.h"
#include "app/prefs/preferences_write.h"
#include "app/prefs/recent_projects.h"
#include "app/prefs/library_pref_lines.h"
#include "app/prefs/preferences_apply.h"
#include "app/state/app_folders.h"
#include "app/state/globals.h"
#include "app/state/pref_values.h"
#include "audio/mix/mix_engine.h"
#include "export/plan/bus_templates.h"
#include "export/plan/delivery_templates.h"
#include "foundation/clamp.h"
#include "foundation/file_helpers.h"

namespace {

constexpr std::string_view kChannelMapPrefix = "chmap.";
// A preferences file is a few kilobytes; anything past this is not one.
constexpr std::uint64_t kMaxPrefsFileBytes = 4ull << 20;

void ClearUpdateRecord(AppState& app) {
    app.updateAvailableVersion.clear();
    app.updateAvailablePageUrl.clear();
    app.updateAvailableDate.clear();
    app.updateAvailableNote.clear();
}

// A "chmap." value: ints split at commas, empty pieces skipped. An empty list changes nothing.
void ReadChannelMap(std::string_view deviceKey, std::string_view value, PrefsReadState& state) {
    if (state.channelMapLines >= kMaxStoredChannelMaps) return;
    ++state.channelMapLines;
    std::vector<int> channels;
    while (!value.empty() && channels.size() < kMaxStoredMapChannels) {
        const size_t comma = value.find(',');
        const std::string_view piece = value.substr(0, comma);
        if (!piece.empty()) channels.push_back(ParsePrefInt(piece));
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    if (!channels.empty()) gApp.channelMaps[std::string(deviceKey)] = std::move(channels);
}

// The update record is kept whole or not at all: a version line starts a record and raises the
// flag; any other update line before it empties the record but leaves the flag down.
void ReadUpdateRecordLine(const PrefKey& key, std::string_view value) {
    AppState& app = gApp;
    const bool isVersion = key.field == PrefField(&app.updateAvailableVersion);
    if (!app.updateAvailable) {
        ClearUpdateRecord(app);
        if (isVersion) app.updateAvailable = true;
    }
    if (auto* notes = std::get_if<std::vector<std::string>*>(&key.field)) {
        (*notes)->emplace_back(value);
    } else if (auto* text = std::get_if<std::string*>(&key.field)) {
        (*text)->assign(value);
    }
}

bool HasRange(const PrefKey& key) { return key.lo <= key.hi; }

// Stores one value by the key's rule. A float that is NaN or infinite is never stored.
void StoreValue(const PrefKey& key, std::string_view value) {
    std::visit(
        [&](auto* field) {
            using Field = std::remove_pointer_t<decltype(field)>;
            if constexpr (std::is_same_v<Field, bool> || std::is_same_v<Field, std::atomic<bool>>) {
                *field = ParsePrefInt(value) != 0;
            } else if constexpr (std::is_same_v<Field, int> || std::is_same_v<Field, std::atomic<int>>) {
                const int read = ParsePrefInt(value);
                if (key.choose) {
                    *field = key.choose(read, *field);
                } else {
                    *field = HasRange(key) ? ClampInt(read, int(key.lo), int(key.hi)) : read;
                }
            } else if constexpr (std::is_same_v<Field, float> || std::is_same_v<Field, std::atomic<float>>) {
                const std::optional<float> read = ParsePrefFloat(value);
                if (!read) return;
                *field = HasRange(key) ? ClampFloat(*read, float(key.lo), float(key.hi)) : *read;
            } else if constexpr (std::is_same_v<Field, int64_t>) {
                *field = ParsePrefInt64(value);
            } else if constexpr (std::is_same_v<Field, uint32_t>) {
                if (const std::optional<uint32_t> colour = ParsePrefColour(value)) *field = *colour;
            } else if constexpr (std::is_same_v<Field, std::string>) {
                field->assign(value);
            }
        },
        key.field);
}

// Fields of the engine's reverb settings: the audio thread reads them under the engine mutex.
bool IsLockedField(const PrefKey& key) {
    const void* field = std::visit([](auto* pointer) { return static_cast<const void*>(pointer); }, key.field);
    const auto* begin = reinterpret_cast<const unsigned char*>(&gEngine.reverbSettings);
    const auto* at = static_cast<const unsigned char*>(field);
    return std::less_equal<>()(begin, at) && std::less<>()(at, begin + sizeof gEngine.reverbSettings);
}

void ReadPrefsLine(std::string_view line, PrefsReadState& state) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);

    if (key.starts_with(kChannelMapPrefix)) {
        ReadChannelMap(key.substr(kChannelMapPrefix.size()), value, state);
    } else if (key == "recentProject") {
        if (IsRecentProjectPathValid(value)) gApp.recentProjects.emplace_back(value);
    } else if (key == "libraryEx") {
        state.libraryEntries.push_back(ParseLibraryExValue(value));
    } else if (key == "library") {
        state.libraryEntries.push_back(PendingLibraryFolder{std::string(value), true, -1});
    } else if (key == "spatialEnhanced") {
        state.legacySpatialEnhanced = ParsePrefInt(value) != 0;
    } else if (const PrefKey* entry = FindPrefKey(key)) {
        if (entry->updateRecord) {
            ReadUpdateRecordLine(*entry, value);
            return;
        }
        if (state.deferLockedFields && IsLockedField(*entry)) {
            state.lockedValues.emplace_back(entry, value);
            return;
        }
        StoreValue(*entry, value);
        if (entry->afterRead) entry->afterRead(state);
    }
}

}  // namespace

void ReadPrefsText(std::string_view text, PrefsReadState& state) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        ReadPrefsLine(line, state);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

void LoadPrefs() {
    gApp.prefsLoaded = true;
    // The bus template files live in the preferences folder; the legacy file is migrated after the
    // templates are read, so the ones migrated before are found by name.
    const std::string prefsFolder = GetAppDataDir();
    LoadBusTemplates(prefsFolder, gApp.busTemplates);
    MigrateDeliveryTemplates(prefsFolder, gApp.busTemplates);

    // Read through the capped reader: a FIFO, a device or an endless file at the path is refused.
    const std::string path = GetPrefsPath();
    std::string text;
    if (path.empty() || ReadWholeFile(path, kMaxPrefsFileBytes, text) != FileReadStatus::Ok) return;

    // The text is read without the engine mutex; the values the audio thread reads under it are
    // stored in one step afterwards.
    PrefsReadState state;
    state.deferLockedFields = true;
    ReadPrefsText(text, state);
    {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        StoreLockedPrefValues(state);
    }
    ApplyLoadedPrefs(state);
}

void StoreLockedPrefValues(PrefsReadState& state) {
    for (const auto& [key, value] : state.lockedValues) {
        StoreValue(*key, value);
        if (key->afterRead) key->afterRead(state);
    }
}

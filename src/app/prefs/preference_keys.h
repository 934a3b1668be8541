#pragma once
// The keys of the preferences file in the order the file is written: the field each one fills,
// how a read value is checked and what it implies at once, and its written form. The lists at the
// end of the file (recent projects, library folders) and the legacy keys are handled apart.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/engine/device_channel_map.h"
#include "library/records/sound_library.h"

struct PrefKey;

// What a reading of the file found beside the values it stored at once.
struct PrefsReadState {
    bool sawSpatialDiffuse = false;
    bool legacySpatialEnhanced = false;
    std::vector<PendingLibraryFolder> libraryEntries;  // "library" and "libraryEx" lines in file order
    // When set, values of fields that the audio thread reads under the engine mutex are not stored
    // but kept in lockedValues (views into the text read, in file order), so the text can be read
    // without that lock and the values stored under it in one short step.
    bool deferLockedFields = false;
    std::vector<std::pair<const PrefKey*, std::string_view>> lockedValues;
    int channelMapLines = 0;  // "chmap." lines taken so far
};

// A file keeps at most this many channel maps; later "chmap." lines are ignored.
inline constexpr int kMaxStoredChannelMaps = 256;
// A stored channel map names at most this many output channels; the rest of the line is ignored.
inline constexpr std::size_t kMaxStoredMapChannels = 64;

// The field behind a key. A colour is a packed uint32_t; a list of texts gets one line per entry;
// the channel-map table gets one "chmap." line per device.
using PrefField = std::variant<bool*, int*, float*, std::atomic<bool>*, std::atomic<int>*, std::atomic<float>*,
                               int64_t*, uint32_t*, std::string*, std::vector<std::string>*, ChannelMapTable*>;

enum class PrefWhen {
    Always,
    NotEmpty,                 // texts
    TraceModelValid,          // the trace model's values
    UpdateAvailable,          // the update record
    UpdateAvailableNotEmpty,
};

struct PrefKey {
    std::string key;
    PrefField field;
    PrefWhen when = PrefWhen::Always;
    double lo = 0.0;          // range of a read number when lo <= hi
    double hi = -1.0;
    int decimals = 0;         // digits after the point of a written float
    int (*choose)(int read, int current) = nullptr;  // an int kept by a rule instead of a range
    int (*derive)() = nullptr;                       // an int written from other values
    void (*afterRead)(PrefsReadState& state) = nullptr;  // what a read value implies at once
    bool updateRecord = false;  // one of the update-available keys (see the reader)
};

// Every key bound to the global state, in written order.
const std::vector<PrefKey>& GetPrefKeys();

// The key of that name, or null.
const PrefKey* FindPrefKey(std::string_view key);

// Arbitrary bytes as a session-text track list: reading must never crash, hang or throw, and every
// proposed bus must be one a layout can take: a name and one to eight slots within range.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "export/plan/session_track_list.h"
#include "reader_checks.h"

#define Check(condition) FuzzCheckAt("session_track_list", (condition), __LINE__)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<TrackListBus> busses =
        ParseSessionTrackListText(std::string_view(reinterpret_cast<const char*>(data), size));
    Check(busses.size() <= std::size_t(kMaxTrackListBusses));
    for (const TrackListBus& bus : busses) {
        Check(!bus.name.empty());
        Check(!bus.slots.empty() && bus.slots.size() <= std::size_t(kMaxBusSlots));
        for (const BusSlot& slot : bus.slots) {
            Check(slot.trackCount >= 1 && slot.trackCount <= kMaxSlotTracks);
            Check(slot.fmt >= kFormatMono && slot.fmt <= kFormat71);
            Check(slot.label[sizeof slot.label - 1] == '\0');
        }
    }
    return 0;
}

/*
 * Answers which bus an event plays on and which output tracks that bus occupies, from the bus
 * table held in TrackLayout. Routing turns stable ids into indices, while the track queries walk
 * the display order and add up track counts. Those counts depend on tracksUsed, so
 * CountBusTracksUsed has to run after layers change and before GetBusTrackCount, GetBusFirstTrack
 * or SumDeclaredTracks are asked. Counts and order entries are range-checked at the point of use,
 * so a damaged layout gives a fallback bus, not an access outside the arrays.
 */
#include "project/bus_layout.h"

#include <algorithm>
#include <cstdio>

#include "foundation/fixed_text.h"

TrackLayout::TrackLayout() {
    ResetDefaultBusses(*this);
}

void InitBusSlot(BusSlot& slot) {
    slot = BusSlot{};
}

void InitBus(Bus& bus) {
    bus = Bus{};
}

void InitTrackLayout(TrackLayout& layout) {
    // Assigning a default-constructed layout runs the constructor and so ResetDefaultBusses. That
    // function must not build a TrackLayout itself, or the two would call each other without end.
    layout = TrackLayout{};
}

namespace {

struct DefaultBus {
    const char* name;
    float targetLUFS;
    int colorIdx;
};

// A row's position becomes both the index and the id of its bus, so the home ids in
// kDefaultShapeHome refer to these rows.
constexpr DefaultBus kDefaultBusses[] = {
    {"FX A", -16.0f, 1},
    {"FX B", -25.0f, 2},
    {"FX C", -48.0f, 0},
};
// Has to match the number of rows above, because it also becomes busCount and the first free id.
constexpr int kDefaultBusCount = 3;

// Spot, Bloom, Contour, Fill, Scatter, Clip, Bed.
constexpr int kDefaultShapeHome[kEventShapeCount] = {0, 1, 1, 2, 0, 0, 2};

// The bus index at a bus-order position; the position itself when the entry is not a live bus.
int BusAtOrderPosition(const TrackLayout& layout, int position, int liveCount) {
    // The array access is unchecked: callers pass a position in 0..liveCount-1.
    const int entry = layout.busOrder[position];
    return entry >= 0 && entry < liveCount ? entry : position;
}

}  // namespace

int LiveBusCount(const TrackLayout& layout) {
    return std::clamp(layout.busCount, 0, kMaxBusses);
}

void ResetDefaultBusses(TrackLayout& layout) {
    // Clears all sixteen records, so nothing of an earlier bus remains behind the three defaults.
    for (Bus& bus : layout.buses) InitBus(bus);
    for (int i = 0; i < kDefaultBusCount; ++i) {
        Bus& bus = layout.buses[i];
        CopyFixedText(bus.name, kDefaultBusses[i].name);
        bus.targetLUFS = kDefaultBusses[i].targetLUFS;
        bus.busId = i;
        bus.colorIdx = kDefaultBusses[i].colorIdx;
    }
    layout.busCount = kDefaultBusCount;
    for (int i = 0; i < kMaxBusses; ++i) layout.busOrder[i] = i;
    layout.nextBusId = kDefaultBusCount;
    std::copy(std::begin(kDefaultShapeHome), std::end(kDefaultShapeHome), layout.shapeHome);
}

int ResolveShapeHomeBus(const TrackLayout& layout, int shape) {
    const int liveCount = LiveBusCount(layout);
    if (shape >= 0 && shape < kEventShapeCount && layout.shapeHome[shape] >= 0) {
        // Homes are ids, so the index is searched for. After "FX A" is deleted, ids 1 and 2 sit at
        // indices 0 and 1: Fill, with home 2, gives 1, while Spot, with home 0, finds nothing and
        // takes the first bus of the order.
        for (int i = 0; i < liveCount; ++i) {
            if (layout.buses[i].busId == layout.shapeHome[shape]) return i;
        }
    }
    // Without this return, Fill and Bed would ask for order position -1.
    if (liveCount == 0) return 0;
    const bool lastInOrder = shape == kShapeFill || shape == kShapeBed;
    return BusAtOrderPosition(layout, lastInOrder ? liveCount - 1 : 0, liveCount);
}

void CountBusTracksUsed(TrackLayout& layout, const std::vector<Layer>& layers) {
    const int liveCount = LiveBusCount(layout);
    int highest[kMaxBusses];
    // Starting at -1 makes a bus without layers come out as 0. Gaps count as lanes: layers on
    // tracks 0 and 3 give 4.
    std::fill(std::begin(highest), std::end(highest), -1);
    for (const Layer& layer : layers) {
        if (layer.group < 0 || layer.group >= liveCount) continue;
        highest[layer.group] = std::max(highest[layer.group], layer.groupTrack);
    }
    for (int i = 0; i < liveCount; ++i) layout.buses[i].tracksUsed = highest[i] + 1;
}

int ResolveEventBus(const TrackLayout& layout, const Event& event) {
    if (event.groupOverride >= 0) {
        const int liveCount = LiveBusCount(layout);
        for (int i = 0; i < liveCount; ++i) {
            if (layout.buses[i].busId == event.groupOverride) return i;
        }
    }
    // Also reached when the override names a bus that is no longer live.
    return ResolveShapeHomeBus(layout, event.shape);
}

int GetBusAtOrderPosition(const TrackLayout& layout, int position) {
    const int liveCount = LiveBusCount(layout);
    if (position < 0 || position >= liveCount) return 0;
    return BusAtOrderPosition(layout, position, liveCount);
}

namespace {

// The declared slots a walk looks at.
int DeclaredSlotCount(const Bus& bus) {
    return std::clamp(bus.slotCount, 0, kMaxBusSlots);
}

}  // namespace

int CountDeclaredTracks(const Bus& bus) {
    int total = 0;
    for (int s = 0; s < DeclaredSlotCount(bus); ++s) total += std::max(bus.slots[s].trackCount, 0);
    return total;
}

int GetBusTrackCount(const TrackLayout& layout, int bus) {
    if (bus < 0 || bus >= kMaxBusses) return 0;
    const Bus& record = layout.buses[bus];
    // Declared slots alone take no output tracks. With slots of 2 and 4 tracks, a bus using 3
    // lanes occupies 6, one using 8 occupies 8, and one using none occupies 0.
    if (record.tracksUsed <= 0) return 0;
    return std::max(record.tracksUsed, CountDeclaredTracks(record));
}

int GetBusFirstTrack(const TrackLayout& layout, int bus) {
    const int liveCount = LiveBusCount(layout);
    int first = 0;
    // With the order 2, 0, 1 and track counts 4, 2, 3 for busses 0, 1, 2, bus 0 starts at track 3
    // and bus 1 at track 7.
    for (int p = 0; p < liveCount; ++p) {
        const int at = BusAtOrderPosition(layout, p, liveCount);
        if (at == bus) return first;
        first += GetBusTrackCount(layout, at);
    }
    return first;
}

int SumDeclaredTracks(const TrackLayout& layout) {
    int total = 0;
    for (int b = 0; b < LiveBusCount(layout); ++b) total += GetBusTrackCount(layout, b);
    return total;
}

namespace {

// The declared slot that holds track k of the bus, with the tracks before that slot; -1 when k
// lies outside the declaration. Slots declaring no track are skipped.
int FindSlotOfTrack(const Bus& bus, int k, int& tracksBefore) {
    tracksBefore = 0;
    if (k < 0) return -1;
    for (int s = 0; s < DeclaredSlotCount(bus); ++s) {
        const int n = bus.slots[s].trackCount;
        if (n <= 0) continue;
        // For slots of 2, 0 and 6 tracks, k = 3 passes the first slot, skips the empty one and
        // ends in slot index 2 with tracksBefore at 2.
        if (k < tracksBefore + n) return s;
        tracksBefore += n;
    }
    return -1;
}

}  // namespace

bool GetBusTrackFormat(const Bus& bus, int k, int& outFormat) {
    int before = 0;
    const int slot = FindSlotOfTrack(bus, k, before);
    if (slot < 0) return false;
    // outFormat is written only on success, so a caller's default survives a false result.
    outFormat = std::clamp(bus.slots[slot].fmt, 0, 3);
    return true;
}

int FormatBusTrackName(const Bus& bus, int k, char* buffer, std::size_t size) {
    int before = 0;
    const int slot = FindSlotOfTrack(bus, k, before);
    if (slot >= 0 && bus.slots[slot].label[0] != '\0') {
        // For k = 3 with 2 tracks before the slot, the number shown is 2; without a label the same
        // track shows as "04".
        return std::snprintf(buffer, size, "%s %s %d", bus.name, bus.slots[slot].label, k - before + 1);
    }
    return std::snprintf(buffer, size, "%s %02d", bus.name, k + 1);
}

int GetChannelFormatWidth(int format) {
    switch (format) {
        case kFormatMono: return 1;
        case kFormat51: return 6;
        case kFormat71: return 8;
        default: return 2;
    }
}

// Changes only the order and the count; the records in buses are not shifted here. Removing bus 0
// from the order 2, 0, 1 leaves 1, 0 as the live part.
void RemoveFromBusOrder(TrackLayout& layout, int b) {
    const int liveCount = LiveBusCount(layout);
    for (int p = 0; p < liveCount; ++p) {
        if (layout.busOrder[p] != b) continue;
        for (int q = p; q + 1 < liveCount; ++q) layout.busOrder[q] = layout.busOrder[q + 1];
        break;
    }
    // Must follow the search above: renumbering first would turn b + 1 into b, and the search
    // could then drop the wrong entry.
    for (int& entry : layout.busOrder) {
        if (entry > b) --entry;
    }
    layout.busCount = std::max(liveCount - 1, 0);
}

int PickFreeBusColor(const TrackLayout& layout) {
    bool used[kTrackColorCount] = {};
    for (int b = 0; b < LiveBusCount(layout); ++b) {
        const int c = layout.buses[b].colorIdx;
        // The second modulo brings negative indices into range: -1 becomes 12.
        used[((c % kTrackColorCount) + kTrackColorCount) % kTrackColorCount] = true;
    }
    for (int c = 0; c < kTrackColorCount; ++c) {
        if (!used[c]) return c;
    }
    return ((layout.nextBusId % kTrackColorCount) + kTrackColorCount) % kTrackColorCount;
}

bool CanDeleteBus(const TrackLayout& layout, int i) {
    const int liveCount = LiveBusCount(layout);
    return liveCount > 1 && i >= 0 && i < liveCount;
}

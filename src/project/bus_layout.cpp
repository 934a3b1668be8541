#include "project/bus_layout.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "foundation/fixed_text.h"
#include "project/project_document.h"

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
    layout = TrackLayout{};
}

namespace {

struct DefaultBus {
    const char* name;
    float targetLUFS;
    int colorIdx;
};

constexpr DefaultBus kDefaultBusses[] = {
    {"FX A", -16.0f, 1},
    {"FX B", -25.0f, 2},
    {"FX C", -48.0f, 0},
};
constexpr int kDefaultBusCount = 3;

// Spot, Bloom, Contour, Fill, Scatter, Clip, Bed.
constexpr int kDefaultShapeHome[kEventShapeCount] = {0, 1, 1, 2, 0, 0, 2};

// The bus index at a bus-order position; the position itself when the entry is not a live bus.
int BusAtOrderPosition(const TrackLayout& layout, int position, int liveCount) {
    const int entry = layout.busOrder[position];
    return entry >= 0 && entry < liveCount ? entry : position;
}

}  // namespace

int LiveBusCount(const TrackLayout& layout) {
    return std::clamp(layout.busCount, 0, kMaxBusses);
}

void ResetDefaultBusses(TrackLayout& layout) {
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
        for (int i = 0; i < liveCount; ++i) {
            if (layout.buses[i].busId == layout.shapeHome[shape]) return i;
        }
    }
    if (liveCount == 0) return 0;
    const bool lastInOrder = shape == kShapeFill || shape == kShapeBed;
    return BusAtOrderPosition(layout, lastInOrder ? liveCount - 1 : 0, liveCount);
}

void CountBusTracksUsed(TrackLayout& layout, const std::vector<Layer>& layers) {
    const int liveCount = LiveBusCount(layout);
    int highest[kMaxBusses];
    std::fill(std::begin(highest), std::end(highest), -1);
    for (const Layer& layer : layers) {
        if (layer.group < 0 || layer.group >= liveCount) continue;
        highest[layer.group] = std::max(highest[layer.group], layer.groupTrack);
    }
    for (int i = 0; i < liveCount; ++i) layout.buses[i].tracksUsed = highest[i] + 1;
}

// Interim: leaves every layer where it is until the track packer lands.
void RepackAllTracks(ProjectDocument& document) {
    std::lock_guard<std::recursive_mutex> lock(document.layersMutex);
    std::printf("[Layout] track repack not available\n");
}

#include "project/bus_layout.h"

#include "export/track_layout.h"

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

#pragma once
// The project's bus table: up to 16 busses, their display order and each shape's home bus.

#include "project/event.h"
#include "project/layer.h"

constexpr int kMaxBusses = 16;
constexpr int kMaxBusSlots = 8;

// One declaration of delivery tracks of a bus.
struct BusSlot {
    int n = 2;                   // tracks declared
    int fmt = kFormatStereo;     // ChannelFormat
    char label[24] = {};
};

struct Bus {
    char name[32] = {};
    float targetLUFS = -24.0f;   // loudness target
    int busId = -1;              // stable id; -1 a free record
    int colorIdx = 0;            // index into the track colour table
    BusSlot slots[kMaxBusSlots];
    int slotCount = 0;           // declared slots
    int tracksUsed = 0;          // lanes in use after the last repack
};

struct TrackLayout {
    int busCount = 3;                        // 0..16; the first busCount busses are live
    Bus buses[kMaxBusses];
    int busOrder[kMaxBusses] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    int nextBusId = 0;                       // id of the next new bus
    int shapeHome[kEventShapeCount] = {};    // a busId per EventShape

    // A new layout carries the default busses.
    TrackLayout();
};

void InitBusSlot(BusSlot& slot);
void InitBus(Bus& bus);
// The default busses ("FX A", "FX B", "FX C") with their shape homes.
void InitTrackLayout(TrackLayout& layout);

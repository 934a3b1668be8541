#pragma once
// The project's bus table: up to 16 busses, their display order and each shape's home bus, with the
// bus routing queries and the track repack.

#include <vector>

#include "project/event.h"
#include "project/layer.h"

struct ProjectDocument;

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

// Installs the default busses: "FX A" (-16 LUFS, id 0), "FX B" (-25, id 1), "FX C" (-48, id 2),
// blank busses after them, the bus order 0..15, nextBusId 3 and the default shape homes.
void ResetDefaultBusses(TrackLayout& layout);

// The live bus count, kept inside the bus arrays whatever a file put there.
int LiveBusCount(const TrackLayout& layout);

// The bus index that takes events of a shape: the live bus named by the shape's home id, else the
// last bus of the bus order for Fill and Bed and the first for every other shape; 0 without busses.
int ResolveShapeHomeBus(const TrackLayout& layout, int shape);

// Sets each live bus's tracksUsed to 1 + the highest groupTrack of the layers on it, 0 for none.
// Layers whose group is not a live bus are ignored.
void CountBusTracksUsed(TrackLayout& layout, const std::vector<Layer>& layers);

// Re-routes every layer to its event's bus and packs the lanes, under the layers mutex.
void RepackAllTracks(ProjectDocument& document);

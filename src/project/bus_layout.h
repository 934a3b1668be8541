#pragma once
// The project's bus table: up to 16 busses, their display order and each shape's home bus, with the
// bus routing queries and the document side of deleting a bus. The track packer is
// project/track_packing.h.
//
// Design note: two ways to name a bus. A bus *index* is a position in `buses` (0..busCount-1) and
// shifts down when an earlier bus is deleted; Layer.group holds one. A bus *id* (Bus.busId) is
// stable for the bus's life and never reused; Event.groupOverride and TrackLayout.shapeHome hold
// ids. busOrder maps display/delivery positions to indices. The queries below are pure, take no
// lock, and map every invalid index, position or shape to a fixed fallback instead of failing.

#include <cstddef>
#include <vector>

#include "project/event.h"
#include "project/layer.h"

constexpr int kMaxBusses = 16;
constexpr int kMaxBusSlots = 8;
constexpr int kMaxSlotTracks = 32;  // tracks one slot may declare
constexpr int kTrackColorCount = 13;  // entries of the timeline's track colour table
constexpr float kBlankBusTargetLUFS = -24.0f;

// One declaration of delivery tracks of a bus.
struct BusSlot {
    int trackCount = 2;          // tracks declared (stored as "n")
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

// The bus an event plays on: the live bus whose busId is the event's groupOverride (when >= 0),
// else the shape's home bus.
int ResolveEventBus(const TrackLayout& layout, const Event& event);

// The bus index at a bus-order position: 0 outside 0..busCount-1; the position itself when its
// entry is not a live bus index.
int GetBusAtOrderPosition(const TrackLayout& layout, int position);

// Sum of n over the bus's first slotCount slots.
int CountDeclaredTracks(const Bus& bus);

// Output tracks the bus occupies: 0 for an invalid index or a bus without lanes, else
// max(tracksUsed, declared tracks).
int GetBusTrackCount(const TrackLayout& layout, int bus);

// The first output track of the bus: the track counts of the busses before it in the bus order.
// A bus the order never reaches gets the total of all of them.
int GetBusFirstTrack(const TrackLayout& layout, int bus);

// The session's number of output tracks: GetBusTrackCount summed over the live busses.
int SumDeclaredTracks(const TrackLayout& layout);

// The ChannelFormat (0..3) of track k within the bus, when a declared slot holds it.
bool GetBusTrackFormat(const Bus& bus, int k, int& outFormat);

// The name of track k within the bus: "<bus> <label> <n>" inside a labelled slot (n counted from 1
// within the slot), else "<bus> <k+1, two digits>". Cut to the buffer; returns the length the
// formatting reports.
int FormatBusTrackName(const Bus& bus, int k, char* buffer, std::size_t size);

// Channels of a ChannelFormat: mono 1, 5.1 6, 7.1 8, stereo and anything else 2.
int GetChannelFormatWidth(int format);

// Drops bus index b from the bus order, renumbers the indices after it and lowers busCount.
void RemoveFromBusOrder(TrackLayout& layout, int b);

// The lowest colour index no live bus uses, else nextBusId mod 13.
int PickFreeBusColor(const TrackLayout& layout);

// Whether DeleteBusFromDocument (project/project_document.h) would delete bus i: a live index while more than one bus is left.
bool CanDeleteBus(const TrackLayout& layout, int i);

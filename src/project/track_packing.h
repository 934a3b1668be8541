#pragma once
// The track packer: every layer onto its event's bus and onto the lowest lane of that bus where it
// overlaps no other layer, then the global output track of every lane and a hash of the result.
//
// Design note: ordering. Inside one bus the events are placed one after another (RepackOrderLess:
// hero first, then more layers on the bus, then the earlier first layer, then the lower index) and
// each event's layers loudest first, so the layers that matter most get the lowest lanes. Every
// comparison is a strict weak order even for NaN and infinite times or gains: an unordered start
// ranks after every number, an unordered gain after every other gain, so a damaged project packs
// the same way each time and never breaks the sort.
//
// A lane accepts a layer when no interval on it overlaps the layer by more than 1 ms
// (kLaneTolerance); the packer looks at startTime alone, the overlap report adds deconOffset.

#include <cstdint>
#include <vector>

#include "project/event.h"
#include "project/layer.h"

struct ProjectDocument;

constexpr float kLaneTolerance = 0.001f;      // seconds two layers on one lane may overlap
constexpr float kNoLayerStart = 1e30f;        // EarliestLayerStart of an event without layers
constexpr float kReportedOverlap = 0.03f;     // seconds of sounding overlap the report tolerates
constexpr int kReportedOverlapLines = 8;

// What RepackOrderLess compares of one event on the bus being packed.
struct RepackEventKey {
    int eventIdx = -1;
    bool hero = false;           // for a valid event index only
    int layerCount = 0;          // its layers on the bus
    float earliestStart = kNoLayerStart;
};

// The order of events inside PackBusTracks (strict weak, NaN included).
bool RepackOrderLess(const RepackEventKey& a, const RepackEventKey& b);

// The smallest startTime among the listed layers, kNoLayerStart when there is none; NaN starts are
// passed over.
float EarliestLayerStart(const std::vector<Layer>& layers, const std::vector<int>& layerIndices);

// Packs the layers whose group is `bus` into lanes: writes their groupTrack and sets their track
// to -1 (the caller numbers the output tracks). Returns the lanes used, 0 without layers.
// Takes no lock.
int PackBusTracks(const std::vector<Event>& events, std::vector<Layer>& layers, int bus);

// The 64-bit hash of the packed layout (bus, lane and times of every layer, in order).
uint64_t HashPackedLayout(const std::vector<Layer>& layers);

// Re-routes every layer of a valid event to its event's bus, packs every live bus, numbers the
// output tracks, reports overlaps and raises layoutGeneration when the layout hash changed.
// Holds the document's layers mutex throughout.
void RepackAllTracks(ProjectDocument& document);

// Prints the overlapping neighbours on each output track (by the time the layers sound), the first
// eight in full and then a count. Returns the number of overlapping pairs. `caller` names the
// command in the lines.
int ReportTrackOverlaps(const ProjectDocument& document, const char* caller);

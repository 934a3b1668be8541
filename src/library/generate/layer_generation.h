#pragma once
// The layer generator: turns the document's events into layers chosen from the sound library.
//
// Design note: locking and publishing. Without layersPrepared the run holds the document's layers
// mutex from start to end (the timeline and the delivery preview only try-lock it). With it the
// caller guarantees that nothing else touches the layer list during the call, and no lock is
// taken. After every change of the list the layer count is stored into stableLayerCount with
// release order, for readers that do not lock. The library's palettes are only read: they do not
// change while a build runs (the UI merges scans only while no busy task runs).
//
// Design note: the constructions of the event kinds beside Spot (alloy_layers.h, wash_layers.h,
// fill_layers.h), as the generator dispatches them: alloy layers (Spot, Bloom or Contour with
// alloy), wash layers (Bloom and Contour), fill layers (Fill), scatter grains (Scatter) and level
// layers (any other shape). Each appends its layers after the event's pinned layers, draws only
// from the run's random state (the Fill pick alone keeps its own seed), books what it uses and
// empties the event's used list when done. An empty pool gives "[Sketch] ..." placeholders; a pool
// whose sounds all fail gives "(no match)" layers that keep their timing (alloy, fill, scatter,
// level) or no layer at all (wash). A layer without any source is a placeholder, and no
// construction reads a file through an empty path.

#include <cstdint>

#include "foundation/chunk_spread.h"
#include "library/generate/candidate_tables.h"
#include "library/records/sound_library.h"
#include "project/project_document.h"

// Builds layers for eventIndex (>= 0: that event only, locked or not) or, with -1, for every
// unlocked event that reaches into [rangeStart, rangeEnd) (every unlocked event when no range is
// in force: rangeStart < 0 or rangeEnd <= rangeStart). Unless layersPrepared, the layers of the
// events to build are removed first; Clip and Bed events are always refreshed through their own
// paths. Unless keepCaches, the source probe caches are emptied first. The random state is
// seedSalt XOR the generation clock's seconds. Afterwards every layer's gain by its rank in its
// event, fades, bus, order (by start), lanes and tracks are set again and the document is marked
// built. An empty library or a palette filter that matches nothing gives placeholder layers.
// `spread`, when given, lends threads to the candidate rankings; `tables`, when given, keeps the
// columns of the candidate pools for the next calls, as long as the palettes stay as they are (a
// build's calls share them). The layers are the same with either.
void BuildEventLayers(ProjectDocument& document, const SoundLibrary& library, int eventIndex,
                      float rangeStart, float rangeEnd, bool layersPrepared, bool keepCaches,
                      uint32_t seedSalt, const ChunkSpread& spread = {}, CandidateTables* tables = nullptr);

// The number of layers the event starts from before its kind's rules: 3 to 6 by spread, one more
// for a peak above 0.8, half as many again for a hero event, at most layerCap; a Fill event asking
// for fillLayers gets at least that many.
int EventLayerBudget(const Event& event, float peak, int layerCap);

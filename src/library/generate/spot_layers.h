#pragma once
// The layers of an event's pinned files, placed before any construction, and the Spot
// construction (shape Spot without alloy): a few layers fanned out around the weight at the sync
// point, each a region of a searched sound whose sync point meets the event time.

#include "library/generate/generation_run.h"

// One layer per pinned file of the event, in list order; a pinned file whose id the registry knows
// under a new path gets that path in the event too. A file found in the event's pool gets a fitted
// region and fades by the event's shape; one not in the pool covers the event from offset 0 under
// its file name. Sets build.pinnedCount to the number placed and returns it. Nothing is placed
// when the event has no pinned files or the pool is empty.
int BuildPinnedLayers(GenerationRun& run, EventBuild& build);

// Appends the Spot layers: IntensityLevel(peak) of them (within the budget and cap), less the
// pinned ones; none when exactLayers is set and a pinned layer exists. An empty pool gives
// "[Sketch] Spot" placeholders; a layer for which no pass finds a candidate is left out.
void BuildSpotLayers(GenerationRun& run, EventBuild& build);

#pragma once
// Wash layers: Bloom and Contour events. The rules every construction keeps are in
// layer_generation.h.

#include "library/generate/generation_run.h"

// A layer per segment of the intensity curve cut at rising levels, within an occupancy grid; the
// lowest segments reach the event's edges, long segments whose weight moves get a contrasting
// copy, and a source too short for its segment may loop (extendShortSources).
void BuildWashLayers(GenerationRun& run, EventBuild& build);

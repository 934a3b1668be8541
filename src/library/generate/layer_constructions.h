#pragma once
// The constructions of the event kinds beside Spot, as the layer generator dispatches them:
// alloy layers (Spot, Bloom or Contour with alloy), wash layers (Bloom and Contour), fill layers
// (Fill), scatter grains (Scatter) and level layers (any other shape). Each appends its layers
// after the event's pinned layers, draws only from the run's random state (the Fill pick alone
// keeps its own seed), books what it uses and empties the event's used list when done. An empty
// pool gives "[Sketch] ..." placeholders; a pool whose sounds all fail gives "(no match)" layers
// that keep their timing (alloy, fill, scatter, level) or no layer at all (wash). A layer without
// any source is a placeholder, and no construction reads a file through an empty path.

#include "library/generate/generation_run.h"

// One to three main alloy layers over the whole event at weights across its weight curve, then
// band layers over the stretches where the intensity exceeds rising levels. Every layer blends a
// primary with alloyMid, alloyHigh and alloyEnv; each source carries its file's id.
void BuildAlloyLayers(GenerationRun& run, EventBuild& build);

// A layer per segment of the intensity curve cut at rising levels, within an occupancy grid; the
// lowest segments reach the event's edges, long segments whose weight moves get a contrasting
// copy, and a source too short for its segment may loop (extendShortSources).
void BuildWashLayers(GenerationRun& run, EventBuild& build);

// Looping beds over the whole event (plus the scene crossfade), weighted across the weight curve
// or, for a filter naming only a few sounds, the whole filtered pool by weight; each with a
// 128-point gain that follows where the weight curve is near its weight.
void BuildFillLayers(GenerationRun& run, EventBuild& build);

// Grains of 0.04..0.6 s strewn over 60 ms slots, more where the intensity is high: at most the
// layer cap per slot and twelve times it in all.
void BuildScatterLayers(GenerationRun& run, EventBuild& build);

// A layer over the stretch where the intensity exceeds each of rising levels.
void BuildLevelLayers(GenerationRun& run, EventBuild& build);

#pragma once
// Fill beds, scatter grains and level layers: Fill, Scatter and every other shape. The rules every
// construction keeps are in layer_generation.h.

#include "library/generate/generation_run.h"

// Looping beds over the whole event (plus the scene crossfade), weighted across the weight curve
// or, for a filter naming only a few sounds, the whole filtered pool by weight; each with a
// 128-point gain that follows where the weight curve is near its weight.
void BuildFillLayers(GenerationRun& run, EventBuild& build);

// Grains of 0.04..0.6 s strewn over 60 ms slots, more where the intensity is high: at most the
// layer cap per slot and twelve times it in all.
void BuildScatterLayers(GenerationRun& run, EventBuild& build);

// A layer over the stretch where the intensity exceeds each of rising levels.
void BuildLevelLayers(GenerationRun& run, EventBuild& build);

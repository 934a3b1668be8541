#pragma once
// Alloy layers: Spot, Bloom or Contour events with alloy. The rules every construction keeps are
// in layer_generation.h.

#include "library/generate/generation_run.h"

// One to three main alloy layers over the whole event at weights across its weight curve, then
// band layers over the stretches where the intensity exceeds rising levels. Every layer blends a
// primary with alloyMid, alloyHigh and alloyEnv; each source carries its file's id.
void BuildAlloyLayers(GenerationRun& run, EventBuild& build);

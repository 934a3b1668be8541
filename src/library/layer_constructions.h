#pragma once
// The constructions of the event kinds beside Spot, as the layer generator dispatches them:
// alloy layers (Spot, Bloom or Contour with alloy), wash layers (Bloom and Contour), fill layers
// (Fill), scatter grains (Scatter) and level layers (any other shape). Each appends its layers
// after the event's pinned layers, draws only from the run's random state and books what it uses.

#include "library/generation_run.h"

void BuildAlloyLayers(GenerationRun& run, EventBuild& build);
void BuildWashLayers(GenerationRun& run, EventBuild& build);
void BuildFillLayers(GenerationRun& run, EventBuild& build);
void BuildScatterLayers(GenerationRun& run, EventBuild& build);
void BuildLevelLayers(GenerationRun& run, EventBuild& build);

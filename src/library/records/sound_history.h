#pragma once
// A layer's earlier sounds, so that "Next sound" and "Previous sound" can step back and forth.

#include "project/layer.h"

// Records the layer's current sound as the newest history entry before it is replaced. Entries
// after the cursor (when it points into the history) are dropped first, the cursor goes back to
// -1 (the live sound) and the oldest entry goes when the history is full.
void PushLayerSwapHistory(Layer& layer);

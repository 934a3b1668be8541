#pragma once
// The common refresh after one or more events were edited. (The Clip layer itself is made by
// RebuildClipLayer, which this header brings along for the edit commands.)

#include <vector>

#include "library/generate/clip_layer.h"

// After one event of the open project changed: loads a Clip's waveform overview, repacks the
// tracks, recounts the busses' lanes, refreshes the engine's loudness copies, renders the event's
// voices again and rebinds the voices to their layers. An invalid index does nothing.
void RefreshAfterEventEdit(int eventIndex);

// The same after several events changed, with the shared steps done once; invalid indices are
// left out.
void RefreshAfterEventsEdit(const std::vector<int>& eventIndices);

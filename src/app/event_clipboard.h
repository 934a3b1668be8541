#pragma once
// What the Edit commands Copy and Cut took: whole events with their layers and rendered voices, so
// that a paste sounds at once. New and Open empty it.

#include <limits>
#include <vector>

#include "audio/render/voice.h"
#include "project/event.h"
#include "project/layer.h"

struct EventClipboard {
    std::vector<Event> events;
    std::vector<int> eventIndices;  // the index each event had when copied
    std::vector<Layer> layers;      // the layers of the copied events
    std::vector<Voice> voices;      // the engine voices of those layers
    float baseTime = std::numeric_limits<float>::max();  // earliest time among the copied events
};

// Empties the clipboard.
void ClearEventClipboard();

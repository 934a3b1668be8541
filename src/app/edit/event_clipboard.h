#pragma once
// What the Edit commands Copy and Cut took: whole events with their layers and rendered voices, so
// that a paste sounds at once, without a render. The clipboard is the program's own (not the
// system's); undo and redo leave it alone, New and Open empty it. UI thread.
//
// Paste appends copies at the end of the event list, moved so that the earliest copied event lands
// on the playhead (clamped to the project). Its layers get new ids and its voices follow those ids,
// so two pastes of one copy are independent of each other and of the originals.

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

// The program's clipboard: UI thread only.
extern EventClipboard gEventClipboard;

// Empties the clipboard.
void ClearEventClipboard();

// Copy: replaces the clipboard with the valid selected events (ascending), their layers and, read
// under the engine mutex, their voices. No undo step. An empty selection changes nothing.
void CopySelectedEvents();

// Cut: an undo step, Copy, then the deletion of the selected events. An empty selection does nothing.
void CutSelectedEvents();

// Delete: an undo step, then the selected events go with their layers and voices; the primary event
// stays within the list. An empty selection does nothing.
void DeleteSelectedEvents();

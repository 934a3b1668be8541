#pragma once
// The single layer of a Clip event, made from the event's own fields and its file's header, and the
// common refresh after a single event was edited.

#include <vector>

struct ProjectDocument;

// Makes the Clip event's layer again: replaces the event's first layer (keeping its mute, layer
// gain and volume and its list position, with a new id) or appends one. A file that does not open
// gives a placeholder layer of the event's length named "[Missing] " and the file name. False,
// changing nothing, for an invalid index, an event that is not a Clip or one without a file.
bool RebuildClipLayer(ProjectDocument& document, int eventIndex);

// After one event of the open project changed: loads a Clip's waveform overview, repacks the
// tracks, recounts the busses' lanes, refreshes the engine's loudness copies, renders the event's
// voices again and rebinds the voices to their layers. An invalid index does nothing.
void RefreshAfterEventEdit(int eventIndex);

// The same after several events changed, with the shared steps done once; invalid indices are
// left out.
void RefreshAfterEventsEdit(const std::vector<int>& eventIndices);

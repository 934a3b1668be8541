#pragma once
// The single layer of a Clip event, made from the event's own fields and its file's header.

struct ProjectDocument;

// Makes the Clip event's layer again: replaces the event's first layer (keeping its mute, layer
// gain and volume and its list position, with a new id) or appends one. A file that does not open
// gives a placeholder layer of the event's length named "[Missing] " and the file name. False,
// changing nothing, for an invalid index, an event that is not a Clip or one without a file.
bool RebuildClipLayer(ProjectDocument& document, int eventIndex);

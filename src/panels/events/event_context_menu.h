#pragma once
// The right-click menu of events, shared by the Events list and the timeline lanes. It acts on the
// whole selection; the caller opens the popup by its id and makes sure the clicked event is selected.

// Draws the event context popup with that id while it is open, acting on the selected events; true
// when an entry replaced or removed events or layers this frame, so the caller stops walking event
// indices for the rest of the frame.
bool DrawEventContextMenu(const char* popupId);

// The widest of the labels in the current font, each rounded up to a whole pixel, plus 16; a null
// label counts as 0.
float MeasureWidestLabel(const char* const* labels, int count);

#pragma once
// The inspector's curve plot edits, window-free: shifting the weight curve and scaling the
// intensity curve by a vertical drag, the double-click resets, moving the sync point along the
// plot and the draw-mode toggle. UI thread. None of them takes an undo step (the sync-marker drag
// takes one when it starts, through its caller).

struct Event;

// A plain drag of d pixels (downward positive) over a plot of plotHeight pixels: weightOffset
// -= d / plotHeight within -1..1; the event is unlocked. Nothing for d = 0 or a plot without height.
void DragWeightOffset(Event& event, float d, float plotHeight);
// intensityScale -= 2 d / plotHeight within 0..2; the event is unlocked.
void DragIntensityScale(Event& event, float d, float plotHeight);

// Whether the intensity plot shows the sync marker: duration above 0.001 s and intensityMode 0.
bool ShowsSyncMarker(const Event& event);

// Moves the sync point of event eventIndex to fraction (clamped to 0..1) of its duration; a shape
// other than Spot re-derives its intensity curve. While playback is stopped the playhead moves to
// the event's time and the shown picture follows. An invalid index does nothing.
void MoveSyncPointAlongPlot(int eventIndex, float fraction);

// Toggles curve draw mode from the inspector: entering saves the view and fits the selection
// (when one is selected), leaving gives the saved view back.
void ToggleInspectorDrawMode();

#pragma once
// The single-event inspector's body, below its header row: keywords and palettes, pinned files, the
// file regions and curves, the tool row or, with the panner open, the panner and its placement
// toggle, the bottom row (bus, gain, offset or pitch, panner toggle) and the linked-scene row. UI
// thread, inside the inspector's scrolling child; edits go through app/edit.
//
// While the event is muted the header opens a disabled scope after its mute button; the body ends
// it after its last control.

#include "panels/inspector/inspector_metrics.h"

struct Event;

// Draws the body of event eventIndex (valid), starting at child height top. disabledScope: the
// header opened a disabled scope (the event is muted), which the body ends.
void DrawEventInspectorBody(int eventIndex, const InspectorMetrics& metrics, float top, bool disabledScope);

// For the last item, when hovered (also while disabled): "Linked: %s" with the scene's name, or
// "Link to scene" / "Link to scene (no scenes available)" when sceneLink names no scene.
void ShowSceneLinkTooltip(const Event& event);

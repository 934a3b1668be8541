#pragma once
// The timeline's event lane: every event as a block with its sync marker, and the mouse gestures
// that pick, band-select, move and lengthen events and open their context menu. Collapsed it is
// one band where events overlap; expanded it fills the timeline and packs events into rows.

#include "ui/timeline/timeline_frame.h"

// Runs the lane's gestures, then draws it with its label column and the separator under it. A
// context-menu entry that replaced layers clamps the frame's drawableLayerCount.
void DrawEventLane(TimelineFrame& frame);

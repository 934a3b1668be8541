#pragma once
// Moving around the timeline: the seek strip along its top, wheel zoom and middle-button panning
// over the lanes, and the bottom strip with its scroll bar and the draw, view, zoom and fit buttons.

#include "ui/timeline/timeline_frame.h"

// The seek strip and the lane item ("##tlzone", or "##traceBlock" in trace mode) with its wheel zoom
// and middle-button pan. The track area's block gestures use the same item after this.
void RunSeekStripAndLaneItem(const TimelineFrame& frame);

// The scroll bar and the row of buttons in the last 22 units of the timeline.
void DrawTimelineBottomStrip(const TimelineFrame& frame);

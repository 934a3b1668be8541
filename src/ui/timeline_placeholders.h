#pragma once
// The part of the timeline whose own issue has not landed: the track area. It draws the least the
// timeline needs around the lanes built so far.

#include "ui/timeline_frame.h"

// The track area with the rendered blocks.
void DrawTrackArea(const TimelineFrame& frame);

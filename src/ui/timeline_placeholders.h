#pragma once
// The parts of the timeline whose own issues have not landed: the scene lane and the overlays over
// all lanes. Each draws the least the timeline needs around the lanes built so far.

#include "ui/timeline_frame.h"

// The scene lane under the ruler.
void DrawSceneLane(const TimelineFrame& frame);

// What lies over all lanes: the empty states of the track area and the playhead.
void DrawTimelineOverlays(const TimelineFrame& frame);

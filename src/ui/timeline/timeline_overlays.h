#pragma once
// What the timeline draws over all its lanes once they are drawn: the track area's rubber band,
// the dimming outside the work area, the empty states of the track area before the first build,
// the brackets of every scene with the grips of the selected one, and the playhead, which shows
// where dragged audio files will land. UI thread.

#include "ui/timeline/timeline_frame.h"

void DrawTimelineOverlays(const TimelineFrame& frame);

#pragma once
// The track area's mouse gestures: clicks, clip drags and clip handles.

#include "ui/timeline/timeline_frame.h"

// The block gestures, on the lane item that was submitted last ("##tlzone"); outside trace mode.
void RunTrackAreaGestures(TimelineFrame& frame);

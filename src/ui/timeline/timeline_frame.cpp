/*
 * Converts between timeline times and screen x with the figures of a single frame, so that a
 * lane's drawing and its mouse gestures agree on where a time lies.
 */
#include "ui/timeline/timeline_frame.h"

#include <algorithm>

#include "app/state/timeline_view.h"
#include "foundation/clamp.h"

float TimeToTimelineX(const TimelineFrame& frame, float t) {
    // With laneLeft 100, laneWidth 600, viewStart 10 and viewSpan 30, time 25 lands at 100 + 15 /
    // 30 x 600 = 400.
    return frame.laneLeft + (t - frame.viewStart) / frame.viewSpan * frame.laneWidth;
}

float TimelineXToTime(const TimelineFrame& frame, float x) {
    return (x - frame.laneLeft) / frame.laneWidth * frame.viewSpan + frame.viewStart;
}

float TimelineMouseTime(const TimelineFrame& frame, float x) {
    return ClampFloat(TimelineXToTime(frame, x), 0.0f, frame.totalDuration);
}

float TimelineSnappedTime(const TimelineFrame& frame, float x) {
    return SnapTimeToFrame(TimelineMouseTime(frame, x), frame.fps);
}

bool InsideLanes(const TimelineFrame& frame, float x) { return x >= frame.laneLeft && x <= frame.LaneRight(); }

float ClipToLanes(const TimelineFrame& frame, float x) { return std::clamp(x, frame.laneLeft, frame.LaneRight()); }

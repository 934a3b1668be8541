#pragma once
// The timeline's view of time: the visible span, frame snapping, the ruler's tick step and
// timecodes, zooming, panning, following the playhead and the view that curve draw mode keeps.
// Window-free, so the key commands move the view the same way as the timeline's own controls.
// UI thread.

#include <cstddef>
#include <vector>

#include "project/event.h"

struct AppState;

// The frame rate the timeline works at: the project's, or 25 when it is 0 or less (or not a number).
float TimelineFps(float projectFps);

// The time moved to the nearest frame: round(fps x t) / fps, with fps from TimelineFps.
float SnapTimeToFrame(float t, float projectFps);

// Zooms the view by factor about the anchor time, which keeps its x. The span stays within 0.5 s
// and max(projectLength, 0.5) (in draw mode 1.1 times the drawn extent when that is shorter); the
// start stays within the project, and in draw mode within 5 % of the drawn extent. A span of 0 or
// less zooms about the view's centre.
void ZoomViewAround(AppState& app, float factor, float anchor, float projectLength);

// Moves the playhead by direction frames, within 0 .. max(projectLength, 0).
void StepPlayheadFrames(AppState& app, float fps, float projectLength, int direction);

// Seconds between the ruler's major ticks: the first of 0.1, 0.25, ... 3600 whose ticks lie at least
// 80 pixels apart; 3600 when none does.
float RulerTickStep(float laneWidth, float viewSpan);

// "HH:MM:SS:FF" of timeline time t at fps (TimelineFps), shifted by the start timecode; times
// before the first frame read as frame 0. Written into out (cut to size).
void FormatTimelineTimecode(char* out, std::size_t size, float t, float projectFps, float startTC);

// Draw mode with a saved view: the view is kept around the drawn extent.
bool DrawModeHoldsView(const AppState& app);

// Enters curve draw mode: saves the view and the curve-lane size, makes the lanes tallest, takes the
// extent of the valid selected events and, when it is not empty, shows it with 5 % margins.
void EnterDrawMode(AppState& app, const std::vector<Event>& events, float totalDuration);

// Leaves draw mode and gives back the view that entering saved.
void LeaveDrawMode(AppState& app);

// Shows the drawn extent with 5 % margins (the span within 0.5 s and the project length). Nothing
// happens for an empty extent.
void FitViewToDrawExtent(AppState& app, float totalDuration);

// Pans the view by seconds (positive moves it later) within the project; in draw mode with a saved
// view the drawn extent stays within the view's 5 % margins.
void PanView(AppState& app, float seconds, float totalDuration, bool keepDrawExtent);

// While playing: a playhead that left the view pages it so that 10 % of the view lies behind it.
void FollowPlayhead(AppState& app, float totalDuration);

/*
 * Moves and sizes the window of time the timeline shows, held as viewStart and viewSpan in the
 * application state, and turns times into frames for snapping and display. Entering draw mode
 * saves that window, records the extent of the selected events and fits the view to it. From then
 * on zooming, and panning when asked to, limit the start to a range worked out from the extent,
 * until leaving restores the saved window. Functions that need a frame rate pass the project's
 * through TimelineFps first.
 */
#include "app/state/timeline_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/state/app_state.h"
#include "foundation/clamp.h"

namespace {

constexpr float kDefaultFps = 25.0f;
constexpr float kMinViewSpan = 0.5f;
constexpr float kDrawMargin = 0.05f;   // share of the drawn extent kept in view on either side
constexpr float kTickSpacing = 80.0f;  // pixels between major ticks at least
constexpr float kTickSteps[] = {0.1f, 0.25f, 0.5f, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};

float DrawExtentLength(const AppState& app) { return app.drawModeExtent[1] - app.drawModeExtent[0]; }

// The range the view start may take so that the drawn extent keeps its margins in a view of span.
void DrawExtentStartRange(const AppState& app, float span, float& lo, float& hi) {
    const float margin = kDrawMargin * DrawExtentLength(app);
    lo = std::max(app.drawModeExtent[0] - margin, 0.0f);
    // The upper limit is never below lo, so the clamps that use the pair get an ordered range. For
    // an extent of 10..20 a span of 8 gives 9.5..12.5, while a span of 11 leaves only 9.5.
    hi = std::max(lo, std::max(app.drawModeExtent[1] - span + margin, 0.0f));
}

}  // namespace

float TimelineFps(float projectFps) { return projectFps > 0 ? projectFps : kDefaultFps; }

float SnapTimeToFrame(float t, float projectFps) {
    const float fps = TimelineFps(projectFps);
    return std::round(fps * t) / fps;
}

void ZoomViewAround(AppState& app, float factor, float anchor, float projectLength) {
    const bool holdsView = DrawModeHoldsView(app);
    float upper = std::max(projectLength, kMinViewSpan);
    const float extent = DrawExtentLength(app);
    // 1.1 is the extent plus its margin on both sides, so zooming out stops once all of it is in
    // view.
    if (holdsView && extent > kMinViewSpan && 1.1f * extent < upper) upper = 1.1f * extent;

    const float wanted = app.viewSpan * factor;
    const float span = wanted < kMinViewSpan ? kMinViewSpan : std::min(std::max(kMinViewSpan, upper), wanted);
    // The anchor's share of the old view must be taken before viewSpan changes. A view of 10..30
    // with anchor 15 and factor 0.5 gives fraction 0.25, span 10 and start 12.5, which leaves the
    // anchor a quarter of the way in.
    const float fraction = app.viewSpan > 0 ? (anchor - app.viewStart) / app.viewSpan : 0.5f;
    app.viewSpan = span;
    const float start = anchor - span * fraction;
    // Near either end of the project this limit wins over the anchor, which then shifts on screen.
    app.viewStart = start < 0 ? 0.0f : std::min(start, std::max(projectLength - span, 0.0f));
    if (holdsView) {
        float lo = 0, hi = 0;
        DrawExtentStartRange(app, span, lo, hi);
        app.viewStart = ClampFloat(app.viewStart, lo, hi);
    }
}

void StepPlayheadFrames(AppState& app, float fps, float projectLength, int direction) {
    const float moved = app.playhead + static_cast<float>(direction) / TimelineFps(fps);
    app.playhead = ClampFloat(moved, 0.0f, std::max(projectLength, 0.0f));
}

float RulerTickStep(float laneWidth, float viewSpan) {
    if (laneWidth <= 0) return kTickSteps[std::size(kTickSteps) - 1];
    // The seconds that 80 pixels cover: a lane of 800 pixels showing 60 s gives 6, so the step
    // becomes 10.
    const float minimum = kTickSpacing / (laneWidth / viewSpan);
    for (float step : kTickSteps) {
        if (step >= minimum) return step;
    }
    return kTickSteps[std::size(kTickSteps) - 1];
}

void FormatTimelineTimecode(char* out, std::size_t size, float t, float projectFps, float startTC) {
    const float fps = TimelineFps(projectFps);
    // The added half rounds to the nearest frame: 1.5 s at 25 fps gives 38 frames, shown as
    // 00:00:01:13.
    int frames = TruncateToInt32(fps * (t + startTC) + 0.5);
    if (frames < 1) frames = 0;
    // Rates below one frame a second would divide by zero; they count as one.
    const int perSecond = std::max(1, static_cast<int>(fps));
    const int perMinute = std::max(1, TruncateToInt32(fps * 60));
    const int perHour = std::max(1, TruncateToInt32(fps * 3600));
    std::snprintf(out, size, "%02d:%02d:%02d:%02d", frames / perHour, (frames / perMinute) % 60,
                  (frames / perSecond) % 60, frames % perSecond);
}

bool DrawModeHoldsView(const AppState& app) { return app.drawMode && app.drawModeViewSaved; }

void EnterDrawMode(AppState& app, const std::vector<Event>& events, float totalDuration) {
    app.drawMode = true;
    // Must come before the lane size is overwritten and the view is fitted, or leaving would
    // restore draw mode's own values.
    app.drawModeSavedView = {app.viewStart, app.viewSpan, app.curveLaneSize};
    app.curveLaneSize = 2;
    // Inverted limits: if no selected index is valid the length stays negative, and the fit below
    // leaves the view alone.
    float start = 1e9f;
    float end = -1e9f;
    for (int i : app.selectedEvents) {
        if (i < 0 || i >= static_cast<int>(events.size())) continue;
        const Event& event = events[i];
        start = std::min(start, EventBlockStart(event));
        end = std::max(end, EventBlockEnd(event));
    }
    app.drawModeExtent[0] = start;
    app.drawModeExtent[1] = end;
    FitViewToDrawExtent(app, totalDuration);
    // Set even when the extent is empty, since the lane size has changed and has to be given back.
    app.drawModeViewSaved = true;
}

void LeaveDrawMode(AppState& app) {
    app.drawMode = false;
    if (!app.drawModeViewSaved) return;
    app.viewStart = app.drawModeSavedView.viewStart;
    app.viewSpan = app.drawModeSavedView.viewSpan;
    app.curveLaneSize = app.drawModeSavedView.curveLaneSize;
    app.drawModeViewSaved = false;
}

void FitViewToDrawExtent(AppState& app, float totalDuration) {
    const float start = app.drawModeExtent[0];
    const float length = DrawExtentLength(app);
    // Written as a negation so that a length that is not a number is turned away as well.
    if (!(length > 0)) return;
    app.viewStart = std::max(0.0f, start - kDrawMargin * length);
    app.viewSpan = ClampFloat(1.1f * length, kMinViewSpan, totalDuration);
}

void PanView(AppState& app, float seconds, float totalDuration, bool keepDrawExtent) {
    float lo = 0;
    float hi = std::max(0.0f, totalDuration - app.viewSpan);
    // The extent's range replaces the project's range here rather than narrowing it.
    if (keepDrawExtent && DrawModeHoldsView(app)) DrawExtentStartRange(app, app.viewSpan, lo, hi);
    app.viewStart = ClampFloat(app.viewStart + seconds, lo, hi);
}

void FollowPlayhead(AppState& app, float totalDuration) {
    if (!app.playing) return;
    if (app.playhead < app.viewStart) {
        app.viewStart = std::max(0.0f, app.playhead - 0.1f * app.viewSpan);
    } else if (app.playhead > app.viewStart + app.viewSpan) {
        // Puts the playhead nine tenths of the way across: span 20 and playhead 40 give start 22,
        // unless the project's end holds the view back.
        app.viewStart = std::min(app.playhead - 0.9f * app.viewSpan, std::max(0.0f, totalDuration - app.viewSpan));
    }
}

/*
 * Applies the inspector's plot gestures to events. The two drags change only the event they are
 * given, whereas the sync point and draw mode work on the global document and application state.
 */
#include "app/edit/curve_edits.h"

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/timeline_view.h"
#include "foundation/clamp.h"
#include "picture/video/video_reference.h"
#include "project/event_curves.h"
#include "project/project_document.h"

namespace {

constexpr float kMinMarkerDuration = 0.001f;

}  // namespace

void DragWeightOffset(Event& event, float d, float plotHeight) {
    // Written as a negated comparison so that a NaN height is turned away along with zero and
    // negative ones.
    if (d == 0 || !(plotHeight > 0)) return;
    // Dragging 50 pixels down over a 200-pixel plot takes 0.25 off.
    event.weightOffset = ClampFloat(event.weightOffset - d / plotHeight, -1.0f, 1.0f);
    event.locked = false;
}

void DragIntensityScale(Event& event, float d, float plotHeight) {
    if (d == 0 || !(plotHeight > 0)) return;
    // Doubled because the full height stands for the range 0..2: 50 of 200 pixels take 0.5 off.
    event.intensityScale = ClampFloat(event.intensityScale - d * 2 / plotHeight, 0.0f, 2.0f);
    event.locked = false;
}

bool ShowsSyncMarker(const Event& event) { return event.duration > kMinMarkerDuration && event.intensityMode == 0; }

void MoveSyncPointAlongPlot(int eventIndex, float fraction) {
    if (eventIndex < 0 || eventIndex >= static_cast<int>(gDoc.events.size())) return;
    Event& event = gDoc.events[eventIndex];
    event.syncOffset = ClampFloat(fraction, 0.0f, 1.0f) * event.duration;
    if (event.shape != kShapeSpot) ResetIntensityCurve(event);
    if (gApp.playing) return;
    gApp.playhead = event.time;
    if (shownVideo.loaded) SeekVideo(shownVideo, event.time);
}

void ToggleInspectorDrawMode() {
    if (gApp.drawMode) {
        LeaveDrawMode(gApp);
    } else if (!gApp.selectedEvents.empty()) {
        EnterDrawMode(gApp, gDoc.events, gDoc.totalDuration);
    } else {
        gApp.drawMode = true;
    }
}

/*
 * Carries out the transport, selection, view, work-area and trace commands on the global project,
 * the application state and the mix engine. Times are seconds on the project timeline, and a
 * negative index or work-area edge means none. The selection is a set of event indices plus one
 * primary index; layers and voices also refer to events by index, so stored indices are checked
 * against the list before use. Commands that change events directly push an undo snapshot before
 * their first write. Those that move the playhead then seek the engine and the picture, so that
 * all three agree.
 */
#include "app/frame/timeline_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "app/edit/event_commands.h"
#include "app/edit/scene_edits.h"
#include "app/edit/selection_gestures.h"
#include "app/engine/av_sync_offset.h"
#include "app/engine/delivery_preview_stop.h"
#include "app/engine/playback_clock.h"
#include "app/engine/voice_mutes.h"
#include "app/engine/voice_refresh.h"
#include "app/project/unsaved_prompt.h"
#include "app/state/app_state.h"
#include "app/state/event_selection.h"
#include "app/state/globals.h"
#include "app/state/timeline_view.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "foundation/clamp.h"
#include "foundation/fixed_text.h"
#include "picture/video/video_reference.h"
#include "project/event_curves.h"
#include "project/project_document.h"

namespace {

constexpr float kFallbackFps = 25.0f;
constexpr double kNudgeBurstSeconds = 0.5;
// Two times this close count as the same point, so pressing the in or out command again at an
// unmoved playhead is recognised despite float rounding.
constexpr float kWorkAreaTolerance = 1e-4f;
constexpr float kUndoToastSeconds = 1.5f;

bool IsValidEvent(int index) { return index >= 0 && index < static_cast<int>(gDoc.events.size()); }

// The project's frame rate; a stored rate of 0 or less would divide by zero in a frame step.
float ProjectFps() { return gDoc.fps > 0.0f ? gDoc.fps : kFallbackFps; }


void SeekPicture(float time) {
    if (shownVideo.loaded) SeekVideo(shownVideo, time);
}

// The indices in the selection belong to the list before the step and could name other events in
// the restored one, so they are dropped.
void FinishHistoryStep(const std::string& toast) {
    gApp.selectedEvents.clear();
    gApp.selectedEvent = -1;
    gApp.focusedEvent = -1;
    if (gDoc.built) RemapVoicesAfterUndo();
    ShowStatusToast(gApp.statusToast, toast, kUndoToastSeconds);
}

}  // namespace

void TogglePlayback() {
    gApp.playing = !gApp.playing;
    if (shownVideo.loaded) {
        const float start = shownVideo.videoStartTime;
        // The end is exclusive: a video starting at 2.0 with a duration of 10.0 plays from 2.0 up
        // to, but not at, 12.0.
        const bool outside = gApp.playhead < start || gApp.playhead >= start + shownVideo.duration;
        if (!gApp.playing || outside) {
            PauseVideo(shownVideo);
        } else {
            // The picture is placed earlier by the sync offset: playhead 5.0 with an offset of 0.1
            // seeks to 4.9.
            SeekVideo(shownVideo, static_cast<float>(gApp.playhead - GetAvSyncOffsetSeconds()));
            PlayVideo(shownVideo);
        }
    }
    if (gEngine.voicesReady.load()) {
        // The position is set before the playing flag, so the engine does not start from its old
        // place.
        SeekEngine(gEngine, gApp.playhead);
        gEngine.playing.exchange(gApp.playing);
    }
}

void EscapeCommand(bool traceMode) {
    // One press undoes one thing, the first in this order that applies. With the panner open and
    // events selected, the first Escape closes the panner and a later one clears the selection.
    if (gApp.deliveryPreview) {
        StopDeliveryPreview();
    } else if (gApp.pannerOpen) {
        gApp.pannerOpen = false;
    } else if (gApp.eventLaneExpanded) {
        gApp.eventLaneExpanded = false;
    } else if (gApp.unsavedPrompt >= 1) {
        // The held action goes too, so that a later prompt cannot run it.
        DismissUnsavedPrompt();
    } else if (traceMode && (!gApp.selectedTraceEvents.empty() || !gApp.selectedMarkers.empty())) {
        gApp.selectedTraceEvents.clear();
        gApp.selectedMarkers.clear();
        gApp.activeTraceItemKind = -1;
        gApp.activeTraceItem = -1;
    } else if (gApp.drawMode) {
        LeaveDrawMode(gApp);
    } else if (gApp.selectedScene >= 0) {
        // Leaving a scene also clears the work area and the saved view.
        gApp.selectedScene = -1;
        gApp.workAreaIn = -1.0f;
        gApp.workAreaOut = -1.0f;
        gApp.sceneViewSaved = SavedView{};
    } else if (!gApp.selectedEvents.empty()) {
        gApp.selectedEvents.clear();
        gApp.selectedEvent = -1;
    }
}

void UndoCommand() {
    // Nothing is undone while a task is busy, and an empty stack returns before any selection is
    // lost or a toast appears.
    if (gApp.busyTask.busy.load() || UndoStack.empty()) return;
    const std::string what = Undo();
    FinishHistoryStep(what.empty() ? std::string("Undo") : "Undo: " + what);
}

void RedoCommand() {
    if (gApp.busyTask.busy.load() || RedoStack.empty()) return;
    const std::string what = Redo();
    FinishHistoryStep(what.empty() ? std::string("Redo") : "Redo: " + what);
}

void SelectAllEvents() {
    if (gDoc.events.empty()) return;
    for (int i = 0; i < static_cast<int>(gDoc.events.size()); ++i) gApp.selectedEvents.insert(i);
    // A primary event that is already set stays; only without one does the first event take the
    // role.
    if (gApp.selectedEvent < 0) gApp.selectedEvent = 0;
}

void ToggleDrawModeCommand() {
    if (gApp.drawMode) {
        LeaveDrawMode(gApp);
        return;
    }
    if (gApp.selectedEvents.size() != 1) return;
    if (IsValidEvent(gApp.selectedEvent)) {
        const Event& primary = gDoc.events[gApp.selectedEvent];
        // Spots, Clips and muted events cannot be drawn on, so the command leaves the mode off.
        if (primary.shape == kShapeSpot || primary.shape == kShapeClip || primary.muted) return;
    }
    EnterDrawMode(gApp, gDoc.events, gDoc.totalDuration);
}

void TogglePannerCommand() {
    if (gApp.selectedEvents.empty()) return;
    if (gApp.pannerOpen) {
        gApp.pannerOpen = false;
        return;
    }
    // One valid event that is not muted is enough to open the panner; with only muted ones it
    // stays closed.
    for (int index : gApp.selectedEvents) {
        if (IsValidEvent(index) && !gDoc.events[index].muted) {
            gApp.pannerOpen = true;
            return;
        }
    }
}

void NudgeCommand(int direction) {
    if (gApp.playing) StopTransport();
    if (!gApp.selectedEvents.empty()) {
        // The time is refreshed on each press, so a burst is one undo step however long it lasts.
        // Presses at 0.0, 0.4 and 0.8 share a snapshot, and one at 1.4 takes a new one.
        if (gApp.uiClock - gApp.lastNudgeTime > kNudgeBurstSeconds) PushUndoSnapshot("Nudge");
        gApp.lastNudgeTime = gApp.uiClock;
        // One frame in seconds, signed by the direction: at 25 fps a step is 0.04.
        const float step = static_cast<float>(direction) / ProjectFps();
        // How far each event really moved: the project's ends hold it, and its layers and voices
        // move with it by the same amount so they stay on the event.
        std::vector<float> moved(gDoc.events.size(), 0.0f);
        for (int index : gApp.selectedEvents) {
            if (!IsValidEvent(index)) continue;
            Event& event = gDoc.events[index];
            const float before = event.time;
            event.time = ClampFloat(event.time + step, 0.0f, gDoc.totalDuration);
            // An event at 0.02 nudged back by 0.04 stops at 0, so -0.02 is recorded and its layers
            // shift by that, not by the full step.
            moved[index] = event.time - before;
        }
        gDoc.eventsEditGeneration.fetch_add(1);
        {
            // Taken before the engine lock. Code that needs both must keep this order, or two
            // threads can block each other.
            std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
            for (Layer& layer : gDoc.layers) {
                // Events that were not selected have 0 here, so their layers stay put without a
                // separate test.
                if (IsValidEvent(layer.eventIdx)) layer.startTime += moved[layer.eventIdx];
            }
            gDoc.layersEditGeneration.fetch_add(1);
            LockEngine();
            for (Voice& voice : gEngine.voices) {
                if (IsValidEvent(voice.eventIdx)) voice.start += moved[voice.eventIdx];
            }
            UnlockEngine();
        }
        // The playhead follows the primary event, so the seeks below land on its new start.
        if (IsValidEvent(gApp.selectedEvent)) gApp.playhead = gDoc.events[gApp.selectedEvent].time;
    } else {
        StepPlayheadFrames(gApp, ProjectFps(), gDoc.totalDuration, direction);
    }
    SeekPicture(gApp.playhead);
    SeekEngine(gEngine, gApp.playhead);
}

bool ZoomToSelection() {
    // The bounds start inverted, so the first event included sets both of them.
    float a = 1e30f;
    float b = -1e30f;
    bool any = false;
    auto include = [&](const Event& event) {
        a = std::min(a, EventBlockStart(event));
        b = std::max(b, EventBlockEnd(event));
        any = true;
    };
    if (gApp.selectedEvents.empty()) {
        // With nothing selected the view is fitted to all events.
        for (const Event& event : gDoc.events) include(event);
    } else {
        for (int index : gApp.selectedEvents) {
            if (IsValidEvent(index)) include(gDoc.events[index]);
        }
    }
    // Written as a negation so that a NaN bound is refused along with an empty range; the view is
    // then left untouched.
    if (!any || !(b > a)) return false;
    // Events from 10 to 20 get a margin of 0.8 and a span of 11.6. A selection 0.1 long gets the
    // least margin, 0.15, and its span of 0.4 is raised to 0.5.
    const float margin = std::max(0.08f * (b - a), 0.15f);
    const float span = std::min(std::max(b - a + 2 * margin, 0.5f), gDoc.totalDuration);
    // Keeps the window within the project: for events from 55 to 60 in a 60 second project the
    // span is 5.8, and the start is drawn back from 54.6 to 54.2.
    gApp.viewStart = a - margin < 0.0f ? 0.0f : std::min(a - margin, std::max(gDoc.totalDuration - span, 0.0f));
    gApp.viewSpan = span;
    return true;
}

void AudioFocusCommand() {
    // Saved only on entering the focus, so focusing on a second selection still leads back to the
    // view from before the first.
    if (!gApp.audioFocusActive) gApp.audioFocusSavedView = SavedView{gApp.viewStart, gApp.viewSpan};
    // The same selection a second time means leave; a different one moves the focus to it.
    if (gApp.audioFocusActive && gApp.audioFocusSelection == gApp.selectedEvents) {
        gApp.viewStart = gApp.audioFocusSavedView.start;
        gApp.viewSpan = gApp.audioFocusSavedView.span;
        gApp.audioFocusActive = false;
        gApp.audioFocusSelection.clear();
        return;
    }
    if (ZoomToSelection()) {
        gApp.audioFocusActive = true;
        gApp.audioFocusSelection = gApp.selectedEvents;
    }
}

void FollowAudioFocus() {
    if (!gApp.audioFocusActive || gApp.audioFocusSelection == gApp.selectedEvents) return;
    // Without the latch a changed selection ends the focus and brings the saved view back, and an
    // emptied selection does so even with it.
    if (!gApp.audioFocusLatched || gApp.selectedEvents.empty()) {
        gApp.viewStart = gApp.audioFocusSavedView.start;
        gApp.viewSpan = gApp.audioFocusSavedView.span;
        gApp.audioFocusActive = false;
        gApp.audioFocusSelection.clear();
        return;
    }
    // The remembered selection changes only when the zoom succeeded, so after a failed one the
    // next call tries again.
    if (ZoomToSelection()) gApp.audioFocusSelection = gApp.selectedEvents;
}

void StepEventSelection(int direction) {
    if (gDoc.events.empty()) return;
    std::vector<int> order(gDoc.events.size());
    std::iota(order.begin(), order.end(), 0);
    // Steps go by start time, not by list position, so indices are sorted and the events
    // themselves stay where they are.
    std::sort(order.begin(), order.end(), [](int x, int y) { return gDoc.events[x].time < gDoc.events[y].time; });
    const int last = static_cast<int>(order.size()) - 1;
    const auto found = std::find(order.begin(), order.end(), gApp.selectedEvent);
    int position = 0;
    if (found != order.end()) {
        // Stops at the first and last event instead of wrapping round.
        position = std::clamp(static_cast<int>(found - order.begin()) + direction, 0, last);
    } else {
        // Without a primary event, stepping forward begins at the earliest event and stepping back
        // at the latest.
        position = direction < 0 ? last : 0;
    }
    const int target = order[position];
    SelectEvent(gApp, target);
    gApp.selectionChanged = true;
    // During playback only the selection changes; the playhead and the view are left to the
    // transport.
    if (gApp.playing) return;
    const Event& event = gDoc.events[target];
    gApp.playhead = ClampFloat(event.time, 0.0f, gDoc.totalDuration);
    SeekEngine(gEngine, gApp.playhead);
    SeekPicture(gApp.playhead);
    const bool inside = EventBlockStart(event) >= gApp.viewStart && EventBlockEnd(event) <= gApp.viewStart + gApp.viewSpan;
    if (!inside) {
        // The view moves only when the block does not fit in it whole. It is then centred on the
        // event's start: time 30 with a span of 10 begins at 25, held within the project's ends.
        gApp.viewStart = ClampFloat(event.time - 0.5f * gApp.viewSpan, 0.0f,
                                    std::max(gDoc.totalDuration - gApp.viewSpan, 0.0f));
    }
}

void ToggleMuteSelected() {
    if (gApp.selectedEvents.empty()) return;
    PushUndoSnapshot("Mute");
    // A single unmuted event makes the whole selection muted; only when all are muted already does
    // the command unmute them.
    bool mute = false;
    for (int index : gApp.selectedEvents) {
        if (IsValidEvent(index) && !gDoc.events[index].muted) mute = true;
    }
    for (int index : gApp.selectedEvents) {
        if (IsValidEvent(index)) gDoc.events[index].muted = mute;
    }
    ApplyProjectMutesToVoices();
}

void ToggleLockSelected() {
    if (gApp.selectedEvents.empty()) return;
    PushUndoSnapshot("Lock");
    bool lock = false;
    for (int index : gApp.selectedEvents) {
        // Muted events neither decide the direction nor change, so a muted, unlocked event does
        // not keep the others from being unlocked.
        if (IsValidEvent(index) && !gDoc.events[index].muted && !gDoc.events[index].locked) lock = true;
    }
    for (int index : gApp.selectedEvents) {
        if (IsValidEvent(index) && !gDoc.events[index].muted) gDoc.events[index].locked = lock;
    }
}

void SetInPointCommand() {
    if (gApp.workAreaIn >= 0.0f && std::fabs(gApp.workAreaIn - gApp.playhead) <= kWorkAreaTolerance) {
        gApp.workAreaIn = -1.0f;
    } else {
        gApp.workAreaIn = gApp.playhead;
        // The range must keep a positive length: an in point set at 8 with the out point at 5
        // drops the out point.
        if (gApp.workAreaOut >= 0.0f && !(gApp.workAreaOut > gApp.playhead)) gApp.workAreaOut = -1.0f;
    }
    // A range set by hand no longer stands for the selected scene, so the scene is deselected.
    gApp.selectedScene = -1;
}

void SetOutPointCommand() {
    if (gApp.workAreaOut >= 0.0f && std::fabs(gApp.workAreaOut - gApp.playhead) <= kWorkAreaTolerance) {
        gApp.workAreaOut = -1.0f;
    } else {
        gApp.workAreaOut = gApp.playhead;
        // The mirror case: an out point at or before the in point drops the in point.
        if (gApp.workAreaIn >= 0.0f && !(gApp.workAreaIn < gApp.playhead)) gApp.workAreaIn = -1.0f;
    }
    gApp.selectedScene = -1;
}

void ClearWorkAreaCommand() {
    if (!HasWorkArea(gApp)) return;
    gApp.workAreaIn = -1.0f;
    gApp.workAreaOut = -1.0f;
    gApp.selectedScene = -1;
}

void SaveSceneCommand() {
    if (!HasWorkArea(gApp)) {
        // Without a range there is nothing to save, so the command switches the armed state for
        // drawing a scene on or off instead.
        gApp.sceneDrawArmed = !gApp.sceneDrawArmed;
        return;
    }
    // Returns before the snapshot, so a press with a scene already selected leaves no undo step
    // behind.
    if (gApp.selectedScene >= 0) return;
    PushUndoSnapshot("Save Scene");
    CreateSceneFromRange(gApp, gDoc, gApp.workAreaIn, gApp.workAreaOut, SceneOrigin::WorkArea);
}

void CreateEventCommand(int shape) {
    // The new event is an edit like any other: one undo step, which also marks the project changed.
    const int index = AddEventCommand(gApp.playhead, shape, 0.3f);
    // The reference holds only as long as the event list does not grow, so the fields are filled
    // in before anything else is called.
    Event& event = gDoc.events[index];
    if (gApp.newEventKeywords[0] != '\0') CopyFixedText(event.keywords, FixedTextView(gApp.newEventKeywords));
    if (shape == kShapeFill) {
        event.intensityMode = gApp.lastIntensityMode;
        // Only this mode has its intensity curve filled, with 0.5; the other modes keep what the
        // new event came with.
        if (gApp.lastIntensityMode == kIntensitySceneFill) FillCurve(event.intensity, 0.5f);
    }
    SelectEvent(gApp, index);
}

void TraceSelectAllCommand() {
    gApp.selectedTraceEvents.clear();
    gApp.selectedMarkers.clear();
    // Source 1 leaves out the trace events and source 0 the markers; with another value both kinds
    // are selected.
    if (gApp.traceAnalysis.valid && gApp.traceImportSource != 1) {
        for (int i = 0; i < static_cast<int>(gApp.traceAnalysis.events.size()); ++i) gApp.selectedTraceEvents.push_back(i);
    }
    if (!gApp.sessionMarkers.empty() && gApp.traceImportSource != 0) {
        for (int i = 0; i < static_cast<int>(gApp.sessionMarkers.size()); ++i) gApp.selectedMarkers.push_back(i);
    }
}

void TraceAcceptCommand(bool accepted) {
    std::vector<TraceEvent>& traced = gApp.traceAnalysis.events;
    std::vector<SessionMarker>& markers = gApp.sessionMarkers;
    // Guards stored indices, since the lists they point into can have become shorter since the
    // selection was made.
    const auto validIn = [](int index, size_t size) { return index >= 0 && static_cast<size_t>(index) < size; };
    for (int index : gApp.selectedTraceEvents) {
        if (validIn(index, traced.size())) traced[index].accepted = accepted;
    }
    for (int index : gApp.selectedMarkers) {
        if (validIn(index, markers.size())) markers[index].enabled = accepted;
    }
    // The active item is set as well even if it is not in the selection: kind 0 is a trace event,
    // kind 1 a marker.
    if (gApp.activeTraceItemKind == 0 && validIn(gApp.activeTraceItem, traced.size())) {
        traced[gApp.activeTraceItem].accepted = accepted;
    } else if (gApp.activeTraceItemKind == 1 && validIn(gApp.activeTraceItem, markers.size())) {
        markers[gApp.activeTraceItem].enabled = accepted;
    }
}

void TraceHandOffCommand() {
    if (gApp.selectedTraceEvents.empty() && gApp.selectedMarkers.empty()) return;
    // Copies the selection, so changing it while the request waits for an export to end does not
    // change what was handed over. TakeTraceImportRequests picks up the flag.
    gApp.traceHandoffEvents = gApp.selectedTraceEvents;
    gApp.traceHandoffMarkers = gApp.selectedMarkers;
    gApp.traceImportSelectedRequested = true;
}

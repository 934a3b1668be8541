/*
 * Backs the transport bar with two kinds of function. Some are pure calculations that take
 * everything they need as arguments: timecode, Build button state, gain conversion, meter
 * smoothing and colour. The others act on the globals gApp and gDoc. Pressing Build does no
 * building itself; it leaves a mode and an event list in gApp.buildRequest. Locks drive both
 * halves, since the same event flags decide whether the button is enabled and which indices the
 * request carries.
 */
#include "app/edit/transport_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/edit/event_commands.h"
#include "app/edit/selection_gestures.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "foundation/clamp.h"
#include "project/project_document.h"

namespace {

// The width of this range, 50 dB, is repeated as a literal in DragMonitorGain, so changing either
// limit means changing that factor too.
constexpr float kMinDb = -30.0f;
constexpr float kMaxDb = 20.0f;
constexpr float kSnapDb = 0.7f;
// Sits just above kMinDb, so the bottom of the strip gives true silence instead of 10^(-1.5),
// about 0.032.
constexpr float kSilenceDb = -29.95f;

}  // namespace

std::string TransportTimecode(float startTC, float playhead, float fps) {
    const double rate = std::isfinite(fps) ? std::max(static_cast<double>(fps), 1.0) : 1.0;
    // Adding 0.5 before truncating rounds to the nearest frame. At 24 fps, a start of 3600 s with
    // the playhead at 1.5 s gives 86436 frames, shown as 01:00:01:12.
    int n = TruncateToInt32((static_cast<double>(startTC) + playhead) * rate + 0.5);
    if (n < 1) n = 0;
    const int f = std::max(1, static_cast<int>(rate));
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", n / (3600 * f), (n / (60 * f)) % 60, (n / f) % 60,
                  n % f);
    return text;
}

int CountLockedEvents(const ProjectDocument& document) {
    return static_cast<int>(
        std::count_if(document.events.begin(), document.events.end(), [](const Event& e) { return e.locked; }));
}

BuildButtonState GetBuildButtonState(const ProjectDocument& document, bool hasPalette, bool exportRunning,
                                     bool pictureReadRunning) {
    BuildButtonState state;
    const int locked = CountLockedEvents(document);
    // The empty check matters because zero locked out of zero events would otherwise count as all
    // locked.
    const bool allLocked = !document.events.empty() && locked == static_cast<int>(document.events.size());
    state.label = hasPalette ? "Build" : "Add Sounds";
    state.enabled = !document.events.empty() && !allLocked && hasPalette && !exportRunning && !pictureReadRunning;
    // The first matching reason wins: no palette, then the picture read, then locks.
    if (!hasPalette) {
        state.tooltip = "No sounds loaded - scan a folder in Library";
        // Without a palette the button says why it cannot build.
        state.tooltipWhenDisabled = true;
    } else if (pictureReadRunning) {
        state.tooltip = "Reading the picture\u2026 - Build is available once the picture is read";
        state.tooltipWhenDisabled = true;
    } else if (allLocked) {
        state.tooltip = "All events are locked - unlock to build";
        state.tooltipWhenDisabled = true;
    } else if (locked > 0) {
        state.tooltip = "Build all unlocked events";
    } else {
        state.tooltip = "Build all events";
    }
    return state;
}

void PressBuildButton() {
    if (gApp.busyTask.busy.load()) return;
    PushUndoSnapshot("Build");
    std::vector<int> unlocked;
    for (int i = 0; i < static_cast<int>(gDoc.events.size()); ++i) {
        if (!gDoc.events[i].locked) unlocked.push_back(i);
    }
    // Must be worked out before the list is moved into the request below.
    const bool anyLocked = unlocked.size() != gDoc.events.size();
    if (anyLocked && !unlocked.empty()) {
        gApp.buildRequest.mode = kBuildEventList;
        gApp.buildRequest.eventList = std::move(unlocked);
    } else {
        gApp.buildRequest.mode = kBuildAll;
        gApp.buildRequest.eventList.clear();
    }
}

void UnlockAllEvents() {
    // Returning here keeps an undo step that changes nothing out of the history.
    if (CountLockedEvents(gDoc) == 0) return;
    PushUndoSnapshot("Unlock All");
    for (Event& event : gDoc.events) event.locked = false;
    gApp.projectDirty = true;
}

int ShapeOfButton(int button) {
    static constexpr int kShapes[4] = {kShapeSpot, kShapeBloom, kShapeContour, kShapeFill};
    // Out-of-range buttons take the nearest end: -1 gives Spot and 7 gives Fill.
    return kShapes[std::clamp(button, 0, 3)];
}

int AddShapeEventAtPlayhead(int button) {
    LockEngine();
    const int index = AddEvent(gDoc, gApp.playhead, ShapeOfButton(button), kPlacedWeightCenter);
    UnlockEngine();
    // With no new-event keywords set, the event keeps whatever AddEvent gave it. Otherwise the
    // whole array is copied, terminator included.
    if (gApp.newEventKeywords[0] != '\0') {
        std::copy(std::begin(gApp.newEventKeywords), std::end(gApp.newEventKeywords), gDoc.events[index].keywords);
    }
    SelectEvent(gApp, index);
    // A new event is an unsaved change like any other edit.
    gApp.projectDirty = true;
    return index;
}

float MonitorGainToDb(float gain) {
    // The threshold keeps log10 away from zero and negative gains.
    const float db = gain > 0.0001f ? 20.0f * std::log10(gain) : kMinDb;
    return std::clamp(db, kMinDb, kMaxDb);
}

float DragMonitorGain(float db, float dx, float stripWidth, float& gain) {
    // A drag across the full strip covers the whole range: on a 200-pixel strip, 4 pixels are 1
    // dB. A strip without width leaves the value where it was.
    if (stripWidth > 0) db += dx * 50.0f / stripWidth;
    db = std::clamp(db, kMinDb, kMaxDb);
    // Snapping comes before the gain is derived, so a snapped strip yields a gain of exactly 1.
    if (std::fabs(db) <= kSnapDb) db = 0.0f;
    gain = db <= kSilenceDb ? 0.0f : std::pow(10.0f, db / 20.0f);
    return db;
}

float SmoothMeter(float value, float input, float deltaTime) {
    const float attack = std::exp(-deltaTime / 0.015f);
    const float release = std::exp(-deltaTime / 0.18f);
    // The exponential makes the result depend on elapsed time and not on frame count: after 15 ms
    // of attack the value has covered about 63% of the distance, however many frames that took.
    return value + (input - value) * (1.0f - (input > value ? attack : release));
}

int MeterColourEntry(float level, float reduction) {
    // Reduction is tested before level, so it decides the colour whenever it exceeds 0.03: a level
    // of 0.95 with a reduction of 0.05 shows amber, not red.
    if (reduction > 0.15f) return kPaletteMeterRed;
    if (reduction > 0.03f) return kPaletteMeterAmber;
    if (level > 0.9f) return kPaletteMeterRed;
    if (level > 0.7f) return kPaletteMeterAmber;
    return kPaletteMeterGreen;
}

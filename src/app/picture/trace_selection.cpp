/*
 * Keeps the trace lane's selection as lists of indices into the analysis events and session
 * markers. KeptTraceEvents filters the events by the slice level, and stepping, the rubber band
 * and the handle's count all work on that filtered list. FillTraceHandoff then freezes the
 * selection, or the hovered items, into the hand-off lists, which the accept, recipe and import
 * functions read. Indices can outlive the lists they point into, so the functions that act on them
 * check each one first.
 */
#include "app/picture/trace_selection.h"

#include <algorithm>

#include "app/state/app_state.h"
#include "foundation/fixed_text.h"
#include "picture/video/video_reference.h"

namespace {

constexpr int kFillType = 2;
// Keeps events lying on the line despite float rounding: at level 0.5 with keepAbove, a score of
// 0.49995 passes and 0.4998 does not.
constexpr float kSliceMargin = 1e-4f;

template <typename T>
bool ValidIn(int index, const std::vector<T>& list) {
    return index >= 0 && static_cast<std::size_t>(index) < list.size();
}

void AddOnce(std::vector<int>& list, int index) {
    if (std::find(list.begin(), list.end(), index) == list.end()) list.push_back(index);
}

// Import source 0 shows suggestions only, 1 markers only, and another value such as -1 shows both,
// suggestions also needing a valid analysis.
bool SuggestionsShown(const AppState& app) { return app.traceAnalysis.valid && app.traceImportSource != 1; }
bool MarkersShown(const AppState& app) { return app.traceImportSource != 0; }

}  // namespace

bool PassesSliceLevel(const TraceEvent& event, float level, bool keepAbove) {
    return keepAbove ? event.keepScore >= level - kSliceMargin : event.keepScore <= level + kSliceMargin;
}

// The indices come out in ascending order and refer to the full events list, not to positions
// among the kept ones.
std::vector<int> KeptTraceEvents(const AppState& app) {
    std::vector<int> kept;
    const std::vector<TraceEvent>& events = app.traceAnalysis.events;
    for (int i = 0; i < static_cast<int>(events.size()); ++i) {
        if (PassesSliceLevel(events[i], app.opticalDetail, app.traceKeepAbove)) kept.push_back(i);
    }
    return kept;
}

int CountKeptAcceptedTraceEvents(const AppState& app) {
    int count = 0;
    for (int i : KeptTraceEvents(app)) {
        const TraceEvent& event = app.traceAnalysis.events[i];
        if (event.type != kFillType && event.accepted) ++count;
    }
    return count;
}

void SelectTraceEventAndSeek(AppState& app, const std::vector<int>& list, int n) {
    if (list.empty()) return;
    // The empty check above is needed here: std::clamp is undefined when its upper bound, size -
    // 1, is below 0.
    const int index = list[std::clamp(n, 0, static_cast<int>(list.size()) - 1)];
    app.activeTraceItemKind = 0;
    app.activeTraceItem = index;
    // During playback the item still becomes current, but the playhead is left alone.
    if (app.playing || !ValidIn(index, app.traceAnalysis.events)) return;
    // Event times count from the start of the video: with a video start of 10 s, an event at 2.5 s
    // puts the playhead at 12.5 s.
    app.playhead = shownVideo.videoStartTime + app.traceAnalysis.events[index].time;
    if (shownVideo.loaded) SeekVideo(shownVideo, app.playhead);
}

void StepTraceSelection(AppState& app, bool right, bool shift) {
    const std::vector<int> list = KeptTraceEvents(app);
    // p is the current item's position in the kept list; -1 means that a marker or nothing is
    // current, or that the slice level now drops the event.
    int p = -1;
    if (app.activeTraceItemKind == 0) {
        const auto at = std::find(list.begin(), list.end(), app.activeTraceItem);
        if (at != list.end()) p = static_cast<int>(at - list.begin());
    }
    if (right) {
        const int q = p + 1;
        // At the last kept event Right does nothing at all, so the selection survives too.
        if (q >= static_cast<int>(list.size())) return;
        if (shift) {
            // With kept events 2, 5, 9 and 5 current, p is 1 and q is 2: 5 and 9 are both added
            // and 9 becomes current.
            if (p >= 0) AddOnce(app.selectedTraceEvents, list[p]);
            AddOnce(app.selectedTraceEvents, list[q]);
        } else {
            app.selectedTraceEvents.clear();
        }
        SelectTraceEventAndSeek(app, list, q);
        return;
    }
    if (shift) {
        if (!app.selectedTraceEvents.empty()) app.selectedTraceEvents.pop_back();
        return;
    }
    app.selectedTraceEvents.clear();
    // With no current position, Left goes to the last kept event: for three events, 3 - 1 = 2.
    // From the first, 0 - 1 is clamped back to 0.
    SelectTraceEventAndSeek(app, list, (p == -1 ? static_cast<int>(list.size()) : p) - 1);
}

void SelectTraceItemsInRange(AppState& app, float a, float b) {
    const float low = std::min(a, b);
    const float high = std::max(a, b);
    // Starting again from the base lists on each call lets a shrinking band drop items that it
    // covered a moment ago.
    app.selectedTraceEvents = app.traceBandBaseEvents;
    app.selectedMarkers = app.traceBandBaseMarkers;
    if (SuggestionsShown(app)) {
        for (int i : KeptTraceEvents(app)) {
            const float t = shownVideo.videoStartTime + app.traceAnalysis.events[i].time;
            if (t >= low && t <= high) AddOnce(app.selectedTraceEvents, i);
        }
    }
    if (MarkersShown(app)) {
        for (int j = 0; j < static_cast<int>(app.sessionMarkers.size()); ++j) {
            // Marker times are already timeline times, so the video start is not added as it is
            // for events.
            const float t = app.sessionMarkers[j].time;
            if (t >= low && t <= high) AddOnce(app.selectedMarkers, j);
        }
    }
}

void FillTraceHandoff(AppState& app) {
    app.traceHandoffEvents.clear();
    app.traceHandoffMarkers.clear();
    // One selected item of either kind is enough to make the hovered items count for nothing.
    if (!app.selectedTraceEvents.empty() || !app.selectedMarkers.empty()) {
        app.traceHandoffEvents = app.selectedTraceEvents;
        app.traceHandoffMarkers = app.selectedMarkers;
        return;
    }
    if (app.hoveredTraceEvent >= 0) app.traceHandoffEvents.push_back(app.hoveredTraceEvent);
    if (app.hoveredMarker >= 0) app.traceHandoffMarkers.push_back(app.hoveredMarker);
}

void SetTraceHandoffAccepted(AppState& app, bool accepted) {
    for (int i : app.traceHandoffEvents) {
        if (ValidIn(i, app.traceAnalysis.events)) app.traceAnalysis.events[i].accepted = accepted;
    }
    for (int j : app.traceHandoffMarkers) {
        if (ValidIn(j, app.sessionMarkers)) app.sessionMarkers[j].enabled = accepted;
    }
}

void SetTraceHandoffRecipe(AppState& app, const std::string& name) {
    for (int i : app.traceHandoffEvents) {
        if (ValidIn(i, app.traceAnalysis.events)) CopyFixedText(app.traceAnalysis.events[i].presetName, name);
    }
    for (int j : app.traceHandoffMarkers) {
        if (ValidIn(j, app.sessionMarkers)) CopyFixedText(app.sessionMarkers[j].recipeName, name);
    }
}

bool TraceHandoffCanImport(const AppState& app) {
    for (int i : app.traceHandoffEvents) {
        if (ValidIn(i, app.traceAnalysis.events) && app.traceAnalysis.events[i].accepted) return true;
    }
    for (int j : app.traceHandoffMarkers) {
        if (ValidIn(j, app.sessionMarkers) && app.sessionMarkers[j].enabled) return true;
    }
    return false;
}

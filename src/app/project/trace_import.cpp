/*
 * Turns analysed picture suggestions and session markers into events of gDoc. The listed import
 * and the hand-off import each choose their items, pass them one by one to ImportPictureEvent or
 * ImportMarker, and finish with CloseImport. Both item functions append an event under the engine
 * lock, fill its fields, build its curves from those fields and apply a recipe last.
 * gTraceRecipeChoice supplies the starting shape, the routing and the fallback recipe for both
 * paths.
 */
#include "app/project/trace_import.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/edit/event_commands.h"
#include "app/picture/trace_selection.h"
#include "app/project/marker_import.h"
#include "app/project/project_length.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "foundation/fixed_text.h"
#include "picture/trace/trace_sampling.h"
#include "picture/video/video_reference.h"
#include "project/event_curves.h"
#include "project/event_presets.h"
#include "project/project_document.h"
#include "project/track_packing.h"

TraceRecipeChoice gTraceRecipeChoice;

namespace {

std::string PictureGroupName() {
    std::set<std::string> groups;
    for (const Event& event : gDoc.events) {
        const std::string_view folder = FixedTextView(event.folder);
        // Searching from position 0 makes this a prefix test. The set counts each group once
        // however many events it holds, so two existing groups give "Picture: Import 3".
        if (folder.rfind("Picture:", 0) == 0) groups.emplace(folder);
    }
    char name[64];
    std::snprintf(name, sizeof name, "Picture: Import %d", 1 + static_cast<int>(groups.size()));
    return name;
}

std::string MarkerGroupName() {
    const std::string& path = gApp.markerSessionPath;
    if (path.empty()) return "Markers";
    std::string file = SessionTextFileName(path);
    const std::size_t dot = file.rfind('.');
    if (dot != std::string::npos) file.erase(dot);
    return "Markers: " + file;
}

// A marker's kind is used directly as an event shape, unless the chosen recipe turns every new
// event into a Bloom.
int NewEventShape(int markerKind) { return gTraceRecipeChoice.notSpot ? kShapeBloom : markerKind; }

// Returns an index, not a reference: the append may move the list, so callers look the event up
// afterwards and must not hold an Event reference across this call.
int AddEventLocked(float time, int shape) {
    LockEngine();
    const int index = AddEvent(gDoc, time, shape, 0.3f);
    UnlockEngine();
    return index;
}

// An exact name match wins; an empty or unknown name falls back to the picker's choice. The range
// check turns index -1 into null, which callers take as no recipe.
const EventPreset* RecipeNamed(std::string_view name) {
    if (!name.empty()) {
        for (const EventPreset& recipe : RecipeList) {
            if (FixedTextView(recipe.name) == name) return &recipe;
        }
    }
    const int chosen = gTraceRecipeChoice.index;
    if (chosen >= 0 && chosen < static_cast<int>(RecipeList.size())) return &RecipeList[chosen];
    return nullptr;
}

// The chosen recipe's palettes and bus, when it names them.
void ApplyChoiceRouting(Event& event) {
    if (gTraceRecipeChoice.libFilter[0] != '\0') CopyFixedText(event.libFilter, FixedTextView(gTraceRecipeChoice.libFilter));
    if (gTraceRecipeChoice.groupOverride >= 0) event.groupOverride = gTraceRecipeChoice.groupOverride;
}

void InitImportedCurves(Event& event) {
    // The sync point as a share of the duration: 0.5 s into a 2 s event gives 0.25. A zero
    // duration takes the middle instead of dividing by zero.
    const float syncRatio = event.duration > 0.0f ? event.syncOffset / event.duration : 0.5f;
    InitEventCurves(event.shape, event.weightCenter, event.spread, event.weight, event.intensity, syncRatio);
}

void ApplyImportRecipe(Event& event, std::string_view recipeName) {
    const EventPreset* recipe = RecipeNamed(recipeName);
    if (!recipe) return;
    // The time is put back after the preset, so the event stays where it was imported whatever the
    // preset writes.
    const float time = event.time;
    ApplyPresetToEvent(event, *recipe);
    event.time = time;
}

// One picture suggestion; peak is its local peak and reference the largest (0 with notSpot).
void ImportPictureEvent(const TraceEvent& source, const std::string& group, float peak, float reference,
                        bool keywordsFallBack) {
    const int shape = NewEventShape(kShapeSpot);
    // Suggestion times count from the start of the picture; the video's start time moves them onto
    // the timeline.
    const int index = AddEventLocked(source.time + shownVideo.videoStartTime, shape);
    Event& event = gDoc.events[index];
    CopyFixedText(event.folder, group);
    event.duration = source.suggestedDuration;
    event.syncOffset = source.suggestedSyncOffset;
    event.gain = 1.0f;
    if (!gTraceRecipeChoice.notSpot) {
        // Gain is relative to the strongest item of the batch: peak 0.2 against reference 0.8
        // gives 0.25, and nothing drops below 0.1. With notSpot the reference is 0, so this
        // division must stay inside the branch.
        event.gain = std::max(0.1f, peak / reference);
        float strip[kCurvePoints];
        // The strip is sampled in picture time, so the video's start time is left out here.
        const float start = std::max(0.0f, source.time - source.suggestedSyncOffset);
        SampleCompositeStrip(gApp.traceAnalysis, start, start + source.suggestedDuration, strip, kCurvePoints);
        float largest = 0.0f;
        for (float value : strip) largest = std::max(largest, value);
        // Scaling the strip to a largest value of 1 leaves the event's level to its gain. A nearly
        // flat-zero strip is skipped, which also avoids dividing by almost nothing.
        if (largest > 0.001f) {
            for (int i = 0; i < kCurvePoints; ++i) event.traceGain[i] = strip[i] / largest;
            event.hasTraceGain = true;
        }
    }
    event.weightCenter = source.suggestedWeightCenter;
    event.spread = source.suggestedSpread;
    ApplyChoiceRouting(event);
    if (source.keywords[0] != '\0') CopyFixedText(event.keywords, FixedTextView(source.keywords));
    else if (keywordsFallBack && gTraceRecipeChoice.keywords[0] != '\0')
        CopyFixedText(event.keywords, FixedTextView(gTraceRecipeChoice.keywords));
    // Needs the duration, sync offset, weight centre and spread set above, since the curves are
    // built from them.
    InitImportedCurves(event);
    // Must follow InitImportedCurves, which is handed the same intensity array; the suggestion's
    // own curve replaces the result.
    if (source.hasIntensityCurve && gTraceRecipeChoice.notSpot)
        std::copy(source.intensityCurve, source.intensityCurve + kCurvePoints, event.intensity);
    ApplyImportRecipe(event, FixedTextView(source.presetName));
}

void ImportMarker(const SessionMarker& marker, const std::string& group, bool keywordsFallBack) {
    const int index = AddEventLocked(marker.time, NewEventShape(marker.kind));
    Event& event = gDoc.events[index];
    CopyFixedText(event.folder, group);
    event.duration = marker.duration;
    // A negative gain, spread or sync ratio means the marker gives none: gain becomes 1, and the
    // other two keep what the new event already has.
    event.gain = marker.gain >= 0.0f ? marker.gain : 1.0f;
    event.weightCenter = marker.weightCenter;
    if (marker.spread >= 0.0f) event.spread = marker.spread;
    if (marker.syncRatio >= 0.0f)
        event.syncOffset = event.duration * marker.syncRatio;
    ApplyChoiceRouting(event);
    if (marker.text[0] != '\0') CopyFixedText(event.keywords, FixedTextView(marker.text));
    else if (keywordsFallBack && gTraceRecipeChoice.keywords[0] != '\0')
        CopyFixedText(event.keywords, FixedTextView(gTraceRecipeChoice.keywords));
    InitImportedCurves(event);
    ApplyImportRecipe(event, FixedTextView(marker.recipeName));
}

bool InWorkArea(float time) {
    // The area counts only when both ends are non-negative and out lies after in; otherwise every
    // time passes. Both ends are inclusive, so 10 to 20 accepts 20 itself.
    const bool set = gApp.workAreaIn >= 0.0f && gApp.workAreaOut >= 0.0f && gApp.workAreaOut > gApp.workAreaIn;
    return !set || (time >= gApp.workAreaIn && time <= gApp.workAreaOut);
}

// Valid indices of a selection list, ascending, each once.
std::vector<int> ValidIndices(const std::vector<int>& list, std::size_t size) {
    std::vector<int> indices;
    for (int index : list) {
        if (index >= 0 && static_cast<std::size_t>(index) < size) indices.push_back(index);
    }
    std::sort(indices.begin(), indices.end());
    // unique removes only neighbouring duplicates, so the sort must come first: 4, 1, 4, -1, 9
    // with size 5 becomes 1, 4.
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return indices;
}

void CloseImport() {
    for (const Event& event : gDoc.events) {
        const float end = event.time + event.duration;
        // Adds one second after an event that overruns: a 60 s project with an event ending at 62
        // becomes 63, and a later one ending at 62.5 then changes nothing.
        if (end > gDoc.totalDuration) gDoc.totalDuration = end + 1.0f;
    }
    // Drops the view and length saved before the import, so no earlier values remain to go back
    // to.
    gApp.preImportViewStart = -1.0f;
    gApp.preImportViewSpan = -1.0f;
    gApp.preImportLength = -1.0f;
    // The groups were written after the events were added.
    gDoc.eventsEditGeneration.fetch_add(1);
    // Repacked last, once the new events have their folders and durations.
    RepackAllTracks(gDoc);
}

}  // namespace

bool IsTraceEventKept(const TraceEvent& event) {
    return PassesSliceLevel(event, gApp.opticalDetail, gApp.traceKeepAbove);
}

void ImportListedTraceItems() {
    const TraceAnalysis& trace = gApp.traceAnalysis;
    // Source 1 leaves out the picture suggestions and source 0 the markers; any other value
    // imports both.
    if (trace.valid && gApp.traceImportSource != 1) {
        std::vector<const TraceEvent*> chosen;
        for (const TraceEvent& event : trace.events) {
            if (event.accepted && IsTraceEventKept(event) && InWorkArea(event.time + shownVideo.videoStartTime))
                chosen.push_back(&event);
        }
        float reference = 0.0f;
        if (!gTraceRecipeChoice.notSpot) {
            if (trace.events.empty()) {
                reference = 1.0f;
            } else {
                // Only chosen items set the reference, so the strongest one imported gets gain 1
                // even if a stronger suggestion was left out.
                for (const TraceEvent* event : chosen) reference = std::max(reference, PeakCompositeNear(trace, event->time));
                if (reference < 0.001f) reference = 1.0f;
            }
        }
        if (!chosen.empty()) {
            // Named once before the loop: each added event carries the name, so asking again would
            // count this group and start another.
            const std::string group = PictureGroupName();
            for (const TraceEvent* event : chosen)
                ImportPictureEvent(*event, group, PeakCompositeNear(trace, event->time), reference, true);
        }
    }
    if (!gApp.sessionMarkers.empty() && gApp.traceImportSource != 0) {
        const std::string group = MarkerGroupName();
        for (const SessionMarker& marker : gApp.sessionMarkers) {
            if (marker.enabled && InWorkArea(marker.time)) ImportMarker(marker, group, true);
        }
        std::vector<SceneMarker>& scenes = gApp.sceneMarkers;
        if (!scenes.empty()) {
            // Each scene ends where the next begins, so the order matters: markers at 0, 30 and 75
            // in a 120 s project give 0-30, 30-75 and 75-120. Markers at equal times keep their
            // order.
            std::stable_sort(scenes.begin(), scenes.end(),
                             [](const SceneMarker& a, const SceneMarker& b) { return a.time < b.time; });
            for (std::size_t i = 0; i < scenes.size(); ++i) {
                Scene scene;
                CopyFixedText(scene.name, FixedTextView(scenes[i].name));
                CopyFixedText(scene.keywords, FixedTextView(scenes[i].text));
                scene.inTime = scenes[i].time;
                scene.outTime = i + 1 < scenes.size() ? scenes[i + 1].time : gDoc.totalDuration;
                gDoc.scenes.push_back(scene);
            }
            // Emptied so that a repeated import does not add the same scenes again.
            scenes.clear();
        }
    }
    CloseImport();
    // The typed keywords serve one listed import; the hand-off import neither uses nor clears
    // them.
    gTraceRecipeChoice.keywords[0] = '\0';
}

void ImportSelectedTraceItems() {
    const TraceAnalysis& trace = gApp.traceAnalysis;
    if (!gApp.traceHandoffEvents.empty() && trace.valid) {
        std::vector<int> chosen;
        for (int index : ValidIndices(gApp.traceHandoffEvents, trace.events.size())) {
            if (trace.events[index].accepted) chosen.push_back(index);
        }
        // A suggestion without a frame near it counts as peak 1.
        const auto peakOf = [&](const TraceEvent& event) {
            const float peak = PeakCompositeNear(trace, event.time);
            return peak > 0.0f ? peak : 1.0f;
        };
        float reference = 0.0f;
        if (!gTraceRecipeChoice.notSpot) {
            // The same peakOf feeds the reference and the gains, so they stay consistent: peaks of
            // 0 and 0.5 count as 1 and 0.5, giving gains 1 and 0.5.
            for (int index : chosen) reference = std::max(reference, peakOf(trace.events[index]));
            if (reference < 0.001f) reference = 1.0f;
        }
        if (!chosen.empty()) {
            const std::string group = PictureGroupName();
            for (int index : chosen) ImportPictureEvent(trace.events[index], group, peakOf(trace.events[index]), reference, false);
        }
    }
    if (!gApp.traceHandoffMarkers.empty()) {
        const std::string group = MarkerGroupName();
        for (int index : ValidIndices(gApp.traceHandoffMarkers, gApp.sessionMarkers.size())) {
            if (gApp.sessionMarkers[index].enabled) ImportMarker(gApp.sessionMarkers[index], group, false);
        }
    }
    CloseImport();
}

void ExtendProjectForTraceContent() {
    // Spans are gathered in timeline time, including items not accepted or enabled, so the project
    // has room for whatever is chosen later.
    std::vector<ImportedItemSpan> items;
    if (gApp.traceAnalysis.valid) {
        for (const TraceEvent& event : gApp.traceAnalysis.events)
            items.push_back({event.time + shownVideo.videoStartTime, event.suggestedDuration});
    }
    for (const SessionMarker& marker : gApp.sessionMarkers) items.push_back({marker.time, marker.duration});
    if (!items.empty()) ExtendProjectLength(items);
}

void ImportMarkersFromSessionText() {
    bool markersRead = false;
    // The project is lengthened only when the call returns true and also sets markersRead.
    if (PickAndReadSessionMarkers(markersRead) && markersRead) ExtendProjectForTraceContent();
}

/*
 * Keeps the state behind the trace tab: it starts and joins the background picture read, fills the
 * two source cards, counts what an import would take and applies a chosen recipe.
 * BeginTraceTabFrame comes first in a frame; the card builders then read the shared state in gApp
 * and hand out the action functions as callbacks. While pictureReadRunning is set the events
 * belong to the worker, so the counts and the recipe choice test that flag before walking them.
 * traceImportSource ties the cards together: 0 shows the picture alone, 1 the markers alone, and
 * -1 both.
 */
#include "app/frame/trace_tab_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/engine/recipe_previews.h"
#include "app/picture/picture_read_worker.h"
#include "app/picture/trace_analysis_reset.h"
#include "app/project/marker_import.h"
#include "app/project/trace_import.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "audio/mix/mix_engine.h"
#include "foundation/fixed_text.h"
#include "foundation/text_helpers.h"
#include "picture/video/video_reference.h"

namespace {

constexpr float kTraceReadRate = 10.0f;
constexpr const char* kPictureGlyph = "\uF008";
constexpr const char* kMarkerGlyph = "\uF02E";

// Markers count as content even while traceImportSource hides them, so switching a card off does
// not change the project's length.
bool TraceContentPresent() { return gApp.traceAnalysis.valid || !gApp.sessionMarkers.empty(); }

// The selection, the hand-off and the band base are emptied together, so none of them keeps
// entries for events that are gone.
void ClearPictureSelection() {
    gApp.selectedTraceEvents.clear();
    gApp.traceHandoffEvents.clear();
    gApp.traceBandBaseEvents.clear();
}

void ClearMarkerSelection() {
    gApp.selectedMarkers.clear();
    gApp.traceHandoffMarkers.clear();
    gApp.traceBandBaseMarkers.clear();
}

// One kind and index pair serves both sources, so clearing either source resets it; -1 means no
// active item.
void ResetActiveTraceItem() {
    gApp.activeTraceItemKind = -1;
    gApp.activeTraceItem = -1;
}

}  // namespace

// Adding a half and truncating does the rounding: 3661.6 becomes 3662.1, then 3662, and prints as
// "01:01:02". The hours are not wrapped at a day, and %02 is only a minimum width, so 100 hours
// print three digits.
void FormatHMS(float seconds, char* buffer, std::size_t size) {
    const double rounded = std::trunc(static_cast<double>(seconds) + 0.5);
    // Times outside the clock's range (or not numbers) print as 0.
    const long long s = std::isfinite(rounded) && std::fabs(rounded) < 1e15 ? static_cast<long long>(rounded) : 0;
    // Formatted in a buffer wide enough for any such value, then cut to the caller's size.
    char wide[64];
    // The minutes are all whole minutes less those of the full hours: 3662 s gives 61 - 60 = 1.
    std::snprintf(wide, sizeof wide, "%02lld:%02lld:%02lld", s / 3600, s / 60 - 60 * (s / 3600), s % 60);
    // Without this return, size - 1 would wrap to a huge number. Any other size gets a terminated
    // text, cut if needed: a size of 6 turns "01:01:02" into "01:01".
    if (size == 0) return;
    const std::size_t length = std::min(std::strlen(wide), size - 1);
    std::memcpy(buffer, wide, length);
    buffer[length] = '\0';
}

void BeginTraceTabFrame() {
    gApp.hoveredTraceEvent = -1;
    gApp.hoveredMarker = -1;
    const bool busy = gApp.busyTask.busy.load();
    // traceSuggestionDismissed keeps a read that the user stopped or cleared from starting again
    // on the very next frame.
    if (shownVideo.loaded && !gApp.traceAnalysis.valid && !gApp.traceSuggestionDismissed &&
        !gApp.pictureReadRunning.load() && !busy)
        StartPictureRead(gApp, kTraceReadRate);
    // Both flags must be down before the join, so the UI thread does not wait for a worker that is
    // still busy. The joinable test matters because a thread can be joined only once, while this
    // code runs every frame.
    if (!gApp.pictureReadRunning.load(std::memory_order_acquire) && !gApp.busyTask.busy.load() &&
        gApp.busyTask.worker.joinable())
        gApp.busyTask.worker.join();
    // Only a change of the answer acts: markers that arrive while a picture read is already
    // present do not extend the project a second time here.
    const bool content = TraceContentPresent();
    if (content && !gApp.traceTabHadContent) ExtendProjectForTraceContent();
    else if (!content && gApp.traceTabHadContent) RestorePreMarkerView();
    gApp.traceTabHadContent = content;
}

// With 5 kept suggestions (3 accepted), 4 markers (2 enabled) and both sources shown, kept is 5,
// listed 9 and toImport 5. With traceImportSource at 1, kept stays 5 while listed drops to 4 and
// toImport to 2.
TraceListing ComputeTraceListing() {
    TraceListing listing;
    const TraceAnalysis& trace = gApp.traceAnalysis;
    // The suggestions are the worker's while a read runs.
    if (trace.valid && !gApp.pictureReadRunning.load(std::memory_order_acquire)) {
        for (const TraceEvent& event : trace.events) {
            if (!IsTraceEventKept(event)) continue;
            ++listing.kept;
            if (gApp.traceImportSource == 1) continue;
            ++listing.listed;
            if (event.accepted) ++listing.toImport;
        }
    }
    if (!gApp.sessionMarkers.empty() && gApp.traceImportSource != 0) {
        for (const SessionMarker& marker : gApp.sessionMarkers) {
            ++listing.listed;
            if (marker.enabled) ++listing.toImport;
        }
    }
    return listing;
}

// The running flag is read once, so the texts, the tooltip and the clear action of one card agree.
// The running case is tested before the others, which keeps this code away from the event list
// while the worker fills it.
TraceSourceCard BuildPictureCard() {
    TraceSourceCard card;
    const bool valid = gApp.traceAnalysis.valid;
    const bool running = gApp.pictureReadRunning.load();
    card.title = "PICTURE";
    card.icon = kPictureGlyph;
    card.colour = PaletteColor(kPalettePin, 255);
    card.id = "Pic";
    card.hasContent = valid;
    card.running = running;
    // A running read forces the card into view even when the markers alone are selected, so its
    // progress and stop button stay within reach.
    card.shown = (valid && gApp.traceImportSource != 1) || running;
    card.canToggle = valid && !gApp.sessionMarkers.empty() && !running;
    card.clearTooltip = running ? "Stop reading the picture" : "Clear the picture read";
    card.actionEnabled = true;
    card.onToggle = SelectMarkerImport;
    // The flag is captured by value, so a press takes the branch that the tooltip of the same card
    // names.
    card.onClear = [running] { StopOrClearPictureRead(running); };
    char text[64];
    if (running) {
        card.line1 = "Reading picture";
        card.progress = std::clamp(gApp.busyTask.progress.load(), 0.0f, 1.0f);
        // The progress fraction is shown as video time: 0.25 of a 120 s video gives "00:00:30 of
        // 00:02:00". Without a known duration the card has only the bar.
        if (shownVideo.loaded && shownVideo.duration > 0.0f) {
            char done[24], total[24];
            FormatHMS(card.progress * shownVideo.duration, done, sizeof done);
            FormatHMS(shownVideo.duration, total, sizeof total);
            std::snprintf(text, sizeof text, "%s of %s", done, total);
            card.line3 = text;
        }
    } else if (valid && gApp.traceAnalysis.events.empty()) {
        // This case is for a read that gave no events at all; events that are all filtered out
        // reach the next case and show a count of zero.
        card.line1 = "No clear events found.";
        card.line2 = "The picture may be too still.";
        card.actionLabel = std::string(kPictureGlyph) + "  Load Another Video";
        card.onAction = PickVideoForTrace;
    } else if (valid) {
        card.line1 = CountText(ComputeTraceListing().kept, "event");
        card.line2 = "Drag the line on the timeline";
        card.line3 = "to adjust.";
    } else {
        card.line1 = "Read the picture.";
        card.line2 = "Trace measures light and motion";
        card.line3 = "to mark where sound might go.";
        card.actionLabel = std::string(kPictureGlyph) + (shownVideo.loaded ? "  Read the Picture" : "  Load a Video");
        card.onAction = ReadPictureOrPickVideo;
    }
    return card;
}

// With no markers the card is an invitation to import and returns early; otherwise it sums up the
// markers and has no action button.
TraceSourceCard BuildMarkersCard() {
    TraceSourceCard card;
    const bool present = !gApp.sessionMarkers.empty();
    card.title = "MARKERS";
    card.icon = kMarkerGlyph;
    card.colour = PaletteColor(kPaletteTraceMarker, 255);
    card.id = "Mk";
    card.hasContent = present;
    card.shown = present && gApp.traceImportSource != 0;
    card.canToggle = gApp.traceAnalysis.valid && present;
    card.clearTooltip = "Clear imported markers";
    // Importing needs a file dialog, so the button stays disabled until openFileDialog is set.
    card.actionEnabled = static_cast<bool>(gApp.openFileDialog);
    card.onToggle = SelectPictureImport;
    card.onClear = ClearImportedMarkers;
    if (!present) {
        card.line1 = "Import markers.";
        card.line2 = "Bring in memory locations";
        card.line3 = "exported from a Pro Tools session.";
        card.actionLabel = std::string(kMarkerGlyph) + "  Import Markers";
        card.onAction = RunImportMarkers;
        return card;
    }
    char text[96];
    card.line1 = CountText(static_cast<int>(gApp.sessionMarkers.size()), "marker");
    const bool withRecipes = std::any_of(gApp.sessionMarkers.begin(), gApp.sessionMarkers.end(),
                                         [](const SessionMarker& marker) { return marker.recipeName[0] != '\0'; });
    // The scene part and the recipe part are each optional, and the comma is written only when
    // scenes come before it. Without scenes, three such markers give just "3 with recipes"; with
    // neither part the line is empty.
    std::string line2;
    if (!gApp.sceneMarkers.empty()) {
        line2 = CountText(static_cast<int>(gApp.sceneMarkers.size()), "scene");
    }
    if (withRecipes) {
        int count = 0;
        for (const SessionMarker& marker : gApp.sessionMarkers) count += marker.recipeName[0] != '\0';
        std::snprintf(text, sizeof text, "%s%d with recipes", line2.empty() ? "" : ", ", count);
        line2 += text;
    }
    card.line2 = line2;
    card.line3 = SessionTextFileName(gApp.markerSessionPath);
    // The project file keeps the events made from markers, not the markers waiting here.
    card.note = "Not saved with the project";
    card.noteTooltip = "Imported markers are not saved with the project: import them as events to keep them.";
    return card;
}

// Only the path is stored here, for a later step to load. An empty path from the dialog leaves an
// earlier pending one in place.
void PickVideoForTrace() {
    const std::string path = ShowVideoOpenDialog(gApp.openFileDialog);
    if (!path.empty()) gApp.pendingVideoPath = path;
}

// With a video loaded this does not start the read itself: it lowers the dismissed flag and resets
// the analysis, and BeginTraceTabFrame then starts the read once its conditions hold.
void ReadPictureOrPickVideo() {
    if (!shownVideo.loaded) {
        PickVideoForTrace();
        return;
    }
    // Only between reads: the frames and events are the worker's while one runs.
    if (gApp.pictureReadRunning.load()) return;
    gApp.traceSuggestionDismissed = false;
    StopAndResetTraceAnalysis(gApp);
}

// This is the picture card's toggle: it hides the picture (-1 to 1) or brings both sources back (1
// to -1). At 0 the picture is the only source shown, so nothing changes and one source stays
// visible.
void SelectMarkerImport() {
    const bool pictureShown = gApp.traceImportSource != 1;
    const bool markersShown = gApp.traceImportSource != 0;
    if (pictureShown) {
        if (markersShown) gApp.traceImportSource = 1;
    } else {
        gApp.traceImportSource = -1;
    }
}

// The mirror of SelectMarkerImport for the markers card: -1 goes to 0, 0 goes back to -1, and 1
// stays.
void SelectPictureImport() {
    const bool pictureShown = gApp.traceImportSource != 1;
    const bool markersShown = gApp.traceImportSource != 0;
    if (markersShown) {
        if (pictureShown) gApp.traceImportSource = 0;
    } else {
        gApp.traceImportSource = -1;
    }
}

// A running read is only asked to cancel, because the worker may still be writing the events. The
// full clearing is left to a call made when no read runs.
void StopOrClearPictureRead(bool wasRunning) {
    if (wasRunning) {
        gApp.busyTask.cancelRequested.store(true);
        gApp.traceSuggestionDismissed = true;
        return;
    }
    StopAndResetTraceAnalysis(gApp);
    ClearPictureSelection();
    gApp.traceSuggestionDismissed = true;
    gApp.traceImportSelectedRequested = false;
    ResetActiveTraceItem();
    // If the picture was the only source shown, the markers would stay hidden, since neither card
    // can toggle without a valid analysis.
    if (gApp.traceImportSource == 0) gApp.traceImportSource = -1;
}

void RunImportMarkers() { ImportMarkersFromSessionText(); }

// The scenes and the session path came with the markers and go with them. A pending import of
// selected items is withdrawn too, as its selection no longer exists.
void ClearImportedMarkers() {
    gApp.sessionMarkers.clear();
    gApp.sceneMarkers.clear();
    gApp.markerSessionPath.clear();
    ClearMarkerSelection();
    gApp.traceImportSelectedRequested = false;
    ResetActiveTraceItem();
    if (gApp.traceImportSource == 1) gApp.traceImportSource = -1;
    RestorePreMarkerView();
}

// Weight centres already handed to suggestions and markers by ChooseTraceRecipe are left as they
// are.
void ClearTraceRecipeChoice() {
    gTraceRecipeChoice.index = -1;
    gTraceRecipeChoice.libFilter[0] = '\0';
    gTraceRecipeChoice.keywords[0] = '\0';
    gTraceRecipeChoice.groupOverride = -1;
    gTraceRecipeChoice.notSpot = false;
}

// The weight centre is pushed once, at the moment of choice: items accepted or enabled afterwards
// do not get it from here. During a picture read the suggestions are passed over, while the
// markers are still updated.
void ChooseTraceRecipe(int index) {
    if (index < 0 || index >= static_cast<int>(RecipeList.size())) return;
    const EventPreset& recipe = RecipeList[index];
    gTraceRecipeChoice.index = index;
    CopyFixedText(gTraceRecipeChoice.keywords, FixedTextView(recipe.keywords));
    gTraceRecipeChoice.weightCenter = recipe.weightCenter;
    gTraceRecipeChoice.notSpot = recipe.shape != kShapeSpot;
    CopyFixedText(gTraceRecipeChoice.libFilter, FixedTextView(recipe.libFilter));
    gTraceRecipeChoice.groupOverride = recipe.groupOverride;
    if (gApp.traceAnalysis.valid && !gApp.pictureReadRunning.load()) {
        for (TraceEvent& event : gApp.traceAnalysis.events) {
            if (event.accepted && IsTraceEventKept(event)) event.suggestedWeightCenter = recipe.weightCenter;
        }
    }
    for (SessionMarker& marker : gApp.sessionMarkers) {
        if (marker.enabled) marker.weightCenter = recipe.weightCenter;
    }
}

bool TraceRecipePreviewPlaying() {
    return gEngine.recipePreviewPos.load() < gEngine.recipePreviewLength.load();
}

bool TraceRecipePreviewAvailable() {
    const int index = gTraceRecipeChoice.index;
    return index >= 0 && index < static_cast<int>(RecipeList.size()) && RecipePreviewExists(RecipeList[index]);
}

const char* TraceRecipePreviewTooltip() {
    if (TraceRecipePreviewPlaying()) return "Stop preview";
    if (TraceRecipePreviewAvailable()) return "Preview recipe";
    if (gTraceRecipeChoice.index < 0) return "Choose a recipe first";
    return "No preview baked for this recipe";
}

// Stopping works by setting the length to 0, which makes TraceRecipePreviewPlaying false for any
// position from 0 up.
void PressTraceRecipePreview() {
    if (!TraceRecipePreviewAvailable()) return;
    if (TraceRecipePreviewPlaying()) {
        gEngine.recipePreviewLength.store(0);
        return;
    }
    PlayRecipePreview(RecipeList[gTraceRecipeChoice.index]);
}

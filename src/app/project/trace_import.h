#pragma once
// Turning the Trace tab's suggestions into project content: kept picture suggestions and enabled
// session markers become events, scene markers become scenes. UI thread.
//
// Design note: an import records no undo step on purpose. The suggestions and markers stay as they
// were, so an import can be repeated (it lands in the next group); the events it made are removed
// like any others. Each event is appended under the engine lock (the voices are re-pointed when the
// lock is released, since the list may move) and its fields are written after it, when no voice
// refers to it yet.

#include "picture/trace/trace_analysis.h"

// The recipe chosen in the Trace tab's picker, kept for the life of the program.
struct TraceRecipeChoice {
    int index = -1;  // position in RecipeList, -1 none
    char keywords[256] = {};
    float weightCenter = 0.5f;
    bool notSpot = false;  // the recipe's shape is not Spot: new events start as Blooms
    char libFilter[512] = {};
    int groupOverride = -1;
};

extern TraceRecipeChoice gTraceRecipeChoice;

// The suggestion lies on the kept side of the keep line (opticalDetail, traceKeepAbove).
bool IsTraceEventKept(const TraceEvent& event);

// The import button: accepted kept suggestions and enabled markers of the shown sources, within the
// work area when one is set; the scene markers become scenes. Empties the choice's keywords.
void ImportListedTraceItems();

// The import of the timeline's hand-off lists (traceHandoffEvents, traceHandoffMarkers): every valid
// index once, in ascending order, accepted or enabled, whatever the keep line and the work area.
void ImportSelectedTraceItems();

// The Trace tab's Import Markers action: PickAndReadSessionMarkers (app/project/marker_import.h),
// then the project lengthened over the markers.
void ImportMarkersFromSessionText();

// Lengthens the project over the suggestions (at timeline time) and the markers when they end after
// it (the view and length are saved once, for RestorePreMarkerView).
void ExtendProjectForTraceContent();

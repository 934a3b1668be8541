#pragma once
// The trace lane's selection of picture suggestions and session markers, window-free: which
// suggestions the keep line keeps, stepping through them with the arrow keys, the rubber band,
// and the hand-off lists that the lane's menu acts on and the Trace tab imports. Indices beyond
// the current lists are passed over wherever they are acted on. UI thread.

#include <string>
#include <vector>

#include "picture/trace/trace_analysis.h"

struct AppState;

// The suggestion passes the slice level: keepScore at or above it (keepAbove) or at or below it,
// with a margin of 1e-4.
bool PassesSliceLevel(const TraceEvent& event, float level, bool keepAbove);

// The suggestions kept at the application's keep line (opticalDetail, traceKeepAbove), by index.
std::vector<int> KeptTraceEvents(const AppState& app);

// Kept suggestions that are not Fills and are accepted: the number on the keep line's handle.
int CountKeptAcceptedTraceEvents(const AppState& app);

// Makes list[n] (n clamped into the list) the current suggestion; a stopped playhead and the
// picture go to its timeline time. Nothing happens for an empty list.
void SelectTraceEventAndSeek(AppState& app, const std::vector<int>& list, int n);

// The arrow keys over the kept suggestions: Right steps to the next (with Shift adding the current
// and the next to the selection), Left steps back (with Shift removing the last selected one
// without moving).
void StepTraceSelection(AppState& app, bool right, bool shift);

// A rubber band from timeline time a to b: each selection becomes its base list plus every kept
// suggestion (unless markers are the import source) and every marker (unless suggestions are)
// whose timeline time lies between a and b, each index once.
void SelectTraceItemsInRange(AppState& app, float a, float b);

// Fills the hand-off lists from the selections, or with nothing selected from the items hovered
// in this frame.
void FillTraceHandoff(AppState& app);

// The menu's entries on the hand-off items: accept or reject; set or clear (empty name) the recipe.
void SetTraceHandoffAccepted(AppState& app, bool accepted);
void SetTraceHandoffRecipe(AppState& app, const std::string& name);

// Import is possible: at least one hand-off suggestion accepted or hand-off marker enabled.
bool TraceHandoffCanImport(const AppState& app);

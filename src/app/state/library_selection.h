#pragma once
// The Library tab's selection of palette cards: a set of palette indices and the anchor of Shift
// ranges, kept in the application state. UI thread.

#include <vector>

struct AppState;

// Empties the selection and selects index when it is 0 or more; the anchor becomes index either way.
void SelectSingleRow(AppState& app, int index);

// Shift-click: when the anchor and index both occur in visibleOrder, the selection becomes every
// palette between their two positions, both included, and the anchor stays; else SelectSingleRow.
void UpdateRowSelection(AppState& app, int index, const std::vector<int>& visibleOrder);

// Super-click: adds index to the selection or takes it out; the anchor becomes index.
void ToggleRowSelection(AppState& app, int index);

// Palette `removed` is gone: it leaves the selection, the rename and the anchor, and every index
// above it moves down one.
void ShiftLibraryRowsAfterRemove(AppState& app, int removed);

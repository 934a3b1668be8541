#pragma once
// Keeping the event selection consistent with the event list.

struct AppState;

// After event removedIndex was removed: drops it from the selection and moves every selected index
// above it down by one; the primary and the focused event follow (-1 when they were the removed one).
void ShiftSelectionAfterRemove(AppState& app, int removedIndex);

// Makes the event the only selection and the inspector's event, and shows the Events tab.
void SelectEventAlone(AppState& app, int eventIndex);

// True when a work area is set: both ends at or after 0 and in before out.
bool HasWorkArea(const AppState& app);

/*
 * Keeps the selected set and the two single event indices in AppState naming the same events when
 * one leaves the list.
 */
#include "app/state/event_selection.h"

#include <set>

#include "app/state/app_state.h"

namespace {

int ShiftIndexAfterRemove(int index, int removedIndex) {
    // With 3 removed, 5 becomes 4, 2 stays 2 and 3 becomes -1.
    if (index == removedIndex) return -1;
    return index > removedIndex ? index - 1 : index;
}

}  // namespace

void ShiftSelectionAfterRemove(AppState& app, int removedIndex) {
    std::set<int> shifted;
    for (int index : app.selectedEvents) {
        if (index == removedIndex) continue;
        shifted.insert(index > removedIndex ? index - 1 : index);
    }
    app.selectedEvents = std::move(shifted);
    app.selectedEvent = ShiftIndexAfterRemove(app.selectedEvent, removedIndex);
    app.focusedEvent = ShiftIndexAfterRemove(app.focusedEvent, removedIndex);
}

void SelectEventAlone(AppState& app, int eventIndex) {
    app.selectedEvents.clear();
    app.selectedEvents.insert(eventIndex);
    app.selectedEvent = eventIndex;
    app.selectionChanged = true;
    app.activeTab = 0;
}

bool HasWorkArea(const AppState& app) {
    // Equal ends count as no work area, and a NaN end fails these comparisons too.
    return app.workAreaIn >= 0.0f && app.workAreaOut >= 0.0f && app.workAreaIn < app.workAreaOut;
}

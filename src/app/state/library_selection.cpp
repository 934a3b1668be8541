/*
 * Updates the selected rows and the range anchor in AppState together on clicks and removals.
 * Single and toggling clicks move the anchor, but a range leaves it, so the next range starts from
 * the same row.
 */
#include "app/state/library_selection.h"

#include <algorithm>
#include <set>
#include <utility>

#include "app/state/app_state.h"

void SelectSingleRow(AppState& app, int index) {
    app.librarySelection.clear();
    if (index >= 0) app.librarySelection.insert(index);
    app.libraryAnchor = index;
}

void UpdateRowSelection(AppState& app, int index, const std::vector<int>& visibleOrder) {
    // Positions in the visible order decide the range, not index values: in the order 4, 1, 7, 2,
    // anchor 1 and index 2 select 1, 7 and 2.
    const auto anchorAt = std::find(visibleOrder.begin(), visibleOrder.end(), app.libraryAnchor);
    const auto indexAt = std::find(visibleOrder.begin(), visibleOrder.end(), index);
    if (app.libraryAnchor < 0 || anchorAt == visibleOrder.end() || indexAt == visibleOrder.end()) {
        SelectSingleRow(app, index);
        return;
    }
    const auto first = std::min(anchorAt, indexAt);
    const auto last = std::max(anchorAt, indexAt);
    app.librarySelection = std::set<int>(first, last + 1);
}

void ToggleRowSelection(AppState& app, int index) {
    if (!app.librarySelection.erase(index)) app.librarySelection.insert(index);
    app.libraryAnchor = index;
}

void ShiftLibraryRowsAfterRemove(AppState& app, int removed) {
    auto shifted = [removed](int index) { return index > removed ? index - 1 : index == removed ? -1 : index; };
    app.libraryRenameIndex = shifted(app.libraryRenameIndex);
    app.libraryAnchor = shifted(app.libraryAnchor);
    std::set<int> selection;
    for (int index : app.librarySelection) {
        // The removed row is skipped because shifted would put -1 into the set.
        if (index != removed) selection.insert(shifted(index));
    }
    app.librarySelection = std::move(selection);
}

/*
 * Changes the set of selected event indices together with the primary event. SelectEvent is the
 * base on which the group pick and the range's fallback build. A group is made of the events with
 * equal folder text, and it only counts while that name is in linkedGroups. Indices are checked
 * where events are read, not where they are stored, so the set may hold an index that no event
 * has.
 */
#include "app/edit/selection_gestures.h"

#include <algorithm>
#include <string>

#include "app/state/app_state.h"
#include "foundation/fixed_text.h"

namespace {

bool IsIndexOfEvents(int i, const std::vector<Event>& events) {
    return i >= 0 && static_cast<std::size_t>(i) < events.size();
}

// The event's group name when that group is linked, else empty.
std::string LinkedGroupOf(const AppState& app, const Event& event) {
    const std::string name(FixedTextView(event.folder));
    if (name.empty() || !app.linkedGroups.count(name)) return {};
    return name;
}

bool InGroup(const Event& event, const std::string& group) {
    return FixedTextView(event.folder) == group;
}

}  // namespace

void SelectEvent(AppState& app, int i) {
    app.selectedEvents.clear();
    if (i >= 0) {
        app.selectedEvents.insert(i);
        app.activeTab = kEventsTab;
    }
    app.selectedEvent = i;
    app.selectionChanged = true;
}

void SelectEventWithGroup(AppState& app, int i, const std::vector<Event>& events, bool withoutGroup) {
    SelectEvent(app, i);
    if (withoutGroup) return;
    ExpandSelectionToGroups(app, events);
    if (!IsIndexOfEvents(i, events)) return;
    const std::string group = LinkedGroupOf(app, events[i]);
    if (group.empty()) return;
    int earliest = -1;
    for (int k = 0; k < static_cast<int>(events.size()); ++k) {
        if (!InGroup(events[k], group)) continue;
        // The strict comparison keeps the first of equal times: with times 3, 1, 1 the primary
        // becomes index 1.
        if (earliest < 0 || events[k].time < events[earliest].time) earliest = k;
    }
    if (earliest >= 0) app.selectedEvent = earliest;
}

void ExtendEventSelectionTo(AppState& app, int i, const std::vector<int>& order) {
    if (app.selectedEvent < 0) {
        SelectEvent(app, i);
        return;
    }
    const auto at = std::find(order.begin(), order.end(), i);
    const auto primary = std::find(order.begin(), order.end(), app.selectedEvent);
    if (at != order.end() && primary != order.end()) {
        const auto first = std::min(at, primary);
        const auto last = std::max(at, primary);
        app.selectedEvents.clear();
        // Both iterators point at found elements, so last + 1 is valid and includes the far end.
        // With the order 4, 2, 7, 1, primary 7 and a click on 4, the set becomes 4, 2 and 7.
        app.selectedEvents.insert(first, last + 1);
        return;
    }
    SelectEvent(app, i);
}

void ToggleEventInSelection(AppState& app, int i) {
    if (!app.selectedEvents.erase(i)) app.selectedEvents.insert(i);
    app.selectedEvent = i;
    if (!app.selectedEvents.empty()) app.activeTab = kEventsTab;
}

void ExpandSelectionToGroups(AppState& app, const std::vector<Event>& events) {
    // Members are collected first so that the set does not change while the loop walks it; repeats
    // vanish on insertion.
    std::vector<int> additions;
    for (int selected : app.selectedEvents) {
        if (!IsIndexOfEvents(selected, events)) continue;
        const std::string group = LinkedGroupOf(app, events[selected]);
        if (group.empty()) continue;
        for (int k = 0; k < static_cast<int>(events.size()); ++k) {
            if (InGroup(events[k], group)) additions.push_back(k);
        }
    }
    app.selectedEvents.insert(additions.begin(), additions.end());
}

#pragma once
// The five ways the user changes the event selection (a pick, a pick with the linked group, a Shift
// range, a Ctrl toggle, the expansion to linked groups), shared by the timeline, the Events tab and
// the key commands. selectedEvent is the primary event (the inspector's); it may lie outside the set
// after a toggle. UI thread.

#include <vector>

#include "project/event.h"

struct AppState;

// Clears the set. For i >= 0 selects i alone, makes it primary and shows the Events tab; for i < 0
// the primary becomes i. Raises selectionChanged either way.
void SelectEvent(AppState& app, int i);

// SelectEvent(i); then, unless withoutGroup (Alt), ExpandSelectionToGroups and, when i is a valid
// event of a linked group, the group's member with the smallest time (the lowest index among equal
// times) becomes primary.
void SelectEventWithGroup(AppState& app, int i, const std::vector<Event>& events, bool withoutGroup);

// Shift-click over a display order. Without a primary event it is SelectEvent(i). When i and the
// primary both occur in order, the set becomes every index of order between them, both included,
// and nothing else changes. Otherwise the set becomes {i} (empty for i < 0), i becomes primary, the
// Events tab shows for i >= 0 and selectionChanged is raised.
void ExtendEventSelectionTo(AppState& app, int i, const std::vector<int>& order);

// Ctrl-click: removes i from the set when it is there, else adds it; i becomes primary either way.
// The Events tab shows when the set is not empty afterwards; selectionChanged is not raised.
void ToggleEventInSelection(AppState& app, int i);

// Adds every member of the linked group of each selected valid event. Only the selection as it was
// before the call is scanned. Events with an empty group name never form a group.
void ExpandSelectionToGroups(AppState& app, const std::vector<Event>& events);

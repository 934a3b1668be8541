/*
 * Checks how clicks in the event list change the selection. The functions work on a plain
 * AppState, which keeps a set of selected indices and beside it one primary event that anchors
 * ranges. A plain pick replaces the set, Shift extends it from the primary, Ctrl toggles one
 * event, and linked groups are picked as a whole. The tests also watch selectionChanged and
 * activeTab, since a fresh pick raises the flag and opens tab 0 while extending a range leaves
 * both alone.
 */
#include "app/edit/selection_gestures.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "app/state/app_state.h"
#include "foundation/fixed_text.h"

namespace {

// The folder text is what the group functions compare; the time decides which member becomes
// primary.
Event MakeEvent(float time, const char* group = "") {
    Event event;
    event.time = time;
    CopyFixedText(event.folder, group);
    return event;
}

class SelectionGesturesTest : public ::testing::Test {
protected:
    // Starting on tab 3 makes a switch to tab 0 visible.
    void SetUp() override { app_.activeTab = 3; }
    AppState app_;
};

TEST_F(SelectionGesturesTest, SelectEventPicksOneOrClears) {
    app_.selectedEvents = {1, 2};
    SelectEvent(app_, 4);
    EXPECT_EQ(app_.selectedEvents, std::set<int>{4});
    EXPECT_EQ(app_.selectedEvent, 4);
    EXPECT_EQ(app_.activeTab, 0);
    EXPECT_TRUE(app_.selectionChanged);

    app_.selectionChanged = false;
    app_.activeTab = 3;
    SelectEvent(app_, -1);
    EXPECT_TRUE(app_.selectedEvents.empty());
    EXPECT_EQ(app_.selectedEvent, -1);
    // Clearing the selection still counts as a change, but it must not pull the user to another
    // tab.
    EXPECT_EQ(app_.activeTab, 3);
    EXPECT_TRUE(app_.selectionChanged);
}

TEST_F(SelectionGesturesTest, ShiftClickSelectsTheRangeOfTheDisplayOrder) {
    // The range runs over positions in this list, not over event numbers. From 5 at position 1, a
    // click on 9 at position 3 takes 5, 7 and 9; a click on 2 runs backwards.
    const std::vector<int> order = {2, 5, 7, 9};
    struct Case {
        int target;
        std::set<int> selected;
    } cases[] = {{2, {2, 5}}, {9, {5, 7, 9}}, {5, {5}}};
    for (const Case& c : cases) {
        app_.selectedEvents = {5};
        app_.selectedEvent = 5;
        app_.selectionChanged = false;
        app_.activeTab = 3;
        ExtendEventSelectionTo(app_, c.target, order);
        EXPECT_EQ(app_.selectedEvents, c.selected) << c.target;
        // The primary stays put, so a further Shift click measures from the same anchor.
        EXPECT_EQ(app_.selectedEvent, 5);
        EXPECT_FALSE(app_.selectionChanged);
        EXPECT_EQ(app_.activeTab, 3);
    }
}

TEST_F(SelectionGesturesTest, ShiftClickOutsideTheOrderOrWithoutPrimaryPicksAlone) {
    ExtendEventSelectionTo(app_, 7, {2, 5, 7});  // no primary event
    EXPECT_EQ(app_.selectedEvents, std::set<int>{7});
    EXPECT_EQ(app_.selectedEvent, 7);

    app_.selectionChanged = false;
    ExtendEventSelectionTo(app_, 11, {2, 5, 7});  // not in the order
    EXPECT_EQ(app_.selectedEvents, std::set<int>{11});
    EXPECT_EQ(app_.selectedEvent, 11);
    EXPECT_TRUE(app_.selectionChanged);

    app_.activeTab = 3;
    ExtendEventSelectionTo(app_, -1, {2, 5, 7});
    EXPECT_TRUE(app_.selectedEvents.empty());
    EXPECT_EQ(app_.selectedEvent, -1);
    EXPECT_EQ(app_.activeTab, 3);
}

TEST_F(SelectionGesturesTest, CtrlClickTogglesAndKeepsThePrimary) {
    app_.selectedEvents = {3};
    app_.selectedEvent = 3;
    ToggleEventInSelection(app_, 3);  // the only selected event
    EXPECT_TRUE(app_.selectedEvents.empty());
    // The primary may lie outside the set: 3 was toggled off but stays primary until 6 is added to
    // the empty selection.
    EXPECT_EQ(app_.selectedEvent, 3);
    EXPECT_EQ(app_.activeTab, 3);
    EXPECT_FALSE(app_.selectionChanged);

    ToggleEventInSelection(app_, 6);
    EXPECT_EQ(app_.selectedEvents, std::set<int>{6});
    EXPECT_EQ(app_.selectedEvent, 6);
    EXPECT_EQ(app_.activeTab, 0);
    EXPECT_FALSE(app_.selectionChanged);
}

TEST_F(SelectionGesturesTest, LinkedGroupsArePickedTogetherWithTheEarliestPrimary) {
    // The "doors" members are 0, 2 and 3 at 4, 2 and 2 s. Event 4 is earlier still but belongs to
    // "wind", so it cannot become primary.
    const std::vector<Event> events = {MakeEvent(4, "doors"), MakeEvent(9), MakeEvent(2, "doors"),
                                       MakeEvent(2, "doors"), MakeEvent(1, "wind")};
    app_.linkedGroups = {"doors"};
    SelectEventWithGroup(app_, 0, events, false);
    EXPECT_EQ(app_.selectedEvents, (std::set<int>{0, 2, 3}));
    EXPECT_EQ(app_.selectedEvent, 2);  // earliest; the lower index among equal times
    EXPECT_TRUE(app_.selectionChanged);

    SelectEventWithGroup(app_, 0, events, true);  // Alt: the event alone
    EXPECT_EQ(app_.selectedEvents, std::set<int>{0});
    EXPECT_EQ(app_.selectedEvent, 0);

    SelectEventWithGroup(app_, 4, events, false);  // a group that is not linked
    EXPECT_EQ(app_.selectedEvents, std::set<int>{4});
    EXPECT_EQ(app_.selectedEvent, 4);
}

TEST_F(SelectionGesturesTest, EmptyGroupNamesNeverFormAGroupAndBadIndicesAreSkipped) {
    const std::vector<Event> events = {MakeEvent(1), MakeEvent(2), MakeEvent(3, "hits")};
    // The empty name is linked on purpose: events 0 and 1 both have no group and must still not be
    // picked together.
    app_.linkedGroups = {"", "hits"};
    SelectEventWithGroup(app_, 0, events, false);
    EXPECT_EQ(app_.selectedEvents, std::set<int>{0});

    // 40 and -3 match no event. They are skipped when looking up groups but stay in the set.
    app_.selectedEvents = {1, 2, 40, -3};
    ExpandSelectionToGroups(app_, events);
    EXPECT_EQ(app_.selectedEvents, (std::set<int>{-3, 1, 2, 40}));

    SelectEventWithGroup(app_, 12, events, false);  // out of range: selected as given
    EXPECT_EQ(app_.selectedEvents, std::set<int>{12});
    EXPECT_EQ(app_.selectedEvent, 12);
}

}  // namespace

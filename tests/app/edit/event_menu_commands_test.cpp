/*
 * Checks the event menu's state and the commands that act on the selected events. Both read their
 * input from globals: ComputeEventMenuState derives its flags from the selection, the events, the
 * busy task and the export job, and the lock and hero toggles take such a flag as their argument.
 * The state must therefore be computed again before each toggle, because the one before may have
 * changed it. Edits show up in gDoc, in the depth of the undo stack and in gApp.buildRequest. The
 * fixture resets the globals around each test, so none depends on another.
 */
#include "app/edit/event_menu_commands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "foundation/fixed_text.h"
#include "project/project_document.h"
#include "support/document_globals.h"

namespace {

// Events: 0 Spot (locked, hero, grouped "Doors"), 1 Spot, 2 Clip, 3 Clip (locked). No layers.
class EventMenuCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The document and the app state are global, so whatever an earlier test left must go
        // before the events are added.
        ResetDocumentGlobals();
        const int shapes[] = {kShapeSpot, kShapeSpot, kShapeClip, kShapeClip};
        for (int shape : shapes) {
            Event event;
            event.shape = shape;
            gDoc.events.push_back(event);
        }
        gDoc.events[0].locked = gDoc.events[0].hero = true;
        CopyFixedText(gDoc.events[0].folder, "Doors");
        gDoc.events[3].locked = true;
        // Bouncing needs a built project. Setting this here leaves the selection and the busy task
        // as the only other things that decide it.
        gDoc.built = true;
    }
    void TearDown() override { ResetDocumentGlobals(); }
};

// "All" flags start out true and one valid event without the property makes them false, so an
// empty selection reads as all locked. "Any" flags work the other way round. The index in single
// is set only if the selection has exactly one entry and it is valid: {2, 40, -3} gives -1
// although only event 2 exists.
TEST_F(EventMenuCommands, TheMenuStateFollowsTheSelection) {
    struct Case {
        std::set<int> selection;
        bool allLocked, allHero, anyClip, anyOther, anyGrouped;
        int single;
    };
    const Case cases[] = {
        {{}, true, true, false, false, false, -1},
        {{0}, true, true, false, true, true, 0},
        {{0, 3}, true, false, true, true, true, -1},
        {{1, 2}, false, false, true, true, false, -1},
        {{2}, false, false, true, false, false, 2},
        {{2, 40, -3}, false, false, true, false, false, -1},  // out-of-range entries are skipped
        {{40}, true, true, false, false, false, -1},
    };
    for (const Case& c : cases) {
        gApp.selectedEvents = c.selection;
        const EventMenuState s = ComputeEventMenuState();
        // The message tells the size of the selection only, so cases of equal size are told apart
        // by their values.
        const std::string what = "selection of " + std::to_string(c.selection.size());
        EXPECT_EQ(s.allLocked, c.allLocked) << what;
        EXPECT_EQ(s.allHero, c.allHero) << what;
        EXPECT_EQ(s.anyClip, c.anyClip) << what;
        EXPECT_EQ(s.anyOther, c.anyOther) << what;
        EXPECT_EQ(s.anyGrouped, c.anyGrouped) << what;
        EXPECT_EQ(s.single, c.single) << what;
        // Bouncing depends on the selection having an entry, whether or not the entry names an
        // event.
        EXPECT_EQ(s.canBounce, !c.selection.empty()) << what;
    }
    // Building and bouncing wait for the busy task and for a build of the project.
    gApp.selectedEvents = {1};
    // The flag is set by hand, which stands for a running task without starting a thread.
    gApp.busyTask.busy.store(true);
    EXPECT_FALSE(ComputeEventMenuState().canBuild);
    EXPECT_FALSE(ComputeEventMenuState().canBounce);
    gApp.busyTask.busy.store(false);
    gDoc.built = false;
    EXPECT_FALSE(ComputeEventMenuState().canBounce);
}

TEST_F(EventMenuCommands, LockAndHeroActOnEveryKindWithOneUndoStep) {
    // Event 0 is locked and a hero, event 2 is neither, and 9 names no event. A mixed selection
    // like this shows which way a toggle goes.
    gApp.selectedEvents = {0, 2, 9};
    // The argument is false here since event 2 is unlocked, so the toggle locks both. The next
    // call sees both locked and unlocks both. A mixed selection thus becomes uniform first and
    // does not swap its states.
    ToggleLockSelectedEvents(ComputeEventMenuState().allLocked);
    EXPECT_TRUE(gDoc.events[0].locked);
    EXPECT_TRUE(gDoc.events[2].locked);
    EXPECT_EQ(UndoStack.size(), 1u);
    ToggleLockSelectedEvents(ComputeEventMenuState().allLocked);
    EXPECT_FALSE(gDoc.events[0].locked);
    EXPECT_FALSE(gDoc.events[2].locked);
    ToggleHeroSelectedEvents(ComputeEventMenuState().allHero);
    EXPECT_TRUE(gDoc.events[0].hero);
    EXPECT_TRUE(gDoc.events[2].hero);
    EXPECT_EQ(gApp.buildRequest.mode, kUnlockAndBuildAll);
    // Three toggles on two events each make three steps: the snapshot is taken once per command
    // and not once per event.
    EXPECT_EQ(UndoStack.size(), 3u);
}

// One selected event gives its index and an empty list. More than one gives index -1 and a list
// without the Clips, so {0, 2} still asks for a list build although only event 0 is left in it.
TEST_F(EventMenuCommands, RebuildRequestsByTheSelection) {
    struct Case {
        std::set<int> selection;
        int mode;
        int eventIndex;
        std::vector<int> eventList;
    };
    const Case cases[] = {
        {{0}, kRebuildOneEvent, 0, {}},
        {{0, 1}, kBuildEventList, -1, {0, 1}},
        {{0, 2}, kBuildEventList, -1, {0}},
        {{2, 3}, kBuildNone, -1, {}},  // Clips are rebuilt at once and need no build
    };
    for (const Case& c : cases) {
        // The request is cleared for each case, or the Clip case would find the mode of the case
        // before it and not kBuildNone.
        gApp.buildRequest = BuildRequest();
        // The rebuild unlocks the event, so it must be locked again for the next case to prove
        // anything.
        gDoc.events[0].locked = true;
        gApp.selectedEvents = c.selection;
        const std::size_t depth = UndoStack.size();
        RebuildSelectedEvents();
        // Rebuilding Clips alone takes an undo step too, although no build is requested.
        EXPECT_EQ(UndoStack.size(), depth + 1);
        EXPECT_EQ(gApp.buildRequest.mode, c.mode);
        EXPECT_EQ(gApp.buildRequest.eventIndex, c.eventIndex);
        EXPECT_EQ(gApp.buildRequest.eventList, c.eventList);
        if (c.selection.count(0)) {
            EXPECT_FALSE(gDoc.events[0].locked);
        }
    }
}

TEST_F(EventMenuCommands, DeleteWaitsForAnExport) {
    gApp.selectedEvents = {1};
    // The state is computed afresh on each call, so it follows this flag at once in both
    // directions. No delete is issued here; the test covers only what the menu is told.
    gApp.exportJob.running.store(true);
    EXPECT_TRUE(ComputeEventMenuState().exportRunning);
    gApp.exportJob.running.store(false);
    EXPECT_FALSE(ComputeEventMenuState().exportRunning);
}

// Path separators and the other reserved characters are dropped and spaces at the end are trimmed,
// but dots stay: "../../etc" becomes "....etc", which is one plain file name. A result of just "."
// or ".." would still name a folder, so it is replaced by "variation", as is a name with nothing
// left.
TEST_F(EventMenuCommands, VariationNamesCannotLeaveTheVariationsFolder) {
    struct Case {
        const char* name;
        const char* cleaned;
    };
    const Case cases[] = {
        {"door slam", "door slam"},
        {"door: slam  ", "door slam"},
        {"../../etc", "....etc"},
        {"..", "variation"},
        {".", "variation"},
        {"/\\:*?\"<>|  ", "variation"},
        {"", "variation"},
    };
    for (const Case& c : cases) EXPECT_EQ(CleanVariationName(c.name), c.cleaned) << c.name;

}

TEST_F(EventMenuCommands, TheSuggestedVariationNameFallsBackToTheKind) {
    gApp.selectedEvents = {2};
    SuggestVariationNameForSelection();
    EXPECT_STRNE(gApp.variationName, "");
    // The suggestion must already be fit for a file name, without any of the characters that the
    // cleaning removes.
    EXPECT_EQ(std::string(gApp.variationName).find_first_of("/\\:*?\"<>|"), std::string::npos);
    // An invalid first entry leaves the name as it was.
    CopyFixedText(gApp.variationName, "kept");
    gApp.selectedEvents = {-1};
    SuggestVariationNameForSelection();
    EXPECT_STREQ(gApp.variationName, "kept");
}

}  // namespace

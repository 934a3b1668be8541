// The scene-list edits on a small open project: creation keeps the list sorted and the events'
// links valid, splits and deletes renumber, recipes give backgrounds that keep their scene's timing,
// and every edit that changes the list is one undo step.

#include "app/edit/scene_edits.h"

#include <gtest/gtest.h>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "command_fixture.h"
#include "foundation/fixed_text.h"
#include "project/event_presets.h"
#include "project/project_document.h"
#include "support/document_globals.h"

namespace {

// The scenes, events, undo stack and selection are globals, so each test starts from a reset and a
// freshly built two-scene document. The length, frame rate and links are set after the build,
// because the tests' numbers rest on them.
class SceneEditsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        qvtest::BuildCommandDocument();  // scenes "Intro" 0..4 (wind) and "Chase" 4..12
        gDoc.totalDuration = 30;
        gDoc.fps = 25;
        // A link is an index into the scene list and -1 means none, so inserting or removing a
        // scene has to renumber the links.
        gDoc.events[0].sceneLink = 0;
        gDoc.events[1].sceneLink = 1;
        UndoStack.clear();
    }
    void TearDown() override { ResetDocumentGlobals(); }
};

TEST_F(SceneEditsTest, AnEarlierSceneSortsInFrontAndLinksFollowTheirScenes) {
    // Intro starts at 0 in the fixture; moving it to 1 leaves free room in front for the new scene
    // at 0.2 to 0.8.
    gDoc.scenes[0].inTime = 1;  // "Intro" 1..4
    CopyFixedText(gApp.newEventKeywords, "rain");
    // The returned index is the place after sorting, 0, though the name counts the scenes and
    // becomes "Scene 3". Both old scenes move up one, so the links 0 and 1 become 1 and 2.
    const int created = CreateSceneFromRange(gApp, gDoc, 0.2f, 0.8f, SceneOrigin::WorkArea);
    EXPECT_EQ(created, 0);
    ASSERT_EQ(gDoc.scenes.size(), 3u);
    EXPECT_EQ(FixedTextView(gDoc.scenes[0].name), "Scene 3");
    EXPECT_EQ(FixedTextView(gDoc.scenes[0].keywords), "rain");
    EXPECT_EQ(gDoc.events[0].sceneLink, 1);
    EXPECT_EQ(gDoc.events[1].sceneLink, 2);
    EXPECT_EQ(gApp.selectedScene, 0);
    EXPECT_FLOAT_EQ(gApp.workAreaIn, 0.2f);
    EXPECT_FLOAT_EQ(gApp.workAreaOut, 0.8f);
    // A new scene goes straight into renaming, and the background chooser waits until that ends.
    EXPECT_EQ(gApp.renamingScene, 0);
    EXPECT_TRUE(gApp.sceneNameFocus);
    EXPECT_TRUE(gApp.openBackgroundAfterRename);

    // A dragged scene takes no keywords and disarms the lane.
    gApp.sceneDrawArmed = true;
    // 20 to 25 lies behind the other three scenes, so this one gets index 3 and no link has to
    // move.
    CreateSceneFromRange(gApp, gDoc, 20, 25, SceneOrigin::Drag);
    EXPECT_EQ(FixedTextView(gDoc.scenes[3].keywords), "");
    EXPECT_FALSE(gApp.sceneDrawArmed);
    EXPECT_EQ(gApp.selectedScene, 3);
}

TEST_F(SceneEditsTest, SplittingIsRefusedWithinTwoFramesOfAnEdgeAndKeepsTheFirstHalfSelected) {
    const struct {
        float playhead;
        bool possible;
    } cases[] = {{4.08f, false}, {4.0801f + 0.001f, true}, {8, true}, {11.92f, false}, {3, false}};
    for (const auto& c : cases) EXPECT_EQ(CanSplitScene(gDoc, 1, c.playhead, 25), c.possible) << c.playhead;
    EXPECT_FALSE(SplitSceneCommand(-1));
    EXPECT_FALSE(SplitSceneCommand(7));

    // 8.01 s is frame 200.25, which snaps to frame 200, or 8.0 s.
    gApp.playhead = 8.01f;  // snapped to 8.0
    ASSERT_TRUE(SplitSceneCommand(1));
    EXPECT_EQ(UndoStack.size(), 1u);
    ASSERT_EQ(gDoc.scenes.size(), 3u);
    EXPECT_FLOAT_EQ(gDoc.scenes[1].outTime, 8.0f);
    EXPECT_EQ(FixedTextView(gDoc.scenes[2].name), "Chase (B)");
    EXPECT_FLOAT_EQ(gDoc.scenes[2].inTime, 8.0f);
    EXPECT_FLOAT_EQ(gDoc.scenes[2].outTime, 12.0f);
    EXPECT_EQ(gApp.selectedScene, 1);
    EXPECT_FLOAT_EQ(gApp.workAreaOut, 8.0f);
    // The second half is inserted behind the first, so "Chase" keeps index 1 and the event's link
    // needs no change.
    EXPECT_EQ(gDoc.events[1].sceneLink, 1);
}

TEST_F(SceneEditsTest, DeletingASceneRemovesItsBackgroundsUnlinksAndRenumbers) {
    // A Fill background of "Intro", and a later event linked to "Chase".
    ASSERT_TRUE(ApplySceneRecipe(0, EventPreset{}));
    // ApplySceneRecipe appends its event, so the background is the last one.
    const int background = static_cast<int>(gDoc.events.size()) - 1;
    EXPECT_TRUE(gDoc.events[background].sceneFill);
    const std::size_t events = gDoc.events.size();
    // The scene to be deleted is selected and fills the work area, so the test can see both being
    // cleared.
    gApp.selectedScene = 0;
    gApp.workAreaIn = 0;
    gApp.workAreaOut = 4;
    UndoStack.clear();

    // With two scenes, index 2 is one past the end: the delete is refused before it records an
    // undo step.
    EXPECT_FALSE(DeleteSceneCommand(2));
    EXPECT_TRUE(UndoStack.empty());
    ASSERT_TRUE(DeleteSceneCommand(0));
    EXPECT_EQ(UndoStack.size(), 1u);
    EXPECT_EQ(gDoc.events.size(), events - 1);
    ASSERT_EQ(gDoc.scenes.size(), 1u);
    EXPECT_EQ(FixedTextView(gDoc.scenes[0].name), "Chase");
    // Only the background goes with its scene. Event 0 was merely linked to it, so it stays with
    // no link, while event 1 follows "Chase" from 1 to 0.
    EXPECT_EQ(gDoc.events[0].sceneLink, -1);
    EXPECT_EQ(gDoc.events[1].sceneLink, 0);
    EXPECT_EQ(gApp.selectedScene, -1);
    EXPECT_EQ(gApp.workAreaIn, -1);
    // Layers refer to events by index; after the removal a stale index could point past the end of
    // the list.
    for (const Layer& layer : gDoc.layers) EXPECT_LT(layer.eventIdx, static_cast<int>(gDoc.events.size()));
    Undo();
    EXPECT_EQ(gDoc.scenes.size(), 2u);
    EXPECT_EQ(gDoc.events.size(), events);
}

TEST_F(SceneEditsTest, ARecipeBackgroundKeepsTheScenesTimingAndABedIsLocked) {
    EventPreset recipe;
    CopyFixedText(recipe.name, "Rain bed");
    recipe.shape = kShapeBed;
    // The recipe's 99 s and 1.5 s offset clash with the scene on purpose: the background must take
    // 4 and 8 from the scene's 4..12 range, with an offset of 0.
    recipe.duration = 99;
    recipe.syncOffset = 1.5f;
    ASSERT_TRUE(ApplySceneRecipe(1, recipe));
    // This reference points into gDoc.events, so it is read before the next ApplySceneRecipe
    // appends an event and may move the storage.
    const Event& bed = gDoc.events.back();
    EXPECT_EQ(bed.shape, kShapeBed);
    EXPECT_FLOAT_EQ(bed.time, 4);
    EXPECT_FLOAT_EQ(bed.duration, 8);
    EXPECT_FLOAT_EQ(bed.syncOffset, 0);
    EXPECT_EQ(bed.sceneLink, 1);
    EXPECT_TRUE(bed.sceneFill);
    EXPECT_TRUE(bed.locked);
    EXPECT_EQ(FixedTextView(bed.folder), "Chase");
    EXPECT_EQ(FixedTextView(bed.presetName), "Rain bed");
    EXPECT_TRUE(gApp.busyTask.rebuildRequested.load());
    EXPECT_TRUE(gApp.projectDirty);

    recipe.shape = kShapeFill;
    ASSERT_TRUE(ApplySceneRecipe(0, recipe));
    EXPECT_FALSE(gDoc.events.back().locked);
    EXPECT_EQ(gDoc.events.back().shape, kShapeFill);
    const std::size_t events = gDoc.events.size();
    EXPECT_FALSE(ApplySceneRecipe(5, recipe));
    EXPECT_EQ(gDoc.events.size(), events);
}

TEST_F(SceneEditsTest, AnEmptyRenameKeepsTheOldNameAndTheChooserFollowsWhenAsked) {
    gApp.renamingScene = 1;
    gApp.sceneNameEdit[0] = '\0';
    gApp.openBackgroundAfterRename = true;
    FinishSceneRename(true);
    EXPECT_EQ(FixedTextView(gDoc.scenes[1].name), "Chase");
    EXPECT_EQ(gApp.renamingScene, -1);
    EXPECT_EQ(gApp.backgroundChooserScene, 1);
    EXPECT_FALSE(gApp.openBackgroundAfterRename);

    // The first rename used up the request for the chooser, so this one must leave it at -1.
    gApp.backgroundChooserScene = -1;
    gApp.renamingScene = 1;
    CopyFixedText(gApp.sceneNameEdit, "Escape");
    FinishSceneRename(true);
    EXPECT_EQ(FixedTextView(gDoc.scenes[1].name), "Escape");
    EXPECT_EQ(gApp.backgroundChooserScene, -1);
    // Two renames ran, but the empty one changed no name and so left no undo step.
    EXPECT_EQ(UndoStack.size(), 1u);

    gApp.renamingScene = 9;  // an invalid scene ends the rename with no change
    FinishSceneRename(true);
    EXPECT_EQ(gApp.renamingScene, -1);
}

TEST_F(SceneEditsTest, EdgesKeepAFrameGapsStopAtNeighboursAndZoomToggles) {
    gApp.selectedScene = 1;
    // The wanted end 2 lies before the start 4, so the edge stops one frame after it: 4 + 1/25 =
    // 4.04. The work area follows because this scene is selected.
    MoveSceneEdge(gApp, gDoc, 1, true, 2, 25);  // out before in: one frame after in
    EXPECT_FLOAT_EQ(gDoc.scenes[1].outTime, 4.04f);
    EXPECT_FLOAT_EQ(gApp.workAreaOut, 4.04f);
    // The start is held one frame before the end in the same way: 4.04 - 0.04 = 4.0.
    MoveSceneEdge(gApp, gDoc, 1, false, 9, 25);
    EXPECT_FLOAT_EQ(gDoc.scenes[1].inTime, 4.0f);

    float low = 0, high = 0;
    FreeSceneGap(gDoc, 20, 30, &low, &high);
    // The gap reaches down to the end of the last scene before it; no scene follows, so its upper
    // end stays at 30.
    EXPECT_FLOAT_EQ(low, 4.04f);
    EXPECT_FLOAT_EQ(high, 30);

    gApp.viewStart = 0;
    gApp.viewSpan = 30;
    ToggleSceneZoom(gApp, gDoc);
    EXPECT_FLOAT_EQ(gApp.viewStart, 4);
    // The first toggle stores the old view before it shows the selected scene; the second restores
    // it and makes the stored start negative, which marks it as empty.
    EXPECT_FLOAT_EQ(gApp.sceneViewSaved.start, 0);
    ToggleSceneZoom(gApp, gDoc);
    EXPECT_FLOAT_EQ(gApp.viewSpan, 30);
    EXPECT_LT(gApp.sceneViewSaved.start, 0);
}

}  // namespace

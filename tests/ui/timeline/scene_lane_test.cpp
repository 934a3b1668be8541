// The scene lane and the overlays in the main window, driven with the mouse and keys: selecting and
// zooming, creating by dragging and from the work area, the context menu, the inline rename, the
// background chooser and the edge grips over the whole timeline.

#include "ui/timeline/timeline_scene_lane.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <mutex>
#include <string>

#include "app/edit/event_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "foundation/fixed_text.h"
#include "project/project_document.h"
#include "ui/timeline/timeline.h"
#include "ui/timeline/timeline_frame.h"
#include "ui/widgets/event_kind_glyphs.h"
#include "ui/window/main_tabs.h"
#include "ui/window/main_window_fixture.h"

namespace {

// Draws the real timeline in the main window over a 30 second project with "Intro" from 2 to 6 s
// and "Chase" from 10 to 20 s. That leaves gaps at 0 to 2, 6 to 10 and 20 to 30 s for the tests to
// create scenes in. X and SceneY convert through the last drawn timeline frame, so run a frame
// after changing the view or layout before using them.
class SceneLaneTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        restBeforePress_ = true;
        mainWindowPanels.timeline = DrawTimeline;
        UndoStack.clear();
        RedoStack.clear();
        gDoc.totalDuration = 30;
        gDoc.fps = 25;
        Scene intro;
        CopyFixedText(intro.name, "Intro");
        intro.inTime = 2;
        intro.outTime = 6;
        CopyFixedText(intro.keywords, "wind");
        Scene chase;
        CopyFixedText(chase.name, "Chase");
        chase.inTime = 10;
        chase.outTime = 20;
        gDoc.scenes = {intro, chase};
        // The timeline has to be drawn before a test first asks for a position.
        Frames(2);
    }
    void TearDown() override {
        // The gesture outlives the fixture, so a drag cut short by a failed assertion would
        // otherwise go on in the next test.
        TimelineSceneGesture() = SceneGesture();
        UndoStack.clear();
        RedoStack.clear();
        MainWindowTest::TearDown();
    }

    const TimelineFrame& Frame() const { return LastTimelineFrame(); }
    float X(float t) const { return TimeToTimelineX(Frame(), t); }
    float SceneY() const { return Frame().sceneLaneTop + Frame().sceneLaneHeight / 2; }

    // Both ends are pixels worked out before the press, so a view that changes during the drag
    // does not shift them. The stop halfway makes the movement arrive in steps instead of one
    // jump.
    void Drag(float x0, float x1, float y) {
        Press(x0, y);
        MoveTo(0.5f * (x0 + x1), y);
        MoveTo(x1, y);
        Release();
    }
    // Down and up each get a frame, so that pressing the same key again counts as a new press.
    void Key(ImGuiKey key) {
        ui_->SetKey(key, true);
        Frames(1);
        ui_->SetKey(key, false);
        Frames(1);
    }
    void Type(const char* text) {
        // The characters wait in the input queue for the next frame only, so a text field must
        // already be active to receive them.
        ImGui::GetIO().AddInputCharactersUTF8(text);
        Frames(1);
    }
    // Finds the item with that label in the window whose name contains windowPart by hovering
    // down the window, and clicks it. False when it is not found.
    bool ClickItem(const char* windowPart, const char* label) {
        // Popups are windows of their own name; the one open on top is the one meant.
        ImGuiWindow* window = std::strncmp(windowPart, "##scene", 7) == 0 && !GImGui->OpenPopupStack.empty()
                                  ? GImGui->OpenPopupStack.back().Window
                                  : qvtest::FindWindowContaining(windowPart);
        if (!window) return false;
        // Hashed from the window's own id and the label, so items inside a child window or a
        // further PushID are not found.
        const ImGuiID id = window->GetID(label);
        const ImVec2 pos = window->Pos;
        const ImVec2 size = window->Size;
        // The step has to stay smaller than an item's height, or the scan could jump over it.
        for (float y = pos.y + 2; y < pos.y + size.y; y += 3) {
            MoveTo(pos.x + size.x / 2, y);
            // NewFrame moves the hovered id here before clearing it, so between frames this is the
            // item hovered one frame before the latest.
            if (GImGui->HoveredIdPreviousFrame == id) {
                Click(pos.x + size.x / 2, y);
                return true;
            }
        }
        return false;
    }
};

TEST_F(SceneLaneTest, AClickSelectsTheSceneAndASecondZoomsToItAndBack) {
    Click(X(4), SceneY());
    EXPECT_EQ(gApp.selectedScene, 0);
    EXPECT_FLOAT_EQ(gApp.workAreaIn, 2);
    EXPECT_FLOAT_EQ(gApp.workAreaOut, 6);
    EXPECT_FLOAT_EQ(gApp.playhead, 2);
    EXPECT_STREQ(gApp.newEventKeywords, "wind");
    // The scene is already selected, so this click zooms: the view starts at 2 and spans 6 - 2 = 4
    // s. The old start, 0, is kept in sceneViewSaved.
    Click(X(4), SceneY());
    EXPECT_FLOAT_EQ(gApp.viewStart, 2);
    EXPECT_FLOAT_EQ(gApp.viewSpan, 4);
    EXPECT_FLOAT_EQ(gApp.sceneViewSaved.start, 0);
    // Zoomed to a scene, the next arrow goes to "Chase" and keeps the view on scenes.
    Frames(1);
    Click(Frame().LaneRight() - 10, SceneY());
    EXPECT_EQ(gApp.selectedScene, 1);
    EXPECT_FLOAT_EQ(gApp.viewStart, 10);
    EXPECT_FLOAT_EQ(gApp.viewSpan, 10);
    // Selecting and zooming leave the document alone, so they add no undo step.
    EXPECT_TRUE(UndoStack.empty());
}

TEST_F(SceneLaneTest, AnArmedDragCreatesASceneInsideItsGapAndAOneFrameDragDeselects) {
    gApp.sceneDrawArmed = true;
    Frames(1);
    // The drag starts in the gap before "Chase" and runs past it to 25 s, but the new scene ends
    // at 10. It takes index 1 and pushes "Chase" to index 2.
    Drag(X(8), X(25), SceneY());
    ASSERT_EQ(gDoc.scenes.size(), 3u);
    EXPECT_FLOAT_EQ(gDoc.scenes[1].inTime, 8);
    EXPECT_FLOAT_EQ(gDoc.scenes[1].outTime, 10);  // stopped at "Chase"
    EXPECT_EQ(gApp.selectedScene, 1);
    EXPECT_EQ(UndoStack.size(), 1u);
    EXPECT_FALSE(gApp.sceneDrawArmed);
    EXPECT_EQ(gApp.renamingScene, 1);
    // Creating a scene opens its inline rename; end it so that the field plays no part in the next
    // drag.
    gApp.renamingScene = -1;

    gApp.sceneDrawArmed = true;
    Frames(1);
    // At 25 fps a frame lasts 0.04 s, so this 0.02 s drag is too short for a scene and only clears
    // the selection.
    Drag(X(23), X(23.02f), SceneY());
    EXPECT_EQ(gDoc.scenes.size(), 3u);
    EXPECT_EQ(gApp.selectedScene, -1);
}

TEST_F(SceneLaneTest, APressOnTheWorkAreaMakesASceneAsOneUndoStep) {
    // The work area lies in the free stretch after "Chase", so the new scene comes last, at index
    // 2.
    gApp.workAreaIn = 22;
    gApp.workAreaOut = 26;
    Frames(1);
    Click(X(24), SceneY());
    ASSERT_EQ(gDoc.scenes.size(), 3u);
    EXPECT_EQ(gApp.selectedScene, 2);
    EXPECT_EQ(UndoStack.size(), 1u);
    EXPECT_FLOAT_EQ(gApp.viewStart, 22);  // the press goes on and zooms to the new scene
    Undo();
    EXPECT_EQ(gDoc.scenes.size(), 2u);
}

TEST_F(SceneLaneTest, TheContextMenuRenamesSplitsAndDeletes) {
    AddEventCommand(12, kShapeSpot, 0.5f);
    // sceneLink holds an index into the scenes, here "Chase".
    gDoc.events[0].sceneLink = 1;
    UndoStack.clear();
    Click(X(15), SceneY(), 1);
    EXPECT_EQ(gApp.selectedScene, 1);
    ASSERT_TRUE(ClickItem("##sceneCtx", "Rename"));
    EXPECT_EQ(gApp.renamingScene, 1);
    EXPECT_FALSE(gApp.openBackgroundAfterRename);
    gApp.renamingScene = -1;
    CopyFixedText(gDoc.scenes[1].name, "Bridge");

    // Strictly inside "Chase" (10 to 20 s), so the split leaves a part on each side.
    gApp.playhead = 15;
    Click(X(15), SceneY(), 1);
    ASSERT_TRUE(ClickItem("##sceneCtx", "Split Scene at Playhead"));
    ASSERT_EQ(gDoc.scenes.size(), 3u);
    EXPECT_EQ(FixedTextView(gDoc.scenes[2].name), "Bridge (B)");

    Click(X(4), SceneY(), 1);
    ASSERT_TRUE(ClickItem("##sceneCtx", "Delete Scene"));
    ASSERT_EQ(gDoc.scenes.size(), 2u);
    // Deleting "Intro" at index 0 moves the renamed "Chase" from 1 to 0, and the event's link has
    // to follow it.
    EXPECT_EQ(gDoc.events[0].sceneLink, 0);
    EXPECT_EQ(gApp.selectedScene, -1);
}

TEST_F(SceneLaneTest, TheInlineRenameTakesTheTypedNameOnEnterAndKeepsTheOldOneWhenEmptyOrCancelled) {
    const auto startRename = [&] {
        gApp.selectedScene = 1;
        gApp.renamingScene = 1;
        // Sets up by hand the state of a rename under way: the edit text holds the old name and
        // the field is asked to take the focus.
        CopyFixedText(gApp.sceneNameEdit, FixedTextView(gDoc.scenes[1].name));
        gApp.sceneNameFocus = true;
        Frames(2);
        ASSERT_EQ(GImGui->ActiveId, GImGui->ActiveIdWindow ? GImGui->ActiveIdWindow->GetID("##sceneNameInline") : 0u);
    };
    const struct {
        const char* typed;  // replaces the whole old name, which the field selects
        ImGuiKey key;
        const char* expected;
        size_t undoSteps;
    } cases[] = {{"Bridge", ImGuiKey_Enter, "Bridge", 1},
                 {"Bridge", ImGuiKey_KeyPadEnter, "Bridge", 1},
                 {"", ImGuiKey_Enter, "Chase", 0},
                 {"Bridge", ImGuiKey_Escape, "Chase", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " " + std::to_string(c.key));
        // Put back for each case, because an accepted name and its undo step would otherwise carry
        // over.
        CopyFixedText(gDoc.scenes[1].name, "Chase");
        UndoStack.clear();
        startRename();
        if (c.typed[0] != '\0') {
            Type(c.typed);
        } else {
            // The whole old name is selected, so one Backspace empties the field.
            Key(ImGuiKey_Backspace);
        }
        // Typing alone must not end the rename; the key that follows does.
        EXPECT_EQ(gApp.renamingScene, 1);
        Key(c.key);
        EXPECT_EQ(gApp.renamingScene, -1);
        EXPECT_EQ(FixedTextView(gDoc.scenes[1].name), c.expected);
        EXPECT_EQ(UndoStack.size(), c.undoSteps);
        EXPECT_EQ(gApp.selectedScene, 1);
    }
}

TEST_F(SceneLaneTest, AClickOnAChooserEntryGivesTheSceneItsBackgroundAndClosesTheChooser) {
    gApp.backgroundChooserScene = 1;
    Frames(2);
    // The id is hashed from the whole label, including the part after ## that is not displayed, so
    // this text must match the chooser's exactly.
    const std::string emptyFill = std::string(EventKindGlyph(kShapeFill)) + "  Empty Fill##r100";
    ASSERT_TRUE(ClickItem("##sceneRecipe", emptyFill.c_str()));
    ASSERT_EQ(gDoc.events.size(), 1u);
    EXPECT_TRUE(gDoc.events[0].sceneFill);
    EXPECT_EQ(gDoc.events[0].sceneLink, 1);
    EXPECT_EQ(gDoc.events[0].shape, kShapeFill);
    EXPECT_EQ(gApp.backgroundChooserScene, -1);
    EXPECT_TRUE(gApp.projectDirty);
}

// With two scenes the valid indices are 0 and 1, so all three values point past the end.
TEST_F(SceneLaneTest, InvalidIndicesDrawNothingAndAreCleared) {
    gApp.selectedScene = 5;
    gApp.renamingScene = 7;
    gApp.backgroundChooserScene = 9;
    Frames(2);
    EXPECT_EQ(gApp.renamingScene, -1);
    EXPECT_EQ(gApp.backgroundChooserScene, -1);
    // The library keeps a window's record after its last use, so a chooser that is not shown is
    // either absent or inactive.
    EXPECT_EQ(qvtest::FindWindowContaining("##sceneRecipe") == nullptr ||
                  !qvtest::FindWindowContaining("##sceneRecipe")->Active,
              true);
}

TEST_F(SceneLaneTest, TheSelectedScenesEdgesCanBeGrabbedOverTheWholeTimeline) {
    gApp.selectedScene = 1;
    gApp.workAreaIn = 10;
    gApp.workAreaOut = 20;
    Frames(1);
    const float y = Frame().trackTop + 20;
    // The press is 3 pixels beyond the edge and down in the tracks, not in the scene lane, so it
    // tests the grip's reach in both directions.
    Press(X(20) + 3, y);
    EXPECT_EQ(TimelineSceneGesture().edgeScene, 1);
    EXPECT_TRUE(TimelineSceneGesture().edgeIsOut);
    // The undo step is taken at the press, before the edge has moved, so it holds the old end of
    // 20 s.
    EXPECT_EQ(UndoStack.size(), 1u);
    MoveTo(X(24), y);
    EXPECT_FLOAT_EQ(gDoc.scenes[1].outTime, 24);
    EXPECT_FLOAT_EQ(gApp.workAreaOut, 24);
    MoveTo(X(6.1f), y);  // snaps to "Intro"'s end, within 8 pixels... but not before In
    // The end must stay one frame after the start: 10 + 1/25 = 10.04.
    EXPECT_FLOAT_EQ(gDoc.scenes[1].outTime, 10.04f);
    Release();
    EXPECT_EQ(TimelineSceneGesture().edgeScene, -1);
}

}  // namespace

// The group headers and the scene bar of the Events tab's list, driven with the mouse and keys:
// what each gesture leaves in the document, the selection and the undo history.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/state/app_folders.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "foundation/fixed_text.h"
#include "panels/events/event_list_scene_bar.h"
#include "panels/events/events_tab_fixture.h"
#include "project/chain_file.h"
#include "project/project_document.h"

namespace {

std::vector<std::string> SceneNames() {
    std::vector<std::string> names;
    for (const Scene& scene : gDoc.scenes) names.emplace_back(FixedTextView(scene.name));
    return names;
}

std::vector<int> SceneLinks() {
    std::vector<int> links;
    for (const Event& event : gDoc.events) links.push_back(event.sceneLink);
    return links;
}

TEST_F(EventsTabTest, HeaderClicksSelectFoldAndLinkTheGroup) {
    // Not wholly selected: the members become the selection, the earliest primary.
    gApp.selectedEvents = {1};
    Frames();
    Click(Header("Doors"));
    EXPECT_EQ(Selection(), (std::vector<int>{0, 2}));
    EXPECT_EQ(gApp.selectedEvent, 2);
    // Wholly selected: folds, and unfolds again.
    Click(Header("Doors"));
    EXPECT_EQ(gApp.collapsedGroups.count("Doors"), 1u);
    EXPECT_FALSE(RowShown(0));
    EXPECT_FALSE(RowShown(2));
    Click(Header("Doors"));
    EXPECT_EQ(gApp.collapsedGroups.count("Doors"), 0u);
    EXPECT_TRUE(RowShown(2));
    // Ctrl on a wholly selected group deselects it without folding.
    Click(Header("Doors"), 0, {false, true, false});
    EXPECT_TRUE(Selection().empty());
    EXPECT_EQ(gApp.collapsedGroups.count("Doors"), 0u);
    // Ctrl on a partly selected group adds its members.
    gApp.selectedEvents = {1};
    Frames();
    Click(Header("Steps"), 0, {false, true, false});
    EXPECT_EQ(Selection(), (std::vector<int>{1, 3}));
    EXPECT_EQ(gApp.selectedEvent, 3);
    // The link mark links and unlinks the name; none of this is an undo step.
    Click(HeaderLink("Steps"));
    EXPECT_EQ(gApp.linkedGroups, (std::set<std::string>{"Doors", "Steps"}));
    Click(HeaderLink("Doors"));
    EXPECT_EQ(gApp.linkedGroups, (std::set<std::string>{"Steps"}));
    EXPECT_TRUE(UndoStack.empty());
}

TEST_F(EventsTabTest, ADoubleClickRenamesTheGroupCarryingItsLinkAndShowingItUnfolded) {
    gApp.collapsedGroups = {"Doors"};
    Frames();
    DoubleClick(Header("Doors"));
    ASSERT_EQ(gApp.groupRenameName, "Doors");
    Frames(2);
    Key(ImGuiKey_Backspace);  // the whole name was selected
    Type("Gates");
    Key(ImGuiKey_Enter);
    Frames();
    EXPECT_EQ(Folders(), (std::vector<std::string>{"Gates", "", "Gates", "Steps", ""}));
    EXPECT_EQ(gApp.linkedGroups, (std::set<std::string>{"Gates"}));
    EXPECT_EQ(gApp.collapsedGroups.count("Doors"), 0u);
    EXPECT_TRUE(gApp.groupRenameName.empty());
    EXPECT_EQ(UndoStack.size(), 1u);
    EXPECT_TRUE(RowShown(0));

    // Escape ends a rename without a change; so does leaving the name as it was.
    DoubleClick(Header("Steps"));
    Frames(2);
    Type("x");
    Key(ImGuiKey_Escape);
    EXPECT_TRUE(gApp.groupRenameName.empty());
    EXPECT_EQ(Folders()[3], "Steps");
    EXPECT_EQ(UndoStack.size(), 1u);
}

TEST_F(EventsTabTest, TheGroupMenuUngroupsDeletesAndSavesAChain) {
    // Ungroup: the members leave the group and the name is unlinked, in one undo step.
    Click(HeaderOptions("Doors"));
    ASSERT_TRUE(ClickPopupItem("\uF00D  Ungroup"));
    EXPECT_EQ(Folders(), (std::vector<std::string>{"", "", "", "Steps", ""}));
    EXPECT_TRUE(gApp.linkedGroups.empty());
    EXPECT_EQ(UndoStack.size(), 1u);
    EXPECT_FALSE(HeaderShown("Doors"));

    // Save as Chain: the popup takes the group's name; an emptied name saves nothing.
    Click(HeaderOptions("Steps"));
    ASSERT_TRUE(ClickPopupItem("\uF0C7  Save as Chain"));
    Frames(2);
    ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
    ASSERT_TRUE(ClickPopupItem("Save##gps"));
    Frames();
    ASSERT_EQ(ChainList.size(), 1u);
    EXPECT_STREQ(ChainList[0].name, "Steps");
    EXPECT_EQ(access((GetChainsDir() + "/Steps.qvchain").c_str(), F_OK), 0);
    EXPECT_EQ(UndoStack.size(), 1u);

    // Delete Group is refused while an export runs, then deletes the members in one step.
    gApp.selectedEvents = {3, 4};
    gApp.selectedEvent = 4;
    gApp.exportJob.running.store(true);
    Frames();
    Click(HeaderOptions("Steps"));
    ClickPopupItem("\uF1F8  Delete Group");
    EXPECT_EQ(gDoc.events.size(), 5u);
    gApp.exportJob.running.store(false);
    ClosePopups();
    Click(HeaderOptions("Steps"));
    ASSERT_TRUE(ClickPopupItem("\uF1F8  Delete Group"));
    ASSERT_EQ(gDoc.events.size(), 4u);
    EXPECT_EQ(Selection(), (std::vector<int>{3}));  // event 4 moved down to 3
    EXPECT_EQ(gApp.selectedEvent, 3);
    EXPECT_EQ(UndoStack.size(), 2u);
    Undo();
    EXPECT_EQ(gDoc.events.size(), 5u);
}

TEST_F(EventsTabTest, ChoosingASceneFiltersTheListAndSetsWorkAreaViewAndKeywords) {
    CopyFixedText(gDoc.scenes[1].keywords, "chase steps");
    Click(SceneCombo());
    ASSERT_TRUE(ClickSceneItem(1));
    Frames();
    EXPECT_EQ(gApp.selectedScene, 1);
    EXPECT_FLOAT_EQ(gApp.workAreaIn, 5);
    EXPECT_FLOAT_EQ(gApp.workAreaOut, 8);
    EXPECT_FLOAT_EQ(gApp.viewStart, 5);
    EXPECT_FLOAT_EQ(gApp.viewSpan, 3);
    EXPECT_FLOAT_EQ(gApp.playhead, 5);
    EXPECT_STREQ(gApp.newEventKeywords, "chase steps");
    // Only the scene's events are listed; groups with none of them are not.
    EXPECT_TRUE(RowShown(3));
    EXPECT_FALSE(RowShown(0));
    EXPECT_FALSE(HeaderShown("Doors"));

    Click(SceneCombo());
    ASSERT_TRUE(ClickPopupItem("All"));
    Frames();
    EXPECT_EQ(gApp.selectedScene, -1);
    EXPECT_FLOAT_EQ(gApp.workAreaIn, -1);
    EXPECT_FLOAT_EQ(gApp.viewStart, 0);
    EXPECT_FLOAT_EQ(gApp.viewSpan, 20);
    EXPECT_TRUE(RowShown(0));
    EXPECT_TRUE(UndoStack.empty());
}

TEST_F(EventsTabTest, TheWorkAreaBecomesASceneThatTheTimelineRenames) {
    // Without a work area the button does nothing.
    Click(SceneButton(0));
    EXPECT_EQ(gDoc.scenes.size(), 2u);
    gApp.workAreaIn = 3.6f;
    gApp.workAreaOut = 4.5f;
    Frames();
    Click(SceneButton(0));
    EXPECT_EQ(SceneNames(), (std::vector<std::string>{"Intro", "Scene 3", "Chase"}));
    EXPECT_EQ(gApp.selectedScene, 1);
    EXPECT_EQ(gApp.renamingScene, 1);
    EXPECT_STREQ(gApp.sceneNameEdit, "Scene 3");
    EXPECT_EQ(SceneLinks()[3], 2);  // the background's link follows its scene
    EXPECT_TRUE(UndoStack.empty());
    EXPECT_TRUE(gApp.projectDirty);
    // With a scene chosen the button does nothing.
    Click(SceneButton(0));
    EXPECT_EQ(gDoc.scenes.size(), 3u);
}

TEST_F(EventsTabTest, RenamingTheChosenSceneRenamesItsBackgroundsAsEachCharacterIsTyped) {
    Click(SceneCombo());
    ASSERT_TRUE(ClickSceneItem(1));
    Frames();
    Click(SceneButton(1));
    Frames(2);
    ASSERT_TRUE(EventListSceneRenameActive());
    Key(ImGuiKey_End);
    Type("!");
    EXPECT_EQ(SceneNames()[1], "Chase!");
    EXPECT_EQ(Folders()[3], "Chase!");
    Type("?");
    EXPECT_EQ(Folders()[3], "Chase!?");
    Key(ImGuiKey_Enter);
    EXPECT_FALSE(EventListSceneRenameActive());
    EXPECT_TRUE(UndoStack.empty());
    // The background button asks the timeline for the scene's background chooser.
    Click(SceneButton(3));
    EXPECT_EQ(gApp.backgroundChooserScene, 1);
}

TEST_F(EventsTabTest, DeletingTheChosenSceneDeletesItsBackgroundsAndUnlinksTheRest) {
    gDoc.events[4].sceneLink = 1;  // linked, not a background
    gDoc.events[1].sceneLink = 0;
    Click(SceneCombo());
    ASSERT_TRUE(ClickSceneItem(0));
    Frames();
    // Refused while an export runs.
    gApp.exportJob.running.store(true);
    Frames();
    Click(SceneButton(2));
    EXPECT_EQ(gDoc.scenes.size(), 2u);
    gApp.exportJob.running.store(false);
    Frames();
    Click(SceneButton(2));
    EXPECT_EQ(SceneNames(), (std::vector<std::string>{"Chase"}));
    EXPECT_EQ(gDoc.events.size(), 5u);  // Intro had no background
    EXPECT_EQ(SceneLinks(), (std::vector<int>{-1, -1, -1, 0, 0}));
    EXPECT_EQ(gApp.selectedScene, -1);
    EXPECT_EQ(UndoStack.size(), 1u);

    Click(SceneCombo());
    ASSERT_TRUE(ClickSceneItem(0));
    Frames();
    Click(SceneButton(2));
    EXPECT_TRUE(gDoc.scenes.empty());
    EXPECT_EQ(gDoc.events.size(), 4u);  // its background went
    EXPECT_EQ(SceneLinks(), (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_EQ(UndoStack.size(), 2u);
}

}  // namespace

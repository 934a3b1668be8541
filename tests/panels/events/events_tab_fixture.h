#pragma once
// The Events tab alone in a full-screen main window on the headless harness, over a small project:
//
//   event  kind     time  group
//   0      Spot     4.0   "Doors"   (two layers, weights 0.2 and 0.8)
//   1      Bloom    1.0   -
//   2      Spot     2.0   "Doors"
//   3      Contour  6.0   "Steps"   (a background of scene 1, linked to it)
//   4      Fill     3.0   -
//
// The list shows the ungrouped block (1, 4), "Doors" (2, 0) and "Steps" (3); "Doors" is linked.
// Scenes: 0 "Intro" 0..3.5 s, 1 "Chase" 5..8 s. The event context menu is a stand-in that notes
// whether it was open.

#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/edit/event_list_edits.h"
#include "panels/events/events_tab.h"
#include "support/temp_dir.h"
#include "ui/ui_harness.h"

class EventsTabTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void Frames(int count = 1);
    void MoveTo(ImVec2 at);
    void Press(ImVec2 at, int button = 0);
    void Release(int button = 0);
    void Click(ImVec2 at, int button = 0, EventListKeys keys = {});
    void DoubleClick(ImVec2 at);
    // Presses at from, moves in steps to to and releases there.
    void Drag(ImVec2 from, ImVec2 to);
    void Type(const char* text);
    void Key(ImGuiKey key);

    // Where the last frame drew the row, the header or the scene bar's parts (centres).
    ImVec2 Row(int event) const;
    ImVec2 RowEndZone(int event) const;
    bool RowShown(int event) const;
    ImVec2 Header(const std::string& name) const;
    ImVec2 HeaderLink(const std::string& name) const;
    ImVec2 HeaderOptions(const std::string& name) const;
    bool HeaderShown(const std::string& name) const;
    ImVec2 DropZone() const;
    ImVec2 SceneCombo() const;
    // Scene bar button k from the left (0 add, 1 rename, 2 delete, 3 background).
    ImVec2 SceneButton(int k) const;

    // Clicks the entry with that label (inside PushID(pushedId) unless it is -1) in the popup open
    // on top, found by hovering down it; false when it is not found.
    bool ClickPopupItem(const char* label, int pushedId = -1);
    // Clicks scene k of the scene bar's list open on top.
    bool ClickSceneItem(int scene);
    // A click on the main window's empty top left corner, which closes any popup.
    void ClosePopups();

    std::vector<std::string> Folders() const;
    std::vector<int> Selection() const;

    bool menuWasOpen_ = false;
    qvtest::TempDir folders_;
    std::optional<qvtest::UiHarness> ui_;

private:
    std::pair<const char*, std::optional<std::string>> savedProfile_{"USERPROFILE", {}};
};

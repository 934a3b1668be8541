// The event context menu drawn alone: which items it enables for a table of selections, and that
// its items reach the project (Delete, Group, Revert to Recipe, Lock).
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <set>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "foundation/fixed_text.h"
#include "panels/events/event_context_menu.h"
#include "panels/events/events_tab_fixture.h"
#include "project/project_document.h"

namespace {

// Events: 0 Spot (grouped "Doors"), 1 Bloom, 2 Clip with the Spot it was bounced from, 3 Clip
// without. Built.
class ContextMenuTest : public EventsTabTest {
protected:
    // The base fixture is set up first, and its events and layers are then replaced, so the
    // indexes used in the tests refer to exactly these four events.
    void SetUp() override {
        EventsTabTest::SetUp();
        gDoc.events.clear();
        gDoc.layers.clear();
        const int shapes[] = {kShapeSpot, kShapeBloom, kShapeClip, kShapeClip};
        for (int e = 0; e < 4; ++e) {
            Event event;
            event.shape = shapes[e];
            // The events start at 1, 3, 5 and 7 and last 1, so none of them overlap.
            event.time = 1.0f + 2.0f * static_cast<float>(e);
            event.duration = 1;
            gDoc.events.push_back(event);
        }
        CopyFixedText(gDoc.events[0].folder, "Doors");
        Event source;
        source.shape = kShapeSpot;
        source.duration = 0.5f;
        // The keyword marks the bounced Spot, so a test can recognise it after it returns to the
        // project.
        CopyFixedText(source.keywords, "glass");
        gDoc.events[2].bounceSource = {source};
        gDoc.built = true;
    }

    // A frame of the menu in a plain window; opens it first when asked.
    void MenuFrame() {
        ui_->FrameInWindow([this] {
            // The popup is opened in the same window that draws it, because ImGui derives a
            // popup's identity from the current ID stack. Clearing open_ at once keeps later
            // frames from reopening a closed menu.
            if (open_) ImGui::OpenPopup("##ctxTest");
            open_ = false;
            // The flag is latched because a click spans several frames and the change may be
            // reported in just one of them.
            if (DrawEventContextMenu("##ctxTest")) changed_ = true;
        });
    }
    void Open(const std::set<int>& selection) {
        gApp.selectedEvents = selection;
        changed_ = false;
        open_ = true;
        ui_->MoveMouse(300, 390);
        // Two frames are drawn because ImGui measures a new popup's content in the first and has
        // its final size after that, which ItemState needs for its sweep.
        MenuFrame();
        MenuFrame();
    }
    void Hover(float x, float y) {
        ui_->MoveMouse(x, y);
        MenuFrame();
    }

    // Hovers down the menu until the item is under the mouse: 1 enabled, 0 disabled, -1 not drawn.
    int ItemState(const char* label) {
        if (GImGui->OpenPopupStack.empty() || !GImGui->OpenPopupStack[0].Window) return -1;
        ImGuiWindow* window = GImGui->OpenPopupStack[0].Window;
        // The ID is hashed from the label with the window's ID as seed, as ImGui does for items
        // drawn directly in a window. Items under a pushed ID would not be found.
        const ImGuiID id = ImHashStr(label, 0, window->ID);
        const ImVec2 pos = window->Pos;
        const ImVec2 size = window->Size;
        // The steps of 3 pixels are smaller than an item's height, so no item is jumped over. Each
        // step draws a frame to refresh the hovered ID.
        for (float y = pos.y + 2; y < pos.y + size.y; y += 3) {
            Hover(pos.x + 0.3f * size.x, y);
            if (GImGui->HoveredId == id) return GImGui->HoveredIdDisabled ? 0 : 1;
        }
        return -1;
    }
    bool ClickItem(const char* label) {
        if (ItemState(label) != 1) return false;
        // ItemState has left the mouse on the item. Press and release get a frame each, because
        // ImGui has to see both states to register a click.
        ui_->SetMouseButton(0, true);
        MenuFrame();
        ui_->SetMouseButton(0, false);
        MenuFrame();
        return true;
    }

    bool open_ = false;
    bool changed_ = false;
};

TEST_F(ContextMenuTest, EnabledItemsFollowTheSelection) {
    struct Case {
        std::set<int> selection;
        bool busy;
        std::vector<std::pair<const char*, int>> items;  // label, expected state
    };
    // The icon is part of the label and so of the item's ID; these texts must match the menu's
    // exactly or the item counts as not drawn.
    const char* unlock = "\uF09C  Unlock";
    const char* lock = "\uF023  Lock";
    const char* rebuild = "\uF021  Rebuild";
    const char* bounce = "\uE47A  Bounce to Clip";
    const char* source = "\uE477  Revert to Source";
    const char* recipe = "\uF074  Revert to Recipe";
    // The two Revert items are drawn for a single selected Clip, and both are disabled when it has
    // no stored source. A running task blocks Rebuild for the Bloom but not for the Clip with a
    // source. Index 40 has no event and must be ignored, so the other selected event decides the
    // labels.
    const Case cases[] = {
        {{}, false, {{unlock, 1}, {"\uF621  Remove Hero", 1}, {rebuild, 1}, {bounce, 0}, {"Export Variations", 0},
                     {"Ungroup", 0}, {"Delete", 1}, {source, -1}}},
        {{0, 1}, false, {{lock, 1}, {"\uF621  Hero", 1}, {bounce, 1}, {"Ungroup", 1}, {source, -1}, {recipe, -1}}},
        {{1}, true, {{rebuild, 0}, {bounce, 0}, {"Ungroup", 0}, {"Group", 1}}},
        {{2}, true, {{rebuild, 1}, {source, 0}, {recipe, 1}}},
        {{3}, false, {{source, 0}, {recipe, 0}}},
        {{2, 3}, false, {{source, -1}, {recipe, -1}}},
        {{1, 40}, false, {{lock, 1}, {"Ungroup", 0}}},
    };
    for (const Case& c : cases) {
        gApp.busyTask.busy.store(c.busy);
        Open(c.selection);
        for (const auto& [label, expected] : c.items) {
            EXPECT_EQ(ItemState(label), expected) << label << " with " << c.selection.size() << " selected";
        }
        // A click in the far corner, away from the menu, closes it, so the next case opens a fresh
        // one.
        ui_->MoveMouse(590, 5);
        ui_->SetMouseButton(0, true);
        MenuFrame();
        ui_->SetMouseButton(0, false);
        MenuFrame();
    }
    gApp.busyTask.busy.store(false);
    // While an export runs nothing can be deleted.
    gApp.exportJob.running.store(true);
    Open({1});
    EXPECT_EQ(ItemState("Delete"), 0);
    // The busy and export flags live in the global state, so they are cleared again before the
    // test ends.
    gApp.exportJob.running.store(false);
}

TEST_F(ContextMenuTest, ItemsReachTheProject) {
    Open({0, 1});
    ASSERT_TRUE(ClickItem("\uF023  Lock"));
    EXPECT_TRUE(gDoc.events[0].locked && gDoc.events[1].locked);
    // Locking is not reported as a change by the menu, yet it can be undone, with one undo step
    // for both events together.
    EXPECT_FALSE(changed_);
    EXPECT_EQ(UndoStack.size(), 1u);

    Open({1});
    ASSERT_TRUE(ClickItem("Group"));
    EXPECT_STRNE(gDoc.events[1].folder, "");
    // The new group's name is also handed to the rename field, and the group starts out linked.
    EXPECT_EQ(gApp.groupRenameName, std::string(gDoc.events[1].folder));
    EXPECT_TRUE(gApp.linkedGroups.count(gApp.groupRenameName));
    EXPECT_EQ(UndoStack.size(), 2u);

    // Revert to Recipe puts the bounced events back in place of the Clip and reports a change.
    Open({2});
    ASSERT_TRUE(ClickItem("\uF074  Revert to Recipe"));
    EXPECT_TRUE(changed_);
    bool glass = false;
    // Searches by keyword and not by index, since replacing the Clip may shift the events.
    for (const Event& event : gDoc.events) glass = glass || std::string(event.keywords) == "glass";
    EXPECT_TRUE(glass);

    // Counted after the revert, which itself changes the list.
    const std::size_t before = gDoc.events.size();
    Open({0, 1});
    ASSERT_TRUE(ClickItem("Delete"));
    EXPECT_TRUE(changed_);
    EXPECT_EQ(gDoc.events.size(), before - 2);
}

}  // namespace

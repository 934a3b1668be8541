// The Project tab on the headless harness: bus-row controls against the layout and the undo
// history, and the timeline fields over typed texts.

#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <string>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "audio/mix/mix_engine.h"
#include "panels/project/project_tab.h"
#include "project/project_document.h"
#include "support/document_globals.h"
#include "ui/ui_harness.h"

namespace {

// The harness sits in an optional so that SetUp can build it after the document and palette are
// reset, and TearDown can destroy it before the document is reset again.
class ProjectTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        ResetThemePalette();
        ui_.emplace(1280, 3000, 17);
        Frames(2);
    }
    void TearDown() override {
        ui_.reset();
        ResetDocumentGlobals();
    }

    void Frames(int count = 1) {
        for (int i = 0; i < count; ++i) ui_->Frame([] { qvtest::DrawTabInMainWindow(DrawProjectTab); });
    }
    // Clicks the item's centre, or with atLeft its left end (the frame of a labelled field).
    bool ClickItem(const std::string& key, bool atLeft = false) {
        // Returns false without sending any input when the key is not found. Otherwise the move,
        // the press and the release each get a frame of their own, so ImGui sees them as separate
        // events.
        ImVec2 min, max;
        if (!FindProjectTabItem(key, min, max)) return false;
        ui_->MoveMouse(atLeft ? min.x + 8 : 0.5f * (min.x + max.x), 0.5f * (min.y + max.y));
        Frames();
        ui_->SetMouseButton(0, true);
        Frames();
        ui_->SetMouseButton(0, false);
        Frames();
        // Half a second passes, longer than ImGui's default double-click time of 0.3 s, so the
        // next click counts as a new single click.
        ui_->SetDeltaTime(0.5f);
        Frames();
        ui_->SetDeltaTime(1.0f / 60);
        Frames();
        return true;
    }
    void Key(ImGuiKey key) {
        ui_->SetKey(key, true);
        Frames();
        ui_->SetKey(key, false);
        Frames();
    }
    // Clicks the field and clears it (each edit on the way is parsed, as typing would be), puts the
    // values back to 30 s and 0, then types text in one edit.
    void Type(const std::string& key, const std::string& text) {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(ClickItem(key, true)) << key;
        Key(ImGuiKey_End);
        for (int i = 0; i < 16; ++i) Key(ImGuiKey_Backspace);
        // The half-deleted texts were parsed too and may have changed either value, so both are
        // set again after the last Backspace.
        gDoc.totalDuration = 30.0f;
        gDoc.startTC = 0.0f;
        ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
        Frames(2);
    }

    std::optional<qvtest::UiHarness> ui_;
};

TEST_F(ProjectTabTest, BusRowControlsEditTheLayoutWithOneUndoStepEach) {
    ASSERT_TRUE(ClickItem("+ Add bus"));
    EXPECT_EQ(gDoc.trackLayout.busCount, 4);
    EXPECT_STREQ(gDoc.trackLayout.buses[3].name, "Bus 4");
    EXPECT_EQ(UndoStack.size(), 1u);

    // Opening the menu adds no undo step: the two clicks together take the stack from 1 to 2. The
    // number after @ is the zero-based bus, and the copy lands at the end, at index 4, not beside
    // its source.
    ASSERT_TRUE(ClickItem("##ovf@1"));
    ASSERT_TRUE(ClickItem("Duplicate@1"));
    EXPECT_EQ(gDoc.trackLayout.busCount, 5);
    EXPECT_STREQ(gDoc.trackLayout.buses[4].name, "FX B copy");
    EXPECT_EQ(UndoStack.size(), 2u);

    ASSERT_TRUE(ClickItem("##ar@0"));
    ASSERT_TRUE(ClickItem("+ Track Group@0"));
    EXPECT_EQ(gDoc.trackLayout.buses[0].slotCount, 1);
    EXPECT_EQ(UndoStack.size(), 3u);
    ASSERT_TRUE(ClickItem("##rmslot@0/0"));
    EXPECT_EQ(gDoc.trackLayout.buses[0].slotCount, 0);
    EXPECT_EQ(UndoStack.size(), 4u);

    ASSERT_TRUE(ClickItem("##ovf@4"));
    ASSERT_TRUE(ClickItem("Remove@4"));
    EXPECT_EQ(gDoc.trackLayout.busCount, 4);
    EXPECT_EQ(UndoStack.size(), 5u);
}

TEST_F(ProjectTabTest, TimelineFieldsTakeTypedTimecodes) {
    struct Case {
        const char* field;
        float fps;
        const char* typed;
        float duration;
        float start;
    };
    // With 0 fps, 5 frames count as 0.2 s, which is 25 per second. An all-zero duration becomes 1
    // s. At 23.976 fps frame 30 is held to 22, giving about 3600.918 s.
    const Case cases[] = {
        {"Timeline duration##dur", 24.0f, "00:01:30", 90.0f, 0.0f},
        {"Timeline duration##dur", 25.0f, "00:00:00:00", 1.0f, 0.0f},
        {"Timeline duration##dur", 0.0f, "00:00:10:05", 10.2f, 0.0f},
        {"Timeline duration##dur", 25.0f, "12:30", 30.0f, 0.0f},  // too few numbers: unchanged
        {"Start timecode##s", 23.976f, "01:00:00:30", 30.0f, 3600 + 22 / 23.976f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        gDoc.totalDuration = 30.0f;
        gDoc.startTC = 0.0f;
        gDoc.fps = c.fps;
        Frames();
        Type(c.field, c.typed);
        // Near 3600 neighbouring floats are about 0.00024 apart, so the tolerance leaves room for
        // rounding of the start time.
        EXPECT_NEAR(gDoc.totalDuration, c.duration, 1e-3f);
        EXPECT_NEAR(gDoc.startTC, c.start, 1e-3f);
        // Leaves the field only after the checks, because Escape makes ImGui revert the text being
        // edited.
        Key(ImGuiKey_Escape);
        ui_->MoveMouse(5, 5);
        Frames(2);
    }
}

}  // namespace

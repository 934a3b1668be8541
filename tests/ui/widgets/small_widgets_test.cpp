/*
 * Checks text shortening and icon rows inside live ImGui frames, because both depend on the
 * current font and window. Expected widths are measured in the same frame rather than written as
 * pixel numbers.
 */
#include "ui/widgets/small_widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/state/app_state.h"
#include "ui/ui_harness.h"

namespace {

// Rounding up to a whole pixel keeps a limit built from this at or above the text's real width.
float Width(const std::string& text) { return std::ceil(ImGui::CalcTextSize(text.c_str()).x); }

TEST(SmallWidgets, TruncateTextToWidthMeasuresInTheCurrentFont) {
    qvtest::UiHarness ui;
    ui.FrameInWindow([&] {
        const std::string name = "Thunder rolling distant";
        EXPECT_EQ(TruncateTextToWidth(name, Width(name)), name);
        EXPECT_EQ(TruncateTextToWidth("", 0), "");
        EXPECT_EQ(TruncateTextToWidth(name, 1), "...");
        const std::string cut = TruncateTextToWidth(name, Width("Thunder") + Width("..."));
        EXPECT_EQ(cut, "Thunder...");
        EXPECT_LE(Width(cut), Width("Thunder") + Width("..."));
        // A two-byte character is removed whole, never split.
        const std::string accented = "Caf\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
        const std::string shortened = TruncateTextToWidth(accented, Width("Caf") + Width("...") + 1);
        EXPECT_EQ(shortened.rfind("Caf", 0), 0u);
        // Takes off 3 bytes for "Caf" and 3 for the dots. What remains must be whole two-byte
        // characters: 0 or 2 pass, while a split one would leave an odd count.
        EXPECT_EQ((shortened.size() - 3 - 3) % 2, 0u) << shortened;
    });
}

TEST(SmallWidgets, IconRowsWithEqualTextsAreDistinctItems) {
    qvtest::UiHarness ui;
    ImGuiID first = 0, second = 0;
    bool clickedFirst = false, clickedSecond = false;
    auto rows = [&] {
        clickedFirst = IconSelectable("*", "Door", 1);
        first = ImGui::GetItemID();
        clickedSecond = IconSelectableEx("*", "Door", true, 2);
        second = ImGui::GetItemID();
    };
    // This frame only lays the rows out; the press and the release below each need their own
    // frame, and the flags keep the last frame's result.
    ui.FrameInWindow(rows);
    EXPECT_NE(first, second);
    // Click the second row (the first row is one line high at the top of the window).
    ui.MoveMouse(40, 1.5f * ImGui::GetFrameHeightWithSpacing());
    ui.SetMouseButton(0, true);
    ui.FrameInWindow(rows);
    ui.SetMouseButton(0, false);
    ui.FrameInWindow(rows);
    EXPECT_FALSE(clickedFirst);
    EXPECT_TRUE(clickedSecond);
}

}  // namespace

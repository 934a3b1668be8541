// The inspector's curve graph: Alt paints and smooths once on release, a plain drag is reported,
// read-only never paints.

#include "ui/widgets/curve_editor.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <optional>

#include "support/ui/ui_harness.h"

namespace {

// Feeds mouse and Alt states to SpectralBandEditor one frame at a time and checks what it paints
// into a flat curve of 0.2 and what drag it reports. The stroke in progress lives outside the
// fixture, in CurrentCurveEditStroke, so it is reset before and after each test to keep one from
// leaking into the next.
class CurveEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui_.emplace();
        curve_.fill(0.2f);
        CurrentCurveEditStroke() = CurveEditStroke();
    }
    void TearDown() override {
        CurrentCurveEditStroke() = CurveEditStroke();
        ImGui::GetIO().KeyAlt = false;
        ui_.reset();
    }
    // One frame of the editor at (100, 100), 300 x 80.
    bool Frame(bool readOnly = false) {
        bool painted = false;
        // Cleared each time, so drag_ holds the report of the latest frame alone.
        drag_ = 0;
        ui_->FrameInWindow([&] {
            painted = SpectralBandEditor("##cW", curve_.data(), ImVec2(100, 100), ImVec2(300, 80), 0xFFFFFFFF, nullptr, 0, 1,
                                         readOnly, true, &drag_, false, 1.0f);
        });
        return painted;
    }
    std::optional<qvtest::UiHarness> ui_;
    std::array<float, 256> curve_{};
    float drag_ = 0;
};

TEST_F(CurveEditorTest, AltDragPaintsAndTheStrokeEndsWithOneSmoothing) {
    ImGui::GetIO().KeyAlt = true;
    ui_->MoveMouse(250, 110);
    Frame();
    ui_->SetMouseButton(0, true);
    EXPECT_TRUE(Frame());
    ui_->MoveMouse(260, 110);
    EXPECT_TRUE(Frame());
    EXPECT_TRUE(CurrentCurveEditStroke().active);
    // x 250 is halfway from 100 to 400, which falls at about entry 127 of 256, and y 110 is near
    // the top of the graph, so the value rises well above 0.2.
    EXPECT_GT(curve_[127], 0.5f);
    ui_->SetMouseButton(0, false);
    EXPECT_FALSE(Frame());
    EXPECT_FALSE(CurrentCurveEditStroke().active);
    EXPECT_EQ(drag_, 0);
}

TEST_F(CurveEditorTest, WithoutAltADragIsReportedAndReadOnlyNeverPaints) {
    for (const bool readOnly : {false, true}) {
        curve_.fill(0.2f);
        ImGui::GetIO().KeyAlt = false;
        ui_->MoveMouse(250, 120);
        Frame(readOnly);
        ui_->SetMouseButton(0, true);
        Frame(readOnly);
        ui_->MoveMouse(250, 132);
        EXPECT_FALSE(Frame(readOnly));
        // The mouse went from y 120 to 132, and moving down counts as positive.
        EXPECT_FLOAT_EQ(drag_, 12) << readOnly;
        ImGui::GetIO().KeyAlt = true;
        // Alt pressed in the middle of a drag starts painting, unless the editor is read-only.
        EXPECT_EQ(Frame(readOnly), !readOnly);
        ui_->SetMouseButton(0, false);
        Frame(readOnly);
        EXPECT_EQ(std::all_of(curve_.begin(), curve_.end(), [](float v) { return v == 0.2f; }), readOnly) << readOnly;
    }
}

}  // namespace

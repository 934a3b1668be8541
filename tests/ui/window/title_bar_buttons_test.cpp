#include "ui/window/title_bar_buttons.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "ui/ui_harness.h"

namespace {

constexpr float kBarWidth = 400;
constexpr float kBarHeight = 32;

// The caption buttons in a 400 x 32 window at the top left; returns that window.
ImGuiWindow* DrawCaptionButtonsFrame(qvtest::UiHarness& ui) {
    ImGuiWindow* drawn = nullptr;
    ui.Frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kBarWidth, kBarHeight));
        ImGui::Begin("##captionTest", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        DrawTitleBarButtons(kBarHeight);
        drawn = ImGui::GetCurrentWindow();
        ImGui::End();
    });
    return drawn;
}

bool HasVertexColour(const ImGuiWindow* window, ImU32 colour) {
    const ImVector<ImDrawVert>& vertices = window->DrawList->VtxBuffer;
    return std::any_of(vertices.begin(), vertices.end(), [&](const ImDrawVert& v) { return v.col == colour; });
}

TEST(TitleBarButtons, TheGlyphsAndTheHoverFillTakeTheThemesTextColours) {
    // A theme whose text colours differ from the UI library's own style colours.
    SetThemePalette(3);
    qvtest::UiHarness ui;
    const ImU32 dimmed = PaletteColor(18, 255);
    const ImU32 hoverFill = PaletteColor(16, 0x16);  // the primary text colour
    ASSERT_NE(dimmed, ImGui::GetColorU32(ImGuiCol_TextDisabled));

    ui.MoveMouse(kBarWidth - 3 * 46 + 23, kBarHeight / 2);  // over the minimise button
    DrawCaptionButtonsFrame(ui);
    const ImGuiWindow* window = DrawCaptionButtonsFrame(ui);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(HasVertexColour(window, dimmed));
    EXPECT_TRUE(HasVertexColour(window, hoverFill));
    EXPECT_FALSE(HasVertexColour(window, ImGui::GetColorU32(ImGuiCol_TextDisabled)));
    ResetThemePalette();
}

}  // namespace

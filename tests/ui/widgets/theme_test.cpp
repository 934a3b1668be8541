/*
 * Checks the switching of the global palette, the helpers that derive colours, and the ImGui style
 * filled from the palette. Colours are packed as alpha, blue, green, red from the top byte down,
 * so #440154 with alpha 0xC8 reads 0xC8540144. SetThemePalette may leave an entry as the previous
 * theme had it, so the order of calls matters, and the fixture restores the start-up palette
 * around each test.
 */
#include "ui/widgets/theme.h"

#include <gtest/gtest.h>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "ui/ui_harness.h"

namespace {

class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitAppState(gApp);
        ResetThemePalette();
    }
    void TearDown() override {
        ResetThemePalette();
        InitAppState(gApp);
    }
};

TEST_F(ThemeTest, EveryThemeWritesItsColumn) {
    struct Spot {
        int theme;
        int entry;
        uint32_t colour;
    } spots[] = {
        {0, 0, 0xFF131111},  {0, 20, 0xFFDACFC8}, {0, 75, 0xFFC35A8C}, {1, 16, 0xFF141010},
        {1, 10, 0xFF8E9294}, {1, 47, 0xF01E2AC6}, {2, 20, 0xFFDC8C4B}, {2, 10, 0xFF222020},
        {3, 20, 0xFF1C80E8}, {3, 56, 0xD21C80E8}, {4, 9, 0xFF060404},  {4, 71, 0x41C88C50},
        {5, 4, 0xFF161616},  {5, 44, 0xD2289EAF}, {6, 4, 0x963A3A3A}, {6, 14, 0xFF101010},
        {6, 75, 0xFF733E4E},
    };
    for (const Spot& spot : spots) {
        // The palette is not reset between rows, so a row may only name an entry that its theme
        // writes itself; entry 10 of theme 3 would depend on the row before.
        SetThemePalette(spot.theme);
        EXPECT_EQ(ThemePalette[spot.entry], spot.colour) << "theme " << spot.theme << " entry " << spot.entry;
        EXPECT_EQ(gApp.theme, spot.theme);
    }
}

TEST_F(ThemeTest, StartUpColoursAndTheUnsetWorkAreaBand) {
    EXPECT_EQ(ThemePalette[0], 0xFF100E0Eu);
    EXPECT_EQ(ThemePalette[19], 0xFF131111u);
    EXPECT_EQ(ThemePalette[38], 0xC808559Bu);

    SetThemePalette(3);  // right after start: the band keeps the start-up colour
    EXPECT_EQ(ThemePalette[10], 0xFF1B1818u);
    SetThemePalette(1);
    SetThemePalette(3);  // after theme 1: theme 1's band
    EXPECT_EQ(ThemePalette[10], 0xFF8E9294u);
    // Entry 0 proves that theme 3 did take effect although entry 10 stayed.
    EXPECT_EQ(ThemePalette[0], 0xFF1A1818u);
}

TEST_F(ThemeTest, IndicesOutOfRangeChangeNoColour) {
    SetThemePalette(1);
    const auto before = ThemePalette;
    for (int theme : {7, -1, 1000}) {
        SetThemePalette(theme);
        // The index is stored even when no colours belong to it, so gApp.theme alone is no valid
        // array index.
        EXPECT_EQ(gApp.theme, theme);
        EXPECT_EQ(ThemePalette, before) << theme;
    }
}

TEST_F(ThemeTest, FixedColours) {
    EXPECT_EQ(EventKindColor(9, 255), 0xFF969696u);
    EXPECT_EQ(EventKindColor(0, 0x80), 0x8082B450u);  // #50B482
    EXPECT_EQ(EventKindColor(6, 255), 0xFFA5AF96u);   // #96AFA5
    EXPECT_EQ(EventKindColor(-1, 255), 0xFF969696u);
    // Indices wrap with a period of 13, negative ones too: -1 + 13 = 12 and -14 + 26 = 12.
    EXPECT_EQ(GetTrackPaletteColor(-1), GetTrackPaletteColor(12));
    EXPECT_EQ(GetTrackPaletteColor(13), 0xC864737Du);
    EXPECT_EQ(GetTrackPaletteColor(-14), GetTrackPaletteColor(12));
    // Only the top byte is replaced: 0x12 becomes 0x9A.
    EXPECT_EQ(ColorWithAlpha(0x12345678, 0x9A), 0x9A345678u);
    EXPECT_EQ(PaletteColor(76, 255), 0u);
}

TEST_F(ThemeTest, WeightColoursFollowTheRamp) {
    EXPECT_EQ(WeightColor(-1), 0xC8540144u);  // the low colour #440154
    // The ramp is flat up to 0.1, so 0.3 lies halfway to the middle at 0.5.
    EXPECT_EQ(WeightColor(0.1f), 0xC8540144u);
    EXPECT_EQ(WeightColor(2), 0xC825E7FDu);   // the high colour #FDE725
    EXPECT_EQ(WeightColor(0.5f), 0xC88C9121u);  // the middle colour #21918C
    // Halfway between low and middle: each channel the mean, truncated (within one step of rounding).
    const uint32_t half = WeightColor(0.3f);
    EXPECT_EQ(half >> 24, 0xC8u);
    // Red, for example: (68 + 33) / 2 = 50 after truncation.
    EXPECT_NEAR(static_cast<int>(half & 0xFF), (0x44 + 0x21) / 2, 1);
    EXPECT_NEAR(static_cast<int>((half >> 8) & 0xFF), (0x01 + 0x91) / 2, 1);
    EXPECT_NEAR(static_cast<int>((half >> 16) & 0xFF), (0x54 + 0x8C) / 2, 1);
    gApp.weightColorHigh = 0xFF0000FF;
    // At 0.95 the high colour is already reached in full, and its own alpha 0xFF gives way to
    // 0xC8.
    EXPECT_EQ(WeightColor(0.95f), 0xC80000FFu);
}

TEST_F(ThemeTest, StyleComesFromThePalette) {
    // The fixture has no ImGui context, and the style calls need one.
    qvtest::UiHarness ui;
    SetThemePalette(3);
    // Must follow SetThemePalette, because the style takes its colours from the palette as it
    // stands now.
    ApplyThemeStyle();
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_SliderGrab]), ThemePalette[20]);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_ButtonActive]), ThemePalette[21]);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_Text]), ThemePalette[16]);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_ScrollbarBg]), ThemePalette[30]);
    EXPECT_EQ(style.Colors[ImGuiCol_ChildBg].w, 0.0f);
    EXPECT_EQ(style.Colors[ImGuiCol_NavHighlight].w, 0.0f);
    EXPECT_FLOAT_EQ(style.DisabledAlpha, 0.2f);
    EXPECT_FLOAT_EQ(style.FramePadding.x, 6);
    EXPECT_FLOAT_EQ(style.ScrollbarSize, 10);
    EXPECT_FLOAT_EQ(style.GrabMinSize, 8);
}

}  // namespace

/*
 * Checks that the style push functions return a StyleScope that puts ImGui's colour, style
 * variable and font stacks back when it is destroyed, whether the block ends normally, by an
 * exception or after the scope was moved. Most tests note the stack depths at the start of a frame
 * and compare against them later, so entries already on the stacks do not matter. The pushes read
 * the global app state and palette, which the fixture therefore resets around each test.
 */
#include "ui/widgets/style_scopes.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "ui/ui_harness.h"
#include "ui/widgets/small_widgets.h"

namespace {

// Holds either absolute stack sizes or, in the table of cases, the growth one push should cause.
struct Depths {
    int colors, values, fonts;
};

// Reads ImGui's internal context, so a context must be current when it is called.
Depths StackDepths() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    return {g.ColorStack.Size, g.StyleVarStack.Size, g.FontStack.Size};
}

bool operator==(const Depths& a, const Depths& b) {
    return a.colors == b.colors && a.values == b.values && a.fonts == b.fonts;
}

class StyleScopesTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitAppState(gApp);
        ResetThemePalette();
    }
    // The palette and gApp outlive the test, so a theme or font set here would otherwise carry
    // over into the next one.
    void TearDown() override {
        ResetThemePalette();
        InitAppState(gApp);
    }
    // As a fixture member it exists before SetUp and until after TearDown, so test bodies may use
    // ImGui::GetIO() before their first frame.
    qvtest::UiHarness ui_;
};

TEST_F(StyleScopesTest, EachPushPopsExactlyWhatItPushed) {
    ImFont* small = ImGui::GetIO().Fonts->Fonts[0];
    struct Case {
        const char* name;
        // A plain function pointer: the lambdas in the table convert to it only because they
        // capture nothing.
        StyleScope (*push)();
        Depths pushed;
    };
    // Static so that the lambdas can pass it on without capturing it.
    static bool fontPushed = false;
    const Case cases[] = {
        {"accent button", PushAccentButtonStyle, {3, 1, 0}},
        {"popup frame", PushPopupFrameStyle, {3, 3, 0}},
        {"header text", PushHeaderTextStyle, {2, 0, 0}},
        {"accent hover", PushAccentHoverStyle, {2, 0, 0}},
        {"toolbar button", PushToolbarButtonStyle, {4, 2, 0}},
        {"toggle button", PushToggleButtonStyle, {4, 0, 0}},
        {"mixer toggle on", [] { return PushMixerToggleStyle(true); }, {4, 0, 0}},
        {"mixer toggle off", [] { return PushMixerToggleStyle(false); }, {4, 0, 0}},
        {"mixer toggle alt", [] { return PushMixerToggleStyleAlt(true); }, {4, 0, 0}},
        {"library toggle", PushLibraryToggleStyle, {3, 0, 0}},
        {"popup", [] { return PushPopupStyle(fontPushed); }, {1, 5, 1}},
        {"panel button", PushPanelButtonStyle, {4, 1, 0}},
        {"tooltip", [] { return PushTooltipStyle(fontPushed); }, {2, 2, 1}},
    };
    // The popup and tooltip rows expect one font on the stack, so the font slots must be filled
    // before the frame runs.
    gApp.fontSmall = small;
    gApp.regularFontTable[gApp.fontSizePreset][1] = small;
    ui_.FrameInWindow([&] {
        const Depths base = StackDepths();
        for (const Case& c : cases) {
            {
                StyleScope scope = c.push();
                // Measured while the scope is alive; its destructor runs at the closing brace,
                // before the check against base.
                const Depths now = StackDepths();
                EXPECT_EQ(now.colors - base.colors, c.pushed.colors) << c.name;
                EXPECT_EQ(now.values - base.values, c.pushed.values) << c.name;
                EXPECT_EQ(now.fonts - base.fonts, c.pushed.fonts) << c.name;
            }
            EXPECT_TRUE(StackDepths() == base) << c.name;
        }
    });
}

TEST_F(StyleScopesTest, AnExceptionLeavingTheScopeStillPops) {
    ui_.FrameInWindow([&] {
        const Depths base = StackDepths();
        try {
            StyleScope outer = PushPanelButtonStyle();
            StyleScope inner = PushPopupFrameStyle();
            // Unwinding destroys inner, then outer, so 3 + 4 colours and 3 + 1 style values come
            // off. The catch lies inside the frame, which can still end normally.
            throw std::runtime_error("drawing failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_TRUE(StackDepths() == base);
    });
}

TEST_F(StyleScopesTest, PopupStyleWithoutASmallFontPushesNoFont) {
    ui_.FrameInWindow([&] {
        const Depths base = StackDepths();
        // Starts as true so that a push which fails to write the flag is noticed.
        bool fontPushed = true;
        {
            StyleScope scope = PushPopupStyle(fontPushed);
            EXPECT_FALSE(fontPushed);
            EXPECT_EQ(StackDepths().fonts, base.fonts);
        }
        EXPECT_TRUE(StackDepths() == base);
    });
}

TEST_F(StyleScopesTest, ColoursAreReadAtThePush) {
    ui_.FrameInWindow([&] {
        {
            StyleScope scope = PushMixerToggleStyle(true);
            EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_Button), ThemePalette[37]);
        }
        // Switching themes between two scopes shows that each push looks the palette up anew.
        SetThemePalette(1);
        {
            StyleScope scope = PushMixerToggleStyle(true);
            EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_Button), 0xDE236EB4u);
        }
        {
            StyleScope scope = PushMixerToggleStyle(false);
            // The off state uses one palette entry for both colours, and only the alpha differs:
            // 0xC8 at rest, 0xA0 while pressed.
            EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_Button), ColorWithAlpha(ThemePalette[2], 0xC8));
            EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_ButtonActive), ColorWithAlpha(ThemePalette[2], 0xA0));
        }
    });
}

TEST_F(StyleScopesTest, ToolbarButtonsTakeTheCurrentVerticalPadding) {
    ui_.FrameInWindow([&] {
        // Unequal paddings tell the axes apart: x must go from 11 to 7 under the scope, while y
        // stays at the 7 pushed here. The scope has to close before PopStyleVar, since ImGui pops
        // whatever was pushed last.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(11, 7));
        {
            StyleScope scope = PushToolbarButtonStyle();
            EXPECT_FLOAT_EQ(ImGui::GetStyle().FramePadding.x, 7);
            EXPECT_FLOAT_EQ(ImGui::GetStyle().FramePadding.y, 7);
            EXPECT_FLOAT_EQ(ImGui::GetStyle().FrameRounding, 3);
        }
        EXPECT_FLOAT_EQ(ImGui::GetStyle().FramePadding.x, 11);
        ImGui::PopStyleVar();
    });
}

TEST_F(StyleScopesTest, MovedScopesPopOnce) {
    ui_.FrameInWindow([&] {
        const Depths base = StackDepths();
        {
            StyleScope first = PushHeaderTextStyle();
            // The move hands over the duty to pop: first keeps a count of 0, and its destructor
            // leaves the stacks alone.
            StyleScope second = std::move(first);
            EXPECT_EQ(first.colors(), 0);
            EXPECT_EQ(second.colors(), 2);
            StyleScope third;
            third = std::move(second);
            // Neither move pushes or pops, so the two header colours are still there, and of the
            // three scopes only third takes them off.
            EXPECT_EQ(StackDepths().colors - base.colors, 2);
        }
        EXPECT_TRUE(StackDepths() == base);
    });
}

TEST_F(StyleScopesTest, TooltipsLeaveTheStacksBalanced) {
    // Gives the tooltip a font to push, so that the balance check covers the font stack too.
    gApp.regularFontTable[gApp.fontSizePreset][1] = ImGui::GetIO().Fonts->Fonts[0];
    ui_.FrameInWindow([&] {
        const Depths base = StackDepths();
        ShowTooltip("Add %s event at playhead", "Spot");
        EXPECT_TRUE(StackDepths() == base);
    });
}

}  // namespace

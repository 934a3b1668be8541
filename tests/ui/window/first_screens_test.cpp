// What a new user sees first, drawn with the program's own fonts: the launcher, the main menu and a
// warning toast. Every glyph drawn is one the atlas holds: the atlas's stand-in for a missing
// character, "?", is drawn nowhere (none of these texts has a question mark of its own).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/state/app_state.h"
#include "app/state/font_presets.h"
#include "app/state/globals.h"
#include "app/state/status_toast.h"
#include "main_window_fixture.h"
#include "ui/widgets/fonts.h"

namespace {

class FirstScreensTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        gApp.setUiDefaultFont = [](ImFont* font) { ImGui::GetIO().FontDefault = font; };
        SetUpUiFontsQuietly();
        Frames(2);
    }
    static void SetUpUiFontsQuietly() {
        testing::internal::CaptureStdout();
        SetUpUiFonts(gApp, std::filesystem::path(QV_FONTS_DIR).parent_path().string(), 1.0f);
        testing::internal::GetCapturedStdout();
    }
    // Quads drawn with the "?" glyph of any font of the atlas, over every window.
    static int QuestionMarksDrawn() {
        int count = 0;
        for (ImFont* font : ImGui::GetIO().Fonts->Fonts) {
            const ImFontGlyph* mark = font->FindGlyphNoFallback('?');
            if (mark == nullptr) continue;
            for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
                if (!window->WasActive) continue;
                for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
                    count += v.uv.x == mark->U0 && v.uv.y == mark->V0 ? 1 : 0;
                }
            }
        }
        return count;
    }
    static bool AnyVertexOfColour(uint32_t colour) {
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            if (!window->WasActive) continue;
            const ImVector<ImDrawVert>& vertices = window->DrawList->VtxBuffer;
            if (std::any_of(vertices.begin(), vertices.end(), [&](const ImDrawVert& v) { return v.col == colour; })) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(FirstScreensTest, TheLauncherTheMainMenuAndAWarningToastDrawNoMissingGlyph) {
    ASSERT_NE(gApp.fontBody, nullptr);
    // The main window itself: caption with the logo, tabs with their icons, the shape buttons.
    EXPECT_EQ(QuestionMarksDrawn(), 0) << "main window";

    gApp.launcherDismissed = false;
    gApp.launcherOpen = true;
    Frames(2);
    ASSERT_NE(qvtest::FindWindowContaining("##card_inner"), nullptr);
    EXPECT_EQ(QuestionMarksDrawn(), 0) << "launcher";
    gApp.launcherOpen = false;
    Frames(1);

    // The menu from the title bar's button, with its File column open ("Open…", "Save As…").
    gApp.titleBar.menuPopupRequested = true;
    Frames(1);
    ImGuiWindow* menu = qvtest::FindWindowContaining("##Popup_");
    ASSERT_NE(menu, nullptr);
    ui_->MoveMouse(menu->Pos.x + 20, menu->Pos.y + ImGui::GetStyle().WindowPadding.y + 4);
    Frames(3);
    ImGuiWindow* column = qvtest::FindWindowContaining("##Menu_");
    ASSERT_NE(column, nullptr);
    EXPECT_TRUE(column->WasActive);
    EXPECT_EQ(QuestionMarksDrawn(), 0) << "main menu";
    ui_->SetKey(ImGuiKey_Escape, true);
    Frames(1);
    ui_->SetKey(ImGuiKey_Escape, false);
    Frames(1);

    // A warning toast, in amber.
    ShowStatusToast(gApp.statusToast, "Some files unreadable - 2 placeholder clips", 8.0f);
    Frames(1);
    EXPECT_TRUE(AnyVertexOfColour(IM_COL32(255, 200, 100, 200)));
    EXPECT_EQ(QuestionMarksDrawn(), 0) << "warning toast";
}

}  // namespace

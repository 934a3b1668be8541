/*
 * Draws the title bar's own buttons with ImGui: invisible buttons take the mouse, and the draw
 * list paints lines and boxes over them. Both functions read and write gApp.titleBar, where they
 * leave the menu's position and request, the caption buttons' pixel rectangles and the hovered
 * button. They run every frame inside the title bar's window, so these values follow its size and
 * scale.
 */
#include "ui/window/title_bar_buttons.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/ui_scale.h"
#include "platform/window_chrome_gui.h"
#include "ui/widgets/small_widgets.h"

namespace {

constexpr float kCaptionButtonWidth = 46.0f;
constexpr ImU32 kCloseHoverFill = 0xFF1C2BC4;    // red 196, green 43, blue 28
constexpr ImU32 kRestoreHoverFill = 0xFF342E2E;
constexpr ImU32 kWhite = 0xFFFFFFFF;

// Theme palette entries.
constexpr int kTitleBarEntry = 1;
constexpr int kPrimaryTextEntry = 16;
constexpr int kDimTextEntry = 18;

ImU32 PrimaryTextColour() { return PaletteColor(kPrimaryTextEntry, 255); }
ImU32 DimmedTextColour() { return PaletteColor(kDimTextEntry, 255); }
ImU32 TitleBarBackground() { return PaletteColor(kTitleBarEntry, 255); }

float LineThickness() {
    return std::max(uiScale, 1.0f);
}

}  // namespace

float DrawTitleBarMenuButton(float& x, float height) {
    const ImVec2 window = ImGui::GetWindowPos();
    const float width = std::round(height * 0.9f);
    ImGui::SetCursorPos(ImVec2(x, 0));
    ImGui::InvisibleButton("##hamburger", ImVec2(width, height));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (hovered) {
        draw->AddRectFilled(ImVec2(window.x + x + 3, window.y + 4), ImVec2(window.x + x + width - 3, window.y + height - 4),
                            0x0CFFFFFF, 4.0f);
    }
    // Both measures are rounded to whole units. At scale 1 the three lines are 14 units long and 4
    // apart.
    const float halfLength = std::round(uiScale * 7.0f);
    const float spacing = std::round(uiScale * 4.0f);
    const float cx = window.x + x + width / 2;
    const float cy = window.y + height / 2;
    const ImU32 colour = hovered ? PrimaryTextColour() : DimmedTextColour();
    for (float dy : {-spacing, 0.0f, spacing}) {
        draw->AddLine(ImVec2(cx - halfLength, cy + dy), ImVec2(cx + halfLength, cy + dy), colour, LineThickness());
    }
    // The menu opens under the button, also when Alt asks for it.
    CustomTitleBar& bar = gApp.titleBar;
    bar.menuPopupX = window.x + x;
    bar.menuPopupY = window.y + height;
    // The request is raised on the press, unlike the caption buttons, which wait for the release.
    // It is only set here, not cleared.
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) bar.menuPopupRequested = true;
    // With x 10, height 32 and scale 1, the width is 29 and x moves to 10 + 29 + 4 = 43.
    x = x + width + spacing;
    return x;
}

void DrawTitleBarButtons(float height) {
    CustomTitleBar& bar = gApp.titleBar;
    const ImVec2 window = ImGui::GetWindowPos();
    const float windowWidth = ImGui::GetWindowWidth();
    const bool maximised = IsMainWindowMaximized();
    const float thickness = LineThickness();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    static const char* const kIds[3] = {"##minimize", "##maximize", "##close"};
    // Both numbers count from 1 in the order minimise, maximise, close; 0 means none.
    int hoveredButton = 0;
    int pressedButton = 0;
    for (int i = 0; i < 3; ++i) {
        // Counted back from the right edge: in a window 1000 units wide the buttons start at 862,
        // 908 and 954.
        const float left = windowWidth - static_cast<float>(3 - i) * kCaptionButtonWidth;
        ImGui::SetCursorPos(ImVec2(left, 0));
        // The library's button acts on release over the button it was pressed on.
        if (ImGui::InvisibleButton(kIds[i], ImVec2(kCaptionButtonWidth, height))) pressedButton = i + 1;
        const bool hovered = ImGui::IsItemHovered();
        if (hovered) hoveredButton = i + 1;
        const ImVec2 boxMin(window.x + left, window.y);
        const ImVec2 boxMax(window.x + left + kCaptionButtonWidth, window.y + height);
        const float cx = (boxMin.x + boxMax.x) / 2;
        const float cy = (boxMin.y + boxMax.y) / 2;
        if (hovered) draw->AddRectFilled(boxMin, boxMax, i == 2 ? kCloseHoverFill : WithAlpha(PrimaryTextColour(), 0x16));
        const ImU32 glyph = (i == 2 && hovered) ? kWhite : DimmedTextColour();
        if (i == 0) {
            draw->AddLine(ImVec2(cx - 5, cy), ImVec2(cx + 5, cy), glyph, thickness);
        } else if (i == 1 && !maximised) {
            draw->AddRect(ImVec2(cx - 5, cy - 5), ImVec2(cx + 5, cy + 5), glyph, 0.0f, 0, thickness);
        } else if (i == 1) {
            draw->AddRect(ImVec2(cx - 3, cy - 5), ImVec2(cx + 5, cy + 3), glyph, 0.0f, 0, thickness);
            // The restore glyph is two overlapping squares. This fill hides the back square's
            // lines where the front one covers them, so it has to come after the back outline and
            // before the front one, in the colour that lies behind the button.
            draw->AddRectFilled(ImVec2(cx - 5, cy - 3), ImVec2(cx + 3, cy + 5), hovered ? kRestoreHoverFill : TitleBarBackground());
            draw->AddRect(ImVec2(cx - 5, cy - 3), ImVec2(cx + 3, cy + 5), glyph, 0.0f, 0, thickness);
        } else {
            draw->AddLine(ImVec2(cx - 5, cy - 5), ImVec2(cx + 5, cy + 5), glyph, thickness);
            draw->AddLine(ImVec2(cx - 5, cy + 5), ImVec2(cx + 5, cy - 5), glyph, thickness);
        }
        // Converted from UI units to pixels, with fractions cut off: at scale 1.5 a button from
        // 862 to 908 is stored as 1293 to 1362.
        bar.captionButtonRects[i] = PixelRect{static_cast<int>(uiScale * left), 0,
                                              static_cast<int>(uiScale * (left + kCaptionButtonWidth)),
                                              static_cast<int>(uiScale * height)};
    }
    bar.hoveredCaptionButton = hoveredButton;
    // The action waits until all three buttons are drawn and their rectangles stored, so the whole
    // frame uses the one maximised state read at the top.
    switch (pressedButton) {
        case 1: MinimizeMainWindow(); break;
        case 2: ToggleMaximizeMainWindow(); break;
        case 3: gApp.quitRequested = true; break;  // a close request, as from the window system
        default: break;
    }
}

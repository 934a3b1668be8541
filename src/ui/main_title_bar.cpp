/*
 * Draws the window's title bar and runs the per-frame countdowns. From the left come the caption
 * button, an optional menu button and the unsaved-changes prompt, each handing on the x where the
 * next may start; the tabs are laid from the right edge and shrink to icons when the rest leaves
 * too little room. The free band between the two sides is stored in gApp.titleBar. The tab easing
 * and the countdowns advance by the frame's delta time, so DrawTitleBar has to run once per frame.
 */
#include "ui/main_title_bar.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/app_state.h"
#include "app/autosave.h"
#include "app/globals.h"
#include "app/theme_palette.h"
#include "app/unsaved_prompt.h"
#include "audio/device/audio_device.h"
#include "ui/main_tabs.h"
#include "ui/small_widgets.h"
#include "ui/style_scopes.h"

namespace {

constexpr int kTitleBarColour = 1;
constexpr int kSeparatorColour = 14;
constexpr int kAccentColour = 16;
constexpr int kTextColour = 17;
constexpr int kDimColour = 18;
constexpr int kHighlightColour = 20;
constexpr int kHighlightHovered = 21;
constexpr int kSecondaryButton = 27;
constexpr int kSecondaryHovered = 28;
constexpr int kBadgeColour = 63;
// HandleDeviceLost runs once per this interval instead of on each frame.
constexpr float kDevicePollSeconds = 2.5f;
constexpr float kDeviceMessageSeconds = 5.0f;
// Tabs laid from the right edge: Settings first, so that they read Events ... Settings.
constexpr MainTab kRightToLeft[kMainTabCount] = {MainTab::Settings, MainTab::Export,  MainTab::Library,
                                                 MainTab::Mixer,    MainTab::Trace,   MainTab::Project,
                                                 MainTab::Events};
constexpr int kLabelBytesCap = 15;  // the compact label is the icon before the double space

float tabLabelFactor = 1.0f;  // 1 full labels, 0 icons only; eased between frames

ImFont* OrCurrent(ImFont* font) { return font ? font : ImGui::GetFont(); }

// The label's part before the double space (the icon), at most 15 bytes.
void CompactLabel(const char* label, char* out, std::size_t size) {
    // A label with no double space is taken whole, up to the cap. The length counts bytes, not
    // characters, so a three-byte icon followed by two spaces gives 3. The size - 1 limit leaves
    // room for the terminator, so size must be at least 1.
    const char* split = std::strstr(label, "  ");
    std::size_t length = split ? static_cast<std::size_t>(split - label) : std::strlen(label);
    length = std::min({length, static_cast<std::size_t>(kLabelBytesCap), size - 1});
    std::memcpy(out, label, length);
    out[length] = '\0';
}

// Returns the width of the text alone; the button is 24 px wider, and DrawTitleBar adds the same
// 24 when it places what follows.
float DrawCaption(ImDrawList* draw, const UILayout& layout) {
    static constexpr const char* kCaption = "\uE400  Quorvane";
    ImFont* font = OrCurrent(gApp.fontEmphasis);
    const float size = font->FontSize;
    // Measures with this font without pushing it; the huge maximum width and the zero wrap width
    // mean no limit and no wrapping.
    const float width = font->CalcTextSizeA(size, 1e9f, 0, kCaption).x;
    const float x = gApp.titleBar.leftInset;
    const ImVec2 origin = ImGui::GetWindowPos();
    ImGui::SetCursorPos(ImVec2(x, 0));
    // The button comes before the drawing because its hover state decides the background and the
    // text colour.
    if (ImGui::InvisibleButton("##aboutbtn", ImVec2(width + 24, layout.titleH))) gApp.aboutOpen = !gApp.aboutOpen;
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        draw->AddRectFilled(ImVec2(origin.x + x, origin.y + 2), ImVec2(origin.x + x + width + 24, origin.y + layout.titleH - 2),
                            ColorWithAlpha(0xFFFFFF, 8), 4.0f);
    }
    draw->AddText(font, size, ImVec2(origin.x + x + 4, origin.y + 0.5f * layout.titleH - 0.5f * size),
                  PaletteColor(hovered ? kAccentColour : kTextColour, 255), kCaption);
    return width;
}

// Eases the tab-label factor toward full labels when they fit, else toward icons.
void EaseTabLabels(float target, float deltaTime) {
    gApp.uiAnimating = false;
    // A long frame counts as at most 0.025 s, so one step covers at most 0.325 of the remaining
    // distance and a stall does not make the tabs jump. At 1/60 s the step is about 0.217, taking
    // the factor from 1 to 0.783 on the way to icons.
    const float step = std::min(deltaTime, 0.025f) * 13.0f;
    tabLabelFactor += (target - tabLabelFactor) * std::min(step, 1.0f);
    // The approach alone would never quite arrive; snapping to the target lets uiAnimating go
    // false again.
    if (std::fabs(target - tabLabelFactor) < 0.004f) tabLabelFactor = target;
    if (tabLabelFactor != target) gApp.uiAnimating = true;
}

// Lays the tab buttons from the right; returns the left edge of the leftmost one.
float DrawTabButtons(ImDrawList* draw, const UILayout& layout, float x0) {
    ImFont* font = OrCurrent(gApp.fontSmall);
    ImGui::PushFont(font);
    const float pad = 0.9f * layout.fontSize;
    float fullWidths[kMainTabCount];
    float sum = 0;
    for (int tab = 0; tab < kMainTabCount; ++tab) {
        // The tab's value is its index here and below, so the MainTab values must run from 0 to
        // kMainTabCount - 1.
        fullWidths[tab] = 2 * pad + std::ceil(ImGui::CalcTextSize(MainTabLabel(static_cast<MainTab>(tab))).x);
        sum += fullWidths[tab];
    }
    const float right = layout.displayW - 12 - gApp.titleBar.rightReserve;
    // The test uses the full widths, not the eased ones, so the target does not flip back while
    // the tabs shrink. With right = 1200 and x0 = 300, full labels need a sum of at most 884.
    EaseTabLabels(sum <= right - x0 - 16 ? 1.0f : 0.0f, ImGui::GetIO().DeltaTime);
    const bool fullLabels = tabLabelFactor > 0.55f;
    const float compact = std::round(layout.titleH);
    const ImVec2 origin = ImGui::GetWindowPos();

    StyleScope style;
    style.Color(ImGuiCol_Button, 0)
        .Color(ImGuiCol_ButtonHovered, ThemePalette[kSecondaryHovered])
        .Color(ImGuiCol_ButtonActive, ThemePalette[kSecondaryButton])
        .Value(ImGuiStyleVar_FrameRounding, 0.0f);
    float edge = right;
    for (MainTab tab : kRightToLeft) {
        const int index = static_cast<int>(tab);
        // Blends between an icon-only square and the full width: 120 and 32 at factor 0.5 give 76.
        const float width = (fullWidths[index] - compact) * tabLabelFactor + compact;
        edge -= width;
        const char* label = MainTabLabel(tab);
        char compactLabel[16];
        CompactLabel(label, compactLabel, sizeof compactLabel);
        const bool active = MainTabToDraw(gApp.activeTab) == tab;
        ImGui::SetCursorPos(ImVec2(edge, 0));
        // The index in the ID keeps two tabs apart even if their button texts are equal.
        ImGui::PushID(index);
        StyleScope text;
        text.Color(ImGuiCol_Text, PaletteColor(active ? kAccentColour : kTextColour, 255));
        const bool clicked = ImGui::Button(fullLabels ? label : compactLabel, ImVec2(width, layout.titleH));
        const bool hovered = ImGui::IsItemHovered();
        // The text colour is dropped before the tooltip, so that an active tab does not tint it.
        text.Pop();
        ImGui::PopID();
        // Skips the icon and the two spaces after it, so each tab label must hold that separator
        // within the compact length.
        if (!fullLabels && hovered) ShowTooltip("%s", label + std::strlen(compactLabel) + 2);
        if (active) {
            draw->AddRectFilled(ImVec2(origin.x + edge, origin.y + layout.titleH - 2),
                                ImVec2(origin.x + edge + width, origin.y + layout.titleH), PaletteColor(kHighlightColour, 255));
        }
        if (tab == MainTab::Settings && gApp.updateAvailable && gApp.updateAvailableVersion != gApp.dismissedUpdateVersion) {
            const float size = 0.7f * font->FontSize;
            draw->AddText(font, size, ImVec2(origin.x + edge + width - 12, origin.y + size - 6),
                          PaletteColor(kBadgeColour, 255), "\uF0F3");
        }
        if (clicked) {
            const bool wasActive = active;
            // A click on the active tab goes back to Events; a click on Events while it is active
            // changes nothing. Entering Trace from another tab also clears the event selection.
            gApp.activeTab = wasActive ? static_cast<int>(MainTab::Events) : index;
            if (!wasActive && tab == MainTab::Trace) {
                gApp.selectedEvents.clear();
                gApp.selectedEvent = -1;
            }
        }
    }
    ImGui::PopFont();
    return edge;
}

// The countdowns of the step: toast, device poll and message, autosave.
void RunCountdowns(float deltaTime) {
    if (gApp.statusToast.secondsLeft > 0) gApp.statusToast.secondsLeft -= deltaTime;
    gDevice.lossPollSeconds += deltaTime;
    if (gDevice.lossPollSeconds >= kDevicePollSeconds) {
        gDevice.lossPollSeconds = 0;
        HandleDeviceLost(gDevice);
    }
    // Checked after the poll, so a message that the poll leaves behind is shown in the same frame.
    if (!gDevice.statusMessage.empty()) {
        ShowStatusToast(gApp.statusToast, std::move(gDevice.statusMessage), kDeviceMessageSeconds);
        // A moved-from string has an unspecified value; without the clear the message could be
        // shown again on the next frame.
        gDevice.statusMessage.clear();
    }
    RunAutoSaveCheck(deltaTime);
}

// The unsaved-changes prompt at x: "Unsaved", Save, Discard and the close button, then a separator.
// Returns the x after it.
float DrawUnsavedPrompt(ImDrawList* draw, const UILayout& layout, float x) {
    const ImVec2 origin = ImGui::GetWindowPos();
    const float buttonHeight = layout.titleH - 8;
    StyleScope rounding;
    rounding.Value(ImGuiStyleVar_FrameRounding, 3.0f);
    const char* word = "Unsaved";
    const ImVec2 wordSize = ImGui::CalcTextSize(word);
    draw->AddText(ImVec2(origin.x + x, origin.y + 0.5f * (layout.titleH - wordSize.y)), PaletteColor(kDimColour, 130), word);
    x += wordSize.x + 8;
    ImGui::SetCursorPos(ImVec2(x, 4));
    {
        StyleScope primary;
        primary.Color(ImGuiCol_Button, PaletteColor(kHighlightColour, 255))
            .Color(ImGuiCol_ButtonHovered, PaletteColor(kHighlightHovered, 255))
            .Color(ImGuiCol_ButtonActive, PaletteColor(kHighlightHovered, 255))
            .Color(ImGuiCol_Text, 0xFF000000);
        // The part after ## only feeds the widget ID. A click acts at once, but the rest of the
        // prompt is still drawn in this frame.
        if (ImGui::Button("Save##cnf", ImVec2(56, buttonHeight))) SaveFromUnsavedPrompt();
    }
    ImGui::SetCursorPos(ImVec2(x + 60, 4));
    {
        StyleScope secondary;
        secondary.Color(ImGuiCol_Button, PaletteColor(kSecondaryButton, 255))
            .Color(ImGuiCol_ButtonHovered, PaletteColor(kSecondaryHovered, 255))
            .Color(ImGuiCol_ButtonActive, PaletteColor(kSecondaryHovered, 255));
        if (ImGui::Button("Discard##cnf", ImVec2(56, buttonHeight))) ContinueAfterUnsavedPrompt();
    }
    ImGui::SetCursorPos(ImVec2(x + 120, 4));
    {
        StyleScope close;
        close.Color(ImGuiCol_Button, 0)
            .Color(ImGuiCol_ButtonHovered, PaletteColor(kSecondaryHovered, 255))
            .Color(ImGuiCol_ButtonActive, PaletteColor(kSecondaryHovered, 255));
        if (ImGui::Button("\uF00D##cnfx", ImVec2(buttonHeight, buttonHeight))) DismissUnsavedPrompt();
    }
    // The buttons start at 0, 60 and 120 from the word's end. With titleH = 32 the close button is
    // 24 wide, so x moves on 146, the separator stands at 148 and the caller gets 154.
    x = x + 120 + buttonHeight + 2;
    draw->AddLine(ImVec2(origin.x + x + 2, origin.y + 6), ImVec2(origin.x + x + 2, origin.y + layout.titleH - 6),
                  PaletteColor(kSeparatorColour, 120));
    return x + 8;
}

}  // namespace

// Interim: the project name joins the caption with the title bar's
// own issue; the Library tab's missing-sources badge with the missing-source list.
void DrawTitleBar(const UILayout& layout) {
    CustomTitleBar& bar = gApp.titleBar;
    ImGui::SetCursorPos(ImVec2(0, 0));
    ImGui::BeginChild("##title", ImVec2(layout.displayW, layout.titleH), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetWindowPos();
    draw->AddRectFilled(origin, ImVec2(origin.x + layout.displayW, origin.y + layout.titleH), PaletteColor(kTitleBarColour, 255));
    draw->AddLine(ImVec2(origin.x, origin.y + layout.titleH - 1), ImVec2(origin.x + layout.displayW, origin.y + layout.titleH - 1),
                  PaletteColor(kSeparatorColour, 255));

    const float captionWidth = DrawCaption(draw, layout);
    float x = bar.leftInset + captionWidth + 24;
    if (bar.drawMenuButton) x = bar.drawMenuButton(x, layout.titleH);
    if (gApp.unsavedPrompt == 1) x = DrawUnsavedPrompt(draw, layout, x + 10);
    bar.bandLeft = x;
    bar.bandHeight = layout.titleH;

    // The tabs come after the left side is complete, because x decides whether their full labels
    // fit.
    bar.bandRight = DrawTabButtons(draw, layout, x);
    if (bar.drawCaptionButtons) bar.drawCaptionButtons(layout.titleH);
    ImGui::EndChild();

    RunCountdowns(ImGui::GetIO().DeltaTime);
}

/*
 * Lays out and draws the title bar, then runs the per-frame countdowns. DrawTitleBar carries an x
 * from the left through the caption, menu button, project name and unsaved prompt, while the tabs
 * are laid from the right. MeasureTabs must run before the name and the tabs are drawn, because it
 * moves tabLabelFactor, on which both of their widths depend. The span left without buttons is
 * stored as bandLeft and bandRight in gApp.titleBar. The prompt is measured apart from its
 * drawing, so the name and the tabs can make room for it beforehand.
 */
#include "ui/window/main_title_bar.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/project/autosave.h"
#include "app/project/unsaved_prompt.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/title_bar.h"
#include "audio/device/audio_device.h"
#include "foundation/short_text.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"
#include "ui/window/main_tabs.h"

namespace {

constexpr float kDevicePollSeconds = 2.5f;
constexpr float kDeviceMessageSeconds = 5.0f;
// Tabs laid from the right edge: Settings first, so that they read Events ... Settings.
constexpr MainTab kRightToLeft[kMainTabCount] = {MainTab::Settings, MainTab::Export,  MainTab::Library,
                                                 MainTab::Mixer,    MainTab::Trace,   MainTab::Project,
                                                 MainTab::Events};
constexpr int kLabelBytesCap = 15;  // the compact label is the icon before the double space

float tabLabelFactor = 1.0f;  // 1 full labels, 0 icons only; eased between frames

// The unsaved-changes prompt's parts, measured in the current font: the word, the two buttons sized
// from their text (at least 56), the close button and what the whole takes with its separator.
struct PromptWidths {
    float word = 0;
    float save = 0;
    float discard = 0;
    float close = 0;
    float total = 0;
};

PromptWidths MeasureUnsavedPrompt(float titleH) {
    PromptWidths w;
    // Padding on both sides plus 4 to spare. With FramePadding.x at 4 this is 12, so a 50 wide
    // "Discard" gives 62, while a 28 wide "Save" gives 40 and is raised to 56.
    const float pad = 2 * ImGui::GetStyle().FramePadding.x + 4;
    w.word = ImGui::CalcTextSize("Unsaved").x;
    w.save = std::max(56.0f, std::ceil(ImGui::CalcTextSize("Save").x + pad));
    w.discard = std::max(56.0f, std::ceil(ImGui::CalcTextSize("Discard").x + pad));
    // Square, and 8 less than the bar, which leaves 4 above and below when the buttons are placed
    // at y 4.
    w.close = titleH - 8;
    // The gaps repeat the steps of x in DrawUnsavedPrompt and must change with them, or the tabs
    // and the name would be given the wrong room.
    w.total = w.word + 8 + w.save + 4 + w.discard + 4 + w.close + 2 + 8;
    return w;
}

// What the prompt takes from the name and the tabs; 0 while it is not shown.
float UnsavedPromptRoom(float titleH) { return gApp.unsavedPrompt == 1 ? MeasureUnsavedPrompt(titleH).total : 0.0f; }

// The label's part before the double space (the icon), at most 15 bytes.
void CompactLabel(const char* label, char* out, std::size_t size) {
    const char* split = std::strstr(label, "  ");
    std::size_t length = split ? static_cast<std::size_t>(split - label) : std::strlen(label);
    // Taking size - 1 leaves a byte for the terminator, so size must be at least 1.
    length = std::min({length, static_cast<std::size_t>(kLabelBytesCap), size - 1});
    std::memcpy(out, label, length);
    out[length] = '\0';
}

float DrawCaption(ImDrawList* draw, const UILayout& layout) {
    static constexpr const char* kCaption = "\uE400  Quorvane";
    ImFont* font = FontOrCurrent(gApp.fontEmphasis);
    const float size = font->FontSize;
    const float width = font->CalcTextSizeA(size, 1e9f, 0, kCaption).x;
    const float x = gApp.titleBar.leftInset;
    const ImVec2 origin = ImGui::GetWindowPos();
    ImGui::SetCursorPos(ImVec2(x, 0));
    // The button is wider than the text by 24, but the returned width is the text's alone;
    // DrawTitleBar adds the 24 itself. It comes before the text so that hovering can choose the
    // text's colour.
    if (ImGui::InvisibleButton("##aboutbtn", ImVec2(width + 24, layout.titleH))) gApp.aboutOpen = !gApp.aboutOpen;
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        draw->AddRectFilled(ImVec2(origin.x + x, origin.y + 2), ImVec2(origin.x + x + width + 24, origin.y + layout.titleH - 2),
                            ColorWithAlpha(0xFFFFFF, 8), 4.0f);
    }
    draw->AddText(font, size, ImVec2(origin.x + x + 4, origin.y + 0.5f * layout.titleH - 0.5f * size),
                  PaletteColor(hovered ? kPaletteText : kPaletteSecondaryText, 255), kCaption);
    return width;
}

// The tab buttons' full-label widths, and the width they take at the current label factor.
struct TabWidths {
    float full[kMainTabCount] = {};
    float sum = 0;
    float compact = 0;
    // Blends between the two total widths. With sum 700 and compact 32, factor 1 gives 700, factor
    // 0 gives 224 and factor 0.5 gives 462. DrawTabButtons blends the single widths in the same
    // way, so its buttons add up to this.
    float Taken() const { return (sum - kMainTabCount * compact) * tabLabelFactor + kMainTabCount * compact; }
};

// Measures the tabs and eases the label factor toward full labels when they fit after x0 (the x
// after the menu button), else toward icons.
TabWidths MeasureTabs(const UILayout& layout, float x0) {
    TabWidths widths;
    // The widths must be measured in the font DrawTabButtons uses.
    ImGui::PushFont(FontOrCurrent(gApp.fontSmall));
    const float pad = 0.9f * layout.fontSize;
    for (int tab = 0; tab < kMainTabCount; ++tab) {
        widths.full[tab] = 2 * pad + std::ceil(ImGui::CalcTextSize(MainTabLabel(static_cast<MainTab>(tab))).x);
        widths.sum += widths.full[tab];
    }
    ImGui::PopFont();
    widths.compact = std::round(layout.titleH);
    // Asked after PopFont, because the prompt is drawn in the surrounding font and not in the
    // small one.
    const float promptRoom = UnsavedPromptRoom(layout.titleH);
    // With displayW 1200, rightReserve 140, x0 200 and no prompt the room is 832, enough for tabs
    // of 700. A prompt taking 200 cuts it to 632 and the labels shrink to icons. The project name
    // is not counted, since it gives way to the tabs.
    const float room = layout.displayW - 12 - gApp.titleBar.rightReserve - x0 - promptRoom - 16;
    // The target compares the full widths, which do not depend on the factor, so it does not flip
    // back while the labels shrink.
    gApp.uiAnimating = EaseLabelFactor(tabLabelFactor, widths.sum <= room ? 1.0f : 0.0f, ImGui::GetIO().DeltaTime);
    return widths;
}

// Lays the tab buttons from the right; returns the left edge of the leftmost one.
float DrawTabButtons(ImDrawList* draw, const UILayout& layout, const TabWidths& widths) {
    ImFont* font = FontOrCurrent(gApp.fontSmall);
    ImGui::PushFont(font);
    const float right = layout.displayW - 12 - gApp.titleBar.rightReserve;
    // The width eases smoothly, but the text has to switch at one point, a little past halfway.
    const bool fullLabels = tabLabelFactor > 0.55f;
    const ImVec2 origin = ImGui::GetWindowPos();

    StyleScope style;
    style.Color(ImGuiCol_Button, 0)
        .Color(ImGuiCol_ButtonHovered, ThemePalette[kPaletteButtonHovered])
        .Color(ImGuiCol_ButtonActive, ThemePalette[kPaletteButton])
        .Value(ImGuiStyleVar_FrameRounding, 0.0f);
    float edge = right;
    for (MainTab tab : kRightToLeft) {
        const int index = static_cast<int>(tab);
        const float width = (widths.full[index] - widths.compact) * tabLabelFactor + widths.compact;
        // Taken off before drawing, so edge is the left side of this button and, after the loop,
        // of the leftmost one.
        edge -= width;
        const char* label = MainTabLabel(tab);
        char compactLabel[16];
        CompactLabel(label, compactLabel, sizeof compactLabel);
        // Goes through MainTabToDraw so that an activeTab out of range marks Events, the tab that
        // is drawn for it.
        const bool active = MainTabToDraw(gApp.activeTab) == tab;
        ImGui::SetCursorPos(ImVec2(edge, 0));
        ImGui::PushID(index);
        StyleScope text;
        text.Color(ImGuiCol_Text, PaletteColor(active ? kPaletteText : kPaletteSecondaryText, 255));
        const bool clicked = ImGui::Button(fullLabels ? label : compactLabel, ImVec2(width, layout.titleH));
        const bool hovered = ImGui::IsItemHovered();
        // Popped before the tooltip, which would otherwise take the tab's text colour.
        text.Pop();
        ImGui::PopID();
        // Skips the icon and the two spaces: three bytes and two make 5, which leaves "Events".
        if (!fullLabels && hovered) ShowTooltip("%s", label + std::strlen(compactLabel) + 2);
        if (active) {
            draw->AddRectFilled(ImVec2(origin.x + edge, origin.y + layout.titleH - 2),
                                ImVec2(origin.x + edge + width, origin.y + layout.titleH), PaletteColor(kPaletteAccent, 255));
        }
        const float badgeSize = 0.7f * font->FontSize;
        // A dismissal holds for one version, so the badge comes back when a different one is
        // available.
        if (tab == MainTab::Settings && gApp.updateAvailable && gApp.updateAvailableVersion != gApp.dismissedUpdateVersion) {
            draw->AddText(font, badgeSize, ImVec2(origin.x + edge + width - 12, origin.y + badgeSize - 6),
                          PaletteColor(kPaletteActivity, 255), "\uF0F3");
        }
        if (tab == MainTab::Library && !gApp.missingSources.empty()) {
            char count[16];
            std::snprintf(count, sizeof count, "%d", static_cast<int>(gApp.missingSources.size()));
            const ImVec2 size = font->CalcTextSizeA(badgeSize, 1e9f, 0, count);
            draw->AddText(font, badgeSize, ImVec2(origin.x + edge + width - size.x - 6, origin.y + size.y - 6),
                          PaletteColor(kPaletteActivity, 255), count);
        }
        if (clicked) {
            const bool wasActive = active;
            // A click on the active tab goes back to Events; on Events itself this changes
            // nothing.
            gApp.activeTab = wasActive ? static_cast<int>(MainTab::Events) : index;
            // Opening Trace drops the event selection, both the set and the single index, where -1
            // means none.
            if (!wasActive && tab == MainTab::Trace) {
                gApp.selectedEvents.clear();
                gApp.selectedEvent = -1;
            }
        }
    }
    ImGui::PopFont();
    return edge;
}

// The open project's name after a separator, cut with an ellipsis to the room the tabs and the
// prompt leave. Returns the x after it.
float DrawProjectName(ImDrawList* draw, const UILayout& layout, float x, float tabsWidth) {
    const ImVec2 origin = ImGui::GetWindowPos();
    draw->AddLine(ImVec2(origin.x + x, origin.y + 6), ImVec2(origin.x + x, origin.y + layout.titleH - 6),
                  PaletteColor(kPaletteSeparator, 60));
    // This is the x at which the name must end, 12 short of the tabs. With displayW 1200,
    // rightReserve 140 and tabs of 700 it is 336; from x 200 the name then gets 336 - 210 = 126.
    float room = layout.displayW - 12 - gApp.titleBar.rightReserve - tabsWidth - 12;
    room -= UnsavedPromptRoom(layout.titleH);
    // The floor of 24 keeps the width positive in a narrow window, where the difference can fall
    // below zero.
    room = std::max(room - (x + 10), 24.0f);
    ImFont* font = FontOrCurrent(gApp.fontEmphasis);
    const float size = font->FontSize;
    // Measures with the font and size used for drawing, so that the shortened name matches the
    // room on screen.
    const auto measure = [&](const std::string& part) {
        return font->CalcTextSizeA(size, 1e9f, 0, part.data(), part.data() + part.size()).x;
    };
    const std::string name = ShortenTextToWidth(ProjectNameFromPath(gApp.projectPath), room, measure, "\u2026");
    const float width = measure(name);
    draw->AddText(font, size, ImVec2(origin.x + x + 10, origin.y + 0.5f * (layout.titleH - size)),
                  PaletteColor(kPaletteSecondaryText, 160), name.c_str());
    return x + 10 + width + 10;
}

// The countdowns of the step: toast, device poll and message, autosave.
void RunCountdowns(float deltaTime) {
    CountDownStatusToast(gApp.statusToast, deltaTime);
    gDevice.lossPollSeconds += deltaTime;
    if (gDevice.lossPollSeconds >= kDevicePollSeconds) {
        // Starts again from zero, so the time past the limit is dropped and a long frame causes
        // one poll, not several.
        gDevice.lossPollSeconds = 0;
        HandleDeviceLost(gDevice);
    }
    if (!gDevice.statusMessage.empty()) {
        ShowStatusToast(gApp.statusToast, std::move(gDevice.statusMessage), kDeviceMessageSeconds);
        // A moved-from string has no specified content; without the clear the same test could pass
        // again in the next frame.
        gDevice.statusMessage.clear();
    }
    RunAutoSaveCheck(deltaTime);
}

// The unsaved-changes prompt at x: "Unsaved", Save, Discard and the close button, then a separator.
// Returns the x after it.
float DrawUnsavedPrompt(ImDrawList* draw, const UILayout& layout, float x) {
    const ImVec2 origin = ImGui::GetWindowPos();
    // Measured once before the buttons, so the rest of the prompt keeps its place in this frame
    // even if a button's action changes the state.
    const PromptWidths widths = MeasureUnsavedPrompt(layout.titleH);
    const float buttonHeight = widths.close;
    StyleScope rounding;
    rounding.Value(ImGuiStyleVar_FrameRounding, 3.0f);
    const char* word = "Unsaved";
    const ImVec2 wordSize = ImGui::CalcTextSize(word);
    draw->AddText(ImVec2(origin.x + x, origin.y + 0.5f * (layout.titleH - wordSize.y)), PaletteColor(kPaletteDimText, 130), word);
    x += widths.word + 8;
    ImGui::SetCursorPos(ImVec2(x, 4));
    {
        StyleScope primary;
        primary.Color(ImGuiCol_Button, PaletteColor(kPaletteAccent, 255))
            .Color(ImGuiCol_ButtonHovered, PaletteColor(kPaletteAccentHovered, 255))
            .Color(ImGuiCol_ButtonActive, PaletteColor(kPaletteAccentHovered, 255))
            .Color(ImGuiCol_Text, 0xFF000000);
        // The part after ## is not shown but goes into the ImGui id, which keeps this button apart
        // from others labelled Save.
        if (ImGui::Button("Save##cnf", ImVec2(widths.save, buttonHeight))) SaveFromUnsavedPrompt();
    }
    x += widths.save + 4;
    ImGui::SetCursorPos(ImVec2(x, 4));
    {
        StyleScope secondary;
        secondary.Color(ImGuiCol_Button, PaletteColor(kPaletteButton, 255))
            .Color(ImGuiCol_ButtonHovered, PaletteColor(kPaletteButtonHovered, 255))
            .Color(ImGuiCol_ButtonActive, PaletteColor(kPaletteButtonHovered, 255));
        if (ImGui::Button("Discard##cnf", ImVec2(widths.discard, buttonHeight))) ContinueAfterUnsavedPrompt();
    }
    x += widths.discard + 4;
    ImGui::SetCursorPos(ImVec2(x, 4));
    {
        StyleScope close;
        close.Color(ImGuiCol_Button, 0)
            .Color(ImGuiCol_ButtonHovered, PaletteColor(kPaletteButtonHovered, 255))
            .Color(ImGuiCol_ButtonActive, PaletteColor(kPaletteButtonHovered, 255));
        if (ImGui::Button("\uF00D##cnfx", ImVec2(buttonHeight, buttonHeight))) DismissUnsavedPrompt();
    }
    x += buttonHeight + 2;
    draw->AddLine(ImVec2(origin.x + x + 2, origin.y + 6), ImVec2(origin.x + x + 2, origin.y + layout.titleH - 6),
                  PaletteColor(kPaletteSeparator, 120));
    // The line stands at x + 2, so 6 remain free after it.
    return x + 8;
}

}  // namespace

void DrawTitleBar(const UILayout& layout) {
    CustomTitleBar& bar = gApp.titleBar;
    ImGui::SetCursorPos(ImVec2(0, 0));
    ImGui::BeginChild("##title", ImVec2(layout.displayW, layout.titleH), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetWindowPos();
    draw->AddRectFilled(origin, ImVec2(origin.x + layout.displayW, origin.y + layout.titleH), PaletteColor(kPaletteTitleBar, 255));
    draw->AddLine(ImVec2(origin.x, origin.y + layout.titleH - 1), ImVec2(origin.x + layout.displayW, origin.y + layout.titleH - 1),
                  PaletteColor(kPaletteSeparator, 255));

    const float captionWidth = DrawCaption(draw, layout);
    float x = bar.leftInset + captionWidth + 24;
    // The callback gets the x to start at and returns the x after its button; without one the
    // caption's end stands.
    if (bar.drawMenuButton) x = bar.drawMenuButton(x, layout.titleH);
    // Set before the name, which therefore lies inside the band. When the prompt is shown this is
    // replaced by the x after it, so that its buttons stay outside.
    bar.bandLeft = x;
    bar.bandHeight = layout.titleH;
    // Takes the x before the name, since the tabs have first claim on the room.
    const TabWidths tabs = MeasureTabs(layout, x);
    if (!gApp.projectPath.empty()) x = DrawProjectName(draw, layout, x, tabs.Taken());
    x += 10;
    if (gApp.unsavedPrompt == 1) {
        bar.bandLeft = DrawUnsavedPrompt(draw, layout, x);
    } else if (!bar.enabled) {
        draw->AddLine(ImVec2(origin.x + x + 2, origin.y + 6), ImVec2(origin.x + x + 2, origin.y + layout.titleH - 6),
                      PaletteColor(kPaletteSeparator, 120));
    }

    bar.bandRight = DrawTabButtons(draw, layout, tabs);
    if (bar.drawCaptionButtons) bar.drawCaptionButtons(layout.titleH);
    ImGui::EndChild();

    // Adds the frame's time on each call, so the title bar must be drawn once per frame or the
    // countdowns run at the wrong speed.
    RunCountdowns(ImGui::GetIO().DeltaTime);
}

/*
 * Draws two overlays that cover the whole window: the launcher card with the recent projects, and
 * the about box. Both are called every frame and return at once unless their flags in gApp ask for
 * them. DrawLauncher opens a dimming window with the card as its child, DrawCard fills the card
 * from top to bottom, and DrawRecentRows fills the list inside it. Choosing a project closes the
 * launcher first and then hands the request on to RequestNewProject or RequestOpenProject.
 */
#include "ui/window/launcher.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/prefs/launcher_info.h"
#include "app/prefs/preferences_write.h"
#include "app/project/unsaved_prompt.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "foundation/app_version.h"
#include "foundation/file_helpers.h"
#include "foundation/path_parts.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"

namespace {

constexpr float kCardW = 460;
constexpr float kCardH = 470;
// The 72 is the card's horizontal padding of 36 on both sides, set in DrawLauncher, which leaves
// 388 for the list. Change the two together.
constexpr float kListW = kCardW - 72;
// The rows' buttons all carry the label "##r"; the pushed number, this base plus the row's index,
// is what tells them apart.
constexpr int kRowIds = 8000;
constexpr float kAboutW = 420;
constexpr float kAboutH = 264;
constexpr float kLogo = 78;
constexpr float kLogoAt = 40;
constexpr const char* kLogoGlyph = "\uE400";
constexpr const char* kEllipsis = "\u2026";

// Position and size are set anew each frame, so NoSavedSettings keeps these windows out of the UI
// library's settings file.
const ImGuiWindowFlags kOverlayFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav;

// DrawLauncher tests both flags, so setting launcherOpen again is not enough to bring the card
// back while launcherDismissed stays set.
void CloseLauncher() {
    gApp.launcherOpen = false;
    gApp.launcherDismissed = true;
}

// The regular (not bold) small font of the current size preset.
ImFont* RegularSmallFont() {
    // A preset outside the table is clamped to its nearest end. An empty slot falls back to
    // gApp.fontSmall, and FontOrCurrent has the last word.
    ImFont* regular = gApp.regularFontTable[std::clamp(gApp.fontSizePreset, 0, kFontPresetCount - 1)][0];
    return FontOrCurrent(regular ? regular : gApp.fontSmall);
}

// Measures one unwrapped line at the font's own size and rounds up to a whole unit. Without an end
// pointer the text runs to its terminator.
float Width(ImFont* font, const char* begin, const char* end = nullptr) {
    return std::ceil(font->CalcTextSizeA(font->FontSize, 1e9f, 0, begin, end).x);
}

// The text cut to maxWidth with an ellipsis: the longest prefix (on a character boundary) that fits.
std::string CutWithEllipsis(ImFont* font, const std::string& text, float maxWidth) {
    if (Width(font, text.c_str()) <= maxWidth) return text;
    const float ellipsis = Width(font, kEllipsis);
    std::size_t low = 0, high = text.size();
    while (low < high) {
        // Binary search on the byte count: prefixes up to low are taken to fit, those above high
        // are not. Rounding up is what ends the loop: with low = 3 and high = 4 it tries 4, where
        // rounding down would try 3 for ever.
        const std::size_t mid = (low + high + 1) / 2;
        if (Width(font, text.data(), text.data() + mid) + ellipsis <= maxWidth) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    while (low > 0 && (static_cast<unsigned char>(text[low]) & 0xC0) == 0x80) --low;
    // By now low has stepped back over UTF-8 continuation bytes, so no character is split: a cut
    // between the two bytes C3 A9 moves to before C3. When not even one character fits beside the
    // ellipsis, the ellipsis alone is returned.
    return text.substr(0, low) + kEllipsis;
}

std::string DisplayName(const std::string& path) { return PathStem(path); }

// The position counts from the window's left edge, padding included, so the width passed must be
// that of the whole window. Text wider than that starts at 0 instead of at a negative position.
void CentredText(ImFont* font, uint32_t colour, const char* text, float width) {
    const float w = Width(font, text);
    ImGui::SetCursorPosX(std::max(0.0f, (width - w) / 2));
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// The list's rows; a removed row ends the list for this frame.
void DrawRecentRows(float f, float r) {
    ImFont* main = ImGui::GetFont();
    ImFont* small = RegularSmallFont();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Leaves room for a name and a description line in every row, so rows with and without a
    // description are equally high.
    const float rowH = small->FontSize + main->FontSize + 0.35f * f;
    std::string openPath;
    for (int i = 0; i < static_cast<int>(gApp.recentProjects.size()); ++i) {
        // A copy, because the entry itself may be erased further down.
        const std::string path = gApp.recentProjects[i];
        ImGui::PushID(kRowIds + i);
        if (i > 0) {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            draw->AddLine(ImVec2(at.x + r, at.y), ImVec2(at.x + kListW - r, at.y), PaletteColor(kPaletteSeparator, 60));
        }
        const ImVec2 corner = ImGui::GetCursorScreenPos();
        ImGui::InvisibleButton("##r", ImVec2(kListW, rowH));
        const bool hovered = ImGui::IsItemHovered();
        // A single click does nothing; only a double click opens the row.
        const bool opened = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
        ImGui::PopID();
        // Drawn once the button has told whether it is hovered, but before the texts, which would
        // otherwise be covered.
        if (hovered) draw->AddRectFilled(corner, ImVec2(corner.x + kListW, corner.y + rowH), PaletteColor(kPaletteTrack, 255), 0.15f * f);
        const std::string& date = FileDateString(path);
        const std::string& description = ReadProjectDescriptionCached(path);
        const float dateW = date.empty() ? 0 : Width(small, date.c_str()) + 12;
        // The block of one or two lines is centred in the row. With f = 20 and fonts of 16 and 12
        // the row is 35 high: name and description take 30 and start 2.5 down, a name alone takes
        // 16 and starts 9.5 down.
        const float block = description.empty() ? main->FontSize : main->FontSize + 0.1f * f + small->FontSize;
        const float nameY = corner.y + (rowH - block) / 2;
        // The date's width, with its gap of 12, is taken off first, so a long name is cut before
        // it reaches the date.
        const std::string name = CutWithEllipsis(main, DisplayName(path), kListW - 2 * r - dateW);
        draw->AddText(main, main->FontSize, ImVec2(corner.x + r, nameY), PaletteColor(kPaletteText, 255), name.c_str());
        if (!date.empty()) {
            draw->AddText(small, small->FontSize,
                          ImVec2(corner.x + kListW - r - Width(small, date.c_str()), nameY + (main->FontSize - small->FontSize) / 2),
                          PaletteColor(kPaletteDimText, 255), date.c_str());
        }
        if (!description.empty()) {
            const std::string cut = CutWithEllipsis(small, description, kListW - 2 * r);
            draw->AddText(small, small->FontSize, ImVec2(corner.x + r, nameY + main->FontSize + 0.1f * f), PaletteColor(kPaletteDimText, 255),
                          cut.c_str());
        }
        if (!opened) continue;
        // The file is checked only when a row is opened, so a vanished project stays listed until
        // then.
        if (!IsFileReadable(path)) {
            gApp.recentProjects.erase(gApp.recentProjects.begin() + i);
            gApp.recentMenuDirty = true;
            ShowStatusToast(gApp.statusToast, "File not found - removed from recent", 3.0f, ToastTone::Failed);
            return;
        }
        openPath = path;
        break;
    }
    // Acted on after the loop, when no row index is in use any more.
    if (!openPath.empty()) {
        CloseLauncher();
        RequestOpenProject(openPath);
    }
}

// Spacing is given in multiples of f, which DrawLauncher derives from the font size, and of r,
// which is half of f.
void DrawCard(float f, float r) {
    ImFont* small = FontOrCurrent(gApp.fontSmall);
    ImGui::Dummy(ImVec2(0, r));
    char title[64];
    std::snprintf(title, sizeof title, "%s  Quorvane", kLogoGlyph);
    CentredText(FontOrCurrent(gApp.fontTitle), PaletteColor(kPaletteSecondaryText, 255), title, ImGui::GetWindowWidth());
    ImGui::Dummy(ImVec2(0, 0.7f * f));
    ImGui::PushFont(small);
    ImGui::PushStyleColor(ImGuiCol_Text, PaletteColor(kPaletteDimText, 255));
    ImGui::TextUnformatted("RECENT");
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, 0.15f * f));

    const float buttonH = small->FontSize + 2 * ImGui::GetStyle().FramePadding.y;
    // The 2 stands for the frame padding of 1 above and below that the checkbox's style sets
    // further down.
    const float checkboxH = small->FontSize + 2;
    // The list takes what the controls below it leave, so each gap and height drawn after it must
    // be subtracted here. With 300 available, f = 20, r = 10, buttons of 20 and a checkbox of 14
    // it gets 300 - 8 - 20 - 6 - 14 - 10 = 242. The lower limit matters because BeginChild reads
    // zero or a negative height as a request for the remaining space.
    const float listH = std::max(1.0f, ImGui::GetContentRegionAvail().y - 0.4f * f - buttonH - 0.3f * f - checkboxH - r);
    {
        // This style stays in force while the rows are drawn: without item spacing they touch, and
        // without side padding they span all of kListW.
        StyleScope listStyle;
        listStyle.Color(ImGuiCol_ChildBg, PaletteColor(kPaletteBackground, 255))
            .Color(ImGuiCol_Border, PaletteColor(kPaletteBackground, 255))
            .Value(ImGuiStyleVar_ChildRounding, 0.25f * f)
            .Value(ImGuiStyleVar_ChildBorderSize, 0.0f)
            .Value(ImGuiStyleVar_WindowPadding, ImVec2(0, 0.15f * f))
            .Value(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        // A child without a border ignores WindowPadding unless this flag is given.
        ImGui::BeginChild("##launcher_list", ImVec2(kListW, listH), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
        if (gApp.recentProjects.empty()) {
            ImGui::Dummy(ImVec2(0, r));
            CentredText(ImGui::GetFont(), PaletteColor(kPaletteDimText, 255), "No recent projects", kListW);
        } else {
            DrawRecentRows(f, r);
        }
        ImGui::EndChild();
    }
    ImGui::Dummy(ImVec2(0, 0.4f * f));
    {
        StyleScope buttons;
        buttons.Font(gApp.fontSmall)
            .Value(ImGuiStyleVar_FrameRounding, 0.15f * f)
            .Color(ImGuiCol_Button, PaletteColor(kPaletteTrack, 255))
            .Color(ImGuiCol_ButtonHovered, PaletteColor(kPaletteFrameHovered, 255))
            .Color(ImGuiCol_ButtonActive, PaletteColor(kPaletteFrameActive, 255))
            .Color(ImGuiCol_Text, PaletteColor(kPaletteSecondaryText, 255));
        // Two buttons and the gap between them fill the list's width: with f = 20 each is (388 -
        // 6) / 2 = 191 wide.
        const float w = (kListW - 0.3f * f) / 2;
        if (ImGui::Button("New Project##lnch", ImVec2(w, 0))) {
            CloseLauncher();
            RequestNewProject();
        }
        ImGui::SameLine(0, 0.3f * f);
        if (ImGui::Button("Open File\u2026##lnch", ImVec2(w, 0)) && gApp.openFileDialog) {
            // An empty path leaves the launcher open.
            const std::string path = gApp.openFileDialog("Open Quorvane Project", "qvproj");
            if (!path.empty()) {
                CloseLauncher();
                RequestOpenProject(path);
            }
        }
    }
    ImGui::Dummy(ImVec2(0, 0.3f * f));
    {
        StyleScope check;
        check.Font(gApp.fontSmall)
            .Value(ImGuiStyleVar_FramePadding, ImVec2(1, 1))
            .Value(ImGuiStyleVar_FrameBorderSize, 0.0f)
            .Color(ImGuiCol_Text, PaletteColor(kPaletteDimText, 255))
            .Color(ImGuiCol_FrameBg, PaletteColor(kPaletteFrame, 255))
            .Color(ImGuiCol_FrameBgHovered, PaletteColor(kPaletteFrameHovered, 255))
            .Color(ImGuiCol_CheckMark, PaletteColor(kPaletteCheckMark, 255));
        // The box shows the opposite of the stored setting, so it is inverted on the way in and
        // out; a change is saved at once.
        bool hide = !gApp.showLauncherOnStartup;
        if (ImGui::Checkbox("Don't show on startup", &hide)) {
            gApp.showLauncherOnStartup = !hide;
            SavePrefs();
        }
    }
}

}  // namespace

// Draws the text over an invisible button of the same size and returns that button's click. The
// label is also the button's ID, so two links in one window need different labels. Unlike
// CentredText, it centres in the room between the cursor and the right edge.
bool DrawLinkButton(const char* label, uint32_t colour, uint32_t hoverColour) {
    ImFont* font = ImGui::GetFont();
    const float w = Width(font, label);
    const float room = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (room - w) / 2));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The UI library does not accept an invisible button of zero width, hence the minimum of 1 for
    // an empty label.
    const bool clicked = ImGui::InvisibleButton(label, ImVec2(std::max(w, 1.0f), font->FontSize));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const uint32_t c = hovered ? hoverColour : colour;
    draw->AddText(font, font->FontSize, at, c, label);
    if (hovered) draw->AddLine(ImVec2(at.x, at.y + font->FontSize), ImVec2(at.x + w, at.y + font->FontSize), c, 1.0f);
    return clicked;
}

void DrawLauncher(float displayW, float displayH) {
    if (!gApp.launcherOpen || gApp.launcherDismissed) return;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(displayW, displayH));
    StyleScope backdrop;
    // The colour's highest byte is its alpha: 0x80 is 128 of 255, about half-dark black.
    backdrop.Value(ImGuiStyleVar_WindowPadding, ImVec2(0, 0)).Color(ImGuiCol_WindowBg, 0x80000000u);
    ImGui::Begin("##card_modal", nullptr, kOverlayFlags);
    // Begin has read the style by now; popping it here keeps the zero padding and the dark
    // background away from what is drawn inside.
    backdrop.Pop();
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    const float f = 1.4f * ImGui::GetFontSize();
    const float r = 0.5f * f;
    // The overlay starts at (0, 0), so this point serves both as a screen position for the mouse
    // test and as a cursor position inside the window. A display of 1280 by 720 puts the card at
    // (410, 125).
    const ImVec2 cardAt((displayW - kCardW) / 2, (displayH - kCardH) / 2);
    // Closing only sets flags: the card is still drawn to its end in this frame, which keeps each
    // Begin matched by its End.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) CloseLauncher();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool outside = mouse.x < cardAt.x || mouse.y < cardAt.y || mouse.x > cardAt.x + kCardW || mouse.y > cardAt.y + kCardH;
    // The hover test, which includes the child windows, ignores clicks that land on another window
    // or popup lying above the launcher.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && outside && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) {
        CloseLauncher();
    }
    ImGui::SetCursorPos(cardAt);
    {
        StyleScope card;
        card.Color(ImGuiCol_ChildBg, PaletteColor(kPaletteTitleBar, 255))
            .Color(ImGuiCol_Border, PaletteColor(kPaletteTitleBar, 255))
            .Value(ImGuiStyleVar_ChildBorderSize, 0.0f)
            .Value(ImGuiStyleVar_ChildRounding, 8.0f)
            .Value(ImGuiStyleVar_WindowPadding, ImVec2(36, 28));
        ImGui::BeginChild("##card_inner", ImVec2(kCardW, kCardH), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_AlwaysUseWindowPadding);
        card.Pop();
        DrawCard(f, r);
        ImGui::EndChild();
    }
    ImGui::End();
}

// Uses two separate windows, the dimming backdrop and the card. Each is brought to the front in
// turn, so the order of the two blocks is what puts the card on top.
void DrawAboutOverlay(float displayW, float displayH) {
    if (!gApp.aboutOpen) return;
    bool close = false;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(displayW, displayH));
    {
        StyleScope backdrop;
        backdrop.Value(ImGuiStyleVar_WindowPadding, ImVec2(0, 0)).Color(ImGuiCol_WindowBg, 0x4D000000u);
        ImGui::Begin("##about_overlay", nullptr, kOverlayFlags);
        backdrop.Pop();
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        // Only noted here and applied after the last End, so that both windows are completed in
        // this frame.
        if (ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) close = true;
        ImGui::End();
    }
    const ImVec2 at((displayW - kAboutW) / 2, (displayH - kAboutH) / 2);
    ImGui::SetNextWindowPos(at);
    ImGui::SetNextWindowSize(ImVec2(kAboutW, kAboutH));
    StyleScope cardStyle;
    // Without padding the card's inside is exactly kAboutW wide, which the centred lines below
    // rely on.
    cardStyle.Value(ImGuiStyleVar_WindowPadding, ImVec2(0, 0))
        .Value(ImGuiStyleVar_WindowBorderSize, 0.0f)
        .Value(ImGuiStyleVar_WindowRounding, 8.0f)
        .Color(ImGuiCol_WindowBg, 0xF7000000u);
    ImGui::Begin("##about", nullptr, kOverlayFlags);
    cardStyle.Pop();
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    if (ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) close = true;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (gApp.logoTexture != 0) {
        draw->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(gApp.logoTexture)),
                              ImVec2(at.x + kLogoAt, at.y + kLogoAt), ImVec2(at.x + kLogoAt + kLogo, at.y + kLogoAt + kLogo),
                              ImVec2(0, 0), ImVec2(1, 1), 0xFFFFFFFFu, 6.0f);
    } else {
        // Without the picture the logo glyph stands in, drawn as large as the picture would be.
        ImFont* glyphFont = FontOrCurrent(gApp.fontTitle);
        const float glyphSize = kLogo * 0.62f;
        // Measured so that the glyph's box can be centred in the square the picture would fill.
        const ImVec2 glyph = glyphFont->CalcTextSizeA(glyphSize, kLogo, 0, kLogoGlyph);
        draw->AddText(glyphFont, glyphSize,
                      ImVec2(at.x + kLogoAt + (kLogo - glyph.x) / 2, at.y + kLogoAt + (kLogo - glyph.y) / 2),
                      PaletteColor(kPaletteSecondaryText, 255), kLogoGlyph);
    }
    ImFont* titleFont = gApp.displayFont ? gApp.displayFont : gApp.fontTitle;
    // The size must be read before the current font replaces a missing one: with neither title
    // font loaded, the current font is drawn scaled to 42.
    const float titleSize = titleFont ? titleFont->FontSize : 42.0f;
    if (!titleFont) titleFont = ImGui::GetFont();
    ImFont* small = FontOrCurrent(gApp.fontSmall);
    const char* tagline = "A META-DAW FOR SOUND DESIGN";
    const float block = titleSize + 4 + small->FontSize;
    // Centres name and tagline together on the middle of the logo. Fonts of 42 and 12 make a block
    // of 58, so the name starts at 40 + 39 - 29 = 50 below the card's top.
    const float nameY = at.y + kLogoAt + kLogo / 2 - block / 2;
    const float textX = at.x + kLogoAt + kLogo + 16;
    draw->AddText(titleFont, titleSize, ImVec2(textX, nameY), 0xFFFFFFFFu, "Quorvane");
    draw->AddText(small, small->FontSize, ImVec2(textX, nameY + titleSize + 4), PaletteColor(kPaletteDimText, 255), tagline);

    // Drawing through the draw list does not move the cursor, so it is placed by hand, 24 below
    // the logo's lower edge at 40 + 78 = 118.
    ImGui::SetCursorPos(ImVec2(0, 142));
    ImGui::PushFont(small);
    char version[96];
    std::snprintf(version, sizeof version, "Version %s", AppVersion);
    CentredText(small, PaletteColor(kPaletteSecondaryText, 255), version, kAboutW);
    ImGui::Spacing();
    CentredText(small, PaletteColor(kPaletteDimText, 255), "There is no shortcut to creativity.", kAboutW);
    for (int i = 0; i < 5; ++i) ImGui::Spacing();
    ImGui::SetCursorPosX(0);
    if (DrawLinkButton("Legal information", PaletteColor(kPaletteDimText, 140), PaletteColor(kPaletteDimText, 255)) && !gApp.exeDir.empty()) {
        const std::string legal = gApp.exeDir + "/Legal";
        const std::string target = IsDirectoryPath(legal) ? legal : gApp.exeDir;
        if (gApp.shellOpen) {
            gApp.shellOpen(target);
        } else if (gApp.revealInExplorer) {
            gApp.revealInExplorer(target);
        }
    }
    ImGui::PopFont();
    ImGui::End();
    if (close) gApp.aboutOpen = false;
}

/*
 * Writes the application's base look directly into the UI library's style, fixed sizes first and
 * then colours looked up in the theme palette. Nothing is pushed, so there is nothing to pop:
 * StyleScope pushes layer over these values and restore them. For that reason it has to run before
 * a frame's first push.
 */
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "ui/widgets/theme.h"

namespace {

ImVec4 Unpacked(uint32_t packed) { return ImGui::ColorConvertU32ToFloat4(packed); }

}  // namespace

void ApplyThemeStyle() {
    ImGuiStyle& style = ImGui::GetStyle();
    // Disabled widgets are drawn at a fifth of their normal opacity.
    style.DisabledAlpha = 0.2f;
    style.WindowPadding = ImVec2(0, 0);
    style.WindowRounding = 0;
    style.WindowBorderSize = 0;
    style.ChildRounding = 0;
    style.ChildBorderSize = 0;
    // This and ItemSpacing hold only until DrawMainWindow replaces them with values scaled to the
    // font; writing them again each frame undoes that scaling.
    style.FramePadding = ImVec2(6, 3);
    style.FrameRounding = 3;
    style.FrameBorderSize = 0;
    style.ItemSpacing = ImVec2(8, 4);
    style.ItemInnerSpacing = ImVec2(6, 4);
    style.ScrollbarSize = 10;
    style.ScrollbarRounding = 3;
    style.GrabMinSize = 8;
    style.GrabRounding = 3;

    struct Entry {
        ImGuiCol colour;
        int entry;
    };
    // This UI library has no link colour; the accent (20) is what a link would take.
    static constexpr Entry kFromPalette[] = {
        {ImGuiCol_Text, kPaletteText},           {ImGuiCol_TextDisabled, kPaletteDimText},     {ImGuiCol_WindowBg, kPaletteBackground},
        {ImGuiCol_PopupBg, kPalettePopup},         {ImGuiCol_Border, kPaletteSeparator},           {ImGuiCol_FrameBg, kPaletteFrame},
        {ImGuiCol_FrameBgHovered, kPaletteFrameHovered}, {ImGuiCol_FrameBgActive, kPaletteFrameActive},    {ImGuiCol_ScrollbarBg, kPaletteScrollbar},
        {ImGuiCol_ScrollbarGrab, kPaletteSeparator},  {ImGuiCol_CheckMark, kPaletteCheckMark},        {ImGuiCol_SliderGrab, kPaletteAccent},
        {ImGuiCol_SliderGrabActive, kPaletteAccentHovered}, {ImGuiCol_Button, kPaletteButton},         {ImGuiCol_ButtonHovered, kPaletteButtonHovered},
        {ImGuiCol_ButtonActive, kPaletteAccentHovered},   {ImGuiCol_Header, kPaletteButton},           {ImGuiCol_HeaderHovered, kPaletteButtonHovered},
        {ImGuiCol_HeaderActive, kPaletteAccent},   {ImGuiCol_Separator, kPaletteSeparator},
    };
    // Several style colours may share one palette entry: kPaletteSeparator feeds the border, the
    // scrollbar grab and the separator, so changing it recolours all three.
    for (const Entry& e : kFromPalette) style.Colors[e.colour] = Unpacked(ThemePalette[e.entry]);
    const ImVec4 transparent(0, 0, 0, 0);
    // Child windows let the main window's background show through, and the keyboard navigation
    // outline and its dimming stay invisible.
    style.Colors[ImGuiCol_ChildBg] = transparent;
    style.Colors[ImGuiCol_NavHighlight] = transparent;
    style.Colors[ImGuiCol_NavWindowingHighlight] = transparent;
    style.Colors[ImGuiCol_NavWindowingDimBg] = transparent;
}

void DrawRoundedOutline(ImDrawList* drawList, ImVec2 min, ImVec2 max, uint32_t rgb, int alpha) {
    if (!drawList) return;
    // The 0 is the corner flags argument, which rounds all four corners.
    drawList->AddRect(min, max, ColorWithAlpha(rgb, alpha), 5.0f, 0, 1.4f);
}

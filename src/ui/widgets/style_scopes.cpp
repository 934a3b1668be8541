/*
 * Keeps the UI library's style stacks balanced by counting pushes. A StyleScope records how many
 * colours and style values it pushed and whether it pushed a font, and Pop takes that many off
 * again. The Push functions fill a local scope from the theme palette and hand it to the caller,
 * moving the counts with it. The library's stacks are last in, first out, and a scope pops by
 * count, not by identity, so nested scopes must end in the reverse order of their pushes.
 */
#include "ui/widgets/style_scopes.h"

#include <utility>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"

// The source is left with zero counts, so its destructor pops nothing and each push is popped
// once.
StyleScope::StyleScope(StyleScope&& other) noexcept
    : colors_(std::exchange(other.colors_, 0)),
      values_(std::exchange(other.values_, 0)),
      fontPushed_(std::exchange(other.fontPushed_, false)) {}

StyleScope& StyleScope::operator=(StyleScope&& other) noexcept {
    // Without this test a self-move would pop the scope's own pushes while it is still in use.
    if (this != &other) {
        Pop();
        colors_ = std::exchange(other.colors_, 0);
        values_ = std::exchange(other.values_, 0);
        fontPushed_ = std::exchange(other.fontPushed_, false);
    }
    return *this;
}

StyleScope::~StyleScope() { Pop(); }

StyleScope& StyleScope::Color(ImGuiCol colour, uint32_t packed) {
    ImGui::PushStyleColor(colour, packed);
    ++colors_;
    return *this;
}

StyleScope& StyleScope::Value(ImGuiStyleVar value, float number) {
    ImGui::PushStyleVar(value, number);
    ++values_;
    return *this;
}

StyleScope& StyleScope::Value(ImGuiStyleVar value, ImVec2 pair) {
    ImGui::PushStyleVar(value, pair);
    ++values_;
    return *this;
}

// A scope holds at most one font, since the flag can record only one: a second call is ignored and
// the first font stays.
StyleScope& StyleScope::Font(ImFont* font) {
    if (!font || fontPushed_) return *this;
    ImGui::PushFont(font);
    fontPushed_ = true;
    return *this;
}

void StyleScope::Pop() {
    // The UI library's context can be gone when a scope outlives a failed frame in a test.
    if (!ImGui::GetCurrentContext()) {
        colors_ = values_ = 0;
        fontPushed_ = false;
        return;
    }
    // The font, colour and value stacks are separate, so the order among these three lines does
    // not matter. The counts are tested first because a scope may have used only some of the
    // stacks.
    if (fontPushed_) ImGui::PopFont();
    if (colors_ > 0) ImGui::PopStyleColor(colors_);
    if (values_ > 0) ImGui::PopStyleVar(values_);
    // Zeroed counts make a second Pop harmless, including the one the destructor runs after an
    // early explicit Pop.
    colors_ = values_ = 0;
    fontPushed_ = false;
}

namespace {

uint32_t Entry(int entry) { return ThemePalette[entry]; }
uint32_t EntryAt(int entry, int alpha) { return ColorWithAlpha(ThemePalette[entry], alpha); }
constexpr uint32_t kTransparent = 0;

// Shared base of the toggle styles, covering all three button states and the text. The chained
// calls return a reference, and a scope cannot be copied, so the local is returned by name in a
// separate statement.
StyleScope ButtonColours(uint32_t button, uint32_t hovered, uint32_t active, uint32_t text) {
    StyleScope scope;
    scope.Color(ImGuiCol_Button, button)
        .Color(ImGuiCol_ButtonHovered, hovered)
        .Color(ImGuiCol_ButtonActive, active)
        .Color(ImGuiCol_Text, text);
    return scope;
}

}  // namespace

// The pressed colour is not pushed, so it stays the theme's ButtonActive, which ApplyThemeStyle
// sets to kPaletteAccentHovered.
StyleScope PushAccentButtonStyle() {
    StyleScope scope;
    scope.Color(ImGuiCol_Button, Entry(kPaletteAccent)).Color(ImGuiCol_ButtonHovered, Entry(kPaletteAccentHovered)).Color(ImGuiCol_Text, Entry(kPaletteOnAccentText));
    scope.Value(ImGuiStyleVar_FrameRounding, 3.0f);
    return scope;
}

StyleScope PushPopupFrameStyle() {
    StyleScope scope;
    scope.Value(ImGuiStyleVar_WindowPadding, ImVec2(10, 8))
        .Value(ImGuiStyleVar_PopupRounding, 6.0f)
        .Value(ImGuiStyleVar_FramePadding, ImVec2(10, 4));
    scope.Color(ImGuiCol_PopupBg, Entry(kPalettePopup)).Color(ImGuiCol_Button, Entry(kPaletteFrame)).Color(ImGuiCol_ButtonHovered, Entry(kPaletteFrameHovered));
    return scope;
}

StyleScope PushHeaderTextStyle() {
    StyleScope scope;
    scope.Color(ImGuiCol_Text, Entry(kPaletteHeaderText)).Color(ImGuiCol_HeaderHovered, Entry(kPaletteHeaderHovered));
    return scope;
}

StyleScope PushAccentHoverStyle() {
    StyleScope scope;
    scope.Color(ImGuiCol_ButtonHovered, EntryAt(kPaletteDimText, 0x80)).Color(ImGuiCol_Text, EntryAt(kPaletteSecondaryText, 0xB3));
    return scope;
}

StyleScope PushToolbarButtonStyle() {
    // Read before the push below replaces it. Using the vertical padding on both axes turns a
    // frame padding of (8, 4) into (4, 4).
    const float padding = ImGui::GetStyle().FramePadding.y;
    StyleScope scope;
    scope.Value(ImGuiStyleVar_FramePadding, ImVec2(padding, padding)).Value(ImGuiStyleVar_FrameRounding, 3.0f);
    scope.Color(ImGuiCol_Button, Entry(kPaletteFrameHovered))
        .Color(ImGuiCol_ButtonHovered, Entry(kPaletteFrameActive))
        .Color(ImGuiCol_ButtonActive, Entry(kPaletteFrameActive))
        .Color(ImGuiCol_Text, Entry(kPaletteText));
    return scope;
}

// With all three button states transparent, hovering or pressing does not change the background;
// only the text shows.
StyleScope PushToggleButtonStyle() { return ButtonColours(kTransparent, kTransparent, kTransparent, Entry(kPaletteSecondaryText)); }

StyleScope PushMixerToggleStyle(bool on) {
    if (on) return ButtonColours(Entry(kPaletteMixerToggleOn), Entry(kPaletteMixerToggleOnHovered), Entry(kPaletteMixerToggleOnActive), Entry(kPaletteMixerToggleOnText));
    // Off, the resting and pressed states share one palette entry and differ in alpha alone: 0xC8
    // is 200 of 255, 0xA0 is 160.
    return ButtonColours(EntryAt(kPaletteTrack, 0xC8), Entry(kPaletteMixerToggleOffHovered), EntryAt(kPaletteTrack, 0xA0), Entry(kPaletteDimText));
}

StyleScope PushMixerToggleStyleAlt(bool on) {
    if (on) return ButtonColours(Entry(kPaletteMixerToggleAltOn), Entry(kPaletteMixerToggleAltOnHovered), Entry(kPaletteMixerToggleAltOnActive), Entry(kPaletteMixerToggleAltOnText));
    return ButtonColours(EntryAt(kPaletteTrack, 0xC8), Entry(kPaletteMixerToggleAltOffHovered), EntryAt(kPaletteTrack, 0xA0), Entry(kPaletteDimText));
}

StyleScope PushLibraryToggleStyle() {
    StyleScope scope;
    scope.Color(ImGuiCol_Button, Entry(kPaletteFrame)).Color(ImGuiCol_ButtonHovered, Entry(kPaletteFrameHovered)).Color(ImGuiCol_ButtonActive, Entry(kPaletteFrameActive));
    return scope;
}

StyleScope PushPopupStyle(bool& fontPushed) {
    StyleScope scope;
    scope.Font(gApp.fontSmall);
    // Only reports what happened. The scope still owns the font and pops it, so a caller must not
    // pop it again.
    fontPushed = scope.fontPushed();
    scope.Value(ImGuiStyleVar_WindowPadding, ImVec2(10, 10))
        .Value(ImGuiStyleVar_WindowRounding, 6.0f)
        .Value(ImGuiStyleVar_PopupRounding, 6.0f)
        .Value(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6))
        .Value(ImGuiStyleVar_FramePadding, ImVec2(8, 6));
    scope.Color(ImGuiCol_PopupBg, Entry(kPalettePopup));
    return scope;
}

StyleScope PushPanelButtonStyle() {
    StyleScope scope;
    scope.Color(ImGuiCol_Button, Entry(kPalettePanelButton))
        .Color(ImGuiCol_ButtonHovered, Entry(kPalettePanelButtonHovered))
        .Color(ImGuiCol_ButtonActive, Entry(kPaletteFrame))
        .Color(ImGuiCol_Text, Entry(kPalettePanelButtonText));
    scope.Value(ImGuiStyleVar_FrameRounding, 3.0f);
    return scope;
}

StyleScope PushTooltipStyle(bool& fontPushed) {
    StyleScope scope;
    // Tooltip windows take their corners from WindowRounding, not PopupRounding, although their
    // background comes from PopupBg.
    scope.Value(ImGuiStyleVar_WindowPadding, ImVec2(10, 7)).Value(ImGuiStyleVar_WindowRounding, 5.0f);
    scope.Color(ImGuiCol_PopupBg, Entry(kPalettePopup)).Color(ImGuiCol_Text, Entry(kPaletteText));
    const int preset = gApp.fontSizePreset;
    // The range test protects the table lookup. A preset outside 0..kFontPresetCount - 1, or a
    // null table entry, pushes no font and leaves the current one in use.
    if (preset >= 0 && preset < kFontPresetCount) scope.Font(gApp.regularFontTable[preset][1]);
    fontPushed = scope.fontPushed();
    return scope;
}

// These four bypass StyleScope's counts. Use them only for colours pushed directly with the
// library; popping a scope's colours here would make the scope pop too many later.
void PopOneColor() { ImGui::PopStyleColor(1); }
void PopTwoColors() { ImGui::PopStyleColor(2); }
void PopThreeColors() { ImGui::PopStyleColor(3); }
void PopFourColors() { ImGui::PopStyleColor(4); }

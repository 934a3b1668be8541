#include "ui/widgets/style_scopes.h"

#include <utility>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"

StyleScope::StyleScope(StyleScope&& other) noexcept
    : colors_(std::exchange(other.colors_, 0)),
      values_(std::exchange(other.values_, 0)),
      fontPushed_(std::exchange(other.fontPushed_, false)) {}

StyleScope& StyleScope::operator=(StyleScope&& other) noexcept {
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
    if (fontPushed_) ImGui::PopFont();
    if (colors_ > 0) ImGui::PopStyleColor(colors_);
    if (values_ > 0) ImGui::PopStyleVar(values_);
    colors_ = values_ = 0;
    fontPushed_ = false;
}

namespace {

uint32_t Entry(int entry) { return ThemePalette[entry]; }
uint32_t EntryAt(int entry, int alpha) { return ColorWithAlpha(ThemePalette[entry], alpha); }
constexpr uint32_t kTransparent = 0;

StyleScope ButtonColours(uint32_t button, uint32_t hovered, uint32_t active, uint32_t text) {
    StyleScope scope;
    scope.Color(ImGuiCol_Button, button)
        .Color(ImGuiCol_ButtonHovered, hovered)
        .Color(ImGuiCol_ButtonActive, active)
        .Color(ImGuiCol_Text, text);
    return scope;
}

}  // namespace

StyleScope PushAccentButtonStyle() {
    StyleScope scope;
    scope.Color(ImGuiCol_Button, Entry(20)).Color(ImGuiCol_ButtonHovered, Entry(21)).Color(ImGuiCol_Text, Entry(19));
    scope.Value(ImGuiStyleVar_FrameRounding, 3.0f);
    return scope;
}

StyleScope PushPopupFrameStyle() {
    StyleScope scope;
    scope.Value(ImGuiStyleVar_WindowPadding, ImVec2(10, 8))
        .Value(ImGuiStyleVar_PopupRounding, 6.0f)
        .Value(ImGuiStyleVar_FramePadding, ImVec2(10, 4));
    scope.Color(ImGuiCol_PopupBg, Entry(8)).Color(ImGuiCol_Button, Entry(24)).Color(ImGuiCol_ButtonHovered, Entry(25));
    return scope;
}

StyleScope PushHeaderTextStyle() {
    StyleScope scope;
    scope.Color(ImGuiCol_Text, Entry(47)).Color(ImGuiCol_HeaderHovered, Entry(51));
    return scope;
}

StyleScope PushAccentHoverStyle() {
    StyleScope scope;
    scope.Color(ImGuiCol_ButtonHovered, EntryAt(18, 0x80)).Color(ImGuiCol_Text, EntryAt(17, 0xB3));
    return scope;
}

StyleScope PushToolbarButtonStyle() {
    const float padding = ImGui::GetStyle().FramePadding.y;
    StyleScope scope;
    scope.Value(ImGuiStyleVar_FramePadding, ImVec2(padding, padding)).Value(ImGuiStyleVar_FrameRounding, 3.0f);
    scope.Color(ImGuiCol_Button, Entry(25))
        .Color(ImGuiCol_ButtonHovered, Entry(26))
        .Color(ImGuiCol_ButtonActive, Entry(26))
        .Color(ImGuiCol_Text, Entry(16));
    return scope;
}

StyleScope PushToggleButtonStyle() { return ButtonColours(kTransparent, kTransparent, kTransparent, Entry(17)); }

StyleScope PushMixerToggleStyle(bool on) {
    if (on) return ButtonColours(Entry(37), Entry(38), Entry(39), Entry(41));
    return ButtonColours(EntryAt(2, 0xC8), Entry(40), EntryAt(2, 0xA0), Entry(18));
}

StyleScope PushMixerToggleStyleAlt(bool on) {
    if (on) return ButtonColours(Entry(42), Entry(43), Entry(44), Entry(46));
    return ButtonColours(EntryAt(2, 0xC8), Entry(45), EntryAt(2, 0xA0), Entry(18));
}

StyleScope PushLibraryToggleStyle() {
    StyleScope scope;
    scope.Color(ImGuiCol_Button, Entry(24)).Color(ImGuiCol_ButtonHovered, Entry(25)).Color(ImGuiCol_ButtonActive, Entry(26));
    return scope;
}

StyleScope PushPopupStyle(bool& fontPushed) {
    StyleScope scope;
    scope.Font(gApp.fontSmall);
    fontPushed = scope.fontPushed();
    scope.Value(ImGuiStyleVar_WindowPadding, ImVec2(10, 10))
        .Value(ImGuiStyleVar_WindowRounding, 6.0f)
        .Value(ImGuiStyleVar_PopupRounding, 6.0f)
        .Value(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6))
        .Value(ImGuiStyleVar_FramePadding, ImVec2(8, 6));
    scope.Color(ImGuiCol_PopupBg, Entry(8));
    return scope;
}

StyleScope PushPanelButtonStyle() {
    StyleScope scope;
    scope.Color(ImGuiCol_Button, Entry(31))
        .Color(ImGuiCol_ButtonHovered, Entry(32))
        .Color(ImGuiCol_ButtonActive, Entry(24))
        .Color(ImGuiCol_Text, Entry(33));
    scope.Value(ImGuiStyleVar_FrameRounding, 3.0f);
    return scope;
}

StyleScope PushTooltipStyle(bool& fontPushed) {
    StyleScope scope;
    scope.Value(ImGuiStyleVar_WindowPadding, ImVec2(10, 7)).Value(ImGuiStyleVar_WindowRounding, 5.0f);
    scope.Color(ImGuiCol_PopupBg, Entry(8)).Color(ImGuiCol_Text, Entry(16));
    const int preset = gApp.fontSizePreset;
    if (preset >= 0 && preset < kFontPresetCount) scope.Font(gApp.regularFontTable[preset][1]);
    fontPushed = scope.fontPushed();
    return scope;
}

void PopOneColor() { ImGui::PopStyleColor(1); }
void PopTwoColors() { ImGui::PopStyleColor(2); }
void PopThreeColors() { ImGui::PopStyleColor(3); }
void PopFourColors() { ImGui::PopStyleColor(4); }

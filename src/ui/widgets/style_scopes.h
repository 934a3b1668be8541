#pragma once
// Named restylings of groups of widgets. Each push returns a scope object whose end pops exactly
// what the push put on the UI library's colour, style-value and font stacks, so the stacks stay
// balanced on every path out of the scope, an exception included. Colours are read from the theme
// palette at the moment of the push. UI thread; push and end within one frame and one window.

#include <imgui.h>

#include <cstdint>

class [[nodiscard]] StyleScope {
public:
    StyleScope() = default;
    StyleScope(StyleScope&& other) noexcept;
    StyleScope& operator=(StyleScope&& other) noexcept;
    StyleScope(const StyleScope&) = delete;
    StyleScope& operator=(const StyleScope&) = delete;
    ~StyleScope();

    // Pushes that this scope will pop; callers build their own combinations with these.
    StyleScope& Color(ImGuiCol colour, uint32_t packed);
    StyleScope& Value(ImGuiStyleVar value, float number);
    StyleScope& Value(ImGuiStyleVar value, ImVec2 pair);
    StyleScope& Font(ImFont* font);  // a null font pushes nothing

    // Pops everything now instead of at the end of the scope.
    void Pop();

    int colors() const { return colors_; }
    int values() const { return values_; }
    bool fontPushed() const { return fontPushed_; }

private:
    int colors_ = 0;
    int values_ = 0;
    bool fontPushed_ = false;
};

// Button 20, hovered 21, text 19; frame rounding 3. The Build button.
StyleScope PushAccentButtonStyle();
// Window padding (10, 8), popup rounding 6, frame padding (10, 4); popup background 8, button 24,
// hovered 25. Combo and popup frames of the tabs.
StyleScope PushPopupFrameStyle();
// Text 47, hovered header 51. Menu entries that delete.
StyleScope PushHeaderTextStyle();
// Hovered button 18 at alpha 0x80, text 17 at alpha 0xB3.
StyleScope PushAccentHoverStyle();
// Frame padding (p, p) with p the current vertical frame padding, rounding 3; button 25, hovered
// and active 26, text 16. Square icon buttons.
StyleScope PushToolbarButtonStyle();
// Transparent button, hovered and active; text 17. Flat buttons.
StyleScope PushToggleButtonStyle();
// Mixer toggles: on 37, 38, 39, text 41; off 2 at 0xC8, 40, 2 at 0xA0, text 18.
StyleScope PushMixerToggleStyle(bool on);
// The second kind of mixer toggle: on 42, 43, 44, text 46; off 2 at 0xC8, 45, 2 at 0xA0, text 18.
StyleScope PushMixerToggleStyleAlt(bool on);
// Button 24, hovered 25, active 26.
StyleScope PushLibraryToggleStyle();
// The small font when the application has one (fontPushed tells); window padding (10, 10), window
// and popup rounding 6, item spacing (6, 6), frame padding (8, 6); popup background 8. Popup menus.
StyleScope PushPopupStyle(bool& fontPushed);
// Button 31, hovered 32, active 24, text 33; frame rounding 3. Secondary buttons.
StyleScope PushPanelButtonStyle();
// Window padding (10, 7), window rounding 5; popup background 8, text 16; then the regular font of
// the current size preset when it exists (fontPushed tells). Tooltips.
StyleScope PushTooltipStyle(bool& fontPushed);

// Pops of colours pushed one by one, for callers that pair them by hand within one function.
void PopOneColor();
void PopTwoColors();
void PopThreeColors();
void PopFourColors();

/*
 * Small text, colour and spacing helpers over the UI library's current frame. The fitted-text
 * helpers share one shortening routine and differ in how they measure; the drawn variant also goes
 * through ShowTooltip, which borrows the tooltip style for a single call.
 */
#include "ui/widgets/small_widgets.h"

#include <imgui.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "app/state/theme_palette.h"
#include "foundation/short_text.h"
#include "ui/widgets/style_scopes.h"

ImFont* FontOrCurrent(ImFont* font) { return font ? font : ImGui::GetFont(); }

float FontTextWidth(ImFont* font, const char* text) { return font->CalcTextSizeA(font->FontSize, 1e9f, 0, text).x; }

// WithAlpha(0xFF112233, 128) gives 0x80112233.
uint32_t WithAlpha(uint32_t colour, int alpha) {
    return (colour & 0x00FFFFFFu) | (static_cast<uint32_t>(alpha) << 24);
}

uint32_t HeadingColour() { return PaletteColor(kPaletteSecondaryText, 255); }

void Gap(float height) { ImGui::Dummy(ImVec2(0, height)); }

void ShowTooltip(const char* fmt, ...) {
    bool fontPushed = false;
    // The scope must stay alive across SetTooltipV, which opens and closes the tooltip window
    // inside the call.
    StyleScope scope = PushTooltipStyle(fontPushed);
    va_list args;
    va_start(args, fmt);
    ImGui::SetTooltipV(fmt, args);
    va_end(args);
}

bool IconSelectableEx(const char* icon, const char* text, bool selected, int id) {
    // A null icon or text becomes empty: a null icon with "Rain" and id 3 gives "  Rain##r3", of
    // which the part from ## on is not displayed.
    char label[128];
    std::snprintf(label, sizeof label, "%s  %s##r%d", icon ? icon : "", text ? text : "", id);
    return ImGui::Selectable(label, selected);
}

bool IconSelectable(const char* icon, const char* text, int id) { return IconSelectableEx(icon, text, false, id); }

std::string TruncateTextToWidth(const std::string& text, float maxWidth) {
    return ShortenTextToWidth(text, maxWidth, [](const std::string& part) {
        return std::ceil(ImGui::CalcTextSize(part.data(), part.data() + part.size()).x);
    });
}

float DrawFittedText(ImDrawList* draw, ImFont* font, float size, const ImVec2& pos, uint32_t colour,
                     const std::string& text, float maxWidth) {
    const auto measure = [&](const std::string& part) {
        return std::ceil(font->CalcTextSizeA(size, 1e9f, 0, part.data(), part.data() + part.size()).x);
    };
    const std::string shown = ShortenTextToWidth(text, maxWidth, measure, "\u2026");
    draw->AddText(font, size, pos, colour, shown.c_str());
    const float width = measure(shown);
    // The hover test ignores the clip rectangle (last argument false), and a difference between
    // shown and text is what marks a cut.
    if (shown != text && ImGui::IsMouseHoveringRect(pos, ImVec2(pos.x + width, pos.y + size), false)) {
        // Passed through "%s" so that a percent sign in the text is not read as a format.
        ShowTooltip("%s", text.c_str());
    }
    return width;
}

/*
 * Derives the inspector's sizes from the layout and the current font, and builds the style shared
 * by its value fields.
 */
#include "panels/inspector/inspector_metrics.h"

#include <imgui.h>

#include <algorithm>

#include "app/state/theme_palette.h"

InspectorMetrics ComputeInspectorMetrics(const UILayout& layout) {
    InspectorMetrics m;
    m.width = layout.panelLeftW;
    m.height = layout.topH;
    // At font size 20 the pad is 12 and the spacing 7.2; below about 16.7 the floor of 10 holds
    // and the spacing is 6.
    m.pad = std::max(0.6f * ImGui::GetFontSize(), 10.0f);
    m.innerWidth = std::max(m.width - 2 * m.pad, 1.0f);
    m.spacing = 0.6f * m.pad;
    m.button = ImGui::GetFrameHeight();
    return m;
}

StyleScope InspectorFieldStyle(bool hovered) {
    StyleScope style;
    style.Value(ImGuiStyleVar_FrameRounding, 3.0f)
        .Color(ImGuiCol_FrameBg, PaletteColor(kPaletteFrame, 255))
        .Color(ImGuiCol_FrameBgHovered, PaletteColor(kPaletteFrameHovered, 255))
        .Color(ImGuiCol_FrameBgActive, PaletteColor(kPaletteFrameActive, 255))
        .Color(ImGuiCol_Text, PaletteColor(hovered ? kPaletteText : kPaletteSecondaryText, 255));
    return style;
}

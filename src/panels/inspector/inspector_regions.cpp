#include "panels/inspector/inspector_regions.h"

#include "app/state/theme_palette.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"

namespace {

// A disabled icon button whose tooltip says the tool is not there yet.
void UnavailableButton(const char* label, const InspectorMetrics& metrics, const char* tooltip) {
    StyleScope style = PushToolbarButtonStyle();
    ImGui::BeginDisabled();
    ImGui::Button(label, ImVec2(metrics.button, metrics.button));
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ShowTooltip("%s", tooltip);
}

void DimLine(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, PaletteColor(kPaletteDimText, 255));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

}  // namespace

// Interim: the curve plots are not available until the inspector's curve editors land.
void DrawInspectorCurves(int, ImVec2 min, ImVec2 max) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, PaletteColor(kPaletteLaneBackground, 255), 3.0f);
    const char* text = "Curves are not available yet";
    const ImVec2 size = ImGui::CalcTextSize(text);
    if (max.y - min.y > size.y) {
        draw->AddText(ImVec2(min.x + 0.5f * (max.x - min.x - size.x), min.y + 0.5f * (max.y - min.y - size.y)),
                      PaletteColor(kPaletteDimText, 255), text);
    }
}

// Interim: the Clip file panel is not available until it lands.
float DrawClipFilePanel(int, const InspectorMetrics&) {
    const float top = ImGui::GetCursorPosY();
    DimLine("Clip file panel not available yet");
    return ImGui::GetCursorPosY() - top;
}

// Interim: the Bed file list is not available until it lands.
float DrawBedFileList(int, const InspectorMetrics&, float) {
    const float top = ImGui::GetCursorPosY();
    DimLine("Bed file list not available yet");
    return ImGui::GetCursorPosY() - top;
}

// Interim: recipes are not available in the inspector until the recipe panel lands.
void DrawRecipeButton(int, const InspectorMetrics& metrics) {
    UnavailableButton("\uF682##presetdrop", metrics, "Recipes are not available yet");
}

// Interim: replacing a Clip's file is not available until the Clip file panel lands.
void DrawClipReplaceButton(int, const InspectorMetrics& metrics) {
    UnavailableButton("##clipreplace", metrics, "Replacing the file is not available yet");
}

// Interim: adding Bed files is not available until the Bed file list lands.
void DrawBedAddButton(int, const InspectorMetrics& metrics) {
    UnavailableButton("##bedadd", metrics, "Adding files is not available yet");
}

// Interim: draw mode is not available from the inspector until the curve editors land.
void DrawDrawModeButton(int, const InspectorMetrics& metrics) {
    UnavailableButton("##drawmode", metrics, "Draw mode is not available yet");
}

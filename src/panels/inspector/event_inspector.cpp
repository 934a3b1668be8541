#include "panels/inspector/event_inspector.h"

#include <imgui.h>

#include "app/state/theme_palette.h"

// Interim: the frame with "No event selected"; the event header, body and batch tools are not available yet.
void DrawEventInspector(const UILayout& layout) {
    const ImVec2 size(layout.panelLeftW, layout.topH);
    ImGui::BeginChild("##inspector", size, false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetWindowPos();
    const ImVec2 end(origin.x + size.x, origin.y + size.y);
    draw->AddRectFilled(origin, end, PaletteColor(kPalettePanelFill, 255));
    draw->AddRect(origin, end, PaletteColor(kPaletteSeparator, 255));
    const char* text = "No event selected";
    const ImVec2 textSize = ImGui::CalcTextSize(text);
    draw->AddText(ImVec2(origin.x + 0.5f * (size.x - textSize.x), origin.y + 0.5f * (size.y - textSize.y)),
                  PaletteColor(kPaletteDimText, 255), text);
    ImGui::EndChild();
}

#include "panels/inspector/event_inspector.h"

#include <imgui.h>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "panels/inspector/event_properties.h"
#include "panels/inspector/inspector_metrics.h"
#include "project/project_document.h"

namespace {

void CentredDimText(const InspectorMetrics& m, const char* text) {
    const ImVec2 origin = ImGui::GetWindowPos();
    const ImVec2 textSize = ImGui::CalcTextSize(text);
    ImGui::GetWindowDrawList()->AddText(
        ImVec2(origin.x + 0.5f * (m.width - textSize.x), origin.y + 0.5f * (m.height - textSize.y)),
        PaletteColor(kPaletteDimText, 255), text);
}

// Interim: the header row's buttons (mute, lock, rebuild, hero) are not available yet; the row keeps
// its place and a muted event's body is drawn disabled, as the header's mute button will leave it.
float DrawEventHeaderRow(const Event& event, const InspectorMetrics& m) {
    if (event.muted) ImGui::BeginDisabled();
    return m.pad + m.button + m.spacing;
}

}  // namespace

void DrawEventInspector(const UILayout& layout) {
    const InspectorMetrics m = ComputeInspectorMetrics(layout);
    const ImVec2 size(m.width, m.height);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::BeginChild("##inspector", size, false, flags);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetWindowPos();
    const ImVec2 end(origin.x + size.x, origin.y + size.y);
    draw->AddRectFilled(origin, end, PaletteColor(kPalettePanelFill, 255));
    draw->AddRect(origin, end, PaletteColor(kPaletteSeparator, 255));
    ImGui::SetCursorPos(ImVec2(0, 0));
    ImGui::BeginChild("##inspscroll", size, false, flags);
    const int primary = gApp.selectedEvent;
    const bool primaryValid = primary >= 0 && primary < static_cast<int>(gDoc.events.size());
    const std::size_t selected = gApp.selectedEvents.size();
    if (selected == 1 && primaryValid) {
        const bool muted = gDoc.events[primary].muted;
        const float top = DrawEventHeaderRow(gDoc.events[primary], m);
        DrawEventInspectorBody(primary, m, top, muted);
    } else if (selected >= 2) {
        // Interim: the batch tools for several selected events are not available yet.
        CentredDimText(m, "Batch tools are not available yet");
    } else {
        CentredDimText(m, "No event selected");
    }
    ImGui::EndChild();
    ImGui::EndChild();
}

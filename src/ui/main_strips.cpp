#include "ui/main_strips.h"

#include <imgui.h>

#include "app/theme_palette.h"

namespace {

constexpr int kTransportColour = 6;
constexpr int kVideoAreaColour = 7;
constexpr int kSeparatorColour = 14;

}  // namespace

// Interim: the area and its separator; the picture, its load button and the load progress come
// with the video area's own issue.
void DrawVideoArea(const UILayout& layout) {
    ImGui::SetCursorPos(ImVec2(0, layout.titleH));
    ImGui::BeginChild("##video_area", ImVec2(layout.videoW, layout.topH), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetWindowPos();
    const ImVec2 end(origin.x + layout.videoW, origin.y + layout.topH);
    draw->AddRectFilled(origin, end, PaletteColor(kVideoAreaColour, 255));
    draw->AddLine(ImVec2(end.x - 1, origin.y), ImVec2(end.x - 1, end.y), PaletteColor(kSeparatorColour, 255));
    ImGui::EndChild();
}

// Interim: the bar and its separators; the shape buttons, the transport and the Build button come
// with the transport bar's own issue.
void DrawTransportBar(const UILayout& layout) {
    ImGui::SetCursorPos(ImVec2(0, layout.titleH + layout.topH));
    ImGui::BeginChild("##transport", ImVec2(layout.displayW, layout.transportH), false, ImGuiWindowFlags_NoScrollbar);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetWindowPos();
    const ImVec2 end(origin.x + layout.displayW, origin.y + layout.transportH);
    draw->AddRectFilled(origin, end, PaletteColor(kTransportColour, 255));
    draw->AddLine(origin, ImVec2(end.x, origin.y), PaletteColor(kSeparatorColour, 255));
    draw->AddLine(ImVec2(origin.x, end.y - 1), ImVec2(end.x, end.y - 1), PaletteColor(kSeparatorColour, 255));
    ImGui::EndChild();
}

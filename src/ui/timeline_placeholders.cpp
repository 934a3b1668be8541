#include "ui/timeline_placeholders.h"

#include <imgui.h>

#include "app/app_state.h"
#include "app/globals.h"
#include "app/theme_palette.h"
#include "library/sound_library.h"
#include "project/project_document.h"
#include "ui/main_tabs.h"

namespace {

constexpr int kSceneLaneBackground = 12;
constexpr int kLabelText = 17;
constexpr int kDimText = 18;
constexpr int kLink = 20;
constexpr int kLinkHovered = 22;
constexpr int kPlayhead = 56;

float TextWidth(ImFont* font, const char* text) { return font->CalcTextSizeA(font->FontSize, 1e9f, 0, text).x; }

// The track area's messages before the first build.
void DrawEmptyState(const TimelineFrame& frame) {
    ImDrawList* draw = frame.draw;
    const bool noEvents = gDoc.events.empty();
    const bool hasPalette = !gLibrary.palettes.empty();
    const char* title = noEvents ? "No events yet." : hasPalette ? "Ready to build." : "Nothing to build yet.";
    const char* body = noEvents ? "Add events to the timeline, then press Build."
                                : hasPalette ? "Press Build to build the sounds." : "Add a folder of your sounds in  ";
    const bool withLink = !noEvents && !hasPalette;
    const char* link = "Library";
    const char* tail = "  to build this.";
    ImFont* titleFont = gApp.fontEmphasis ? gApp.fontEmphasis : ImGui::GetFont();
    ImFont* bodyFont = frame.smallFont;
    const float th = titleFont->FontSize;
    const float bh = bodyFont->FontSize;
    const float bw = TextWidth(bodyFont, body) + (withLink ? TextWidth(bodyFont, link) + TextWidth(bodyFont, tail) : 0);
    const float cx = frame.laneLeft + frame.laneWidth / 2;
    const float cy = frame.trackTop + frame.trackHeight / 2;
    const float titleY = cy - (th + 4 + bh) / 2;
    draw->AddText(titleFont, th, ImVec2(cx - TextWidth(titleFont, title) / 2, titleY), PaletteColor(kLabelText, 255), title);
    float x = cx - bw / 2;
    const float bodyY = titleY + th + 4;
    draw->AddText(bodyFont, bh, ImVec2(x, bodyY), PaletteColor(kDimText, 255), body);
    if (!withLink) return;
    x += TextWidth(bodyFont, body);
    const float linkW = TextWidth(bodyFont, link);
    uint32_t colour = PaletteColor(kDimText, 255);
    if (gApp.activeTab != static_cast<int>(MainTab::Library)) {
        ImGui::SetCursorScreenPos(ImVec2(x, bodyY));
        if (ImGui::InvisibleButton("##liblink", ImVec2(linkW, bh))) gApp.activeTab = static_cast<int>(MainTab::Library);
        const bool hovered = ImGui::IsItemHovered();
        colour = PaletteColor(hovered ? kLinkHovered : kLink, 255);
        if (hovered) draw->AddLine(ImVec2(x, bodyY + bh), ImVec2(x + linkW, bodyY + bh), PaletteColor(kLinkHovered, 160));
    }
    draw->AddText(bodyFont, bh, ImVec2(x, bodyY), colour, link);
    draw->AddText(bodyFont, bh, ImVec2(x + linkW, bodyY), PaletteColor(kDimText, 255), tail);
}

void DrawPlayhead(const TimelineFrame& frame) {
    const float x = TimeToTimelineX(frame, gApp.playhead);
    if (!InsideLanes(frame, x)) return;
    ImDrawList* draw = frame.draw;
    const float top = frame.winY + 2;
    const float bottom = frame.stripTop;
    draw->AddRectFilled(ImVec2(x - 1, top), ImVec2(x + 1, bottom), PaletteColor(kPlayhead, 15));
    draw->AddLine(ImVec2(x, top), ImVec2(x, bottom), PaletteColor(kPlayhead, 255), 1.0f);
    draw->AddTriangleFilled(ImVec2(x - 4, top), ImVec2(x + 4, top), ImVec2(x, top + 5), PaletteColor(kPlayhead, 255));
}

}  // namespace

// Interim: the lane's background and label; scenes are drawn and edited once the scene lane lands.
void DrawSceneLane(const TimelineFrame& frame) {
    frame.draw->AddRectFilled(ImVec2(frame.laneLeft, frame.sceneLaneTop),
                              ImVec2(frame.LaneRight(), frame.sceneLaneTop + frame.sceneLaneHeight),
                              PaletteColor(kSceneLaneBackground, 255));
    const ImVec2 text = frame.labelFont->CalcTextSizeA(frame.labelFontSize, 1e9f, 0, "Scenes");
    frame.draw->AddText(frame.labelFont, frame.labelFontSize,
                        ImVec2(frame.winX + 12, frame.sceneLaneTop + (frame.sceneLaneHeight - text.y) / 2),
                        PaletteColor(kLabelText, 255), "Scenes");
}

// Interim: the empty states and the playhead; the work-area dimming, the scene brackets, the track
// band and the drop indicator come with the overlays' own issue.
void DrawTimelineOverlays(const TimelineFrame& frame) {
    if (!gDoc.built && !frame.traceMode && !gApp.eventLaneExpanded) DrawEmptyState(frame);
    DrawPlayhead(frame);
}

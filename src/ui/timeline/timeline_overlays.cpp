/*
 * Draws the marks that lie across several lanes and lets the selected scene's edges be grabbed
 * over the full height of the timeline. A grab here only starts a gesture: it fills in the
 * SceneGesture shared with the scene lane, and the scene lane moves the edge from the next frame
 * on. The drawing order is the stacking order, so the dimming comes before the brackets and the
 * playhead comes last. All of it is placed from the frame's figures and reads gApp and gDoc
 * directly.
 */
#include "ui/timeline/timeline_overlays.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/state/app_state.h"
#include "app/state/event_selection.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/undo.h"
#include "library/records/sound_library.h"
#include "project/project_document.h"
#include "ui/timeline/timeline_frame.h"
#include "ui/timeline/timeline_scene_lane.h"
#include "ui/widgets/small_widgets.h"
#include "ui/window/main_tabs.h"

namespace {

constexpr float kGripReach = 6;   // pixels around the selected scene's edges that grab them

constexpr const char* kBedIcon = "\uF039";
constexpr const char* kClipIcon = "\uF478";

// The bottom of the overlay band: the top of the bottom strip.
float OverlayBottom(const TimelineFrame& frame) { return frame.stripTop; }

void DrawTrackBand(const TimelineFrame& frame) {
    const BandSelection& band = gApp.bandSelection;
    if (!band.bandSelecting || !band.bandInTracks) return;
    // A band that has moved 3 pixels or less on both axes still counts as a click and shows no
    // box; more than 3 on either axis shows it.
    if (std::fabs(band.bandX1 - band.bandX0) <= 3 && std::fabs(band.bandY1 - band.bandY0) <= 3) return;
    // The drag may run in any direction, so the corners are sorted first and then cut to the track
    // area.
    const ImVec2 p0(std::max(frame.laneLeft, std::min(band.bandX0, band.bandX1)),
                    std::max(frame.trackTop, std::min(band.bandY0, band.bandY1)));
    const ImVec2 p1(std::min(frame.LaneRight(), std::max(band.bandX0, band.bandX1)),
                    std::min(frame.trackTop + frame.trackHeight, std::max(band.bandY0, band.bandY1)));
    frame.draw->AddRectFilled(p0, p1, PaletteColor(kPaletteBand, 20));
    frame.draw->AddRect(p0, p1, PaletteColor(kPaletteBand, 80), 0.0f, 0, 1.0f);
}

void DimOutsideWorkArea(const TimelineFrame& frame) {
    if (!HasWorkArea(gApp)) return;
    // Clipping also covers a work area out of view: one wholly to the left puts both edges at
    // laneLeft, and the second rectangle then dims the full lane width.
    const float xi = ClipToLanes(frame, TimeToTimelineX(frame, gApp.workAreaIn));
    const float xo = ClipToLanes(frame, TimeToTimelineX(frame, gApp.workAreaOut));
    // The dimming starts below the scene lane, which keeps its full brightness.
    const float y0 = frame.sceneLaneTop + frame.sceneLaneHeight;
    const float bottom = OverlayBottom(frame);
    const uint32_t colour = PaletteColor(kPaletteLaneColumn, 128);
    if (frame.laneLeft < xi) frame.draw->AddRectFilled(ImVec2(frame.laneLeft, y0), ImVec2(xi, bottom), colour);
    if (xo < frame.LaneRight()) frame.draw->AddRectFilled(ImVec2(xo, y0), ImVec2(frame.LaneRight(), bottom), colour);
}

// The track area's messages before the first build.
void DrawEmptyState(const TimelineFrame& frame) {
    ImDrawList* draw = frame.draw;
    const bool noEvents = gDoc.events.empty();
    const bool hasPalette = !gLibrary.palettes.empty();
    // The missing events are reported first, then the missing palettes; only with both present is
    // the project called ready to build.
    const char* title = noEvents ? "No events yet." : hasPalette ? "Ready to build." : "Nothing to build yet.";
    const char* body = noEvents    ? "Add events to the timeline, then press Build."
                       : hasPalette ? "Press Build to build the sounds."
                                    : "Add a folder of your sounds in  ";
    // The link belongs to the third message alone. That line is drawn as body, link and tail one
    // after the other, so its width is the sum of the three and the line is centred as a whole.
    const bool withLink = !noEvents && !hasPalette;
    const char* link = "Library";
    const char* tail = "  to build this.";
    ImFont* titleFont = gApp.fontEmphasis ? gApp.fontEmphasis : ImGui::GetFont();
    ImFont* bodyFont = frame.smallFont;
    const float th = titleFont->FontSize;
    const float bh = bodyFont->FontSize;
    const float bw = FontTextWidth(bodyFont, body) + (withLink ? FontTextWidth(bodyFont, link) + FontTextWidth(bodyFont, tail) : 0);
    const float cx = frame.laneLeft + frame.laneWidth / 2;
    const float cy = frame.trackTop + frame.trackHeight / 2;
    // Title, a gap of 4 and the body line are centred together on the middle of the track area.
    const float titleY = cy - (th + 4 + bh) / 2;
    draw->AddText(titleFont, th, ImVec2(cx - FontTextWidth(titleFont, title) / 2, titleY), PaletteColor(kPaletteSecondaryText, 255), title);
    float x = cx - bw / 2;
    const float bodyY = titleY + th + 4;
    draw->AddText(bodyFont, bh, ImVec2(x, bodyY), PaletteColor(kPaletteDimText, 255), body);
    if (!withLink) return;
    x += FontTextWidth(bodyFont, body);
    const float linkW = FontTextWidth(bodyFont, link);
    uint32_t colour = PaletteColor(kPaletteDimText, 255);
    // With the Library tab already open the link has nowhere to lead, so it is drawn as plain dim
    // text without a button.
    if (gApp.activeTab != static_cast<int>(MainTab::Library)) {
        ImGui::SetCursorScreenPos(ImVec2(x, bodyY));
        if (ImGui::InvisibleButton("##liblink", ImVec2(linkW, bh))) gApp.activeTab = static_cast<int>(MainTab::Library);
        const bool hovered = ImGui::IsItemHovered();
        colour = PaletteColor(hovered ? kPaletteAccentBright : kPaletteAccent, 255);
        if (hovered) draw->AddLine(ImVec2(x, bodyY + bh), ImVec2(x + linkW, bodyY + bh), PaletteColor(kPaletteAccentBright, 160));
    }
    draw->AddText(bodyFont, bh, ImVec2(x, bodyY), colour, link);
    draw->AddText(bodyFont, bh, ImVec2(x + linkW, bodyY), PaletteColor(kPaletteDimText, 255), tail);
}

void DrawSceneBrackets(const TimelineFrame& frame) {
    ImDrawList* draw = frame.draw;
    const float u = frame.winY + 4;
    const float v = OverlayBottom(frame);
    for (int k = 0; k < static_cast<int>(gDoc.scenes.size()); ++k) {
        const bool selected = k == gApp.selectedScene;
        const uint32_t fill = selected ? PaletteColor(kPaletteAccent, 180) : PaletteColor(kPaletteAccentHovered, 120);
        const uint32_t bar = selected ? PaletteColor(kPaletteAccent, 140) : PaletteColor(kPaletteAccentHovered, 80);
        // Whole pixels keep the thin bars sharp and equally wide while the view moves.
        const float xi = std::floor(TimeToTimelineX(frame, gDoc.scenes[k].inTime));
        // Each edge is tested by itself, because a scene longer than the view may have just one
        // edge in it.
        if (InsideLanes(frame, xi)) {
            draw->AddRectFilled(ImVec2(xi, u), ImVec2(xi + 2, v), bar);
            draw->AddRectFilled(ImVec2(xi, u), ImVec2(xi + 7, u + 2), fill);
            draw->AddRectFilled(ImVec2(xi, u), ImVec2(xi + 2, u + 7), fill);
            draw->AddRectFilled(ImVec2(xi, v - 2), ImVec2(xi + 7, v), fill);
            draw->AddRectFilled(ImVec2(xi, v - 7), ImVec2(xi + 2, v), fill);
        }
        const float xo = std::floor(TimeToTimelineX(frame, gDoc.scenes[k].outTime));
        if (InsideLanes(frame, xo)) {
            // The out bracket grows to the left of its edge and the in bracket to the right. Where
            // two scenes meet at x = 200 their bars take 198 to 200 and 200 to 202, side by side.
            draw->AddRectFilled(ImVec2(xo - 2, u), ImVec2(xo, v), bar);
            draw->AddRectFilled(ImVec2(xo - 7, u), ImVec2(xo, u + 2), fill);
            draw->AddRectFilled(ImVec2(xo - 2, u), ImVec2(xo, u + 7), fill);
            draw->AddRectFilled(ImVec2(xo - 7, v - 2), ImVec2(xo, v), fill);
            draw->AddRectFilled(ImVec2(xo - 2, v - 7), ImVec2(xo, v), fill);
        }
    }
}

// The selected scene's edges can be grabbed anywhere between the header and the bottom strip.
void RunSceneGrips(const TimelineFrame& frame) {
    SceneGesture& gesture = TimelineSceneGesture();
    const int scene = gApp.selectedScene;
    // An edge that is already held, whether grabbed here or in the scene lane, ends the function
    // at once, so one press makes one undo step.
    if (gesture.edgeScene >= 0 || frame.traceMode || scene < 0 || scene >= static_cast<int>(gDoc.scenes.size())) return;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (mouse.y < frame.winY + 4 || mouse.y > OverlayBottom(frame)) return;
    const bool nearIn = std::fabs(mouse.x - TimeToTimelineX(frame, gDoc.scenes[scene].inTime)) <= kGripReach;
    const bool nearOut = std::fabs(mouse.x - TimeToTimelineX(frame, gDoc.scenes[scene].outTime)) <= kGripReach;
    if (!nearIn && !nearOut) return;
    // Only a press the timeline window receives (not one over a popup or another window).
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
        ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
        // Taken before the edge moves; the whole drag that follows is undone in one step.
        PushUndoSnapshot("Move Scene Edge");
        gesture.edgeScene = scene;
        // On a scene so narrow that both edges are within reach, the in edge wins.
        gesture.edgeIsOut = !nearIn;
    }
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
}

void DrawPlayhead(const TimelineFrame& frame) {
    const float x = TimeToTimelineX(frame, gApp.playhead);
    if (!InsideLanes(frame, x)) return;
    ImDrawList* draw = frame.draw;
    const float top = frame.winY + 2;
    const float bottom = OverlayBottom(frame);
    // While audio files are dragged over the timeline the playhead marks the place where they
    // land. Over the library or a bed the target is a different one, and the plain playhead is
    // drawn.
    const bool dropIndicator = gApp.dragHasAudio && !gApp.dropOnLibrary && !gApp.dropOnBed;
    if (!dropIndicator) {
        draw->AddRectFilled(ImVec2(x - 1, top), ImVec2(x + 1, bottom), PaletteColor(kPalettePlayhead, 15));
        draw->AddLine(ImVec2(x, top), ImVec2(x, bottom), PaletteColor(kPalettePlayhead, 255), 1.0f);
        draw->AddTriangleFilled(ImVec2(x - 4, top), ImVec2(x + 4, top), ImVec2(x, top + 5), PaletteColor(kPalettePlayhead, 255));
        return;
    }
    const bool asBed = gApp.dragAltHeld;
    const uint32_t c = asBed ? EventKindColor(kShapeBed, 255) : PaletteColor(kPaletteDropClips, 255);
    // Pulses between 0.2 and 1.0, about once every 1.57 units of uiClock (2 pi / 4). The glow's
    // alpha thus runs from 8 to 40 and the line's from 40 to 200.
    const float p = 0.6f + 0.4f * std::sin(4.0f * static_cast<float>(gApp.uiClock));
    const int band = static_cast<int>(40 * p);
    draw->AddRectFilled(ImVec2(x - 6, top), ImVec2(x + 6, bottom), ColorWithAlpha(c, band));
    draw->AddRectFilled(ImVec2(x - 2, top), ImVec2(x + 2, bottom), ColorWithAlpha(c, band + 20));
    draw->AddLine(ImVec2(x, top), ImVec2(x, bottom), ColorWithAlpha(c, static_cast<int>(200 * p)), 2.0f);
    draw->AddTriangleFilled(ImVec2(x - 6, top), ImVec2(x + 6, top), ImVec2(x, top + 7),
                            ColorWithAlpha(c, static_cast<int>(220 * p)));
    char label[32];
    std::snprintf(label, sizeof label, "%s  %s", asBed ? kBedIcon : kClipIcon, asBed ? "Bed" : "Clips");
    ImFont* font = frame.smallFont;
    // The huge width limit keeps the text on one line; the box behind the label is sized from the
    // result.
    const ImVec2 size = font->CalcTextSizeA(font->FontSize, 1e9f, 0, label);
    const ImVec2 at(x + 10, top + 4);
    draw->AddRectFilled(ImVec2(at.x - 4, at.y - 2), ImVec2(at.x + size.x + 4, at.y + size.y + 2),
                        PaletteColor(kPalettePopup, 220), 4.0f);
    draw->AddText(font, font->FontSize, at, ColorWithAlpha(c, 255), label);
}

}  // namespace

void DrawTimelineOverlays(const TimelineFrame& frame) {
    DrawTrackBand(frame);
    DimOutsideWorkArea(frame);
    // The expanded event lane fills the timeline, which leaves no track area for the message.
    if (!gDoc.built && !frame.traceMode && !gApp.eventLaneExpanded) DrawEmptyState(frame);
    if (!gDoc.scenes.empty()) DrawSceneBrackets(frame);
    RunSceneGrips(frame);
    DrawPlayhead(frame);
}

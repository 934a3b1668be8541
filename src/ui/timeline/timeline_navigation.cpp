/*
 * Turns mouse input over the timeline into changes of the playhead and the view, and draws the
 * strip of controls at the bottom. Zooming and panning go through ZoomViewAround and PanView,
 * which work on gApp, while the frame keeps the view it took at its start; whatever is placed from
 * the frame therefore shows a change in the next frame. The bottom strip measures its buttons
 * first, gives the rest of the lane width to the scroll bar and then sets the buttons out from
 * left to right.
 */
#include "ui/timeline/timeline_navigation.h"

#include <algorithm>
#include <cmath>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/timeline_view.h"
#include "project/project_document.h"
#include "ui/timeline/timeline_frame.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"

namespace {

constexpr int kAudioFocusCommand = 17;
constexpr float kSeekHeight = 20;
// A resting wheel reads 0 and would otherwise fall into the zoom-out branch on every hovered
// frame.
constexpr float kWheelDeadZone = 0.01f;

constexpr const char* kDrawIcon = "\uF303";
constexpr const char* kZoomInIcon = "\uF00E";
constexpr const char* kFitIcon = "\uF065";

uint32_t PackColour(float r, float g, float b) { return ImGui::ColorConvertFloat4ToU32(ImVec4(r, g, b, 1.0f)); }

// Widths of the strip's buttons in the small font: 2 x padding + the label's text.
struct StripWidths {
    float buttonHeight = 0;
    float draw = 0;
    float view = 0;   // every view label takes the width of "Curves+"
    float zoom = 0;   // both zoom buttons take the zoom-in glyph's width
    float fit = 0;
};

StripWidths MeasureStrip() {
    // Measures in the current font, so the small font must be pushed first. At size 15 the padding
    // is 9, a button is its text plus 18, and the height is max(18, 19.5) = 19.5.
    const float fs = ImGui::GetFontSize();
    const float padding = 0.6f * fs;
    auto width = [&](const char* text) { return 2 * padding + ImGui::CalcTextSize(text).x; };
    return {std::max(18.0f, 1.3f * fs), width(kDrawIcon), width("Curves+"), width(kZoomInIcon), width(kFitIcon)};
}

// The scroll bar's track: the lanes' width less the buttons and their gaps.
float ScrollTrackWidth(const TimelineFrame& frame, const StripWidths& widths) {
    // The gaps repeat the steps by which DrawTimelineBottomStrip and ZoomAndFitButtons advance x,
    // so the fit button ends exactly at LaneRight. Change both together.
    const float buttons = widths.fit + widths.view + widths.draw + 4 + 4 + 2 * widths.zoom + 2 + 2;
    // The 6 is the gap between track and first button. The minimum of 1 keeps the drag item's size
    // above zero and the divisions by this width defined in a narrow window.
    return std::max(1.0f, frame.laneWidth - buttons - 6);
}

void ZoomAboutViewCentre(float factor) {
    // The time in the middle of the view is the fixed point; 1.4 is the zoom-out step and 0.7 the
    // zoom-in step.
    ZoomViewAround(gApp, factor, gApp.viewStart + 0.5f * gApp.viewSpan, gDoc.totalDuration);
}

void DrawScrollBar(const TimelineFrame& frame, const StripWidths& widths) {
    ImDrawList* draw = frame.draw;
    const float top = frame.stripTop;
    const float total = gDoc.totalDuration;
    const float sw = ScrollTrackWidth(frame, widths);
    draw->AddRectFilled(ImVec2(frame.laneLeft, top + 2), ImVec2(frame.laneLeft + sw, top + 16), PaletteColor(kPaletteTrack, 80),
                        4.0f);
    // No thumb is drawn when the whole project fits into the view, and the test also keeps an
    // empty project out of the divisions by total.
    if (total > 0 && total > gApp.viewSpan) {
        // The thumb's share of the track is the view's share of the project, but at least 20 so
        // that it can be seen. With a track of 100, a view of 30 and a total of 300 it grows from
        // 10 to 20; at viewStart 270 its place would be 90, and the limit holds it at 80, inside
        // the track.
        const float tw = std::max(20.0f, sw * gApp.viewSpan / total);
        const float x = std::min(frame.laneLeft + sw - tw, frame.laneLeft + sw * gApp.viewStart / total);
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        const bool inside = mouse.x >= x && mouse.x <= x + tw && mouse.y >= top + 2 && mouse.y <= top + 16;
        draw->AddRectFilled(ImVec2(x, top + 3), ImVec2(x + tw, top + 15),
                            inside ? PaletteColor(kPaletteSecondaryText, 160) : PaletteColor(kPaletteDimText, 120), 4.0f);
    }
    ImGui::SetCursorScreenPos(ImVec2(frame.laneLeft, top + 2));
    // The whole track takes the drag, not just the thumb. Ten pixels on a track of 500 move the
    // view by a fiftieth of the project.
    ImGui::InvisibleButton("##hscroll", ImVec2(sw, 14));
    // The view moves with the drag; a click alone does not jump.
    if (ImGui::IsItemActive() && !ImGui::IsItemActivated()) PanView(gApp, total * (ImGui::GetIO().MouseDelta.x / sw), total, false);
}

const char* DrawButtonTooltip() {
    if (gApp.selectedEvents.size() != 1) return "Select a single event to draw";
    if (IsEventIndex(gDoc, gApp.selectedEvent)) {
        const int shape = gDoc.events[gApp.selectedEvent].shape;
        if (shape == kShapeSpot) return "Draw mode not available for Spot";
        if (shape == kShapeClip) return "Draw mode not available for Clips";
    }
    return "Toggle curve draw mode (or hold Alt)";
}

bool DrawButtonEnabled() {
    // While draw mode is on the button stays enabled whatever is selected, so there is a way out
    // of it.
    if (gApp.drawMode) return true;
    if (gApp.selectedEvents.size() != 1) return false;
    if (!IsEventIndex(gDoc, gApp.selectedEvent)) return true;
    const int shape = gDoc.events[gApp.selectedEvent].shape;
    return shape != kShapeSpot && shape != kShapeClip;
}

void DrawModeButton(float x, float y, const StripWidths& widths) {
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    const bool enabled = DrawButtonEnabled();
    StyleScope on;
    if (gApp.drawMode) on.Color(ImGuiCol_Button, PackColour(0.18f, 0.25f, 0.35f));
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button("\uF303##draw", ImVec2(widths.draw, widths.buttonHeight));
    ImGui::EndDisabled();
    on.Pop();
    if (clicked) {
        if (gApp.drawMode) {
            LeaveDrawMode(gApp);
        } else {
            EnterDrawMode(gApp, gDoc.events, gDoc.totalDuration);
        }
    }
    // ImGui reports no hover on a disabled item without this flag, and the disabled state is when
    // the tooltip has to explain what is missing.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ShowTooltip("%s", DrawButtonTooltip());
}

void ViewButton(float x, float y, const StripWidths& widths) {
    // ImGui takes the ID from the part after ###, so the button remains the same item while its
    // label changes.
    static constexpr const char* kLabels[3] = {"Tracks###view", "Curves###view", "Curves+###view"};
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    if (ImGui::Button(kLabels[std::clamp(gApp.curveLaneSize, 0, 2)], ImVec2(widths.view, widths.buttonHeight))) {
        // Steps 0, 1, 2 and back to 0; the clamp brings a stored value outside that range back
        // before it is used.
        gApp.curveLaneSize = (std::clamp(gApp.curveLaneSize, 0, 2) + 1) % 3;
    }
}

void ZoomAndFitButtons(float x, float y, const StripWidths& widths) {
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    if (ImGui::Button("\uF010##zout", ImVec2(widths.zoom, widths.buttonHeight))) ZoomAboutViewCentre(1.4f);
    x += widths.zoom + 2;
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    if (ImGui::Button("\uF00E##zin", ImVec2(widths.zoom, widths.buttonHeight))) ZoomAboutViewCentre(0.7f);
    x += widths.zoom + 2;
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    if (ImGui::Button("\uF065##fit", ImVec2(widths.fit, widths.buttonHeight))) {
        // When draw mode holds the view, the button fits the drawn extent directly. Otherwise it
        // only stores a command, to be carried out elsewhere.
        if (DrawModeHoldsView(gApp)) {
            FitViewToDrawExtent(gApp, gDoc.totalDuration);
        } else {
            gApp.pendingCommand.store(kAudioFocusCommand);
        }
    }
    if (ImGui::IsItemHovered()) {
        ShowTooltip("%s", gApp.audioFocusActive ? "Exit Audio Focus (A)" : "Audio Focus - zoom to selected event (A)");
    }
}

}  // namespace

void RunSeekStripAndLaneItem(const TimelineFrame& frame) {
    ImGui::SetCursorScreenPos(ImVec2(frame.laneLeft, frame.winY));
    ImGui::InvisibleButton("##seek", ImVec2(frame.laneWidth, kSeekHeight));
    const ImGuiIO& io = ImGui::GetIO();
    // The item stays active while the button is held, so the seek goes on when the mouse leaves
    // the strip; the time is still clamped to the project. During playback the playhead is left
    // alone.
    if (ImGui::IsItemActive() && !gApp.playing) gApp.playhead = TimelineSnappedTime(frame, io.MousePos.x);

    ImGui::SetCursorScreenPos(ImVec2(frame.laneLeft, frame.winY));
    // Starts at the same corner as the seek strip. ImGui gives a press to the item submitted
    // first, so the strip must come before this one. The height is at least 1 because
    // InvisibleButton asserts on a zero size.
    ImGui::InvisibleButton(frame.traceMode ? "##traceBlock" : "##tlzone",
                           ImVec2(frame.laneWidth, std::max(1.0f, frame.timelineH - kTimelineStripHeight)));
    if (!ImGui::IsItemHovered()) return;
    const float total = gDoc.totalDuration;
    if (std::fabs(io.MouseWheel) > kWheelDeadZone) {
        // Zooms about the time under the mouse: 0.85 for a wheel turn up, 1.18 for a turn down.
        ZoomViewAround(gApp, io.MouseWheel > 0 ? 0.85f : 1.18f, TimelineXToTime(frame, io.MousePos.x), total);
    }
    if (ImGui::IsMouseDragging(ImGuiMouseButton_Middle)) {
        // The sign makes the content follow the hand: with a view of 30 on 600 pixels, a drag of
        // 60 to the right moves the view start by -3.
        PanView(gApp, -gApp.viewSpan * (io.MouseDelta.x / frame.laneWidth), total, !frame.traceMode);
    }
}

void DrawTimelineBottomStrip(const TimelineFrame& frame) {
    StyleScope style;
    style.Font(gApp.fontSmall);
    const StripWidths widths = MeasureStrip();
    DrawScrollBar(frame, widths);
    style.Color(ImGuiCol_Button, PaletteColor(kPaletteFrame, 255))
        .Color(ImGuiCol_ButtonHovered, PackColour(0.10f, 0.12f, 0.16f));
    const float y = frame.stripTop + (kTimelineStripHeight - widths.buttonHeight) / 2;
    // Trace mode leaves out the draw and view buttons and sets the rest against the right edge;
    // the 4 is the two gaps of 2 between the three buttons.
    if (frame.traceMode) {
        ZoomAndFitButtons(frame.LaneRight() - (widths.fit + 2 * widths.zoom + 4), y, widths);
        return;
    }
    float x = frame.laneLeft + ScrollTrackWidth(frame, widths) + 6;
    DrawModeButton(x, y, widths);
    x += widths.draw + 4;
    ViewButton(x, y, widths);
    x += widths.view + 4;
    ZoomAndFitButtons(x, y, widths);
}

/*
 * Draws the weight and intensity curves of the events on the timeline's time axis and turns mouse
 * drags over them into curve edits. DrawCurveLanes describes the two lanes and hands them to
 * DrawLane, which paints background, curves and guides or label before it runs the lane's input,
 * so a painted change shows in the next frame. A stroke spans frames through gApp.curveStroke:
 * RunLaneInput resets it when painting starts, PaintStrokeFrame writes one sample per frame, and
 * EndStroke smooths the result. Event curves are edited in place in gDoc, and for intensity edits
 * gEngine's mutex is held during the write.
 */
#include "ui/timeline/timeline_curve_lanes.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "app/edit/curve_painting.h"
#include "app/edit/event_lane_edits.h"
#include "app/edit/selection_gestures.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "foundation/clamp.h"
#include "picture/video/video_reference.h"
#include "project/event_curves.h"
#include "project/project_document.h"

namespace {

// In pixels. Drawing and painting both divide by the block's width, so both turn narrower blocks
// away with this limit.
constexpr float kMinBlockWidth = 2;
constexpr float kGuideMinHeight = 40;

bool PrimaryIsBloom() { return IsEventIndex(gDoc, gApp.selectedEvent) && gDoc.events[gApp.selectedEvent].shape == kShapeBloom; }

bool BlockContainsTime(const Event& event, float t) { return t >= EventBlockStart(event) && t <= EventBlockEnd(event); }

// Interpolates linearly between two neighbouring points: u = 0.5 gives p = 127.5, halfway between
// values[127] and values[128]. Clamping i keeps values[i + 1] inside the curve at u = 1. The
// result isn't limited here; DrawCurveArea clamps it to 0..1.
float ShownValue(const float* values, float u, float scale, float offset) {
    const float p = 255 * u;
    const int i = std::clamp(TruncateToInt32(p), 0, kCurvePoints - 2);
    return (values[i] + (values[i + 1] - values[i]) * (p - static_cast<float>(i))) * scale + offset;
}

// The curve the stroke's last frame painted, found again through the document; null when an undo
// has replaced the events since (the pointer the stroke kept then names freed memory, so it is only
// compared, never followed).
float* StrokeCurveInDocument(const CurveStroke& stroke, bool isWeight) {
    if (!IsEventIndex(gDoc, stroke.strokeEvent)) return nullptr;
    Event& event = gDoc.events[stroke.strokeEvent];
    float* curve = isWeight ? event.weight : event.intensity;
    return curve == stroke.strokeCurve ? curve : nullptr;
}

struct CurveLane {
    const char* id;
    const char* label;
    float top;
    bool isWeight;
    bool painting;  // Alt held, or draw mode for this lane
};

// Clips show no curve in either lane and Beds show none in the weight lane. StrokeTarget asks the
// same question, so an event can be painted just where its curve is shown.
bool DrawsCurve(const CurveLane& lane, const Event& event) {
    if (event.shape == kShapeClip) return false;
    return !lane.isWeight || event.shape != kShapeBed;
}

void DrawCurves(const TimelineFrame& frame, const CurveLane& lane) {
    const float height = frame.curveLaneHeight;
    const uint32_t intensityColour = PaletteColor(kPaletteIntensityCurve, 255);
    for (const bool selectedPass : {false, true}) {
        for (int i = 0; i < static_cast<int>(gDoc.events.size()); ++i) {
            if ((gApp.selectedEvents.count(i) > 0) != selectedPass) continue;
            const Event& event = gDoc.events[i];
            if (!DrawsCurve(lane, event)) continue;
            const float x1 = TimeToTimelineX(frame, EventBlockStart(event));
            const float x2 = TimeToTimelineX(frame, EventBlockEnd(event));
            if (x2 < frame.laneLeft || x1 > frame.LaneRight()) continue;
            const float alphaScale = event.muted ? 0.2f : 1.0f;
            if (lane.isWeight) {
                DrawCurveArea(frame.draw, event.weight, x1, x2, lane.top, height, frame.laneLeft, frame.LaneRight(),
                              gApp.weightColorMid, selectedPass, 1.0f, event.weightOffset, true, alphaScale);
            } else {
                DrawCurveArea(frame.draw, event.intensity, x1, x2, lane.top, height, frame.laneLeft, frame.LaneRight(),
                              intensityColour, selectedPass, event.intensityScale, 0.0f, false, alphaScale);
            }
        }
    }
}

bool SelectionIsOneBed() {
    if (gApp.selectedEvents.size() != 1) return false;
    const int i = *gApp.selectedEvents.begin();
    return IsEventIndex(gDoc, i) && gDoc.events[i].shape == kShapeBed;
}

void DrawCurveLaneLabel(const TimelineFrame& frame, const CurveLane& lane) {
    ImFont* font = frame.labelFont;
    const float size = frame.labelFontSize;
    const ImVec2 text = font->CalcTextSizeA(size, 1e9f, 0, lane.label);
    frame.draw->AddText(font, size, ImVec2(frame.winX + 12, lane.top + (frame.curveLaneHeight - text.y) / 2),
                        PaletteColor(kPaletteSecondaryText, 255), lane.label);
}

// Draw mode's guides over a tall weight lane: the five bands and their frequencies.
void DrawWeightGuides(const TimelineFrame& frame, const CurveLane& lane) {
    static constexpr const char* kBands[5] = {"Air", "High", "Mid", "Low", "Sub"};
    static constexpr const char* kFrequencies[5] = {"6k", "2k", "750", "150", "20"};
    ImDrawList* draw = frame.draw;
    const float height = frame.curveLaneHeight;
    draw->PushClipRect(ImVec2(frame.laneLeft, lane.top), ImVec2(frame.LaneRight(), lane.top + height), true);
    for (const float share : {0.8f, 0.6f, 0.4f, 0.2f}) {
        const float y = lane.top + share * height;
        draw->AddLine(ImVec2(frame.laneLeft + 1, y), ImVec2(frame.LaneRight() - 1, y), PaletteColor(kPaletteDimText, 0x3C), 1.0f);
    }
    ImFont* font = frame.labelFont;
    const float size = 0.85f * frame.labelFontSize;
    for (int band = 0; band < 5; ++band) {
        // Band centres lie at 0.1, 0.3, 0.5, 0.7 and 0.9 of the height, midway between the lines
        // above. Weight 1 is at the top, so Air stands for the highest values and Sub for the
        // lowest.
        const float centre = lane.top + (0.1f + 0.2f * band) * height;
        const ImVec2 name = font->CalcTextSizeA(size, 1e9f, 0, kBands[band]);
        draw->AddText(font, size, ImVec2(frame.laneLeft + 4, centre - name.y / 2), PaletteColor(kPaletteDimText, 0x96), kBands[band]);
        const ImVec2 frequency = font->CalcTextSizeA(size, 1e9f, 0, kFrequencies[band]);
        draw->AddText(font, size, ImVec2(frame.LaneRight() - 4 - frequency.x, centre - frequency.y / 2),
                      PaletteColor(kPaletteDimText, 0x6E), kFrequencies[band]);
    }
    draw->PopClipRect();
}

// The event this frame of a stroke paints: the first selected one, in index order, whose block
// holds the mouse time and whose curve this lane shows; -1 when none.
int StrokeTarget(const CurveLane& lane, float t) {
    for (int i : gApp.selectedEvents) {
        if (!IsEventIndex(gDoc, i)) continue;
        const Event& event = gDoc.events[i];
        if (DrawsCurve(lane, event) && BlockContainsTime(event, t)) return i;
    }
    return -1;
}

// One frame of a running stroke.
void PaintStrokeFrame(const TimelineFrame& frame, const CurveLane& lane) {
    CurveStroke& stroke = gApp.curveStroke;
    // Cleared before any early return, so a frame that paints nothing leaves EndStroke no curve to
    // smooth, and a stroke whose last frame was refused ends unsmoothed.
    stroke.strokeCurve = nullptr;
    stroke.strokeEvent = -1;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const float t = TimelineMouseTime(frame, mouse.x);
    const int target = StrokeTarget(lane, t);
    if (target < 0) return;
    Event& event = gDoc.events[target];
    // An intensity curve takes strokes only in the free mode; in another mode the frame ends
    // before the undo snapshot.
    if (!lane.isWeight && event.intensityMode != kIntensityFree) return;
    const float x1 = TimeToTimelineX(frame, EventBlockStart(event));
    const float x2 = TimeToTimelineX(frame, EventBlockEnd(event));
    if (x2 - x1 < kMinBlockWidth) return;
    const float pos = ClampFloat((mouse.x - x1) / (x2 - x1), 0.0f, 1.0f);
    // Screen y grows downward while values grow upward: 10 pixels below the top of a 40 pixel lane
    // gives 0.75. A mouse above or below the lane paints 1 or 0.
    const float v = ClampFloat(1 - (mouse.y - lane.top) / frame.curveLaneHeight, 0.0f, 1.0f);
    float value = 0;
    if (lane.isWeight) {
        // Undoes the offset that drawing adds, so the curve passes under the mouse: offset 0.2 and
        // height 0.75 store 0.55. Heights under the offset store 0 and show at 0.2.
        value = ClampFloat(v - event.weightOffset, 0.0f, 1.0f);
    } else {
        // Divides out the display scale: with scale 0.5 a height of 0.4 stores 0.8, and heights
        // above 0.5 store 1. A scale near zero can't be divided by, so the height is stored as it
        // is.
        value = event.intensityScale > 0.001f ? ClampFloat(v / event.intensityScale, 0.0f, 1.0f) : v;
    }
    // One snapshot covers the whole stroke. It is taken after the checks above and before the
    // first write, so a press that paints nothing adds no undo step.
    if (!stroke.undoPushed) {
        PushUndoSnapshot("Paint Curve");
        stroke.undoPushed = true;
    }
    float* curve = lane.isWeight ? event.weight : event.intensity;
    {
        // The audio thread reads a Fill's or Bed's intensity curve through its voices while it mixes.
        std::unique_lock<std::mutex> engineLock(gEngine.mutex, std::defer_lock);
        // Weight strokes leave the lock unowned and don't wait for the mixer. The enclosing block
        // releases the mutex before the video seek below.
        if (!lane.isWeight) engineLock.lock();
        PaintShapeStroke(curve, pos, value, stroke.prevPos, stroke.prevValue, &stroke.minIndex, &stroke.maxIndex);
    }
    gApp.projectDirty = true;
    stroke.prevPos = pos;
    stroke.prevValue = value;
    stroke.strokeCurve = curve;
    stroke.strokeEvent = target;
    if (shownVideo.loaded) SeekVideo(shownVideo, t);
}

// The end of a stroke: the curve of its last frame is smoothed over the painted range.
void EndStroke(bool isWeight) {
    CurveStroke& stroke = gApp.curveStroke;
    float* curve = StrokeCurveInDocument(stroke, isWeight);
    // The range is still empty, kCurvePoints down to -1, when nothing was painted.
    if (curve && stroke.maxIndex >= stroke.minIndex) {
        std::unique_lock<std::mutex> engineLock(gEngine.mutex, std::defer_lock);
        if (!isWeight) engineLock.lock();
        SmoothCurveRange(curve, stroke.minIndex, stroke.maxIndex);
    }
    (isWeight ? stroke.weightStroke : stroke.intensityStroke) = false;
    stroke.strokeCurve = nullptr;
    stroke.strokeEvent = -1;
    if (shownVideo.loaded) SeekVideo(shownVideo, gApp.playhead);
}

void RunLaneInput(const TimelineFrame& frame, const CurveLane& lane) {
    ImGui::SetCursorScreenPos(ImVec2(frame.laneLeft, lane.top));
    const bool clicked = ImGui::InvisibleButton(lane.id, ImVec2(frame.laneWidth, frame.curveLaneHeight));
    if (lane.painting && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    CurveStroke& stroke = gApp.curveStroke;
    bool& running = lane.isWeight ? stroke.weightStroke : stroke.intensityStroke;
    if (ImGui::IsItemActive() && lane.painting) {
        if (!running) {
            running = true;
            // Start of a stroke: no previous sample, an empty painted range and no snapshot yet.
            // Without this reset the new stroke would carry on from the last one.
            stroke.prevPos = stroke.prevValue = -1;
            stroke.minIndex = kCurvePoints;
            stroke.maxIndex = -1;
            stroke.undoPushed = false;
        }
        PaintStrokeFrame(frame, lane);
        return;
    }
    // Reached when the button is released and also when painting stops with the button held, as
    // when Alt is let go outside draw mode. Painting again in the same press then starts a new
    // stroke with its own undo step.
    if (running) EndStroke(lane.isWeight);
    if (!lane.painting && clicked) {
        const float t = TimelineMouseTime(frame, ImGui::GetIO().MousePos.x);
        for (int i = 0; i < static_cast<int>(gDoc.events.size()); ++i) {
            if (!BlockContainsTime(gDoc.events[i], t)) continue;
            SelectEventWithGroup(gApp, i, gDoc.events, ImGui::GetIO().KeyAlt);
            break;
        }
    }
}

void DrawLane(const TimelineFrame& frame, const CurveLane& lane) {
    ImDrawList* draw = frame.draw;
    draw->AddRectFilled(ImVec2(frame.laneLeft, lane.top), ImVec2(frame.LaneRight(), lane.top + frame.curveLaneHeight),
                        PaletteColor(kPaletteLaneBackground, 255));
    DrawCurves(frame, lane);
    if (lane.isWeight && gApp.drawMode && frame.curveLaneHeight >= kGuideMinHeight && !SelectionIsOneBed()) {
        DrawWeightGuides(frame, lane);
    } else {
        DrawCurveLaneLabel(frame, lane);
    }
    if (!frame.traceMode) RunLaneInput(frame, lane);
}

}  // namespace

void DrawCurveArea(ImDrawList* drawList, const float* values, float x1, float x2, float top, float height,
                   float clipLeft, float clipRight, ImU32 colour, bool selected, float scale, float offset,
                   bool isWeight, float alphaScale) {
    // Written as a negated comparison so that a width that isn't a number is turned away too, as
    // is the empty range below.
    if (!(x2 - x1 >= kMinBlockWidth)) return;
    const float a = std::max(clipLeft, x1);
    const float b = std::min(clipRight, x2);
    if (!(a < b)) return;
    // Short spans get a segment per 2 pixels, and wide ones a longer step to limit the count: 300
    // pixels give k = 2, hence step 2 and 150 segments; 1000 give step 8 and 125 segments. A rest
    // shorter than a step stays undrawn.
    const int k = TruncateToInt32((b - a) / 120);
    const float step = k < 3 ? 2.0f : static_cast<float>(k);
    const int n = TruncateToInt32((b - a) / step);
    if (n < 1) return;

    // Value and height of every segment end, left to right.
    thread_local std::vector<float> shown;
    shown.resize(static_cast<std::size_t>(n) + 1);
    for (int j = 0; j <= n; ++j) {
        const float x = a + step * static_cast<float>(j);
        // Measured against the whole block, not the clipped part, so the curve keeps its shape
        // while its block scrolls out of view.
        shown[j] = ClampFloat(ShownValue(values, (x - x1) / (x2 - x1), scale, offset), 0.0f, 1.0f);
    }
    auto yOf = [&](float v) { return top + (1 - v) * height; };
    const float bottom = top + height;
    const int fillAlpha = TruncateToInt32((isWeight ? (selected ? 80 : 50) : (selected ? 55 : 30)) * alphaScale);
    const int lineAlpha = TruncateToInt32((isWeight ? (selected ? 240 : 160) : (selected ? 220 : 140)) * alphaScale);
    auto segmentColour = [&](int j, int alpha) {
        return ColorWithAlpha(isWeight ? WeightColor(0.5f * (shown[j] + shown[j + 1])) : colour, alpha);
    };

    // The area under the curve as one batch of quads.
    const ImVec2 uv = drawList->_Data->TexUvWhitePixel;
    // The reservation must match the writes exactly: the loop fills four vertices and six indices,
    // two triangles, for each of the n segments. No other draw call may come in between, hence the
    // separate loop for the outline.
    drawList->PrimReserve(6 * n, 4 * n);
    for (int j = 0; j < n; ++j) {
        const float xa = a + step * static_cast<float>(j);
        const float xb = xa + step;
        const uint32_t fill = segmentColour(j, fillAlpha);
        // Read before the writes, because PrimWriteVtx advances the current index.
        const ImDrawIdx base = static_cast<ImDrawIdx>(drawList->_VtxCurrentIdx);
        drawList->PrimWriteVtx(ImVec2(xa, yOf(shown[j])), uv, fill);
        drawList->PrimWriteVtx(ImVec2(xb, yOf(shown[j + 1])), uv, fill);
        drawList->PrimWriteVtx(ImVec2(xb, bottom), uv, fill);
        drawList->PrimWriteVtx(ImVec2(xa, bottom), uv, fill);
        for (const int corner : {0, 1, 2, 0, 2, 3}) drawList->PrimWriteIdx(static_cast<ImDrawIdx>(base + corner));
    }
    const float thickness = selected ? 1.8f : 1.2f;
    for (int j = 0; j < n; ++j) {
        const float xa = a + step * static_cast<float>(j);
        drawList->AddLine(ImVec2(xa, yOf(shown[j])), ImVec2(xa + step, yOf(shown[j + 1])), segmentColour(j, lineAlpha),
                          thickness);
    }
}

void DrawCurveLanes(const TimelineFrame& frame) {
    const bool alt = ImGui::GetIO().KeyAlt;
    const CurveLane weight{"##wlane", "Weight", frame.weightLaneTop, true, alt || gApp.drawMode};
    // Draw mode leaves the intensity lane out while the primary event is a Bloom, but Alt still
    // paints there.
    const CurveLane intensity{"##ilane", "Intensity", frame.intensityLaneTop, false,
                              alt || (gApp.drawMode && !PrimaryIsBloom())};
    ImDrawList* draw = frame.draw;
    DrawLane(frame, weight);
    const float between = frame.weightLaneTop + frame.curveLaneHeight + 1;
    draw->AddLine(ImVec2(frame.winX + 8, between), ImVec2(frame.LaneRight(), between), PaletteColor(kPaletteSeparator, 0x50));
    DrawLane(frame, intensity);
    const float under = frame.intensityLaneTop + frame.curveLaneHeight + 1;
    draw->AddLine(ImVec2(frame.winX + 8, under), ImVec2(frame.LaneRight(), under), PaletteColor(kPaletteSeparator, 255));
}

void DrawDrawModeOutline(const TimelineFrame& frame) {
    // Repeats the Bloom test of DrawCurveLanes so that the outline encloses the lanes draw mode
    // paints; change the two together.
    const float bottom = (PrimaryIsBloom() ? frame.weightLaneTop : frame.intensityLaneTop) + frame.curveLaneHeight;
    frame.draw->AddRect(ImVec2(frame.laneLeft - 1, frame.weightLaneTop - 1), ImVec2(frame.LaneRight() + 1, bottom + 1),
                        PaletteColor(kPaletteAccent, 140), 3.0f, 0, 2.0f);
}

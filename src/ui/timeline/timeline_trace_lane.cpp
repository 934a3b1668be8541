/*
 * Draws the lane that shows how strongly the picture changes over time and lets the user choose
 * which moments to keep. While a read runs without a valid result it draws a rough preview;
 * afterwards it draws the level curve, the keep line and a pin for each kept event, with session
 * markers as diamonds. DrawTraceLane builds one Lane per frame and hands it to the helpers, which
 * share their selection, drag and band state through gApp. The order matters: the keep line runs
 * first so that its drag can block the rubber band, and the pins and diamonds report hovering so
 * that a press on them starts no band.
 */
#include "ui/timeline/timeline_trace_lane.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/picture/trace_selection.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "foundation/display_curves.h"
#include "picture/trace/trace_sampling.h"
#include "picture/video/video_reference.h"
#include "project/event_presets.h"
#include "ui/widgets/event_kind_glyphs.h"
#include "ui/widgets/input_keys.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"
#include "ui/window/main_tabs.h"

namespace {

constexpr float kColumn = 2;          // pixels per column of the curves
constexpr float kBandThreshold = 3;   // pixels a band must pass before it selects
// The same id serves IsPopupOpen, OpenPopup and BeginPopup, so the three must go on sharing this
// constant. The leading ## keeps ImGui from showing the text.
constexpr const char* kMenuId = "##traceMarkerCtx";
// These code points lie in the Unicode private use area, so they show as icons only while the
// current font carries glyphs for them.
constexpr const char* kOnIcon = "\uF205";
constexpr const char* kOffIcon = "\uF204";
constexpr const char* kRecipeIcon = "\uF5D2";
constexpr const char* kImportIcon = "\uF0AB";

// Where the lane lies in this frame and where the mouse is.
struct Lane {
    // height is at least 1 so that it can be divided by, while bottom comes from the real track
    // height. On a collapsed track bottom - top can therefore be smaller than height.
    float left, right, top, height, bottom;
    ImVec2 mouse;
    bool mouseIn;        // within the lanes and T..B
    bool menuOpen;       // the context menu is open or another window is over the lane: nothing is
                         // hovered or clicked
};

// Timeline time less the picture's start time. The result is negative left of the picture's start,
// and callers test for that.
float VideoTimeAt(const TimelineFrame& frame, float x) { return TimelineXToTime(frame, x) - shownVideo.videoStartTime; }

// How long the picture lasts, for the columns: the loaded picture's length, else the read's own.
float PictureDuration() { return shownVideo.loaded ? shownVideo.duration : gApp.traceAnalysis.durationSec; }

// The level curve, keep line and pins appear only for a valid analysis with at least two frames.
// Session markers don't depend on this.
bool ComposeLaneShown() { return gApp.traceAnalysis.valid && gApp.traceAnalysis.frames.size() >= 2; }

// The read in progress: activity and motion, each over a window of half a second.
void DrawLivePreview(const TimelineFrame& frame, const Lane& lane) {
    // The frame list is read while it is still being filled, so the count is loaded once with
    // acquire ordering and capped at the list size. Everything below stays under n, and with fewer
    // than five frames nothing is drawn.
    const TraceAnalysis& trace = gApp.traceAnalysis;
    const int n = std::min<int>(trace.framesRead.load(std::memory_order_acquire), static_cast<int>(trace.frames.size()));
    if (n < 5) return;
    const float fps = std::max(1.0f, trace.analysisFps);
    // Frames on each side of the centre, a quarter of a second each way. At 30 fps w is 7, so a
    // column averages up to 15 frames; the floor of 2 keeps some smoothing at low rates.
    const int w = std::max(2, static_cast<int>(0.25f * fps));
    auto activity = [&](int i) { return std::fabs(trace.frames[i].brightnessDelta) + 2 * trace.frames[i].motion; };
    // The curves are scaled to the peaks found so far, so their shape can shrink as louder frames
    // arrive. The small floor keeps a still picture from dividing by zero.
    float maxActivity = 0.001f, maxMotion = 0.001f;
    for (int i = 1; i < n; ++i) {
        maxActivity = std::max(maxActivity, activity(i));
        maxMotion = std::max(maxMotion, trace.frames[i].motion);
    }
    std::vector<ImVec2> a, m;
    for (float x = lane.left; x < lane.right; x += kColumn) {
        const float t = VideoTimeAt(frame, x);
        if (t < 0) continue;
        // Frame 0 is left out here as it is in the peak search, so the earliest columns use frame
        // 1.
        const int i = std::max(1, static_cast<int>(t * fps));
        // Time grows with x, so once a column passes the last frame read, all columns to its right
        // do too.
        if (i >= n) break;
        float sumA = 0, sumM = 0;
        int count = 0;
        // The window is cut at both ends of the data but still holds frame i itself, so count is
        // at least 1 for the divisions below.
        for (int k = std::max(1, i - w); k <= std::min(i + w, n - 1); ++k, ++count) {
            sumA += activity(k);
            sumM += trace.frames[k].motion;
        }
        const float meanA = sumA / count / maxActivity;
        const float meanM = sumM / count / maxMotion;
        a.emplace_back(x, lane.top + (1 - std::min(1.0f, meanA)) * lane.height);
        m.emplace_back(x, lane.top + (1 - std::min(1.0f, meanM)) * lane.height);
    }
    if (a.size() < 2) return;
    // Fills down to the lane's bottom with one quad per pair of points, then strokes the line on
    // top, because the area under a curve is generally not convex.
    auto curve = [&](const std::vector<ImVec2>& points, int entry, int fillAlpha, int lineAlpha) {
        for (std::size_t k = 1; k < points.size(); ++k) {
            const ImVec2 p0 = points[k - 1], p1 = points[k];
            frame.draw->AddQuadFilled(p0, p1, ImVec2(p1.x, lane.bottom), ImVec2(p0.x, lane.bottom), PaletteColor(entry, fillAlpha));
        }
        frame.draw->AddPolyline(points.data(), static_cast<int>(points.size()), PaletteColor(entry, lineAlpha), 0, 1.5f);
    };
    curve(a, kPaletteActivity, 50, 160);
    curve(m, kPaletteKept, 40, 140);
}

// opticalDetail is a level from 0 at the bottom to 1 at the top. With top 100, height 80 and a
// level of 0.25, the line lies at 100 + 0.75 * 80 = 160.
float KeepLineY(const Lane& lane) { return lane.top + (1 - gApp.opticalDetail) * lane.height; }

// Draws the level as bars two pixels wide, split in colour at the keep line, then joins their tops
// with a line and lays the adaptive threshold over it. The bars read traceKeepAbove and
// opticalDetail before RunKeepLine handles input, so a change made there shows in the bars on the
// next frame.
void DrawColumns(const TimelineFrame& frame, const Lane& lane) {
    const TraceAnalysis& trace = gApp.traceAnalysis;
    const float k = KeepLineY(lane);
    const uint32_t keptFill = PaletteColor(kPaletteKept, 60), otherFill = PaletteColor(kPaletteIntensityCurve, 20);
    // The kept colour goes to the side that traceKeepAbove names, so flipping the side swaps the
    // two fills and moves nothing.
    const uint32_t above = gApp.traceKeepAbove ? keptFill : otherFill;
    const uint32_t below = gApp.traceKeepAbove ? otherFill : keptFill;
    const float duration = PictureDuration();
    bool havePrevious = false;
    bool previousPassed = false;
    ImVec2 previous;
    bool haveThreshold = false;
    ImVec2 previousThreshold;
    // The threshold is drawn relative to the highest composite level. With a nearly flat picture
    // the scale falls back to 1 instead of dividing by almost nothing.
    const float thresholdScale = trace.maxComposite > 0.001f ? trace.maxComposite : 1.0f;
    for (float x = lane.left; x < lane.right; x += kColumn) {
        const float t = VideoTimeAt(frame, x);
        if (t < 0 || t > duration) {
            // Outside the picture both lines are broken, so no segment joins points across a gap.
            havePrevious = haveThreshold = false;
            continue;
        }
        const float s = LevelToDisplay(SampleTraceComposite(trace, t), trace.maxComposite);
        const float y = lane.top + (1 - s) * lane.height;
        // Screen y grows downwards, so k > y means the bar rises past the keep line and needs two
        // rectangles. A lower bar lies wholly below the line and takes one.
        if (k > y) {
            frame.draw->AddRectFilled(ImVec2(x, y), ImVec2(x + kColumn, k), above);
            frame.draw->AddRectFilled(ImVec2(x, k), ImVec2(x + kColumn, lane.bottom), below);
        } else {
            frame.draw->AddRectFilled(ImVec2(x, y), ImVec2(x + kColumn, lane.bottom), below);
        }
        const ImVec2 top(x, y);
        if (havePrevious) {
            // A segment takes its colour from its left column, which is why previousPassed is
            // updated only after the segment is drawn.
            frame.draw->AddLine(previous, top, previousPassed ? PaletteColor(kPaletteKept, 225) : PaletteColor(kPaletteIntensityCurve, 85), 1.5f);
        }
        previous = top;
        havePrevious = true;
        // Compared in display units, the same scale as the keep line. A level exactly on the line
        // passes whichever side is kept.
        previousPassed = gApp.traceKeepAbove ? s >= gApp.opticalDetail : s <= gApp.opticalDetail;
        const float ty = lane.top + (1 - std::min(1.0f, SampleTraceAdaptiveThreshold(trace, t) / thresholdScale)) * lane.height;
        const ImVec2 thresholdPoint(x, ty);
        if (haveThreshold) frame.draw->AddLine(previousThreshold, thresholdPoint, PaletteColor(kPaletteThreshold, 150), 1.5f);
        previousThreshold = thresholdPoint;
        haveThreshold = true;
    }
}

// Handles the keep line and the handle at its right end, then draws both. A click on the handle
// flips the kept side, and a press near the line starts a drag that lasts until the button is
// released. The handle is tested first, so it wins where the two overlap.
void RunKeepLine(const TimelineFrame& frame, const Lane& lane) {
    const int count = CountKeptAcceptedTraceEvents(gApp);
    char countText[16];
    std::snprintf(countText, sizeof countText, "%d", count);
    ImFont* small = gApp.fontSmall;
    // The width is measured with the default font when there is no small font, so the handle keeps
    // a sensible size; the count itself is drawn only with the small font.
    ImFont* measure = small ? small : frame.defaultFont;
    const float tw = measure->CalcTextSizeA(measure->FontSize, 1e9f, 0, countText).x;
    const float bw = tw + 28;
    const float hx = lane.right - bw - 4;
    float k = KeepLineY(lane);
    const ImVec2 mouse = lane.mouse;
    bool handleHovered = false;
    bool lineHovered = false;
    if (!lane.menuOpen) {
        handleHovered = mouse.x >= hx && mouse.x <= hx + bw && mouse.y >= k - 8 && mouse.y <= k + 8;
        if (handleHovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) gApp.traceKeepAbove = !gApp.traceKeepAbove;
            // Counted again here because a click just above may have changed the kept side.
            ShowTooltip("Keeping %s the line - %d events. Click to flip.", gApp.traceKeepAbove ? "above" : "below",
                        CountKeptAcceptedTraceEvents(gApp));
        } else if (mouse.x >= lane.left && mouse.x <= lane.right && std::fabs(mouse.y - k) <= 5) {
            lineHovered = true;
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) gApp.keepLineDragging = true;
        }
    }
    // This lies outside the menuOpen test, so a drag that has begun carries on when the mouse
    // leaves the window, and the release is still noticed.
    if (gApp.keepLineDragging) {
        if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            // The inverse of KeepLineY, clamped so the line stays in the lane. With top 100,
            // height 80 and the mouse at 120, the level is 1 - 20 / 80 = 0.75.
            gApp.opticalDetail = std::clamp(1 - (mouse.y - lane.top) / lane.height, 0.0f, 1.0f);
        } else {
            gApp.keepLineDragging = false;
        }
    }
    if (lineHovered || gApp.keepLineDragging) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        ShowTooltip("Slice level - drag to move (no snapping)");
    }
    // Worked out again because the drag above may have moved the level; the line then follows the
    // mouse in the same frame.
    k = KeepLineY(lane);
    const bool strong = lineHovered || gApp.keepLineDragging;
    frame.draw->AddLine(ImVec2(lane.left, k), ImVec2(hx - 3, k), PaletteColor(kPaletteKept, strong ? 230 : 135), strong ? 2.0f : 1.0f);
    frame.draw->AddRectFilled(ImVec2(hx, k - 8), ImVec2(hx + bw, k + 8), PaletteColor(kPaletteKept, handleHovered ? 240 : 195), 3.0f);
    const float cx = hx + 11.5f;
    const uint32_t text = PaletteColor(kPaletteOnAccentText, 255);
    if (gApp.traceKeepAbove) {
        frame.draw->AddTriangleFilled(ImVec2(cx, k - 4), ImVec2(cx - 4.5f, k + 3), ImVec2(cx + 4.5f, k + 3), text);
    } else {
        frame.draw->AddTriangleFilled(ImVec2(cx, k + 4), ImVec2(cx + 4.5f, k - 3), ImVec2(cx - 4.5f, k - 3), text);
    }
    if (small) frame.draw->AddText(small, small->FontSize, ImVec2(hx + 21, k - small->FontSize / 2), text, countText);
}

bool Contains(const std::vector<int>& list, int index) { return std::find(list.begin(), list.end(), index) != list.end(); }

// Dashes down a stem: an accepted (enabled) item's are longer and stronger.
void DrawStem(ImDrawList* draw, float x, float from, float to, uint32_t colour, bool on) {
    // Accepted dashes are 3.5 pixels with gaps of 2.5, the others 3 with gaps of 4. The last dash
    // is cut at the end: an accepted stem from 10 to 18 gives 10 to 13.5 and 16 to 18.
    const float dash = on ? 3.5f : 3.0f;
    const float period = on ? 6.0f : 7.0f;
    const uint32_t c = ColorWithAlpha(colour, on ? 180 : 35);
    for (float y = from; y < to; y += period) draw->AddLine(ImVec2(x, y), ImVec2(x, std::min(to, y + dash)), c, on ? 1.5f : 1.0f);
}

// Draws a pin for each kept event inside the lanes and handles its clicks: the knob switches the
// event on or off, the stem makes it the active item. Returns whether a pin is under the mouse,
// which RunRubberBand uses to leave the press alone.
bool DrawPins(const TimelineFrame& frame, const Lane& lane) {
    std::vector<TraceEvent>& events = gApp.traceAnalysis.events;
    ImDrawList* draw = frame.draw;
    bool anyHovered = false;
    for (int k : KeptTraceEvents(gApp)) {
        TraceEvent& event = events[k];
        // Event times count from the picture's start, so the start time is added to get the
        // timeline time used for drawing, the playhead and the seek.
        const float t = shownVideo.videoStartTime + event.time;
        const float x = TimeToTimelineX(frame, t);
        if (!InsideLanes(frame, x)) continue;
        // The alpha passed falls as peelLayer rises: 255 for layer 0, 170 for layer 1 and 127 for
        // layer 2.
        const uint32_t c = PaletteColor(kPalettePin, static_cast<int>(255 / (0.5f * event.peelLayer + 1)));
        const ImVec2 mouse = lane.mouse;
        const bool inLaneY = mouse.y >= lane.top && mouse.y <= lane.bottom;
        const bool knobHovered = !lane.menuOpen && std::fabs(mouse.x - x) <= 9 && mouse.y >= lane.top - 2 && mouse.y <= lane.top + 14;
        // The knob excludes the stem, so one press can't both toggle this event and make it
        // active.
        const bool stemHovered = !lane.menuOpen && !knobHovered && std::fabs(mouse.x - x) <= 4 && inLaneY;
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !gApp.traceBandActive) {
            if (knobHovered) {
                // Changes the event in the analysis itself, through the reference. The multiple
                // selections are cleared, but the active item stays as it was.
                event.accepted = !event.accepted;
                gApp.selectedTraceEvents.clear();
                gApp.selectedMarkers.clear();
            } else if (stemHovered) {
                // Kind 0 means activeTraceItem indexes the trace events, kind 1 the session
                // markers, and -1 that nothing is active. Both fields must be set together, since
                // an index means nothing without its kind.
                gApp.activeTraceItemKind = 0;
                gApp.activeTraceItem = k;
                gApp.selectedTraceEvents.clear();
                gApp.selectedMarkers.clear();
                // During playback the stem only selects; the playhead and the picture aren't moved
                // under the running playback.
                if (!gApp.playing) {
                    gApp.playhead = t;
                    if (shownVideo.loaded) SeekVideo(shownVideo, t);
                }
            }
        }
        if (knobHovered || stemHovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            gApp.hoveredTraceEvent = k;
            anyHovered = true;
        }
        const bool current = gApp.activeTraceItemKind == 0 && gApp.activeTraceItem == k;
        const bool marked = current || Contains(gApp.selectedTraceEvents, k);
        if (marked) {
            draw->AddLine(ImVec2(x, lane.top + 12), ImVec2(x, lane.bottom), PaletteColor(kPaletteAccent, 200), 2.0f);
        } else {
            DrawStem(draw, x, lane.top + 12, lane.bottom, c, event.accepted);
        }
        if (current) {
            // The span suggested for the active event. It starts suggestedSyncOffset before the
            // event: at t = 10 with offset 0.5 and duration 2 it runs from 9.5 to 11.5.
            const float x0 = ClipToLanes(frame, TimeToTimelineX(frame, t - event.suggestedSyncOffset));
            const float x1 = ClipToLanes(frame, TimeToTimelineX(frame, t - event.suggestedSyncOffset + event.suggestedDuration));
            // Draws nothing when no width is left after the ends are clipped to the lanes.
            if (x1 > x0) {
                draw->AddRectFilled(ImVec2(x0, lane.top), ImVec2(x1, lane.bottom), PaletteColor(kPaletteAccent, 15));
                draw->AddLine(ImVec2(x0, lane.bottom - 2), ImVec2(x1, lane.bottom - 2), PaletteColor(kPaletteAccent, 80), 1.5f);
            }
        }
        const ImVec2 centre(x, lane.top + 6);
        if (event.accepted) {
            draw->AddCircleFilled(centre, 5, marked ? PaletteColor(kPaletteAccent, 220) : ColorWithAlpha(c, 220), 12);
        } else {
            draw->AddCircle(centre, 5, marked ? PaletteColor(kPaletteAccent, 140) : ColorWithAlpha(c, 100), 12, 1.5f);
        }
        if (event.presetName[0] != '\0') {
            draw->AddCircleFilled(centre, 2, ColorWithAlpha(0xFFFFFFFF, event.accepted ? 200 : 100), 6);
            if (knobHovered) ShowTooltip("%s", event.presetName);
        }
    }
    return anyHovered;
}

// The counterpart of DrawPins for session markers, with the same split between knob and stem. It
// walks the whole marker list, so j is also the index kept in selectedMarkers and activeTraceItem.
bool DrawDiamonds(const TimelineFrame& frame, const Lane& lane) {
    ImDrawList* draw = frame.draw;
    bool anyHovered = false;
    for (int j = 0; j < static_cast<int>(gApp.sessionMarkers.size()); ++j) {
        SessionMarker& marker = gApp.sessionMarkers[j];
        // Marker times are already timeline times, so unlike event times they get no picture start
        // added.
        const float x = TimeToTimelineX(frame, marker.time);
        if (!InsideLanes(frame, x)) continue;
        const bool selected = Contains(gApp.selectedMarkers, j);
        const uint32_t d = PaletteColor(selected ? kPaletteAccent : kPaletteTraceMarker, 255);
        const ImVec2 mouse = lane.mouse;
        const bool knobHovered = !lane.menuOpen && std::fabs(mouse.x - x) <= 7 && mouse.y >= lane.top - 2 && mouse.y <= lane.top + 13;
        const bool stemHovered = !lane.menuOpen && !knobHovered && std::fabs(mouse.x - x) <= 5 && mouse.y >= lane.top &&
                                 mouse.y <= lane.bottom;
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !gApp.traceBandActive) {
            if (knobHovered) {
                marker.enabled = !marker.enabled;
                gApp.selectedTraceEvents.clear();
                gApp.selectedMarkers.clear();
            } else if (stemHovered) {
                gApp.activeTraceItemKind = 1;
                gApp.activeTraceItem = j;
                gApp.selectedTraceEvents.clear();
                gApp.selectedMarkers.clear();
                if (!gApp.playing) {
                    gApp.playhead = marker.time;
                    if (shownVideo.loaded) SeekVideo(shownVideo, marker.time);
                }
            }
        }
        if (knobHovered || stemHovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            gApp.hoveredMarker = j;
            anyHovered = true;
        }
        const bool current = gApp.activeTraceItemKind == 1 && gApp.activeTraceItem == j;
        if (current || Contains(gApp.selectedMarkers, j)) {
            draw->AddLine(ImVec2(x, lane.top + 13), ImVec2(x, lane.bottom), PaletteColor(kPaletteAccent, 200), 2.0f);
        } else {
            DrawStem(draw, x, lane.top + 13, lane.bottom, PaletteColor(kPaletteTraceMarker, 255), marker.enabled);
        }
        const float dy = lane.top + 6;
        // The corners run in order round the diamond from the top, as both the convex fill and the
        // closed outline need.
        const ImVec2 p[4] = {{x, dy - 5}, {x + 5, dy}, {x, dy + 5}, {x - 5, dy}};
        if (marker.enabled) {
            draw->AddConvexPolyFilled(p, 4, ColorWithAlpha(d, 220));
        } else {
            draw->AddPolyline(p, 4, ColorWithAlpha(d, 100), ImDrawFlags_Closed, 1.5f);
        }
        if (marker.recipeName[0] != '\0') {
            draw->AddCircleFilled(ImVec2(x, dy), 2, ColorWithAlpha(0xFFFFFFFF, marker.enabled ? 200 : 100), 6);
            if (knobHovered) ShowTooltip("%s", marker.recipeName);
        }
    }
    return anyHovered;
}

void RunArrowKeys() {
    // The arrows are left alone while text is being typed, and also for import source 1, where the
    // pins are hidden.
    if (!gApp.traceAnalysis.valid || gApp.traceImportSource == 1 || ImGui::GetIO().WantTextInput || textEntryActive) return;
    const bool shift = ImGui::GetIO().KeyShift;
    if (KeyPressedWithRepeat(ImGuiKey_RightArrow)) {
        StepTraceSelection(gApp, true, shift);
    } else if (KeyPressedWithRepeat(ImGuiKey_LeftArrow)) {
        StepTraceSelection(gApp, false, shift);
    }
}

// Runs the band selection across frames: a press on empty lane starts it, holding the button
// updates it and the release ends it. A press that hardly moves counts as a plain click and clears
// the selection.
void RunRubberBand(const TimelineFrame& frame, const Lane& lane, bool itemHovered) {
    ImGuiIO& io = ImGui::GetIO();
    if (lane.mouseIn && !lane.menuOpen && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !itemHovered &&
        !gApp.keepLineDragging && !gApp.traceBandActive) {
        gApp.traceBandActive = true;
        gApp.traceBandStartX = gApp.traceBandEndX = lane.mouse.x;
        gApp.traceBandAdditive = io.KeyShift;
        // With Shift the selection at the moment of the press is kept as a base; without it the
        // bases are emptied, so nothing is left from an earlier band.
        gApp.traceBandBaseEvents = io.KeyShift ? gApp.selectedTraceEvents : std::vector<int>();
        gApp.traceBandBaseMarkers = io.KeyShift ? gApp.selectedMarkers : std::vector<int>();
        return;
    }
    if (!gApp.traceBandActive) return;
    // Taken before the end is updated, so on release it is the width from the last frame with the
    // button held. Pressed at 200 and last held at 202, it is 2 and counts as a click; at 204 it
    // is 4 and the band's selection stays.
    const float width = std::fabs(gApp.traceBandEndX - gApp.traceBandStartX);
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        gApp.traceBandEndX = lane.mouse.x;
        if (std::fabs(gApp.traceBandEndX - gApp.traceBandStartX) > kBandThreshold) {
            // A band replaces the single active item, so its highlight doesn't mix with the
            // selected set.
            gApp.activeTraceItemKind = -1;
            gApp.activeTraceItem = -1;
            const float x0 = std::min(gApp.traceBandStartX, gApp.traceBandEndX);
            const float x1 = std::max(gApp.traceBandStartX, gApp.traceBandEndX);
            // The ends are ordered first, so dragging left works like dragging right. The range
            // isn't cut at the lane's edges; only the drawn rectangle below is.
            SelectTraceItemsInRange(gApp, TimelineXToTime(frame, x0), TimelineXToTime(frame, x1));
            const ImVec2 p0(std::max(lane.left, x0), lane.top), p1(std::min(lane.right, x1), lane.bottom);
            frame.draw->AddRectFilled(p0, p1, PaletteColor(kPaletteAccent, 20));
            frame.draw->AddRect(p0, p1, PaletteColor(kPaletteAccent, 80), 0.0f, 0, 1.0f);
        }
        return;
    }
    // A Shift click on empty lane keeps the selection, so a missed click doesn't lose a set built
    // up over several bands.
    if (width <= kBandThreshold && !gApp.traceBandAdditive) {
        gApp.activeTraceItemKind = -1;
        gApp.activeTraceItem = -1;
        gApp.selectedTraceEvents.clear();
        gApp.selectedMarkers.clear();
    }
    gApp.traceBandActive = false;
}

void DrawTraceContextMenu() {
    bool fontPushed = false;
    StyleScope style = PushPopupStyle(fontPushed);
    // ImGui wants EndPopup only after BeginPopup returned true, so a closed menu leaves here.
    if (!ImGui::BeginPopup(kMenuId)) return;
    if (IconSelectable(kOnIcon, "On", 1)) SetTraceHandoffAccepted(gApp, true);
    if (IconSelectable(kOffIcon, "Off", 2)) SetTraceHandoffAccepted(gApp, false);
    if (!RecipeList.empty()) {
        char label[64];
        std::snprintf(label, sizeof label, "%s  Recipe", kRecipeIcon);
        if (ImGui::BeginMenu(label)) {
            if (ImGui::Selectable("(none)")) SetTraceHandoffRecipe(gApp, {});
            for (int i = 0; i < static_cast<int>(RecipeList.size()); ++i) {
                const EventPreset& recipe = RecipeList[i];
                // The shape is clamped to 0..5 before the glyph lookup. Numbers from 100 up keep
                // the recipe entries apart from the 1 and 2 of On and Off.
                if (IconSelectable(EventKindGlyph(std::clamp(recipe.shape, 0, 5)), recipe.name, 100 + i)) {
                    SetTraceHandoffRecipe(gApp, recipe.name);
                }
            }
            ImGui::EndMenu();
        }
    }
    ImGui::Separator();
    char importLabel[64];
    std::snprintf(importLabel, sizeof importLabel, "%s  Import", kImportIcon);
    // Only raises a request flag; the import doesn't run inside the menu. The entry is greyed out
    // while TraceHandoffCanImport says no.
    if (ImGui::MenuItem(importLabel, nullptr, false, TraceHandoffCanImport(gApp))) gApp.traceImportSelectedRequested = true;
    ImGui::EndPopup();
}

}  // namespace

// Does nothing off the Trace tab or while the event lane is expanded; then no input is handled and
// the context menu isn't drawn either.
void DrawTraceLane(const TimelineFrame& frame) {
    if (gApp.activeTab != static_cast<int>(MainTab::Trace) || gApp.eventLaneExpanded) return;
    Lane lane;
    lane.left = frame.laneLeft;
    lane.right = frame.LaneRight();
    lane.top = frame.trackTop;
    // KeepLineY, the curves and the drag all work with this height, and the drag divides by it, so
    // a track of zero height must not reach them.
    lane.height = std::max(1.0f, frame.trackHeight);
    lane.bottom = lane.top + frame.trackHeight;
    lane.mouse = ImGui::GetIO().MousePos;
    lane.mouseIn = lane.mouse.x >= lane.left && lane.mouse.x <= lane.right && lane.mouse.y >= lane.top &&
                   lane.mouse.y <= lane.bottom;
    // AllowWhenBlockedByActiveItem keeps a held widget from counting as another window over the
    // lane.
    lane.menuOpen = ImGui::IsPopupOpen(kMenuId) || !ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);

    if (gApp.pictureReadRunning.load() && !gApp.traceAnalysis.valid) DrawLivePreview(frame, lane);
    const bool composite = ComposeLaneShown();
    if (composite) {
        DrawColumns(frame, lane);
        RunKeepLine(frame, lane);
    }
    bool itemHovered = false;
    if (composite || !gApp.sessionMarkers.empty()) {
        // Import source 1 hides the pins and source 0 hides the diamonds; with other values both
        // can show.
        if (composite && gApp.traceImportSource != 1) itemHovered = DrawPins(frame, lane) || itemHovered;
        // The call stands left of the || so that the diamonds are drawn and handled even when a
        // pin is already hovered. Swapping the operands would skip them.
        if (!gApp.sessionMarkers.empty() && gApp.traceImportSource != 0) itemHovered = DrawDiamonds(frame, lane) || itemHovered;
    }
    RunArrowKeys();
    if (composite || !gApp.sessionMarkers.empty()) {
        RunRubberBand(frame, lane, itemHovered);
        // Checked after the pins, diamonds and band have run, so it sees this frame's selection. A
        // right click on empty lane with nothing selected opens no menu.
        const bool anything = !gApp.selectedTraceEvents.empty() || !gApp.selectedMarkers.empty() || itemHovered;
        if (lane.mouseIn && !lane.menuOpen && ImGui::IsMouseClicked(ImGuiMouseButton_Right) && anything) {
            // The handoff is filled before the popup opens because the menu's entries act on it,
            // not on whatever is hovered later.
            FillTraceHandoff(gApp);
            ImGui::OpenPopup(kMenuId);
        }
    }
    // Called on each frame the lane is shown, not just on the click, because an ImGui popup stays
    // open only while it is submitted.
    DrawTraceContextMenu();
}

/*
 * Lays out, draws and runs the timeline panel once per UI frame. DrawTimeline opens a child
 * window, tries once to take the layers mutex, and has ComputeFrame turn the layout and the global
 * state into one TimelineFrame, which the header, the lanes, the overlays and the gestures then
 * share. The lock attempt comes before ComputeFrame because its outcome decides how many layers
 * may be drawn. The header code here also edits the work area, the selected scene and the playhead
 * directly in gApp and gDoc. A copy of the frame's figures stays in lastFrame after the panel is
 * closed.
 */
#include "ui/timeline/timeline.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/edit/block_edits.h"
#include "app/state/app_state.h"
#include "app/state/event_selection.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/timeline_view.h"
#include "audio/mix/mix_engine.h"
#include "picture/video/video_reference.h"
#include "project/project_document.h"
#include "ui/timeline/timeline_curve_lanes.h"
#include "ui/timeline/timeline_event_lane.h"
#include "ui/timeline/timeline_frame.h"
#include "ui/timeline/timeline_navigation.h"
#include "ui/timeline/timeline_overlays.h"
#include "ui/timeline/timeline_scene_lane.h"
#include "ui/timeline/timeline_trace_lane.h"
#include "ui/timeline/track_area.h"
#include "ui/timeline/track_area_gestures.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"
#include "ui/window/main_tabs.h"

namespace {

constexpr float kHeaderTop = 4;
constexpr float kRulerHeight = 20;
constexpr float kWorkAreaHandleReach = 8;        // pixels around a work-area handle that grab it
constexpr float kMinViewSpan = 0.5f;
// Bounds the loops in DrawTicks, which otherwise end only when a tick passes the right edge of the
// view.
constexpr int kMaxTicks = 4096;

// Holds default values until the first DrawTimeline has finished.
TimelineFrame lastFrame;

// The layers mutex, try-locked once; released when the guard ends, whatever way the frame leaves.
class LayersTryLock {
public:
    // try_lock does not wait, so a frame still gets drawn while another thread holds the mutex.
    // The caller has to ask locked() before relying on the layers.
    explicit LayersTryLock(std::recursive_mutex& mutex) : mutex_(mutex), locked_(mutex.try_lock()) {}
    ~LayersTryLock() { Release(); }
    // A copied guard would unlock the same mutex a second time.
    LayersTryLock(const LayersTryLock&) = delete;
    LayersTryLock& operator=(const LayersTryLock&) = delete;
    bool locked() const { return locked_; }
    // Clearing locked_ makes a second call do nothing, so DrawTimeline can release early and the
    // destructor still unlocks at most once.
    void Release() {
        if (locked_) mutex_.unlock();
        locked_ = false;
    }

private:
    std::recursive_mutex& mutex_;
    bool locked_;
};

// The wrap width of 0 turns wrapping off and the huge maximum width keeps the text from being cut,
// so the result is the full width on one line.
float TextWidthAtSize(ImFont* font, float size, const char* text) { return font->CalcTextSizeA(size, 1e9f, 0, text).x; }

// How many layers the track area may draw: a running build shows only its finished layers.
int DrawableLayerCount(bool locked) {
    // Without the lock even the size of gDoc.layers is not read, and the track area gets no
    // layers.
    if (!locked) return 0;
    const int count = static_cast<int>(gDoc.layers.size());
    const BusyTask& busy = gApp.busyTask;
    if (busy.busy.load() && busy.building) {
        // A partial build counts its finished layers in stableLayerCount, a full one in the
        // engine's voicesRendered. The clamp keeps the result a valid count for the present
        // vector: with 12 layers, a counter of 5 gives 5 and a counter of 15 gives 12.
        const int done = busy.partialBuild ? gDoc.stableLayerCount.load() : gEngine.voicesRendered.load();
        return std::clamp(done, 0, count);
    }
    return count;
}

// Start of a frame, steps 2 to 4: the fonts, the label column, the flags and where each lane lies.
TimelineFrame ComputeFrame(ImDrawList* draw, const UILayout& layout, bool layersLocked) {
    TimelineFrame frame;
    frame.draw = draw;
    const ImVec2 corner = ImGui::GetWindowPos();
    frame.winX = corner.x;
    frame.winY = corner.y;
    frame.displayW = layout.displayW;
    frame.timelineH = layout.timelineH;
    frame.defaultFont = ImGui::GetFont();
    frame.smallFont = gApp.fontSmall ? gApp.fontSmall : ImGui::GetFont();
    frame.labelFont = frame.smallFont;
    frame.labelFontSize = 0.9f * frame.labelFont->FontSize;
    // The label column must hold the word and the arm icon side by side, with 18 pixels of gaps in
    // total, and is never narrower than 56.
    const float sceneLabel = TextWidthAtSize(frame.labelFont, frame.labelFontSize, "Scenes") + 4 + 6 +
                             TextWidthAtSize(frame.labelFont, frame.labelFontSize, kSceneArmIcon) + 8;
    frame.labelWidth = std::max(56.0f, sceneLabel);
    frame.laneLeft = frame.winX + 8 + frame.labelWidth;
    // Leaves 8 pixels free on either side. With displayW 1200 and a label column of 56, the lanes
    // start 64 pixels from the window's left edge and are 1128 wide, ending at 1192. The minimum
    // of 1 keeps the width positive in a very narrow window.
    frame.laneWidth = std::max(1.0f, layout.displayW - 16 - frame.labelWidth);
    frame.fps = TimelineFps(gDoc.fps);
    frame.totalDuration = std::max(0.0f, gDoc.totalDuration);
    // A broken span would put every x at infinity; the frame draws with the smallest span instead.
    frame.viewStart = std::isfinite(gApp.viewStart) ? gApp.viewStart : 0.0f;
    // Only the frame's copy is corrected; gApp.viewSpan keeps its value.
    frame.viewSpan = gApp.viewSpan > 0 && std::isfinite(gApp.viewSpan) ? gApp.viewSpan : kMinViewSpan;
    frame.layersLocked = layersLocked;
    frame.drawableLayerCount = DrawableLayerCount(layersLocked);
    const BusyTask& busy = gApp.busyTask;
    const bool fullBuild = busy.building && !busy.partialBuild;
    // A full build leaves editing on, while a partial build or any other busy task turns it off. A
    // running export turns it off in every case.
    frame.editingEnabled = (!busy.busy.load() || fullBuild) && !gApp.exportJob.running.load();
    // The tab alone is not enough: there must also be a valid analysis or at least one session
    // marker.
    frame.traceMode = gApp.activeTab == static_cast<int>(MainTab::Trace) &&
                      (gApp.traceAnalysis.valid || !gApp.sessionMarkers.empty());

    // One pixel below the line that RunRuler draws at kHeaderTop + kRulerHeight, which is 24.
    frame.sceneLaneTop = frame.winY + 25;
    frame.sceneLaneHeight = std::max(frame.smallFont->FontSize + 4, 20.0f);
    frame.eventLaneTop = frame.winY + frame.sceneLaneHeight + 27;
    frame.stripTop = frame.winY + layout.timelineH - kTimelineStripHeight;
    if (gApp.eventLaneExpanded) {
        frame.eventLaneHeight = std::max(24.0f, layout.timelineH - kTimelineStripHeight - (frame.eventLaneTop - frame.winY) - 2);
        // The expanded event lane takes the height down to the bottom strip. The curve lanes and
        // the track area collapse to zero height at one shared top, so their fields still hold
        // defined values.
        frame.weightLaneTop = frame.intensityLaneTop = frame.trackTop = frame.eventLaneTop + frame.eventLaneHeight + 2;
        frame.curveLaneHeight = 0;
        frame.trackHeight = 0;
        return frame;
    }
    frame.eventLaneHeight = 24;
    static constexpr float kCurveHeights[3] = {24, 64, 120};
    // The clamp keeps an out-of-range size setting from indexing past the three heights.
    frame.curveLaneHeight = kCurveHeights[std::clamp(gApp.curveLaneSize, 0, 2)];
    frame.weightLaneTop = frame.eventLaneTop + frame.eventLaneHeight + 2;
    frame.intensityLaneTop = frame.weightLaneTop + frame.curveLaneHeight + 2;
    // Each top builds on the one before it. With a scene lane of 20 and curve lanes of 24, the
    // offsets from winY are 47 for events, 73 for weight, 99 for intensity and 126 for the tracks.
    frame.trackTop = frame.intensityLaneTop + frame.curveLaneHeight + 3;
    frame.trackHeight = std::max(0.0f, layout.timelineH - (frame.trackTop - frame.winY) - 4 - kTimelineStripHeight);
    return frame;
}

// Negative means unset, so an In point at exactly 0 counts as set.
bool WorkAreaInSet() { return gApp.workAreaIn >= 0; }
bool WorkAreaOutSet() { return gApp.workAreaOut >= 0; }

void DrawTicks(const TimelineFrame& frame, float top) {
    ImDrawList* draw = frame.draw;
    const float step = RulerTickStep(frame.laneWidth, frame.viewSpan);
    const float end = frame.viewStart + frame.viewSpan;
    // Ticks are whole multiples of the step, so they stay on the same times while the view
    // scrolls. With viewStart 7.3 and step 2, first is 3 and the times run 6, 8, 10. Multiplying
    // the index in double avoids the error that repeated adding would build up.
    const double first = std::floor(frame.viewStart / step);
    char timecode[32];
    for (int k = 0; k < kMaxTicks; ++k) {
        const float t = static_cast<float>((first + k) * step);
        if (t > end) break;
        // Skips rather than stops, because a view that starts before zero still has ticks to come.
        if (t < 0) continue;
        const float x = TimeToTimelineX(frame, t);
        if (!InsideLanes(frame, x)) continue;
        draw->AddLine(ImVec2(x, top + 8), ImVec2(x, top + 20), PaletteColor(kPaletteText, 0x64), 1.0f);
        FormatTimelineTimecode(timecode, sizeof timecode, t, gDoc.fps, gDoc.startTC);
        // A label that would run past the lanes is left out rather than cut.
        if (x + 2 + ImGui::CalcTextSize(timecode).x > frame.LaneRight()) continue;
        draw->AddText(ImVec2(x + 2, top), PaletteColor(kPaletteText, 0x82), timecode);
    }
    const float minor = step / 4;
    // Starts on the same time as the first major tick, so every fourth minor tick falls on a major
    // one: for step 2 and first 3, index 12 times 0.5 is again 6.
    const double firstMinor = first * 4;
    for (int k = 0; k < 4 * kMaxTicks; ++k) {
        const float t = static_cast<float>((firstMinor + k) * minor);
        if (t > end) break;
        if (t < 0) continue;
        const float x = TimeToTimelineX(frame, t);
        if (!InsideLanes(frame, x)) continue;
        draw->AddLine(ImVec2(x, top + 15), ImVec2(x, top + 20), PaletteColor(kPaletteText, 0x23), 1.0f);
    }
}

// The header band under the In and Out fields: work area, picture extent and ticks.
void DrawRulerBand(const TimelineFrame& frame) {
    ImDrawList* draw = frame.draw;
    const float top = frame.winY + kHeaderTop;
    const float bottom = top + kRulerHeight;
    if (HasWorkArea(gApp)) {
        const float x0 = ClipToLanes(frame, TimeToTimelineX(frame, gApp.workAreaIn));
        const float x1 = ClipToLanes(frame, TimeToTimelineX(frame, gApp.workAreaOut));
        // The test leaves out a span that has no width after clipping.
        if (x1 > x0) draw->AddRectFilled(ImVec2(x0, top), ImVec2(x1, bottom), PaletteColor(kPaletteWorkAreaBand, 255));
    }
    if (shownVideo.loaded) {
        const float x0 = ClipToLanes(frame, TimeToTimelineX(frame, shownVideo.videoStartTime));
        const float x1 = ClipToLanes(frame, TimeToTimelineX(frame, shownVideo.videoStartTime + shownVideo.duration));
        // Covers only the lowest 3 pixels, so the work area band stays visible above it.
        if (x1 > x0) draw->AddRectFilled(ImVec2(x0, bottom - 3), ImVec2(x1, bottom), PaletteColor(kPaletteVideoExtent, 255));
    }
    DrawTicks(frame, top);
}

// One of the "[" and "]" fields left of the ruler.
void DrawInOutField(const TimelineFrame& frame, const char* id, const char* glyph, float x, bool isIn) {
    ImGui::SetCursorScreenPos(ImVec2(x, frame.winY + 5));
    ImGui::InvisibleButton(id, ImVec2(16, 18));
    const bool hovered = ImGui::IsItemHovered();
    const bool set = isIn ? WorkAreaInSet() : WorkAreaOutSet();
    const uint32_t colour = hovered ? PaletteColor(kPaletteText, 255) : set ? PaletteColor(kPaletteSecondaryText, 255) : PaletteColor(kPaletteDimText, 0x78);
    const ImVec2 corner = ImGui::GetItemRectMin();
    frame.draw->AddText(ImVec2(corner.x + 3, corner.y + 1), colour, glyph);
    // True only in the frame of the press, so holding the button does not toggle the point again.
    if (ImGui::IsItemActivated()) {
        float& own = isIn ? gApp.workAreaIn : gApp.workAreaOut;
        float& other = isIn ? gApp.workAreaOut : gApp.workAreaIn;
        if (own >= 0) {
            own = -1;
        } else {
            // With In at 10 and the playhead at 4, setting Out stores 4 and clears In, as 10 is
            // not before 4. Equal times clear the other end too.
            own = gApp.playhead;
            // The other end goes when it no longer lies on its own side of the new one.
            if (other >= 0 && (isIn ? !(other > own) : !(other < own))) other = -1;
        }
        // Dropping the selection keeps a later handle drag from writing this new work area into
        // the scene that was selected.
        gApp.selectedScene = -1;
    }
    if (hovered) {
        if (isIn) {
            ShowTooltip("%s", set ? "Clear In point" : "Set In point at playhead (I)");
        } else {
            ShowTooltip("%s", set ? "Clear Out point" : "Set Out point at playhead (O)");
        }
    }
}

void DrawWorkAreaMarkers(const TimelineFrame& frame) {
    ImDrawList* draw = frame.draw;
    const float top = frame.winY + kHeaderTop;
    const float bottom = top + kRulerHeight;
    const uint32_t bar = PaletteColor(kPaletteAccent, 0xC8);
    const uint32_t flag = PaletteColor(kPaletteAccent, 0xE6);
    if (WorkAreaInSet()) {
        // Whole pixels keep the thin bar sharp. Each end is drawn on its own, since one may be set
        // without the other.
        const float x = std::floor(TimeToTimelineX(frame, gApp.workAreaIn));
        if (InsideLanes(frame, x)) {
            draw->AddRectFilled(ImVec2(x, top), ImVec2(x + 2, bottom), bar);
            draw->AddRectFilled(ImVec2(x, top), ImVec2(x + 7, top + 2), flag);
            draw->AddRectFilled(ImVec2(x, top), ImVec2(x + 2, top + 7), flag);
        }
    }
    if (WorkAreaOutSet()) {
        const float x = std::floor(TimeToTimelineX(frame, gApp.workAreaOut));
        if (InsideLanes(frame, x)) {
            // Grows to the left where the In marker grows to the right, so both lie inside the
            // work area.
            draw->AddRectFilled(ImVec2(x - 2, top), ImVec2(x, bottom), bar);
            draw->AddRectFilled(ImVec2(x - 7, top), ImVec2(x, top + 2), flag);
            draw->AddRectFilled(ImVec2(x - 2, top), ImVec2(x, top + 7), flag);
        }
    }
}

// The selected scene follows the work area while its handles are dragged.
void MoveSelectedSceneToWorkArea() {
    const int scene = gApp.selectedScene;
    // The selection is an index and may be -1 or lie past the end of the list.
    if (scene < 0 || scene >= static_cast<int>(gDoc.scenes.size())) return;
    gDoc.scenes[scene].inTime = gApp.workAreaIn;
    gDoc.scenes[scene].outTime = gApp.workAreaOut;
}

void RunRuler(const TimelineFrame& frame) {
    ImGui::SetCursorScreenPos(ImVec2(frame.laneLeft, frame.winY + kHeaderTop));
    ImGui::InvisibleButton("##ruler", ImVec2(frame.laneWidth, kRulerHeight));
    const float mouseX = ImGui::GetIO().MousePos.x;
    const float t = TimelineSnappedTime(frame, mouseX);
    const bool workArea = HasWorkArea(gApp);
    const float inX = TimeToTimelineX(frame, gApp.workAreaIn);
    const float outX = TimeToTimelineX(frame, gApp.workAreaOut);
    // workAreaHandleDrag is 0 for no drag, 1 for In and 2 for Out. This branch asks only for the
    // mouse button, so a drag goes on when the pointer leaves the ruler.
    if (gApp.workAreaHandleDrag != 0 && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        if (gApp.workAreaHandleDrag == 1) {
            gApp.workAreaIn = t;
            // The ends may not meet or cross: dragging In to 12 with Out at 10 gives 9.99.
            if (WorkAreaOutSet() && !(t < gApp.workAreaOut)) gApp.workAreaIn = gApp.workAreaOut - 0.01f;
        } else {
            gApp.workAreaOut = t;
            if (WorkAreaInSet() && !(t > gApp.workAreaIn)) gApp.workAreaOut = gApp.workAreaIn + 0.01f;
        }
        MoveSelectedSceneToWorkArea();
    } else if (gApp.workAreaHandleDrag != 0) {
        gApp.workAreaHandleDrag = 0;
    } else if (ImGui::IsItemActivated() && workArea) {
        // In is tested first and wins when both handles are within reach. The distance uses the
        // raw mouse position, not the snapped time.
        if (std::fabs(mouseX - inX) <= kWorkAreaHandleReach) {
            gApp.workAreaHandleDrag = 1;
        } else if (std::fabs(mouseX - outX) <= kWorkAreaHandleReach) {
            gApp.workAreaHandleDrag = 2;
        }
    }
    // Runs after the handle test, so the press that grabs a handle does not also move the
    // playhead. During playback the ruler leaves the playhead alone.
    if (ImGui::IsItemActive() && gApp.workAreaHandleDrag == 0 && !gApp.playing) {
        gApp.playhead = t;
        if (shownVideo.loaded) SeekVideo(shownVideo, t);
    }
    if (ImGui::IsItemHovered() && workArea &&
        (std::fabs(mouseX - inX) <= kWorkAreaHandleReach || std::fabs(mouseX - outX) <= kWorkAreaHandleReach)) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
    const float y = frame.winY + kHeaderTop + kRulerHeight;
    frame.draw->AddLine(ImVec2(frame.winX + 8, y), ImVec2(frame.LaneRight(), y), PaletteColor(kPaletteSeparator, 255));
}

void DrawHeader(const TimelineFrame& frame) {
    {
        StyleScope font;
        // Must be set before the ticks are drawn, because their labels are measured and drawn in
        // the current font.
        font.Font(gApp.fontSmall);
        DrawRulerBand(frame);
    }
    // Trace mode hides the two fields, but the markers and the ruler stay in use.
    if (!frame.traceMode) {
        StyleScope font;
        font.Font(gApp.fontSmall);
        DrawInOutField(frame, "##gIn", "[", frame.winX + 10, true);
        DrawInOutField(frame, "##gOut", "]", frame.winX + 26, false);
    }
    DrawWorkAreaMarkers(frame);
    RunRuler(frame);
}

}  // namespace

void DrawTimeline(ImDrawList*, const UILayout& layout) {
    // 1 to 3: the child window, then the one try-lock of the frame.
    ImGui::SetCursorPos(ImVec2(0, TimelineTop(layout)));
    // EndChild must follow whatever BeginChild returns, so there is no early return between them.
    ImGui::BeginChild("##timeline", ImVec2(layout.displayW, layout.timelineH), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    LayersTryLock layersLock(gDoc.layersMutex);
    // 5: draw mode needs exactly one selected event; leaving it gives back the view it saved.
    if (gApp.selectedEvents.size() != 1) LeaveDrawMode(gApp);
    // 2, 4 and 7: the figures and the view of the whole frame.
    TimelineFrame frame = ComputeFrame(ImGui::GetWindowDrawList(), layout, layersLock.locked());
    // 6: backgrounds.
    ImDrawList* draw = frame.draw;
    draw->AddRectFilled(ImVec2(frame.winX, frame.winY), ImVec2(frame.winX + frame.displayW, frame.winY + frame.timelineH),
                        PaletteColor(kPaletteBackground, 255));
    // Painted over the full background, so the order of these two matters.
    draw->AddRectFilled(ImVec2(frame.laneLeft, frame.winY), ImVec2(frame.LaneRight(), frame.winY + frame.timelineH),
                        PaletteColor(kPaletteLaneColumn, 255));

    DrawHeader(frame);
    DrawSceneLane(frame);
    DrawEventLane(frame);
    if (!gApp.eventLaneExpanded) DrawCurveLanes(frame);
    DrawTrackArea(frame);
    DrawTraceLane(frame);
    // The frame copied its view earlier, so a change to gApp's view from here on shows in the next
    // frame.
    FollowPlayhead(gApp, frame.totalDuration);
    DrawTimelineOverlays(frame);
    RunSeekStripAndLaneItem(frame);
    RunTrackAreaGestures(frame);
    DrawTimelineBottomStrip(frame);
    if (gApp.drawMode && !gApp.eventLaneExpanded) DrawDrawModeOutline(frame);

    // End of the frame: the content takes exactly the child's size, so it never scrolls.
    ImGui::SetCursorPos(ImVec2(0, 0));
    // An item of the full size is what sets the content extent; moving the cursor alone does not.
    ImGui::Dummy(ImVec2(layout.displayW, layout.timelineH));
    ImGui::EndChild();
    layersLock.Release();
    lastFrame = frame;
    // The draw list is good only for the frame being built, so the kept copy must not point to it.
    // Its layersLocked still tells how the frame was drawn, not that the mutex is held now.
    lastFrame.draw = nullptr;
}

// Refers to the one stored frame, so its values change with the next DrawTimeline; copy it to keep
// them.
const TimelineFrame& LastTimelineFrame() { return lastFrame; }

/*
 * Turns mouse input over the track area into event selection, band selection, fade drags and
 * trims. Each frame serves a running drag first, then the Clip handles under the mouse, then
 * clicks on blocks, and last the band, so a press that starts a drag does not also act as a click.
 * The hit tests and the band share one box calculation over the document's layers. What must last
 * from frame to frame lives in gApp: the layer and edge of a fade or trim, and the band's corners.
 * Hit tests, drag updates and the end of a band wait for a frame with layersLocked set.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/edit/block_edits.h"
#include "app/edit/event_lane_edits.h"
#include "app/edit/selection_gestures.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/waveform_overview.h"
#include "project/bus_layout.h"
#include "project/project_document.h"
#include "ui/timeline/track_area.h"
#include "ui/timeline/track_area_gestures.h"
#include "ui/window/main_tabs.h"

namespace {

// RightClick opens the popup under this id and the event context menu is handed the same id each
// frame, so the two must stay equal.
constexpr const char* kContextPopup = "##wfEventCtx";
constexpr float kHandleMinBlockWidth = 12;
constexpr float kLongFade = 14;        // fades at least this wide are grabbed at their ramp's end
// The reaches are in pixels: to either side of a long fade's ramp end, inwards from the block's
// edge for a short fade, and to either side of the edge for a trim.
constexpr float kFadeReach = 4;
constexpr float kShortFadeReach = 10;
constexpr float kBlockEdgeReach = 5;
constexpr float kBandMinDrag = 5;

enum Handle { kNoHandle = 0, kFadeInHandle, kFadeOutHandle, kHeadHandle, kTailHandle };

bool IsValidLayer(int i) { return i >= 0 && i < static_cast<int>(gDoc.layers.size()); }

// A block as the mouse sees it, in the project's own rows.
struct BlockBox {
    float x0 = 0;
    float x1 = 0;
    float y = 0;
};

// Returns false for a block with no place on screen: a negative groupTrack, an event index out of
// range, or a bus that is out of range or hidden. The event index is tested before the event is
// read for its bus. Rows lie rowH + 1 apart: with trackTop 100, busTop 40, rowH 20 and groupTrack
// 2, the top is 100 + 2 + 40 + 21 * 2 = 184.
bool BlockBoxOf(const TimelineFrame& frame, const TrackAreaRows& rows, int i, BlockBox& box) {
    const Layer& layer = gDoc.layers[i];
    if (layer.groupTrack < 0 || !IsEventIndex(gDoc, layer.eventIdx)) return false;
    const int bus = ResolveEventBus(gDoc.trackLayout, gDoc.events[layer.eventIdx]);
    if (bus < 0 || bus >= kMaxBusses || !gApp.busVisible[bus]) return false;
    box.x0 = TimeToTimelineX(frame, layer.startTime);
    box.x1 = TimeToTimelineX(frame, layer.startTime + layer.duration);
    box.y = frame.trackTop + 2 + rows.busTop[bus] + (rows.rowH + 1) * static_cast<float>(layer.groupTrack);
    return true;
}

// Where blocks overlap, the lowest layer index wins. The edges count as inside, and a count of 0,
// as in a frame without the lock, gives -1.
int FirstBlockAt(const TimelineFrame& frame, const TrackAreaRows& rows, int count, ImVec2 mouse) {
    for (int i = 0; i < count; ++i) {
        BlockBox box;
        if (!BlockBoxOf(frame, rows, i, box)) continue;
        if (mouse.x >= box.x0 && mouse.x <= box.x1 && mouse.y >= box.y && mouse.y <= box.y + rows.rowH) return i;
    }
    return -1;
}

// The Clip handle under the mouse: the first Clip block wider than 12 pixels whose row holds the
// mouse and which offers a handle there.
struct HandleHit {
    int layer = -1;
    Handle handle = kNoHandle;
    BlockBox box;
    bool shortFade = false;
};

// Fades are tested before edges, so where both reach, the fade wins. On a block without fades the
// upper 45% of the row near an edge grabs the fade, and the rest of the row's height there grabs
// the trim.
HandleHit ClipHandleAt(const TimelineFrame& frame, const TrackAreaRows& rows, int count, ImVec2 mouse) {
    HandleHit hit;
    for (int i = 0; i < count; ++i) {
        BlockBox box;
        if (!BlockBoxOf(frame, rows, i, box)) continue;
        const Layer& layer = gDoc.layers[i];
        if (gDoc.events[layer.eventIdx].shape != kShapeClip) continue;
        const float w = box.x1 - box.x0;
        if (!(w > kHandleMinBlockWidth) || mouse.y < box.y || mouse.y > box.y + rows.rowH) continue;
        // The floor keeps the divisions below from dividing by zero on a block without length.
        const float d = std::max(layer.duration, 1e-4f);
        // Ramp width in pixels. On a block 200 pixels wide and 4 s long, a fade of 0.5 s is 25
        // pixels and is grabbed within 4 pixels of x0 + 25; one of 0.2 s is 10 pixels, which is
        // short, and is grabbed in the first 10 pixels of the block.
        const float fi = layer.fadeIn > 0.001f ? w * layer.fadeIn / d : 0;
        const float fo = layer.fadeOut > 0.001f ? w * layer.fadeOut / d : 0;
        const bool upper = mouse.y < box.y + 0.45f * rows.rowH;
        const float mx = mouse.x;
        Handle handle = kNoHandle;
        if ((fi >= kLongFade && std::fabs(mx - (box.x0 + fi)) <= kFadeReach) ||
            (fi < kLongFade && upper && mx >= box.x0 && mx <= box.x0 + kShortFadeReach)) {
            handle = kFadeInHandle;
        } else if ((fo >= kLongFade && std::fabs(mx - (box.x1 - fo)) <= kFadeReach) ||
                   (fo < kLongFade && upper && mx >= box.x1 - kShortFadeReach && mx <= box.x1)) {
            handle = kFadeOutHandle;
        } else if (std::fabs(mx - box.x0) < kBlockEdgeReach) {
            handle = kHeadHandle;
        } else if (std::fabs(mx - box.x1) < kBlockEdgeReach) {
            handle = kTailHandle;
        }
        // A block without a handle here does not end the search, since a later one that overlaps
        // or adjoins it may offer one.
        if (handle == kNoHandle) continue;
        hit.layer = i;
        hit.handle = handle;
        hit.box = box;
        hit.shortFade = (handle == kFadeInHandle && fi < kLongFade) || (handle == kFadeOutHandle && fo < kLongFade);
        return hit;
    }
    return hit;
}

// Takes the gApp fields by reference: layer -1 means that no drag runs. While one runs, edge 1 is
// the fade-in or the head and edge 2 the fade-out or the tail.
void EndClipDrag(int& layer, int& edge) {
    layer = -1;
    edge = 0;
}

// The running fade drag and trim: updated while the button is down, finished (one rebuild) in the
// first locked frame after it comes up. Returns whether one runs.
bool RunClipDrags(const TimelineFrame& frame, ImVec2 mouse) {
    // The button's state is read, not the lane item's, so a drag goes on when the mouse leaves the
    // lane.
    const bool down = ImGui::IsMouseDown(ImGuiMouseButton_Left);
    const float t = TimelineXToTime(frame, mouse.x);
    if (gApp.clipFadeLayer >= 0 && frame.layersLocked) {
        const int i = gApp.clipFadeLayer;
        // The index was stored in an earlier frame and the layers may have changed since, so it is
        // checked again on each use; a stale one drops the drag without finishing an edit.
        if (!IsValidLayer(i) || !IsEventIndex(gDoc, gDoc.layers[i].eventIdx)) {
            EndClipDrag(gApp.clipFadeLayer, gApp.clipFadeEdge);
        } else if (down) {
            Layer& layer = gDoc.layers[i];
            DragClipFade(gDoc.events[layer.eventIdx], layer, gApp.clipFadeEdge, t);
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        } else {
            // The event is read while the layer index still holds, because the next call sets that
            // index to -1.
            const int event = gDoc.layers[i].eventIdx;
            EndClipDrag(gApp.clipFadeLayer, gApp.clipFadeEdge);
            FinishClipEdit(event, gApp.playhead);
        }
    }
    if (gApp.clipTrimLayer >= 0 && frame.layersLocked) {
        const int i = gApp.clipTrimLayer;
        if (!IsValidLayer(i) || !IsEventIndex(gDoc, gDoc.layers[i].eventIdx)) {
            EndClipDrag(gApp.clipTrimLayer, gApp.clipTrimEdge);
        } else if (down) {
            const std::shared_ptr<const WaveformOverview> overview = FindWaveformOverview(gDoc.layers[i].filepath);
            // Zero stands for a source length that is not known.
            const float sourceLength = overview && overview->duration > 0 ? overview->duration : 0.0f;
            TrimClipEdge(gDoc, i, gApp.clipTrimEdge, t, frame.totalDuration, sourceLength);
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        } else {
            const int event = gDoc.layers[i].eventIdx;
            EndClipDrag(gApp.clipTrimLayer, gApp.clipTrimEdge);
            FinishClipEdit(event, gApp.playhead);
        }
    }
    // A drag still waiting for a locked frame counts as running, which keeps new handles and
    // clicks off until it has ended.
    return gApp.clipFadeLayer >= 0 || gApp.clipTrimLayer >= 0;
}

// Draws a corner triangle for a fade too short to show a ramp worth grabbing. Its side follows the
// 45% of the row in which such a handle reacts, up to 9 pixels: a row of 16 gives 7.2.
void MarkShortFadeHandle(const TimelineFrame& frame, const HandleHit& hit, float rowH) {
    const float s = std::min(9.0f, 0.45f * rowH);
    const float y = hit.box.y;
    const uint32_t colour = PaletteColor(kPaletteAccentBright, 230);
    if (hit.handle == kFadeInHandle) {
        frame.draw->AddTriangleFilled(ImVec2(hit.box.x0, y), ImVec2(hit.box.x0 + s, y), ImVec2(hit.box.x0, y + s), colour);
    } else {
        frame.draw->AddTriangleFilled(ImVec2(hit.box.x1, y), ImVec2(hit.box.x1 - s, y), ImVec2(hit.box.x1, y + s), colour);
    }
}

// Offers the Clip handles under the mouse; a left press on one starts its drag.
void RunClipHandles(const TimelineFrame& frame, const TrackAreaRows& rows, int count, ImVec2 mouse, bool pressed) {
    const HandleHit hit = ClipHandleAt(frame, rows, count, mouse);
    if (hit.layer < 0) return;
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (hit.shortFade) MarkShortFadeHandle(frame, hit, rows.rowH);
    if (!pressed) return;
    // The snapshot is taken on the press, before the drag changes the layer, so one undo step
    // covers the whole drag. Fades and trims share its label.
    PushUndoSnapshot("Clip Fade");
    SelectEvent(gApp, gDoc.layers[hit.layer].eventIdx);
    if (hit.handle == kFadeInHandle || hit.handle == kFadeOutHandle) {
        gApp.clipFadeLayer = hit.layer;
        gApp.clipFadeEdge = hit.handle == kFadeInHandle ? 1 : 2;
    } else {
        gApp.clipTrimLayer = hit.layer;
        gApp.clipTrimEdge = hit.handle == kHeadHandle ? 1 : 2;
    }
}

// A press on empty space starts a band with both corners at the mouse and leaves the selection as
// it is until the release.
void LeftClick(const TimelineFrame& frame, const TrackAreaRows& rows, int count, ImVec2 mouse) {
    const ImGuiIO& io = ImGui::GetIO();
    const int hit = FirstBlockAt(frame, rows, count, mouse);
    if (hit < 0) {
        BandSelection& band = gApp.bandSelection;
        band.bandSelecting = true;
        band.bandInTracks = true;
        band.bandX0 = band.bandX1 = mouse.x;
        band.bandY0 = band.bandY1 = mouse.y;
        return;
    }
    const int event = gDoc.layers[hit].eventIdx;
    // Until the voices are ready, Ctrl has no effect here and the click goes on to the Shift or
    // plain case.
    if (io.KeyCtrl && gEngine.voicesReady.load()) {
        ToggleAudition(gApp, gEngine, gDoc.layers, hit, event);
    } else if (io.KeyShift) {
        ExtendEventSelectionTo(gApp, event, EventIndicesByTime(gDoc.events));
    } else {
        SelectEventWithGroup(gApp, event, gDoc.events, io.KeyAlt);
    }
}

void RightClick(const TimelineFrame& frame, const TrackAreaRows& rows, int count, ImVec2 mouse) {
    const int hit = FirstBlockAt(frame, rows, count, mouse);
    if (hit < 0) return;
    const int event = gDoc.layers[hit].eventIdx;
    // A right click inside the selection keeps it, so several selected events stay selected while
    // the menu is open.
    if (gApp.selectedEvents.count(event) == 0) SelectEventWithGroup(gApp, event, gDoc.events, ImGui::GetIO().KeyAlt);
    ImGui::OpenPopup(kContextPopup);
}

void FinishTrackBand(const TimelineFrame& frame, const TrackAreaRows& rows, int count, bool alt) {
    BandSelection& band = gApp.bandSelection;
    std::set<int>& selection = gApp.selectedEvents;
    // Movement of more than 5 pixels on one axis makes it a band. From (100, 50) to (104, 54) is 4
    // on both, which counts as a click on empty space and clears the selection.
    if (std::fabs(band.bandX1 - band.bandX0) > kBandMinDrag || std::fabs(band.bandY1 - band.bandY0) > kBandMinDrag) {
        selection.clear();
        const float bx0 = std::min(band.bandX0, band.bandX1);
        const float bx1 = std::max(band.bandX0, band.bandX1);
        const float by0 = std::min(band.bandY0, band.bandY1);
        const float by1 = std::max(band.bandY0, band.bandY1);
        for (int i = 0; rows.rowH > 0 && i < count; ++i) {
            BlockBox box;
            if (!BlockBoxOf(frame, rows, i, box)) continue;
            // Touching is enough, a block need not lie wholly inside. Several layers of one event
            // add it once, as the selection is a set.
            if (box.x1 >= bx0 && box.x0 <= bx1 && box.y + rows.rowH >= by0 && box.y <= by1) {
                selection.insert(gDoc.layers[i].eventIdx);
            }
        }
        if (!alt) ExpandSelectionToGroups(gApp, gDoc.events);
        if (!selection.empty()) {
            // The set is ordered, so the main selected event is the one with the lowest index.
            gApp.selectedEvent = *selection.begin();
            gApp.selectionChanged = true;
            gApp.activeTab = static_cast<int>(MainTab::Events);
        } else {
            gApp.selectedEvent = -1;
        }
    } else {
        selection.clear();
        gApp.selectedEvent = -1;
    }
    band.bandSelecting = false;
    band.bandInTracks = false;
}

}  // namespace

void RunTrackAreaGestures(TimelineFrame& frame) {
    if (frame.traceMode) return;
    // The lane item was submitted last: read it before anything else is.
    const bool hovered = ImGui::IsItemHovered();
    const bool leftClicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    const bool rightClicked = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 mouse = io.MousePos;
    const TrackAreaRows& rows = LastTrackAreaRows();
    // Without the lock the count is 0 and the layers are not even asked for their size.
    int count = frame.layersLocked ? std::min(frame.drawableLayerCount, static_cast<int>(gDoc.layers.size())) : 0;
    const bool inTracks = mouse.y >= frame.trackTop && mouse.y <= frame.trackTop + frame.trackHeight;
    const bool blocksLive = frame.layersLocked && rows.rowH > 0 && inTracks;

    bool dragging = RunClipDrags(frame, mouse);
    if (!dragging && hovered && blocksLive) {
        RunClipHandles(frame, rows, count, mouse, leftClicked);
        // Read again because the call above may just have started a drag; the click code below
        // must then not see the same press.
        dragging = gApp.clipFadeLayer >= 0 || gApp.clipTrimLayer >= 0;
    }
    if (!dragging && blocksLive) {
        if (leftClicked) LeftClick(frame, rows, count, mouse);
        if (rightClicked) RightClick(frame, rows, count, mouse);
    }
    const auto& contextMenu = mainWindowPanels.eventContextMenu;
    // After the menu returns true the count is cut to the present number of layers, so a band
    // finished below does not index past a list that shrank.
    if (contextMenu && contextMenu(kContextPopup)) count = std::min(count, static_cast<int>(gDoc.layers.size()));

    BandSelection& band = gApp.bandSelection;
    if (band.bandSelecting && band.bandInTracks) {
        // Following the mouse needs no lock and no hover. Only the release waits for a locked
        // frame, and the band stays open until then.
        if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            band.bandX1 = mouse.x;
            band.bandY1 = mouse.y;
        } else if (frame.layersLocked) {
            FinishTrackBand(frame, rows, count, io.KeyAlt);
        }
    }
}

/*
 * Shows the events as blocks with sync markers and labels, and runs the mouse gestures that
 * select, trim and move them. DrawEventLane works out the rows first, passes them to RunGestures
 * and then to DrawEvents, so hit tests and drawing agree on where a block lies. A press decides
 * what the drag will be and records it in gApp.eventDrag or gApp.bandSelection; later frames of
 * the same press act on that record, and the release clears it. Undo snapshots are pushed at the
 * press, before the first change. A band marked bandInTracks is left alone here.
 */
#include "ui/timeline/timeline_event_lane.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/edit/event_lane_edits.h"
#include "app/edit/selection_gestures.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/timeline_view.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/waveform_overview.h"
#include "foundation/clamp.h"
#include "foundation/fixed_text.h"
#include "picture/video/video_reference.h"
#include "project/event_label.h"
#include "project/project_document.h"
#include "ui/widgets/event_kind_glyphs.h"
#include "ui/widgets/small_widgets.h"
#include "ui/window/main_tabs.h"

namespace {

constexpr float kCollapsedHeight = 24;
constexpr float kBlockEndReach = 6;      // pixels around a block's end that grab it
constexpr float kMarkerReach = 10;     // pixels around a sync marker that pick its event
constexpr float kMoveThreshold = 3;    // pixels the mouse travels before a move starts
constexpr float kBandMinWidth = 5;     // narrower bands clear the selection
constexpr float kLabelGap = 6;         // collapsed labels closer than this to the previous are left out
constexpr const char* kPopupId = "##tlEventCtx";

constexpr const char* kLockedIcon = "\uF023";
constexpr const char* kUnlockedIcon = "\uF09C";
constexpr const char* kLinkIcon = "\uE131";
constexpr const char* kCollapsedIcon = "\uF0DA";
constexpr const char* kExpandedIcon = "\uF0D7";

// The lane's rows for this frame: all events in one row when collapsed.
struct LaneRows {
    std::vector<int> order;   // event indices by time
    std::vector<int> rowOf;   // row of each event
    int rowCount = 1;
    float rowHeight = kCollapsedHeight;
    bool expanded = false;
};

std::vector<Event>& Events() { return gDoc.events; }

bool IsSelected(int i) { return gApp.selectedEvents.count(i) > 0; }

bool InLinkedGroup(const Event& event) {
    const std::string_view folder = FixedTextView(event.folder);
    return !folder.empty() && gApp.linkedGroups.count(std::string(folder)) > 0;
}

LaneRows ComputeRows(const TimelineFrame& frame) {
    LaneRows rows;
    rows.order = EventIndicesByTime(Events());
    // Row 0 for every event is the final answer when the lane is collapsed, in trace mode or
    // without events.
    rows.rowOf.assign(Events().size(), 0);
    rows.expanded = gApp.eventLaneExpanded;
    rows.rowHeight = frame.eventLaneHeight;
    if (rows.expanded && !frame.traceMode && !Events().empty()) {
        rows.rowCount = PackEventRows(Events(), rows.order, rows.rowOf);
        // The lane's height is shared out among the rows: 120 pixels and 4 rows give 30 each.
        rows.rowHeight = frame.eventLaneHeight / static_cast<float>(std::max(1, rows.rowCount));
    }
    return rows;
}

// The row under a mouse y; -1 (every row) when collapsed.
int RowAt(const TimelineFrame& frame, const LaneRows& rows, float y) {
    if (!rows.expanded) return -1;
    return TruncateToInt32(std::floor((y - frame.eventLaneTop) / rows.rowHeight));
}

bool InRow(const LaneRows& rows, int event, int row) { return row < 0 || rows.rowOf[event] == row; }

float BlockStartX(const TimelineFrame& frame, const Event& event) {
    return TimeToTimelineX(frame, EventBlockStart(event));
}
float BlockEndX(const TimelineFrame& frame, const Event& event) { return TimeToTimelineX(frame, EventBlockEnd(event)); }

bool BlockContainsX(const TimelineFrame& frame, const Event& event, float x) {
    return x >= BlockStartX(frame, event) && x <= BlockEndX(frame, event);
}

// The nearest end handle within reach: selected, unmuted events outside linked groups.
int EndHandleAt(const TimelineFrame& frame, const LaneRows& rows, float x, int row) {
    // Starting from the reach itself, with <=, lets a handle exactly 6 pixels away count, and on a
    // tie the later event in the set wins. Events linked to a scene are not left out here; DragEnd
    // refuses them with a tooltip.
    int best = -1;
    float bestDistance = kBlockEndReach;
    for (int i : gApp.selectedEvents) {
        if (!IsEventIndex(gDoc, i) || !InRow(rows, i, row)) continue;
        const Event& event = Events()[i];
        if (event.muted || InLinkedGroup(event)) continue;
        const float distance = std::fabs(x - BlockEndX(frame, event));
        if (distance <= bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

int MarkerAt(const TimelineFrame& frame, const LaneRows& rows, float x, int row) {
    int best = -1;
    float bestDistance = kMarkerReach;
    for (int i = 0; i < static_cast<int>(Events().size()); ++i) {
        if (!InRow(rows, i, row)) continue;
        const float distance = std::fabs(x - TimeToTimelineX(frame, Events()[i].time));
        // The first candidate may lie at exactly 10 pixels; after that only a strictly nearer
        // marker replaces it, so the lowest index wins a tie.
        if (distance <= bestDistance && (best < 0 || distance < bestDistance)) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

int HighestBlockAt(const TimelineFrame& frame, const LaneRows& rows, float x, int row) {
    for (int i = static_cast<int>(Events().size()) - 1; i >= 0; --i) {
        if (InRow(rows, i, row) && BlockContainsX(frame, Events()[i], x)) return i;
    }
    return -1;
}

// What a left press picks: the nearest marker, else the primary event's block, else the
// highest-indexed block under the mouse.
int LeftPressHit(const TimelineFrame& frame, const LaneRows& rows, float x, int row) {
    const int marker = MarkerAt(frame, rows, x, row);
    if (marker >= 0) return marker;
    const int primary = gApp.selectedEvent;
    // Tested before the other blocks, so where blocks overlap the press stays with the primary
    // event instead of jumping to a higher index.
    if (IsEventIndex(gDoc, primary) && InRow(rows, primary, row) && BlockContainsX(frame, Events()[primary], x)) return primary;
    return HighestBlockAt(frame, rows, x, row);
}

void StartBand(float x, float y) {
    BandSelection& band = gApp.bandSelection;
    band.bandSelecting = true;
    band.bandInTracks = false;
    // Both corners start at the press, so a click without a drag ends as a band of no width, which
    // FinishBand treats as clearing the selection.
    band.bandX0 = band.bandX1 = x;
    band.bandY0 = band.bandY1 = y;
    gApp.eventDrag.eventDragArmed = false;
}

// Tries the targets in the order end handle, marker or block, empty lane; the first that fits
// settles the gesture until release. An end handle comes first because it lies on the edge of a
// block that would otherwise take the press.
void OnLeftPress(const TimelineFrame& frame, const LaneRows& rows) {
    const ImGuiIO& io = ImGui::GetIO();
    const float x = io.MousePos.x;
    const int row = RowAt(frame, rows, io.MousePos.y);
    EventDragState& drag = gApp.eventDrag;
    // Kept as a time, so that MoveSelection can find the press's place on the axis again even if
    // the view has scrolled since.
    drag.dragAnchorTime = TimelineMouseTime(frame, x);
    const int handle = EndHandleAt(frame, rows, x, row);
    if (handle >= 0) {
        PushUndoSnapshot("Trim Event");
        drag.resizeEvent = handle;
        drag.eventDragArmed = false;
        SelectEvent(gApp, handle);
        return;
    }
    drag.resizeEvent = -1;
    const int hit = LeftPressHit(frame, rows, x, row);
    if (hit < 0) {
        StartBand(x, io.MousePos.y);
        return;
    }
    if (io.KeyShift) {
        ExtendEventSelectionTo(gApp, hit, rows.order);
    } else if (io.KeyCtrl) {
        ToggleEventInSelection(gApp, hit);
    } else if (IsSelected(hit)) {
        const int primary = gApp.selectedEvent;
        // The offset is taken from the primary event even when the press lands on another selected
        // one, since the move is computed for the primary: a press at 5.0 with the primary at 4.2
        // gives 0.8.
        drag.dragGrabOffset = drag.dragAnchorTime - (IsEventIndex(gDoc, primary) ? Events()[primary].time : 0.0f);
        drag.eventDragArmed = true;
        PushUndoSnapshot("Move Events");
    } else {
        // The drag isn't armed here: the first press on an unselected event selects it, and a
        // second press is needed to move it.
        SelectEventWithGroup(gApp, hit, Events(), io.KeyAlt);
    }
}

void OnRightPress(const TimelineFrame& frame, const LaneRows& rows) {
    const ImGuiIO& io = ImGui::GetIO();
    const float x = io.MousePos.x;
    const int row = RowAt(frame, rows, io.MousePos.y);
    int hit = MarkerAt(frame, rows, x, row);
    if (hit < 0) hit = HighestBlockAt(frame, rows, x, row);
    if (hit < 0) return;
    // A right press inside the selection keeps it, so the menu opens for the whole selection.
    if (!IsSelected(hit)) SelectEventWithGroup(gApp, hit, Events(), io.KeyAlt);
    ImGui::OpenPopup(kPopupId);
}

void RefuseWithTooltip(const char* text) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_NotAllowed);
    ShowTooltip("%s", text);
}

void DragEnd(const TimelineFrame& frame) {
    Event& event = Events()[gApp.eventDrag.resizeEvent];
    if (event.sceneLink >= 0) {
        RefuseWithTooltip("Linked to scene - unlink to resize");
        return;
    }
    float sourceDuration = 0;
    if (event.shape == kShapeClip && event.pinnedFile[0] != '\0') {
        if (const auto overview = FindWaveformOverview(std::string(FixedTextView(event.pinnedFile)))) {
            sourceDuration = overview->duration;
        }
    }
    const float end = DragEventEnd(event, TimelineMouseTime(frame, ImGui::GetIO().MousePos.x), gDoc.fps,
                                   frame.totalDuration, sourceDuration);
    // While stopped, the playhead and the reference video follow the trimmed end; during playback
    // they are left to run.
    if (!gApp.playing) {
        gApp.playhead = end;
        SeekVideo(shownVideo, end);
    }
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
}

void MoveSelection(const TimelineFrame& frame) {
    EventDragState& drag = gApp.eventDrag;
    for (int i : gApp.selectedEvents) {
        if (IsEventIndex(gDoc, i) && Events()[i].sceneLink >= 0) {
            RefuseWithTooltip("Linked to scene - unlink to move");
            return;
        }
    }
    const float mouseX = ImGui::GetIO().MousePos.x;
    // The threshold keeps a slightly shaky click from moving events. Once passed it stays passed
    // until release, so the selection can be dragged back to its starting place.
    if (!drag.eventDragMoving && std::fabs(mouseX - TimeToTimelineX(frame, drag.dragAnchorTime)) > kMoveThreshold) {
        drag.eventDragMoving = true;
    }
    if (!drag.eventDragMoving) return;
    const Event& primary = Events()[gApp.selectedEvent];
    const float target = SnapTimeToFrame(TimelineMouseTime(frame, mouseX) - drag.dragGrabOffset, gDoc.fps);
    // The delta runs from the primary's present time, not from the last mouse position. With the
    // mouse at 6.0 and a grab offset of 0.8 the target is 5.2 before the snap; if the primary
    // stands at 4.2 the delta is 1.0, and it is asked for again next frame if nothing moved.
    // LimitEventMove gets the whole selection, which then shifts by a single delta.
    const float delta = LimitEventMove(Events(), gApp.selectedEvents, target - primary.time, frame.totalDuration);
    // Layers change only while this frame holds their mutex; the next frame catches up otherwise.
    if (std::fabs(delta) > 0.0001f && frame.layersLocked) {
        MoveEventsInTime(gDoc, gEngine, gApp.selectedEvents, delta);
    }
    if (!gApp.playing) {
        gApp.playhead = std::clamp(target, 0.0f, frame.totalDuration);
        SeekVideo(shownVideo, gApp.playhead);
    }
}

// The band's selection when the button is released over this lane.
void FinishBand(const TimelineFrame& frame) {
    BandSelection& band = gApp.bandSelection;
    band.bandSelecting = false;
    // Cleared before the width test: a band too narrow or without events leaves nothing selected
    // and, at the end, no primary.
    gApp.selectedEvents.clear();
    if (std::fabs(band.bandX1 - band.bandX0) > kBandMinWidth) {
        const float t0 = TimelineXToTime(frame, std::min(band.bandX0, band.bandX1));
        const float t1 = TimelineXToTime(frame, std::max(band.bandX0, band.bandX1));
        for (int i = 0; i < static_cast<int>(Events().size()); ++i) {
            const Event& event = Events()[i];
            // An overlap is enough, and touching counts: a band from 2 to 4 takes an event at 3.5
            // to 6 and one that starts at 4. The height of the band plays no part, so in the
            // expanded lane events are taken from every row.
            if (EventBlockEnd(event) >= t0 && EventBlockStart(event) <= t1) gApp.selectedEvents.insert(i);
        }
        if (!ImGui::GetIO().KeyAlt) ExpandSelectionToGroups(gApp, Events());
        if (!gApp.selectedEvents.empty()) {
            gApp.selectedEvent = *gApp.selectedEvents.begin();
            gApp.selectionChanged = true;
            return;
        }
    }
    gApp.selectedEvent = -1;
}

// Turns the lane's button state into gesture calls. The press handler runs before the active
// branch, so the state it records is already acted on in the press's own frame.
void RunGestures(const TimelineFrame& frame, const LaneRows& rows) {
    ImGui::SetCursorScreenPos(ImVec2(frame.laneLeft, frame.eventLaneTop));
    ImGui::InvisibleButton("##markerlane", ImVec2(frame.laneWidth, frame.eventLaneHeight));
    const ImGuiIO& io = ImGui::GetIO();
    EventDragState& drag = gApp.eventDrag;
    if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        OnRightPress(frame, rows);
    } else if (ImGui::IsItemActivated() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        OnLeftPress(frame, rows);
    }
    const bool active = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    if (active) {
        BandSelection& band = gApp.bandSelection;
        if (band.bandSelecting && !band.bandInTracks) {
            band.bandX1 = io.MousePos.x;
            band.bandY1 = io.MousePos.y;
        }
        // A trim goes before a move. Both indices are checked again in every frame, because the
        // events may have changed since the press and the two functions use them unchecked.
        if (IsEventIndex(gDoc, drag.resizeEvent)) {
            DragEnd(frame);
        } else if (drag.eventDragArmed && IsEventIndex(gDoc, gApp.selectedEvent)) {
            MoveSelection(frame);
        }
    } else if (ImGui::IsItemDeactivated()) {
        const BandSelection& band = gApp.bandSelection;
        if (band.bandSelecting && !band.bandInTracks) FinishBand(frame);
        // OnLeftPress doesn't disarm the drag in its selecting branches, so this reset is what
        // keeps an old drag from running on into the next press.
        drag.resizeEvent = -1;
        drag.eventDragArmed = false;
        drag.eventDragMoving = false;
    }
    // The resize cursor is offered only where a press would begin a trim; it uses the same
    // EndHandleAt test as the press.
    if (ImGui::IsItemHovered() && !ImGui::IsItemActive() && drag.resizeEvent < 0 && !drag.eventDragArmed &&
        EndHandleAt(frame, rows, io.MousePos.x, RowAt(frame, rows, io.MousePos.y)) >= 0) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
}

// The block's vertical extent: the whole lane when collapsed, its row less a pixel when expanded.
void BlockRows(const TimelineFrame& frame, const LaneRows& rows, int event, float& top, float& bottom) {
    if (!rows.expanded) {
        top = frame.eventLaneTop;
        bottom = frame.eventLaneTop + frame.eventLaneHeight;
        return;
    }
    // With the lane's top at 100 and rows 30 high, row 2 spans 160 to 189; the missing pixel
    // separates the rows. Very low rows still get 2 pixels.
    top = frame.eventLaneTop + static_cast<float>(rows.rowOf[event]) * rows.rowHeight;
    bottom = top + std::max(rows.rowHeight - 1, 2.0f);
}

struct LabelFonts {
    ImFont* small;
    ImFont* icon;      // the default font at 0.6 of its size, for the lock and link glyphs
    float iconSize;
    float lockWidth;   // width of the lock glyph, which spaces the label's items
};

// Draws the event's label from x at y; returns its width. With draw false it only measures.
float EventLabel(ImDrawList* draw, const LabelFonts& fonts, const Event& event, float x, float y, uint32_t colour,
                 bool drawIt) {
    const float gap = 7 - fonts.lockWidth / 2;
    const char* kind = EventKindGlyph(event.shape);
    float cursor = x;
    const float small = fonts.small->FontSize;
    auto item = [&](ImFont* font, float size, uint32_t itemColour, const char* text) {
        if (cursor > x) cursor += gap;
        if (drawIt) draw->AddText(font, size, ImVec2(cursor, y), itemColour, text);
        cursor += font->CalcTextSizeA(size, 1e9f, 0, text).x;
    };
    item(fonts.small, small, colour, kind);
    if (event.sceneLink >= 0) item(fonts.icon, fonts.iconSize, PaletteColor(kPaletteAccentDim, 0xA0), kLinkIcon);
    if (event.keywords[0] != '\0') item(fonts.small, small, colour, FormatEventLabel(gDoc, event));
    return cursor - x;
}

void DrawEvent(const TimelineFrame& frame, const LaneRows& rows, const LabelFonts& fonts, int i, bool selected,
               float& previousLabelEnd) {
    ImDrawList* draw = frame.draw;
    const Event& event = Events()[i];
    const float x0 = BlockStartX(frame, event);
    const float x1 = BlockEndX(frame, event);
    // Returning here leaves previousLabelEnd alone, so an event out of view can't push out a
    // visible label.
    if (x1 < frame.laneLeft || x0 > frame.LaneRight()) return;
    const bool expanded = rows.expanded;
    const bool muted = event.muted;
    const uint32_t c = muted ? PaletteColor(kPaletteMuted, 200) : EventKindColor(event.shape, 200);
    float top = 0, bottom = 0;
    BlockRows(frame, rows, i, top, bottom);
    const float left = ClipToLanes(frame, x0);
    const float right = ClipToLanes(frame, x1);
    int fillAlpha = 0x0F;
    if (expanded) {
        fillAlpha = muted ? 30 : selected ? 150 : 60;
    } else if (selected && !muted) {
        fillAlpha = 0x46;
    }
    draw->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), ColorWithAlpha(c, fillAlpha));
    if (expanded && selected && !muted) {
        draw->AddRect(ImVec2(left, top), ImVec2(right, bottom), ColorWithAlpha(c, 0xEB), 2.0f, 0, 1.5f);
    }
    const float markerX = TimeToTimelineX(frame, event.time);
    // The stretch from the block's start to the marker gets a second faint fill. A marker left of
    // the view clips to the lane's edge, which leaves no width to fill.
    if (event.syncOffset > 0) {
        const float preRollEnd = ClipToLanes(frame, markerX);
        if (preRollEnd > left) draw->AddRectFilled(ImVec2(left, top), ImVec2(preRollEnd, bottom), ColorWithAlpha(c, 0x08));
    }
    // Tested on the unclipped x1, since a block running out of view has its clipped edge at the
    // lane's border, where no event ends.
    if (InsideLanes(frame, x1) && !muted) {
        draw->AddLine(ImVec2(x1, top), ImVec2(x1, bottom), ColorWithAlpha(c, selected ? 0x64 : 0x14), 2.0f);
    }
    // Without its marker in view a block shows neither lock nor label, as both are placed from the
    // marker.
    if (!InsideLanes(frame, markerX)) return;
    uint32_t markerColour = ColorWithAlpha(c, expanded ? 0xD2 : 0x64);
    if (muted) {
        markerColour = 0x64646464;
    } else if (selected) {
        markerColour = ColorWithAlpha(c, 255);
    }
    draw->AddLine(ImVec2(markerX, top), ImVec2(markerX, bottom), markerColour, 2.0f);
    draw->AddTriangleFilled(ImVec2(markerX - 5, top), ImVec2(markerX + 5, top), ImVec2(markerX, top + 6), markerColour);

    const char* lock = event.locked ? kLockedIcon : kUnlockedIcon;
    const ImVec2 lockSize = fonts.icon->CalcTextSizeA(fonts.iconSize, 1e9f, 0, lock);
    draw->AddText(fonts.icon, fonts.iconSize, ImVec2(markerX + 8 - lockSize.x / 2, top + 9 - lockSize.y / 2),
                  event.locked ? PaletteColor(kPaletteAccent, 0x8C) : PaletteColor(kPaletteDimText, 0x32), lock);

    const float labelX = markerX + 15;
    const float labelY = top + 3;
    // Works because DrawEvents goes through the events in time order: with the previous label
    // ending at 200, a label starting at 204 is dropped and one at 206 is drawn. A dropped label
    // doesn't move previousLabelEnd. Expanded rows skip the test.
    if (!expanded && labelX < previousLabelEnd + kLabelGap) return;
    uint32_t labelColour = PaletteColor(kPaletteDimText, 0x3C);
    if (!muted) {
        if (selected) {
            labelColour = expanded ? 0xFFFFFFFF : ColorWithAlpha(c, 0xDC);
        } else {
            labelColour = ColorWithAlpha(c, expanded ? 200 : 80);
        }
    }
    const float width = EventLabel(draw, fonts, event, labelX, labelY, labelColour, true);
    previousLabelEnd = labelX + width;
    if (muted) {
        const float y = labelY + fonts.small->FontSize / 2;
        draw->AddLine(ImVec2(labelX, y), ImVec2(labelX + width, y), PaletteColor(kPaletteDimText, 0x32));
    }
}

void DrawEvents(const TimelineFrame& frame, const LaneRows& rows) {
    ImDrawList* draw = frame.draw;
    const float bottom = frame.eventLaneTop + frame.eventLaneHeight;
    draw->AddRectFilled(ImVec2(frame.laneLeft, frame.eventLaneTop), ImVec2(frame.LaneRight(), bottom),
                        PaletteColor(rows.expanded ? kPaletteLaneColumn : kPaletteCollapsedLane, 255));
    LabelFonts fonts{frame.smallFont, frame.defaultFont, 0.6f * frame.defaultFont->FontSize, 0};
    fonts.lockWidth = fonts.icon->CalcTextSizeA(fonts.iconSize, 1e9f, 0, kLockedIcon).x;
    draw->PushClipRect(ImVec2(frame.laneLeft, frame.eventLaneTop), ImVec2(frame.LaneRight(), bottom), true);
    for (const bool selectedPass : {false, true}) {
        // Selected events are drawn in the second pass, above the rest. The label limit restarts
        // for each pass, so labels of unselected events can't suppress those of selected ones; the
        // lowest float lets the first label through.
        float previousLabelEnd = -std::numeric_limits<float>::max();
        for (int i : rows.order) {
            if (IsSelected(i) == selectedPass) DrawEvent(frame, rows, fonts, i, selectedPass, previousLabelEnd);
        }
    }
    const BandSelection& band = gApp.bandSelection;
    if (band.bandSelecting && !band.bandInTracks && std::fabs(band.bandX1 - band.bandX0) > 3) {
        const float x0 = ClipToLanes(frame, std::min(band.bandX0, band.bandX1));
        const float x1 = ClipToLanes(frame, std::max(band.bandX0, band.bandX1));
        draw->AddRectFilled(ImVec2(x0, frame.eventLaneTop), ImVec2(x1, bottom), PaletteColor(kPaletteBand, 0x14));
        draw->AddRect(ImVec2(x0, frame.eventLaneTop), ImVec2(x1, bottom), PaletteColor(kPaletteBand, 0x50));
    }
    draw->PopClipRect();
}

// "Events" in the label column with the expand toggle beside it.
void DrawEventLaneLabel(const TimelineFrame& frame) {
    ImDrawList* draw = frame.draw;
    ImFont* font = frame.labelFont;
    const float size = frame.labelFontSize;
    const char* label = "Events";
    const ImVec2 textSize = font->CalcTextSizeA(size, 1e9f, 0, label);
    const float x = frame.winX + 12;
    const float y = gApp.eventLaneExpanded ? frame.eventLaneTop + 4
                                           : frame.eventLaneTop + (frame.eventLaneHeight - textSize.y) / 2;
    draw->AddText(font, size, ImVec2(x, y), PaletteColor(kPaletteSecondaryText, 255), label);
    const char* glyph = gApp.eventLaneExpanded ? kExpandedIcon : kCollapsedIcon;
    const float glyphX = x + textSize.x + 6;
    const float glyphW = font->CalcTextSizeA(size, 1e9f, 0, glyph).x;
    const float buttonH = std::max(size, textSize.y) + 4;
    ImGui::SetCursorScreenPos(ImVec2(glyphX - 2, y + textSize.y / 2 - buttonH / 2));
    // A click here shows in the rows from the next frame, as this frame's rows are computed and
    // drawn before the label.
    if (ImGui::InvisibleButton("##evExpand", ImVec2(glyphW + 6, buttonH))) gApp.eventLaneExpanded = !gApp.eventLaneExpanded;
    const bool hovered = ImGui::IsItemHovered();
    draw->AddText(font, size, ImVec2(glyphX, y), hovered ? PaletteColor(kPaletteSecondaryText, 0xC8) : PaletteColor(kPaletteDimText, 0x64),
                  glyph);
    if (hovered) ShowTooltip("%s", gApp.eventLaneExpanded ? "Collapse event lane (E)" : "Expand event lane (E)");
}

}  // namespace

void DrawEventLane(TimelineFrame& frame) {
    const LaneRows rows = ComputeRows(frame);
    // Runs before drawing, so a selection or move made in this frame is visible in it.
    if (!frame.traceMode) RunGestures(frame, rows);
    const auto& contextMenu = mainWindowPanels.eventContextMenu;
    if (contextMenu && contextMenu(kPopupId)) {
        // The menu reported a change, and layers may have gone with it: the count is lowered to
        // what the document still holds and never raised, which keeps it a valid bound for the
        // list.
        frame.drawableLayerCount = std::min(frame.drawableLayerCount, static_cast<int>(gDoc.layers.size()));
    }
    // A context-menu entry may have removed events: draw from the list as it is now.
    DrawEvents(frame, gDoc.events.size() == rows.rowOf.size() ? rows : ComputeRows(frame));
    DrawEventLaneLabel(frame);
    const float y = frame.eventLaneTop + frame.eventLaneHeight + 1;
    frame.draw->AddLine(ImVec2(frame.winX + 8, y), ImVec2(frame.LaneRight(), y), PaletteColor(kPaletteSeparator, 255));
}

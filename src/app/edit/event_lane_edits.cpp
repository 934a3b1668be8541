/*
 * Orders events by time, packs their blocks into display rows, and applies two mouse edits: moving
 * a selection and dragging an end. EventIndicesByTime supplies a visiting order that PackEventRows
 * can use. LimitEventMove only computes a delta, and MoveEventsInTime applies the delta it is
 * given without limiting it, so a caller that needs the bounds limits first. DragEventEnd changes
 * one event and leaves its layers and voices alone.
 */
#include "app/edit/event_lane_edits.h"

#include <algorithm>
#include <numeric>

#include "app/state/timeline_view.h"
#include "audio/mix/mix_engine.h"
#include "foundation/clamp.h"
#include "project/project_document.h"
#include "project/track_packing.h"

namespace {

constexpr float kRowTolerance = 0.0001f;

bool IsValid(int i, const std::vector<Event>& events) { return i >= 0 && i < static_cast<int>(events.size()); }

}  // namespace

std::vector<int> EventIndicesByTime(const std::vector<Event>& events) {
    std::vector<int> order(events.size());
    std::iota(order.begin(), order.end(), 0);
    // A NaN time sorts after every number, so the order stays a strict weak one.
    auto key = [&](int i) { return events[i].time == events[i].time ? events[i].time : 3.4e38f; };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
    return order;
}

// Greedy first fit: blocks 0-2, 1-3 and 2-4, visited in that order, get rows 0, 1 and 0, and the
// result is 2. An event missing from the order keeps row 0.
int PackEventRows(const std::vector<Event>& events, const std::vector<int>& order, std::vector<int>& rowOf) {
    rowOf.assign(events.size(), 0);
    std::vector<float> rowEnds;
    for (int i : order) {
        if (!IsValid(i, events)) continue;
        const float start = EventBlockStart(events[i]);
        // The negated comparison below also refuses a row when either side is NaN, so a block with
        // a NaN start opens a row of its own.
        int row = 0;
        while (row < static_cast<int>(rowEnds.size()) && !(rowEnds[row] - kRowTolerance <= start)) ++row;
        if (row == static_cast<int>(rowEnds.size())) rowEnds.push_back(0);
        rowEnds[row] = EventBlockEnd(events[i]);
        rowOf[i] = row;
    }
    return static_cast<int>(rowEnds.size());
}

float LimitEventMove(const std::vector<Event>& events, const std::set<int>& selection, float delta,
                     float totalDuration) {
    // Each event can only tighten the delta while the times start inside the range. With times 1
    // and 4 in a project of 10 s, a delta of 8 becomes 6 and a delta of -3 becomes -1.
    for (int i : selection) {
        if (!IsValid(i, events)) continue;
        const float time = events[i].time;
        if (time + delta < 0) delta = -time;
        if (time + delta > totalDuration) delta = totalDuration - time;
    }
    return delta;
}

void MoveEventsInTime(ProjectDocument& document, MixEngine& engine, const std::set<int>& selection, float delta) {
    std::vector<Event>& events = document.events;
    for (int i : selection) {
        if (IsValid(i, events)) events[i].time += delta;
    }
    document.eventsEditGeneration.fetch_add(1);
    // The validity test also passes over layers and voices whose event index is out of range.
    auto selected = [&](int eventIdx) { return IsValid(eventIdx, events) && selection.count(eventIdx) > 0; };
    for (Layer& layer : document.layers) {
        if (selected(layer.eventIdx)) layer.startTime += delta;
    }
    {
        std::lock_guard<std::mutex> lock(engine.mutex);
        for (Voice& voice : engine.voices) {
            if (!selected(voice.eventIdx)) continue;
            // Both starts move by the same amount, so the distance between them is kept.
            voice.start += delta;
            voice.placedStart += delta;
        }
    }
    document.layersEditGeneration.fetch_add(1);
    // Runs last because the packing has to see the layers at their new starts.
    RepackAllTracks(document);
}

float DragEventEnd(Event& event, float mouseTime, float projectFps, float totalDuration, float sourceDuration) {
    const float fps = TimelineFps(projectFps);
    const float start = EventBlockStart(event);
    float limit = totalDuration;
    if (event.shape == kShapeClip && sourceDuration > 0) {
        // Only the source left after the offset can play: a start of 10 s, a 5 s source and an
        // offset of 1 s give a limit of 14 s.
        limit = std::min(limit, start + sourceDuration - event.clipSourceOffset);
    }
    const float earliest = start + 1.0f / fps;
    // Keeps the clamp range from turning inside out when less than one frame is left. At 30 fps, a
    // start of 9.99 s in a 10 s project gives about 10.023 s for both bounds, so the one-frame
    // minimum wins over the limit.
    const float latest = std::max(earliest, limit);
    // Clamped again after the snap: the nearest frame may lie past the end of a Clip's source.
    const float end = ClampFloat(SnapTimeToFrame(ClampFloat(mouseTime, earliest, latest), projectFps), earliest, latest);
    const float oldDuration = event.duration;
    event.duration = end - start;
    if (event.shape == kShapeClip) {
        event.syncOffset = ClampFloat(event.syncOffset, 0.0f, event.duration);
        event.clipSourceDuration = event.duration;
    } else if (oldDuration > 0.001f) {
        // Keeps the sync point at the same fraction of the length: an offset of 1 s in a 2 s event
        // becomes 1.5 s at 3 s. A previous length of 0.001 s or less skips this, as the ratio
        // would be meaningless or divide by zero.
        event.syncOffset = ClampFloat(event.syncOffset * event.duration / oldDuration, 0.0f, event.duration);
    }
    event.locked = false;
    return end;
}

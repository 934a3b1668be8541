// The event lane's edits without a window: row packing, limited moves that carry layers and voices
// along, dragging an event's end, and the curve brush.

#include "app/edit/event_lane_edits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/edit/curve_painting.h"
#include "audio/mix/mix_engine.h"
#include "project/event_curves.h"
#include "project/project_document.h"

namespace {

// Only these four fields are set; the rest keep Event's defaults. The optional shape lets a test
// pick a kind whose end drag follows other rules.
Event MakeEvent(float time, float duration, float syncOffset, int shape = kShapeSpot) {
    Event event;
    event.time = time;
    event.duration = duration;
    event.syncOffset = syncOffset;
    event.shape = shape;
    return event;
}

TEST(EventRows, PackEventsSoThatNoBlocksOverlapInARow) {
    std::vector<Event> events = {
        MakeEvent(0, 2, 0),      // 0..2
        MakeEvent(1, 2, 0),      // 1..3 overlaps 0
        MakeEvent(2, 1, 0),      // 2..3 follows 0 in row 0
        MakeEvent(2.5f, 1, 0),   // 2.5..3.5 overlaps 1 and 2
        MakeEvent(6, 4, 2),      // 4..8: syncOffset moves the block left
        MakeEvent(2.99995f, 1, 0),  // starts 0.05 ms before row 0 ends: fits within the tolerance
    };
    // Events 4 and 5 swap places because the order goes by time, 2.99995 before 6, and not by
    // index.
    const std::vector<int> order = EventIndicesByTime(events);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 5, 4}));
    std::vector<int> rowOf;
    // Rows fill in time order, and an event takes the lowest row that is free at its block start.
    // Event 3 starts at 2.5 while rows 0 and 1 are both taken until 3, so it opens row 2. Event 5
    // then reuses row 0 until 3.99995, and event 4, whose block starts at 6 - 2 = 4, follows it
    // there.
    EXPECT_EQ(PackEventRows(events, order, rowOf), 3);
    // The result is indexed by event and not by position in the order. The vector went in empty,
    // so the packing also sizes it.
    EXPECT_EQ(rowOf, (std::vector<int>{0, 1, 0, 2, 0, 0}));

    std::vector<int> none;
    EXPECT_EQ(PackEventRows({}, {}, none), 0);
}

TEST(EventRows, BlocksUseTheSyncOffsetAndNeverANegativeLength) {
    // The block starts at 5 - 1 = 4. A length of -3 counts as 0, so the end falls on the start and
    // not at 1.
    const Event event = MakeEvent(5, -3, 1);
    EXPECT_FLOAT_EQ(EventBlockStart(event), 4);
    EXPECT_FLOAT_EQ(EventBlockEnd(event), 4);
}

// One delta is shared by the selection, so the event with the least room decides for all of them
// and their spacing is kept.
TEST(EventMove, TheDeltaStopsAtTheProjectEdgesForTheWholeSelection) {
    const std::vector<Event> events = {MakeEvent(0, 1, 0), MakeEvent(3, 1, 0), MakeEvent(9, 1, 0)};
    EXPECT_FLOAT_EQ(LimitEventMove(events, {0, 1}, -2, 10), 0);   // the first is at 0 already
    // The limit is on the event's time and not on its end: the event at 9 may move by 1 to reach
    // 10, although its one second then lies past the project length.
    EXPECT_FLOAT_EQ(LimitEventMove(events, {1, 2}, 4, 10), 1);    // 9 + 1 reaches the end
    // Without the event at 0 in the selection, the one at 3 has room for the full -2.
    EXPECT_FLOAT_EQ(LimitEventMove(events, {1}, -2, 10), -2);
    EXPECT_FLOAT_EQ(LimitEventMove(events, {1, 5, -1}, 2, 10), 2);  // invalid indices count for nothing
}

TEST(EventMove, MovesTheEventsTheirLayersAndVoicesTogether) {
    auto document = std::make_unique<ProjectDocument>();
    auto engine = std::make_unique<MixEngine>();
    document->totalDuration = 20;
    document->events = {MakeEvent(1, 1, 0), MakeEvent(4, 1, 0), MakeEvent(8, 1, 0)};
    for (int i = 0; i < 3; ++i) {
        Layer layer;
        // Ids start at 100, so they cannot be mistaken for the layer's index or the event's index.
        layer.id = 100 + i;
        layer.eventIdx = i;
        layer.startTime = document->events[i].time + 0.1f;
        layer.duration = 0.5f;
        document->layers.push_back(layer);
        Voice voice;
        voice.eventIdx = i;
        voice.layerIndex = i;
        voice.layerId = layer.id;
        // The voice starts 0.02 s after its placed start. Both must shift by the same delta, so a
        // move that copied one into the other would show up in the checks.
        voice.start = layer.startTime + 0.02f;
        voice.placedStart = layer.startTime;
        engine->voices.push_back(std::move(voice));
    }
    const int generation = document->layersEditGeneration.load();
    {
        // The caller holds layersMutex around the move, because the layers are edited in place.
        std::lock_guard<std::recursive_mutex> layers(document->layersMutex);
        // Index 9 names no event and is passed over. Event 1 is left out of the selection, so its
        // layer and voice must stay at 4.1 and 4.12.
        MoveEventsInTime(*document, *engine, {0, 2, 9}, 1.5f);
    }
    EXPECT_FLOAT_EQ(document->events[0].time, 2.5f);
    EXPECT_FLOAT_EQ(document->events[1].time, 4);
    EXPECT_FLOAT_EQ(document->events[2].time, 9.5f);
    EXPECT_FLOAT_EQ(document->layers[0].startTime, 2.6f);
    EXPECT_FLOAT_EQ(document->layers[1].startTime, 4.1f);
    EXPECT_FLOAT_EQ(document->layers[2].startTime, 9.6f);
    EXPECT_FLOAT_EQ(engine->voices[0].start, 2.62f);
    EXPECT_FLOAT_EQ(engine->voices[0].placedStart, 2.6f);
    EXPECT_FLOAT_EQ(engine->voices[1].start, 4.12f);
    EXPECT_FLOAT_EQ(engine->voices[2].start, 9.62f);
    // Only growth is checked, so the move may raise the generation by more than one.
    EXPECT_GT(document->layersEditGeneration.load(), generation);
}

TEST(EventMove, VoiceStartsChangeOnlyUnderTheEngineMutex) {
    auto document = std::make_unique<ProjectDocument>();
    auto engine = std::make_unique<MixEngine>();
    document->totalDuration = 20;
    document->events = {MakeEvent(1, 1, 0)};
    Voice voice;
    voice.eventIdx = 0;
    voice.start = 1;
    engine->voices.push_back(std::move(voice));
    // While another thread holds the engine, the move waits for it.
    std::unique_lock<std::mutex> held(engine->mutex);
    // The mover takes layersMutex first and the engine mutex inside the move. Code that needs both
    // must keep this order, or two threads could each wait for the other.
    std::thread mover([&] {
        std::lock_guard<std::recursive_mutex> layers(document->layersMutex);
        MoveEventsInTime(*document, *engine, {0}, 2);
    });
    // The pause gives the mover time to reach the engine mutex. If the thread is scheduled late,
    // the next check still passes, so a slow machine causes no false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FLOAT_EQ(engine->voices[0].start, 1);
    // The mutex must be released before the join, or the mover would wait for it forever. The join
    // in turn makes the last read of the voice free of a race.
    held.unlock();
    mover.join();
    EXPECT_FLOAT_EQ(engine->voices[0].start, 3);
}

// One drag of an event's end: the inputs of DragEventEnd and the end, length and sync offset it
// must leave. A sourceDuration of 0 means the length of the source is not known, so it sets no
// limit.
struct EndCase {
    const char* name;
    Event event;
    float mouseTime, fps, total, sourceDuration;
    float wantEnd, wantDuration, wantSyncOffset;
};

// The block start stays the reference for the new length. For the snapped case, 2.03 s at 25
// frames per second is frame 50.75, which rounds to 51, or 2.04 s, so the length from 1 is 1.04. A
// mouse before the start gives one frame, 1 + 1/25 = 1.04. With an old length of 0 there is no
// ratio to scale the offset by, so it stays.
TEST(EventEnd, FollowsTheMouseWithinItsLimits) {
    Event clip = MakeEvent(2, 1, 0.5f, kShapeClip);
    clip.clipSourceOffset = 1;
    const EndCase cases[] = {
        // A Bloom's sync point keeps its share: doubling the length doubles the offset.
        {"bloom doubles", MakeEvent(5, 2, 1, kShapeBloom), 8, 25, 30, 0, 8, 4, 2},
        {"snapped to a frame", MakeEvent(1, 1, 0, kShapeContour), 2.03f, 25, 30, 0, 2.04f, 1.04f, 0},
        {"at least a frame long", MakeEvent(1, 1, 0), 0.2f, 25, 30, 0, 1.04f, 0.04f, 0},
        {"not past the project", MakeEvent(1, 1, 0), 50, 25, 30, 0, 30, 29, 0},
        {"a rate of 0 reads as 25", MakeEvent(1, 1, 0), 0, 0, 30, 0, 1.04f, 0.04f, 0},
        {"old length 0 keeps the offset", MakeEvent(1, 0, 0.0005f, kShapeFill), 3, 25, 30, 0, 3, 2.0005f, 0.0005f},
        // Clip: the source has 4 s, the region starts 1 s in, the block starts at 1.5 s: 4.5 s at most,
        // also where the nearest frame (4.52 s) would lie past it.
        {"clip stops at its source", clip, 9, 25, 30, 4, 4.5f, 3, 0.5f},
        {"clip without an overview", clip, 9, 25, 30, 0, 9, 7.5f, 0.5f},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The drag edits the event in place, so each case works on a copy.
        Event event = c.event;
        // Locked beforehand so that the check below proves the drag unlocks the event.
        event.locked = true;
        const float end = DragEventEnd(event, c.mouseTime, c.fps, c.total, c.sourceDuration);
        EXPECT_NEAR(end, c.wantEnd, 1e-4f);
        EXPECT_NEAR(event.duration, c.wantDuration, 1e-4f);
        EXPECT_NEAR(event.syncOffset, c.wantSyncOffset, 1e-4f);
        EXPECT_FALSE(event.locked);
        if (event.shape == kShapeClip) {
            // A Clip plays as much of its source as its block is long, so the two lengths must
            // change together.
            EXPECT_FLOAT_EQ(event.clipSourceDuration, event.duration);
        }
    }
}

TEST(EventEnd, AClipShorterThanItsSyncOffsetKeepsTheSyncInside) {
    Event clip = MakeEvent(4, 3, 2.5f, kShapeClip);  // block 1.5..4.5
    // The block keeps its start at 1.5, so an end at 2 leaves 0.5 s. The offset of 2.5 is cut to
    // that length. Scaling it as for a Bloom would give about 0.42 instead.
    DragEventEnd(clip, 2.0f, 25, 30, 0);
    EXPECT_NEAR(clip.duration, 0.5f, 1e-5f);
    EXPECT_NEAR(clip.syncOffset, 0.5f, 1e-5f);
}

TEST(CurveBrush, BlendsSevenPointsTowardTheValue) {
    float curve[kCurvePoints];
    FillCurve(curve, 0);
    // 256 and -1 form an empty range that the first stroke can only widen. The caller learns from
    // it which points were touched.
    int minIndex = 256;
    int maxIndex = -1;
    // The two -1 arguments say that there is no earlier mouse position, so a single stamp is
    // painted around point 100.
    PaintShapeStroke(curve, 100.0f / 256, 1, -1, -1, &minIndex, &maxIndex);
    EXPECT_EQ(minIndex, 97);
    EXPECT_EQ(maxIndex, 103);
    EXPECT_FLOAT_EQ(curve[100], 1);
    // The weight falls with the square of the distance, 1 - (d/3)^2: 8/9 at one point away, 5/9 at
    // two and 0 at three.
    EXPECT_NEAR(curve[99], 1 - 1.0f / 9, 1e-6f);
    EXPECT_NEAR(curve[101], 1 - 1.0f / 9, 1e-6f);
    EXPECT_NEAR(curve[98], 1 - 4.0f / 9, 1e-6f);
    // At distance 3 the weight is 0, so points 97 and 103 keep their value although the reported
    // range includes them.
    EXPECT_EQ(curve[97], 0);
    EXPECT_EQ(curve[103], 0);
    EXPECT_EQ(curve[96], 0);

    // At the ends the brush is cut to the curve.
    minIndex = 256;
    maxIndex = -1;
    // A position of 1.0 gives centre 256, one past the last point. Only the left half of the brush
    // lands, at 253 to 255, and point 255 is at distance 1, hence the factor 8/9 below.
    PaintShapeStroke(curve, 1.0f, 0.5f, -1, -1, &minIndex, &maxIndex);
    EXPECT_EQ(minIndex, 253);
    EXPECT_EQ(maxIndex, 255);
    EXPECT_NEAR(curve[255], 0.5f * (1 - 1.0f / 9), 1e-6f);
}

TEST(CurveBrush, AFastStrokeLeavesNoGapBetweenFrames) {
    float curve[kCurvePoints];
    FillCurve(curve, 0);
    int minIndex = 256;
    int maxIndex = -1;
    // Two frames of a stroke from 10 % to 90 % of the event.
    PaintShapeStroke(curve, 0.1f, 0.8f, -1, -1, &minIndex, &maxIndex);
    // The previous position and value are passed in, so the stroke is filled from 0.1 to 0.9.
    // Without them only the points around each mouse position would change.
    PaintShapeStroke(curve, 0.9f, 0.8f, 0.1f, 0.8f, &minIndex, &maxIndex);
    // 0.1 * 256 = 25.6 gives centre 25 and 0.9 * 256 = 230.4 gives centre 230. Three points on
    // either side make 22 and 233, and the range grows across both calls.
    EXPECT_EQ(minIndex, 22);
    EXPECT_EQ(maxIndex, 233);
    // Full value holds only between the two centres. The points just outside, such as 24 and 231,
    // belong to the fading edge of the brush.
    for (int i = 25; i <= 230; ++i) EXPECT_NEAR(curve[i], 0.8f, 1e-4f) << i;
    EXPECT_EQ(curve[0], 0);
    EXPECT_EQ(curve[255], 0);
}

}  // namespace

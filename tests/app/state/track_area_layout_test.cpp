// The track area's rows, block placement, fold extents, preview move, layer-to-voice map and block
// colours, on small documents made here.
#include "app/state/track_area_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <set>

#include "audio/mix/mix_engine.h"
#include "export/plan/delivery_plan.h"
#include "project/bus_layout.h"
#include "project/event.h"
#include "project/layer.h"
#include "project/project_document.h"

namespace {

const bool kAllShown[16] = {true, true, true, true, true, true, true, true,
                            true, true, true, true, true, true, true, true};

TrackLayout LayoutWithTracks(std::initializer_list<int> tracks) {
    TrackLayout layout;
    layout.busCount = static_cast<int>(tracks.size());
    int b = 0;
    for (int n : tracks) {
        layout.buses[b].busId = b;
        layout.buses[b].tracksUsed = n;
        layout.busOrder[b] = b;
        ++b;
    }
    return layout;
}

TEST(TrackRows, RowHeightFollowsTheShownTracksAndTheHiddenHeaders) {
    ProjectDocumentFields document;
    // Three busses of 2, 0 and 3 tracks in 200 pixels: (196 - 5) / 5.
    const TrackLayout layout = LayoutWithTracks({2, 0, 3});
    TrackRowFrame rows = ComputeTrackRows(document, layout, nullptr, kAllShown, nullptr, 200, 14);
    EXPECT_FLOAT_EQ(rows.rowH, 38);
    EXPECT_FALSE(rows.focusRows);
    EXPECT_FLOAT_EQ(rows.firstOffset, 0);
    EXPECT_EQ(BusRowOffset(layout, nullptr, kAllShown, 2, 0), 2);
    EXPECT_EQ(BusRowOffset(layout, nullptr, kAllShown, 1, 0), -1);  // a bus without lanes has no rows

    // One of two busses of 2 tracks hidden: its header line comes off the height.
    const TrackLayout two = LayoutWithTracks({2, 2});
    bool shown[16];
    std::copy(std::begin(kAllShown), std::end(kAllShown), shown);
    shown[0] = false;
    rows = ComputeTrackRows(document, two, nullptr, shown, nullptr, 100, 14);
    EXPECT_FLOAT_EQ(rows.rowH, std::floor((100.0f - 4 - 14 - 2 - 2) / 2));
    EXPECT_EQ(BusRowOffset(two, nullptr, shown, 1, 0), 0);  // the hidden bus takes no rows

    // Too small an area gives 2-pixel rows; a roomy one at most 64; no tracks at all 64.
    EXPECT_FLOAT_EQ(ComputeTrackRows(document, LayoutWithTracks({40}), nullptr, kAllShown, nullptr, 50, 14).rowH, 2);
    EXPECT_FLOAT_EQ(ComputeTrackRows(document, LayoutWithTracks({1}), nullptr, kAllShown, nullptr, 500, 14).rowH, 64);
    EXPECT_FLOAT_EQ(ComputeTrackRows(document, LayoutWithTracks({0}), nullptr, kAllShown, nullptr, 500, 14).rowH, 64);

    // The preview shows every bus, whatever busVisible says.
    DeliveryPlan plan;
    EXPECT_TRUE(IsBusShown(&plan, shown, 0));
    EXPECT_FALSE(IsBusShown(nullptr, shown, 0));
    EXPECT_FALSE(IsBusShown(nullptr, kAllShown, 16));
}

TEST(TrackRows, AudioFocusFramesTheRowsOfTheFocusedEvents) {
    ProjectDocumentFields document;
    document.trackLayout = LayoutWithTracks({8});
    for (int e = 0; e < 3; ++e) document.events.push_back(Event{});
    auto addLayer = [&](int event, int lane) {
        Layer layer;
        layer.eventIdx = event;
        layer.groupTrack = lane;
        document.layers.push_back(layer);
    };
    addLayer(0, 3);
    addLayer(1, 6);
    addLayer(2, 0);   // not focused
    addLayer(0, -1);  // not placed
    const std::set<int> focus = {0, 1};
    const TrackRowFrame rows =
        ComputeTrackRows(document, document.trackLayout, nullptr, kAllShown, &focus, 200, 14);
    EXPECT_TRUE(rows.focusRows);
    EXPECT_FLOAT_EQ(rows.rowH, std::floor((200.0f - 4 - 4) / 4));  // rows 3 to 6
    EXPECT_FLOAT_EQ(rows.firstOffset, -3 * (rows.rowH + 1));         // row 3 at the top
    // Focus on events without placed layers falls back to the plain rows.
    const std::set<int> none = {2};
    document.layers[2].groupTrack = -1;
    EXPECT_FALSE(ComputeTrackRows(document, document.trackLayout, nullptr, kAllShown, &none, 200, 14).focusRows);
}

TEST(BlockPlacement, BusAndLaneComeFromTheEventOrTheDeliveryPlan) {
    ProjectDocumentFields document;
    document.trackLayout = LayoutWithTracks({1, 1, 1});
    document.trackLayout.shapeHome[kShapeSpot] = 1;
    Event spot;
    spot.shape = kShapeSpot;
    document.events.push_back(spot);
    Layer layer;
    layer.eventIdx = 0;
    layer.group = 2;  // the layer's own bus is not used
    layer.groupTrack = 4;
    EXPECT_EQ(TrackOfBlock(document, nullptr, 0, layer), 1);
    layer.eventIdx = 7;  // an invalid event draws on bus 0
    EXPECT_EQ(TrackOfBlock(document, nullptr, 0, layer), 0);
    layer.eventIdx = -1;
    EXPECT_EQ(TrackOfBlock(document, nullptr, 0, layer), 0);
    EXPECT_EQ(LaneOfBlock(nullptr, 0, layer), 4);

    DeliveryPlan plan;
    plan.layers.resize(2);
    plan.sessionLayerCount = 1;
    plan.layers[0].group = 2;
    plan.layers[0].groupTrack = 1;
    plan.layers[0].foldState = kFoldDeferred;
    EXPECT_EQ(TrackOfBlock(document, &plan, 0, layer), 2);
    EXPECT_EQ(LaneOfBlock(&plan, 0, layer), 1);
    EXPECT_EQ(FoldStateOfBlock(&plan, 0), kFoldDeferred);
    // Past the copied layers the project decides.
    EXPECT_EQ(TrackOfBlock(document, &plan, 1, layer), 0);
    EXPECT_EQ(LaneOfBlock(&plan, 1, layer), 4);
    EXPECT_EQ(FoldStateOfBlock(&plan, 1), 0);
}

TEST(BlockPlacement, CompExtentsSpanTheirFoldedMembers) {
    DeliveryPlan plan;
    plan.sessionLayerCount = 4;
    plan.layers.resize(6);
    auto member = [&](int j, float start, float duration, int comp) {
        Layer& layer = plan.layers[j];
        layer.startTime = start;
        layer.duration = duration;
        layer.fadeIn = 0.1f * static_cast<float>(j + 1);
        layer.fadeOut = 0.2f * static_cast<float>(j + 1);
        layer.foldState = kFoldFolded;
        layer.foldIndex = comp;
    };
    member(0, 5, 2, 4);
    member(1, 3, 1, 4);
    member(2, 4, 6, 4);
    member(3, 1, 1, 99);  // a comp index outside the plan is passed over
    plan.layers[4].foldState = kFoldComp;
    std::vector<CompExtent> extents;
    BuildCompExtents(&plan, extents);
    ASSERT_EQ(extents.size(), 6u);
    EXPECT_FLOAT_EQ(extents[4].start, 3);
    EXPECT_FLOAT_EQ(extents[4].end, 10);
    EXPECT_FLOAT_EQ(extents[4].fadeIn, plan.layers[1].fadeIn);
    EXPECT_FLOAT_EQ(extents[4].fadeOut, plan.layers[2].fadeOut);
    EXPECT_EQ(extents[4].firstMember, 0);
    EXPECT_FALSE(extents[5].end > extents[5].start);  // no members: its blocks stay ordinary
    BuildCompExtents(nullptr, extents);
    EXPECT_TRUE(extents.empty());
}

TEST(PreviewMove, BlocksSlideOverAFixedTimeAndHoldThePreviewAudio) {
    PreviewTransition transition;
    double notBefore = 0;
    bool animating = false;
    // Settled: nothing moves.
    EXPECT_FLOAT_EQ(StepPreviewTransition(transition, false, 0.016f, 10, notBefore, animating), 1);
    EXPECT_FALSE(animating);
    EXPECT_EQ(notBefore, 0);
    PlaceBlock(transition, 7, {10, 20}, 1, 4);

    // The preview comes on: the move starts from where the block was.
    float eased = StepPreviewTransition(transition, true, 0.5f, 10, notBefore, animating);
    EXPECT_TRUE(animating);
    const float blend = 1.0f / 30 / kPreviewTransitionSeconds;  // frames count at most 1/30 s
    EXPECT_NEAR(transition.previewBlend, blend, 1e-6);
    EXPECT_NEAR(eased, (3 - 2 * blend) * blend * blend, 1e-6);
    EXPECT_NEAR(notBefore, 10 + (1 - blend) * kPreviewTransitionSeconds + 0.05, 1e-6);
    BlockPlacement placed = PlaceBlock(transition, 7, {50, 40}, eased, 4);
    EXPECT_NEAR(placed.y, 10 + eased * 40, 1e-4);
    EXPECT_NEAR(placed.height, 20 + eased * 20, 1e-4);
    int frames = 1;
    while (transition.previewBlend < 1 && frames < 100) {
        animating = false;
        eased = StepPreviewTransition(transition, true, 1.0f / 30, 10, notBefore, animating);
        ++frames;
    }
    EXPECT_EQ(frames, static_cast<int>(std::ceil(kPreviewTransitionSeconds * 30)));
    EXPECT_FALSE(animating);
    EXPECT_FLOAT_EQ(eased, 1);
    placed = PlaceBlock(transition, 7, {50, 40}, eased, 4);
    EXPECT_FLOAT_EQ(placed.y, 50);

    // Placements of removed layers do not pile up.
    for (int id = 100; id < 200; ++id) PlaceBlock(transition, id, {0, 1}, 1, 4);
    EXPECT_LE(transition.blockPlacement.size(), 2u * 4 + 64 + 1);
}

class VoiceMapTest : public ::testing::Test {
protected:
    void TearDown() override {
        std::lock_guard<std::mutex> lock(engine_.mutex);
        engine_.voices.clear();
    }
    void SetVoices(std::initializer_list<int> layerIndices) {
        engine_.voices.clear();
        for (int layer : layerIndices) {
            Voice voice;
            voice.layerIndex = layer;
            engine_.voices.push_back(voice);
        }
        engine_.voiceCount.store(static_cast<int>(engine_.voices.size()));
    }
    MixEngine engine_;
};

TEST_F(VoiceMapTest, MapsLayersToVoicesAndCatchesStaleIndices) {
    LayerVoiceMap map;
    SetVoices({2, -1, 0});
    engine_.voicesReady.store(true);
    UpdateLayerVoiceMap(map, engine_, true);
    ASSERT_EQ(map.map, (std::vector<int>{2, -1, 0}));
    EXPECT_EQ(VoiceOfLayer(map, engine_, 0, true), 2);
    EXPECT_EQ(VoiceOfLayer(map, engine_, 1, true), -1);
    EXPECT_EQ(VoiceOfLayer(map, engine_, 9, true), -1);   // beyond the map
    EXPECT_EQ(VoiceOfLayer(map, engine_, 0, false), -1);  // editing off
    // The voices shrink without the counters moving: the stale entry counts as no voice.
    engine_.voices.resize(1);
    EXPECT_EQ(VoiceOfLayer(map, engine_, 0, true), -1);
    EXPECT_EQ(VoiceOfLayer(map, engine_, 2, true), 0);
    // Rebuilt only when a counter changes.
    SetVoices({1});
    engine_.voiceCount.store(3);
    UpdateLayerVoiceMap(map, engine_, true);
    EXPECT_EQ(map.map, (std::vector<int>{2, -1, 0}));
    engine_.voiceMapGeneration.fetch_add(1);
    UpdateLayerVoiceMap(map, engine_, false);  // not while editing is off
    EXPECT_EQ(map.map, (std::vector<int>{2, -1, 0}));
    UpdateLayerVoiceMap(map, engine_, true);
    EXPECT_EQ(map.map, (std::vector<int>{-1, 0}));
    // During a build only the published voices are mapped.
    engine_.voicesReady.store(false);
    SetVoices({0, 1, 2});
    engine_.voiceCount.store(2);
    UpdateLayerVoiceMap(map, engine_, true);
    EXPECT_EQ(map.map, (std::vector<int>{0, 1}));
    SetVoices({});
    engine_.voiceCount.store(0);
    engine_.voicesReady.store(true);
    engine_.voiceMapGeneration.fetch_add(1);
    UpdateLayerVoiceMap(map, engine_, true);
    EXPECT_EQ(map.map, (std::vector<int>{-1}));
}

TEST(BlockColours, WeightsOfClipsAndBedMembersAndTheSelectionOutline) {
    Layer layer;
    layer.weight = 0.7f;
    layer.filepath = "/sounds/b.wav";
    EXPECT_FLOAT_EQ(BlockWeight(layer, nullptr), 0.7f);
    Event event;
    event.shape = kShapeClip;
    event.clipWeight = 0.2f;
    EXPECT_FLOAT_EQ(BlockWeight(layer, &event), 0.2f);
    event.shape = kShapeBed;
    event.pinnedFiles = {"/sounds/a.wav", "/sounds/b.wav"};
    event.pinnedFileIds = {"", ""};
    event.bedLayerWeight = {0.1f, 0.9f};
    EXPECT_FLOAT_EQ(BlockWeight(layer, &event), 0.9f);
    layer.fileId = "id-a";
    event.pinnedFileIds[0] = "id-a";
    EXPECT_FLOAT_EQ(BlockWeight(layer, &event), 0.1f);  // the first matching member
    layer.fileId.clear();
    layer.filepath = "/sounds/gone.wav";  // no longer a member: no weight (grey)
    EXPECT_FLOAT_EQ(BlockWeight(layer, &event), -1);
    event.bedLayerWeight.resize(1);  // members beyond the weights are not looked at
    layer.filepath = "/sounds/b.wav";
    EXPECT_FLOAT_EQ(BlockWeight(layer, &event), -1);

    // (60, 120, 30): scaled to 240 at the largest, then 15% of the way to the mean.
    const uint32_t outline = SelectionOutlineColour(0xFF000000u | (30u << 16) | (120u << 8) | 60u);
    const float r = 120, g = 240, b = 60, mean = (r + g + b) / 3;
    EXPECT_NEAR(static_cast<int>(outline & 0xFF), r + 0.15f * (mean - r), 1);
    EXPECT_NEAR(static_cast<int>((outline >> 8) & 0xFF), g + 0.15f * (mean - g), 1);
    EXPECT_NEAR(static_cast<int>((outline >> 16) & 0xFF), b + 0.15f * (mean - b), 1);
    EXPECT_EQ(outline >> 24, 0u);
    EXPECT_EQ(SelectionOutlineColour(0xFF000000u), 0u);  // black stays black
}

}  // namespace

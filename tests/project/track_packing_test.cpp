/*
 * Checks how layers get a lane on their bus and a track number across the busses, and how the
 * result is hashed and searched for overlaps. Short literal plans become layers through LayersOf.
 * PackBusTracks fills groupTrack for one bus, while RepackAllTracks settles busses, lanes and
 * track numbers for a whole document and moves the layout generation when the hash changes.
 * ReportTrackOverlaps works from the track numbers, so its tests set them by hand. Times are in
 * seconds.
 */
#include "project/track_packing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "project/bus_layout.h"
#include "project/project_document.h"

namespace {

// The case tables fill these fields by position, so gain and group can be left off the end of a
// row.
struct LayerPlan {
    int eventIdx;
    float start;
    float duration;
    float gain = 1.0f;
    int group = 0;
};

std::vector<Layer> LayersOf(const std::vector<LayerPlan>& plans) {
    std::vector<Layer> layers(plans.size());
    for (size_t i = 0; i < plans.size(); ++i) {
        layers[i].eventIdx = plans[i].eventIdx;
        layers[i].startTime = plans[i].start;
        layers[i].duration = plans[i].duration;
        layers[i].layerGain = plans[i].gain;
        layers[i].group = plans[i].group;
        // A marker no packing here produces: a 77 still there afterwards shows the layer was not
        // touched, while a packed bus leaves -1 until the tracks are numbered.
        layers[i].track = 77;
    }
    return layers;
}

// Lanes are handed out event by event: heroes first, then the event with more layers on the bus,
// then the earlier one, then the lower index. In the row "more layers on the bus first", event 1
// has layers at 1 to 2 s and 1.5 to 2.5 s, which take lanes 0 and 1; event 0 at 0 to 2 s meets
// both and opens lane 2.
TEST(TrackPacking, PackBusTracksPlacesLayers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        std::vector<bool> heroes;
        std::vector<LayerPlan> layers;
        int lanes;
        std::vector<int> groupTracks;
    } cases[] = {
        {"0.5 ms overlap is tolerated", {false}, {{0, 0, 2}, {0, 1.9995f, 1.0005f}}, 1, {0, 0}},
        {"10 ms overlap opens a lane", {false}, {{0, 0, 2}, {0, 1.99f, 1.01f}}, 2, {0, 1}},
        {"touching layers share a lane", {false, false}, {{0, 0, 1}, {1, 1, 1}}, 1, {0, 0}},
        {"hero first although later", {false, true}, {{0, 0, 2}, {1, 1, 2}}, 2, {1, 0}},
        {"more layers on the bus first", {false, false}, {{0, 0, 2}, {1, 1, 1}, {1, 1.5f, 1}}, 3, {2, 0, 1}},
        {"earlier event first", {false, false}, {{0, 1, 2}, {1, 0, 2}}, 2, {1, 0}},
        {"equal keys: lower index first", {false, false}, {{1, 0, 2}, {0, 0, 2}}, 2, {1, 0}},
        {"loudest layer of an event first", {false}, {{0, 0, 2, 0.5f}, {0, 0, 2, 2.0f}}, 2, {1, 0}},
        {"equal gain: earlier layer first", {false}, {{0, 1, 2}, {0, 0, 2}}, 2, {1, 0}},
        {"layers of other busses untouched", {false}, {{0, 0, 2}, {0, 0, 2, 1.0f, 1}}, 1, {0, -5}},
        {"event index out of range is its own group", {false}, {{7, 0, 2}, {-3, 0, 2}, {0, 0, 1}}, 3, {2, 0, 1}},
        {"NaN start never blocks and never breaks the order",
         {false, false, false},
         {{0, nan, 1}, {1, 0, 1}, {2, nan, nan}, {1, 0.5f, 1}},
         2,
         {0, 0, 0, 1}},
        {"NaN gain ranks after every other gain", {false}, {{0, 0, 1, nan}, {0, 0, 1, 0.1f}}, 2, {1, 0}},
        {"huge times", {false, false}, {{0, 3e38f, 1e38f}, {1, -3e38f, 1}}, 1, {0, 0}},
        {"no layers on the bus", {}, {{0, 0, 1, 1.0f, 2}}, 0, {-5}},
    };
    for (const auto& c : cases) {
        std::vector<Event> events(c.heroes.size());
        for (size_t e = 0; e < events.size(); ++e) events[e].hero = c.heroes[e];
        std::vector<Layer> layers = LayersOf(c.layers);
        // -5 is no lane, so a layer that keeps it was left out of the packing.
        for (Layer& layer : layers) layer.groupTrack = -5;
        EXPECT_EQ(PackBusTracks(events, layers, 0), c.lanes) << c.what;
        for (size_t i = 0; i < layers.size(); ++i) {
            EXPECT_EQ(layers[i].groupTrack, c.groupTracks[i]) << c.what << " layer " << i;
            EXPECT_EQ(layers[i].track, layers[i].group == 0 ? -1 : 77) << c.what << " layer " << i;
        }
    }
}

TEST(TrackPacking, RepackOrderIsAStrictWeakOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<RepackEventKey> keys;
    const float starts[] = {0.0f, nan, -inf, inf, 1e30f, 2.0f, nan};
    // Both layer counts, 1 and 2, get a NaN start beside other ones, and key 4 alone is a hero.
    // NaN compares false with everything, so a plain less-than would tie it with starts that
    // differ from one another, which a strict weak order does not allow.
    for (int i = 0; i < 7; ++i) keys.push_back({i, i == 4, 1 + (i % 2), starts[i]});
    for (const auto& a : keys) {
        EXPECT_FALSE(RepackOrderLess(a, a));
        for (const auto& b : keys) {
            if (RepackOrderLess(a, b)) {
                EXPECT_FALSE(RepackOrderLess(b, a));
            }
            for (const auto& c : keys) {
                if (RepackOrderLess(a, b) && RepackOrderLess(b, c)) {
                    EXPECT_TRUE(RepackOrderLess(a, c));
                }
            }
        }
    }
    std::vector<Layer> layers = LayersOf({{0, 3, 1}, {0, nan, 1}, {0, 1.5f, 1}});
    EXPECT_FLOAT_EQ(EarliestLayerStart(layers, {0, 1, 2}), 1.5f);
    EXPECT_FLOAT_EQ(EarliestLayerStart(layers, {1}), kNoLayerStart);
    EXPECT_FLOAT_EQ(EarliestLayerStart(layers, {}), kNoLayerStart);
}

class RepackAll : public ::testing::Test {
protected:
    void SetUp() override {
        InitProjectDocument(document);
        document.events.resize(3);
        document.events[0].shape = kShapeSpot;   // FX A
        document.events[1].shape = kShapeBloom;  // FX B
        document.events[2].shape = kShapeFill;   // FX C
        // Layers 0 and 1 overlap from 1 to 2 s. Layers 4 and 5 name event 9 where only three
        // exist, and layer 5 also sits on bus 12, where it gets no track.
        document.layers = LayersOf({{0, 0, 2}, {0, 1, 2}, {1, 0, 1}, {2, 0, 3, 1.0f, 2}, {9, 5, 1, 1.0f, 1}, {9, 0, 1, 1.0f, 12}});
    }
    ProjectDocument document;
};

TEST_F(RepackAll, RoutesPacksAndNumbers) {
    document.events[1].groupOverride = 55;  // a deleted bus: back to its shape home
    document.layers[2].group = 0;
    testing::internal::CaptureStdout();
    RepackAllTracks(document);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Layout] re-routed 1 block(s) whose bus had gone stale"), std::string::npos) << out;
    const TrackLayout& layout = document.trackLayout;
    EXPECT_EQ(layout.buses[0].tracksUsed, 2);
    EXPECT_EQ(layout.buses[1].tracksUsed, 1);
    EXPECT_EQ(layout.buses[2].tracksUsed, 1);
    // Bus 0 takes tracks 0 and 1 for its overlapping pair. Layer 2 moves to bus 1 and shares its
    // one lane with layer 4, since 0 to 1 s and 5 to 6 s do not meet, so both get track 2; bus 2
    // follows with track 3.
    const int tracks[] = {0, 1, 2, 3, 2, -1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(document.layers[i].track, tracks[i]) << i;
    EXPECT_EQ(document.layers[4].group, 1);  // no valid event: keeps its bus

    // An empty bus takes no track and renumbers the later ones.
    document.layers[2].eventIdx = 0;
    RepackAllTracks(document);
    EXPECT_EQ(layout.buses[1].tracksUsed, 1);  // the layer without an event still sits there
    // With no valid event to route it, the layer goes where its group says, which empties bus 1;
    // the layer on bus 2 then comes right after the tracks of bus 0.
    document.layers[4].group = 0;
    RepackAllTracks(document);
    EXPECT_EQ(layout.buses[1].tracksUsed, 0);
    EXPECT_EQ(document.layers[3].track, layout.buses[0].tracksUsed);
}

TEST_F(RepackAll, LayoutGenerationFollowsTheHash) {
    RepackAllTracks(document);
    const int generation = document.layoutGeneration.load();
    const uint64_t hash = document.layoutHash;
    RepackAllTracks(document);
    EXPECT_EQ(document.layoutGeneration.load(), generation);
    document.layers[0].startTime = 0.25f;
    RepackAllTracks(document);
    EXPECT_EQ(document.layoutGeneration.load(), generation + 1);
    EXPECT_NE(document.layoutHash, hash);

    // Times beyond the integer range and NaN hash without undefined conversions.
    document.layers[1].startTime = std::numeric_limits<float>::quiet_NaN();
    document.layers[2].duration = 1e30f;
    document.layers[3].startTime = -std::numeric_limits<float>::infinity();
    const uint64_t first = HashPackedLayout(document.layers);
    EXPECT_EQ(HashPackedLayout(document.layers), first);
    RepackAllTracks(document);
}

// Recomputes the hash by hand: each value is xored in and the result multiplied by p, wrapping at
// 64 bits. First comes the layer count 1, then group 2 and lane 1, each raised by one, then 1500
// and 250 ms. The track number 77 from LayersOf has no part in it.
TEST(TrackPacking, HashOfAKnownLayout) {
    std::vector<Layer> layers = LayersOf({{0, 1.5f, 0.25f}});
    layers[0].group = 2;
    layers[0].groupTrack = 1;
    constexpr uint64_t p = 0x100000001b3ull;
    uint64_t h = (1ull ^ 0x14650fb0739d0383ull) * p;
    for (uint64_t v : {3ull, 2ull, 1500ull, 250ull}) h = (h ^ v) * p;
    EXPECT_EQ(HashPackedLayout(layers), h);
    EXPECT_EQ(HashPackedLayout({}), 0x14650fb0739d0383ull * p);
}

TEST(TrackPacking, ReportTrackOverlaps) {
    ProjectDocument document;
    InitProjectDocument(document);
    std::vector<LayerPlan> plans;
    for (int k = 0; k < 13; ++k) plans.push_back({0, k * 1.0f, 1.5f});  // each overlaps the next by 0.5 s
    plans.push_back({0, 0, 5});
    plans.push_back({0, 0, 0});
    document.layers = LayersOf(plans);
    for (Layer& layer : document.layers) layer.track = 0;
    document.layers[13].muted = true;
    document.layers[13].track = 0;
    // Track 0 keeps layers 0 to 10, which makes 10 neighbouring pairs; the muted layer and the one
    // of zero length add none. Layer 12 ends at 1.5 s, where layer 11 starts, so its 20 ms offset
    // stays under the tolerance.
    document.layers[12].track = 3;
    document.layers[12].startTime = 0;
    document.layers[12].deconOffset = 0.02f;  // 30 ms tolerance: not reported below it
    document.layers[11].track = 3;
    document.layers[11].startTime = 1.5f;
    testing::internal::CaptureStdout();
    const int pairs = ReportTrackOverlaps(document, "Test");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(pairs, 10);
    size_t lines = 0;
    for (size_t at = out.find("OVERLAP"); at != std::string::npos; at = out.find("OVERLAP", at + 1)) ++lines;
    EXPECT_EQ(lines, 8u);
    EXPECT_NE(out.find("[Layout] OVERLAP on track 0 (Test): \"\" (event 0, bus 0) runs to 1.500s but \"\" "
                       "(event 0, bus 0) starts at 1.000s - 0.500s of overlap"),
              std::string::npos)
        << out;
    // The literal is split because a hex escape takes in the hex digits that follow it: without
    // the break, the first letter of "and" would become part of the last escape.
    EXPECT_NE(out.find("[Layout] \xE2\x80\xA6" "and 2 more overlapping pair(s)"), std::string::npos) << out;
}

}  // namespace

// The order on a track does not depend on how the tracks are numbered, and NaN and -0 times order
// as everywhere else: NaN last, -0 equal to 0 (the lower index first).
TEST(TrackPacking, ReportTrackOverlapsOrderOnAnyTrackNumber) {
    // Two billion is near the int limit, and floats there lie 128 apart, so a float sort key that
    // added the time to the track number would lose the starts.
    for (int track : {0, 7, 2000000000}) {
        ProjectDocument document;
        InitProjectDocument(document);
        document.layers = LayersOf({{0, 0, 1}, {0, 0.5f, 1}, {0, std::numeric_limits<float>::quiet_NaN(), 1},
                                    {0, -0.0f, 0.2f}, {0, 0.1f, 1}});
        const char* names[] = {"a", "b", "c", "d", "e"};
        for (size_t i = 0; i < document.layers.size(); ++i) {
            document.layers[i].name = names[i];
            document.layers[i].track = track;
        }
        // A sum of -0 and +0 is +0, so the offset has to be -0 as well for a negative zero to last
        // through an addition.
        document.layers[3].deconOffset = -0.0f;
        document.layers[4].track = track == 0 ? 1 : track - 1;  // alone on its track
        testing::internal::CaptureStdout();
        // Only neighbours in time are compared: a lasts to 1 s and so also covers the start of b
        // at 0.5 s, but d, ending at 0.2 s, lies between them and no second pair is counted.
        const int pairs = ReportTrackOverlaps(document, "Test");
        const std::string out = testing::internal::GetCapturedStdout();
        // a (0) then d (-0) then b (0.5) then c (NaN): only a runs over d.
        EXPECT_EQ(pairs, 1) << track << out;
        EXPECT_NE(out.find("OVERLAP on track " + std::to_string(track) + " (Test): \"a\""), std::string::npos) << out;
        EXPECT_NE(out.find("but \"d\""), std::string::npos) << out;
    }
}

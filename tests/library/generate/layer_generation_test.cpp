// The layer generator on a small library of sound files written by the test and a project of
// events made here: which events are built, what their layers hold, placeholders, and the closing
// pass over every layer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "generation_fixture.h"
#include "library/generate/candidate_search.h"

namespace {

using namespace generation_fixture;

class LayerGenerationTest : public GenerationFixture {};

// What a build leaves for comparing two runs.
std::vector<std::string> Describe(const std::vector<Layer>& layers) {
    // A row leaves out the id, because a rebuilt layer gets a new one and two equal builds would
    // differ by it. Rows keep the order of the list, so a changed order counts as a difference
    // too.
    std::vector<std::string> rows;
    for (const Layer& l : layers) {
        char text[512];
        std::snprintf(text, sizeof text, "%d %s %.6f %.6f %.6f %.6f %d", l.eventIdx, l.filepath.c_str(),
                      l.sourceOffset, l.sourceDuration, l.startTime, l.duration, l.track);
        rows.emplace_back(text);
    }
    return rows;
}

TEST_F(LayerGenerationTest, SpotEventsGetMatchingSoundsInRangeRoutedAndPacked) {
    LoadFixtureLibrary();
    document_->events.push_back(MakeEvent(kShapeSpot, 1.0f, 1.0f, "door slam", 0.6f));
    document_->events.push_back(MakeEvent(kShapeSpot, 4.0f, 1.0f, "glass break", 0.6f));
    document_->events.push_back(MakeEvent(kShapeSpot, 7.0f, 0.5f, "+glass", 0.3f));
    Build();

    const int expectedCounts[] = {3, 3, 2};
    const char* words[] = {"door", "glass", "glass"};
    for (int e = 0; e < 3; ++e) {
        SCOPED_TRACE(e);
        const Event& event = document_->events[e];
        const std::vector<const Layer*> layers = LayersOf(e);
        ASSERT_EQ(static_cast<int>(layers.size()), expectedCounts[e]);
        std::vector<std::string> files;
        int matching = 0;
        for (const Layer* layer : layers) {
            EXPECT_FALSE(layer->placeholder);
            matching += Lower(layer->filepath).find(words[e]) != std::string::npos ? 1 : 0;
            files.push_back(layer->filepath);
            // Within 0.12 s of the event on both sides, and a region inside its file.
            EXPECT_GE(layer->startTime, event.time - 0.12f - 1e-4f);
            EXPECT_LE(layer->startTime + layer->duration, event.time + event.duration + 0.12f + 1e-4f);
            EXPECT_GE(layer->sourceOffset, 0.0f);
            EXPECT_GT(layer->sourceDuration, 0.0f);
            EXPECT_EQ(layer->procMode, kProcClip);
            EXPECT_TRUE(layer->hasIntGain);
            EXPECT_EQ(layer->group, ResolveEventBus(document_->trackLayout, event));
            // The track is absolute while the lane counts from the first track of the bus: on a
            // bus whose first track is 8, lane 2 lies on track 10.
            EXPECT_EQ(layer->track, GetBusFirstTrack(document_->trackLayout, layer->group) + layer->groupTrack);
        }
        // Plain terms favour matching sounds strongly but exclude nothing; a required term does.
        EXPECT_GE(matching, event.keywords[0] == '+' ? expectedCounts[e] : expectedCounts[e] - 1);
        // The event's own earlier choices are not picked again.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(std::unique(files.begin(), files.end()), files.end());
    }
    EXPECT_TRUE(std::is_sorted(document_->layers.begin(), document_->layers.end(),
                               [](const Layer& a, const Layer& b) { return a.startTime < b.startTime; }));
    // Layers of one event overlap, so they sit on different lanes.
    const std::vector<const Layer*> first = LayersOf(0);
    EXPECT_NE(first[0]->groupTrack, first[1]->groupTrack);
    EXPECT_TRUE(document_->built);
    EXPECT_EQ(document_->stableLayerCount.load(), static_cast<int>(document_->layers.size()));
}

TEST_F(LayerGenerationTest, SameSeedAndClockRepeatADifferentSeedChoosesOtherwise) {
    LoadFixtureLibrary();
    // Six events make it unlikely that another seed repeats each choice by chance. The second
    // build below runs over the layers of the first, so equal rows also show that a full build
    // takes nothing from the layers it replaces.
    for (int i = 0; i < 6; ++i) {
        document_->events.push_back(MakeEvent(kShapeSpot, 1.0f + 2.0f * float(i), 1.0f, i % 2 ? "glass" : "door", 0.8f));
    }
    Build(-1, -1.0f, -1.0f, 7);
    const std::vector<std::string> first = Describe(document_->layers);
    Build(-1, -1.0f, -1.0f, 7);
    EXPECT_EQ(Describe(document_->layers), first);
    Build(-1, -1.0f, -1.0f, 0x9E3779B1u);
    EXPECT_NE(Describe(document_->layers), first);
}

TEST_F(LayerGenerationTest, EmptyLibraryOrNoneFilterGivesNamedPlaceholders) {
    struct Case {
        int shape;
        bool alloy;
        const char* name;
    };
    // Alloy goes before the shape in the name, as the Spot and Contour rows show, and shape 9
    // falls back to the plain name. The same rows run twice: first with an empty library, then
    // with a loaded one and a filter that matches no palette.
    const Case cases[] = {
        {kShapeSpot, false, "[Sketch] Spot"},    {kShapeSpot, true, "[Sketch] Alloy"},
        {kShapeBloom, false, "[Sketch] Wash"},   {kShapeContour, true, "[Sketch] Alloy"},
        {kShapeFill, false, "[Sketch] Fill"},    {kShapeScatter, false, "[Sketch] Scatter"},
        {9, false, "[Sketch] Layer"},
    };
    for (const bool filtered : {false, true}) {
        SCOPED_TRACE(filtered);
        if (filtered) LoadFixtureLibrary();
        document_->events.clear();
        for (const Case& c : cases) {
            Event event = MakeEvent(c.shape, 2.0f, 1.0f, "door", 0.5f);
            event.alloy = c.alloy;
            if (filtered) std::snprintf(event.libFilter, sizeof event.libFilter, "~none~");
            document_->events.push_back(event);
        }
        Build();
        for (std::size_t e = 0; e < std::size(cases); ++e) {
            const std::vector<const Layer*> layers = LayersOf(static_cast<int>(e));
            // An event without layers must stop the test here, as the loop over its layers would
            // then check nothing and pass.
            ASSERT_FALSE(layers.empty()) << cases[e].name;
            for (const Layer* layer : layers) {
                EXPECT_EQ(layer->name, cases[e].name);
                EXPECT_TRUE(layer->placeholder);
                EXPECT_TRUE(layer->filepath.empty());
                EXPECT_GE(layer->track, 0);
            }
        }
    }
}

// No library is loaded, so the layers counted here are placeholders: count and weights are settled
// by the event, not by the sounds found.
TEST_F(LayerGenerationTest, SpotCountAndWeightsFollowIntensityBudgetAndSpread) {
    struct Case {
        float intensity;
        float spread;
        bool hero;
        int layers;
    };
    // Intensity level 3 within a budget of 4 (spread 0.4); level 5 within a budget of 4 (spread 0,
    // one more for the peak); a hero event at peak 1.2 has a budget of 8.
    const Case cases[] = {{0.6f, 0.4f, false, 3}, {1.2f, 0.0f, false, 4}, {1.2f, 0.4f, true, 5}, {0.1f, 0.0f, false, 1}};
    // The smaller of intensity level and budget gives the count. In the second row level 5 is cut
    // to the budget of 4; the hero row has the same peak but room for 8, so all 5 stay.
    for (const Case& c : cases) {
        document_->events.clear();
        Event event = MakeEvent(kShapeSpot, 2.0f, 1.0f, "", c.intensity);
        event.spread = c.spread;
        event.hero = c.hero;
        document_->events.push_back(event);
        Build();
        EXPECT_EQ(static_cast<int>(LayersOf(0).size()), c.layers) << c.intensity << " hero " << c.hero;
    }
    // Three layers fan out around the weight at the sync point.
    document_->events.clear();
    Event event = MakeEvent(kShapeSpot, 2.0f, 1.0f, "", 0.6f);
    event.spread = 0.4f;
    document_->events.push_back(event);
    Build();
    std::vector<float> weights;
    for (const Layer* layer : LayersOf(0)) weights.push_back(layer->weight);
    // Layers come back in order of start, not of weight, hence the sorting. One layer stays at 0.5
    // and the other two lie 0.1 below and above it.
    std::sort(weights.begin(), weights.end());
    ASSERT_EQ(weights.size(), 3u);
    EXPECT_NEAR(weights[0], 0.4f, 1e-5f);
    EXPECT_NEAR(weights[1], 0.5f, 1e-5f);
    EXPECT_NEAR(weights[2], 0.6f, 1e-5f);
}

TEST(EventLayerBudgetTest, FollowsSpreadPeakHeroAndFillLayers) {
    struct Case {
        int shape;
        float spread;
        float peak;
        bool hero;
        int fillLayers;
        int cap;
        int budget;
    };
    // Compare the rows in pairs: being a hero lifts the budget from 3 to 5, and full spread with a
    // peak of 1 gives 7, which as a hero stops at the cap of 8. A Fill event takes its number from
    // fillLayers, 12 here under a cap of 12. A spread that is not a number gives the same 3 as a
    // spread of 0.
    const Case cases[] = {
        {kShapeSpot, 0.0f, 0.5f, false, 0, 8, 3},  {kShapeSpot, 0.0f, 0.5f, true, 0, 8, 5},
        {kShapeSpot, 1.0f, 1.0f, true, 0, 8, 8},   {kShapeSpot, 1.0f, 1.0f, false, 0, 8, 7},
        {kShapeFill, 0.0f, 0.5f, false, 12, 12, 12}, {kShapeSpot, NAN, 0.5f, false, 0, 8, 3},
    };
    for (const Case& c : cases) {
        Event event;
        InitEvent(event);
        event.shape = c.shape;
        event.spread = c.spread;
        event.hero = c.hero;
        event.fillLayers = c.fillLayers;
        EXPECT_EQ(EventLayerBudget(event, c.peak, c.cap), c.budget) << c.spread << " " << c.peak << " " << c.hero;
    }
}

TEST_F(LayerGenerationTest, RangeAndSingleEventRebuildOnlyTheirEvents) {
    const float times[] = {12.0f, 25.0f, 5.0f, 8.0f};
    const float durations[] = {1.0f, 1.0f, 3.0f, 4.0f};
    for (int i = 0; i < 4; ++i) {
        // Intensity 0.1 brings a single layer, so an event has one layer whether it is rebuilt or
        // keeps the one made here, and the name tells which. The library is empty, so a rebuilt
        // layer bears a placeholder's name.
        document_->events.push_back(MakeEvent(kShapeSpot, times[i], durations[i], "", 0.1f));
        document_->layers.push_back(MakeLayer(i, times[i], durations[i]));
    }
    Build(-1, 10.0f, 20.0f);
    // Overlap with 10 to 20 s decides, not the start of an event: the one from 8 to 12 s begins
    // earlier but reaches into the range and is rebuilt, while the one from 5 to 8 s ends before
    // it and is kept.
    const bool rebuilt[] = {true, false, false, true};
    for (int i = 0; i < 4; ++i) {
        const std::vector<const Layer*> layers = LayersOf(i);
        ASSERT_EQ(layers.size(), 1u);
        EXPECT_EQ(layers[0]->name == "kept", !rebuilt[i]) << "event at " << times[i];
    }

    // One event: only its layers change, whatever the range.
    const int keptId = LayersOf(1)[0]->id;
    // The name no longer tells for event 0, which already holds a placeholder: another rebuild
    // would give the same name but a new id.
    const int zeroId = LayersOf(0)[0]->id;
    Build(3);
    EXPECT_EQ(LayersOf(1)[0]->id, keptId);
    EXPECT_EQ(LayersOf(0)[0]->id, zeroId);
    EXPECT_EQ(LayersOf(3)[0]->name, "[Sketch] Spot");

    // Locked events keep their layers in a full build.
    document_->events[1].locked = true;
    Build();
    EXPECT_EQ(LayersOf(1)[0]->id, keptId);
    EXPECT_NE(LayersOf(0)[0]->id, zeroId);
}

TEST_F(LayerGenerationTest, ClosingPassSetsGainsFadesAndSkipsStrayLayers) {
    // Kept layers of a locked Spot and a locked Fill event, and one of an event that does not exist.
    Event spot = MakeEvent(kShapeSpot, 1.0f, 1.0f, "", 0.5f);
    // A locked event keeps its layers through the build, so the values set below reach the closing
    // pass.
    spot.locked = true;
    Event fill = MakeEvent(kShapeFill, 1.0f, 1.0f, "", 0.5f);
    fill.locked = true;
    document_->events = {spot, fill};
    for (int e = 0; e < 2; ++e) {
        for (int i = 0; i < 3; ++i) document_->layers.push_back(MakeLayer(e, 1.0f, 1.0f));
    }
    // On a layer of 1 s each fade is held to 0.45 s. The first layer exceeds that on both sides,
    // the second only with its fade out; both end at 0.45 and 0.45, which leaves 0.1 s between the
    // fades.
    document_->layers[0].fadeIn = 0.6f;
    document_->layers[0].fadeOut = 0.6f;
    document_->layers[1].fadeIn = 0.45f;
    document_->layers[1].fadeOut = 0.5f;
    // A layer without length has no room for fades, so both must end at 0 and the NaN must not
    // pass through the limiting.
    document_->layers[2].duration = 0.0f;
    document_->layers[2].fadeIn = NAN;
    // The document has only two events, so index 7 points at none. The start at 0.5 s puts this
    // layer ahead of the others, made to start at 1 s, although it is added last.
    Layer stray = MakeLayer(7, 0.5f, 1.0f);
    stray.group = 2;
    stray.track = 99;
    document_->layers.push_back(stray);
    Build();

    // The kept layers share one start time, so sorting has to leave equal starts in their old
    // order; otherwise spots[2] would not be the layer whose length was set to 0.
    const std::vector<const Layer*> spots = LayersOf(0);
    const std::vector<const Layer*> fills = LayersOf(1);
    ASSERT_EQ(spots.size(), 3u);
    ASSERT_EQ(fills.size(), 3u);
    // Stacked layers are turned down, those of a Fill less than those of a Spot: three of them are
    // divided by 1.24 instead of 1.6.
    EXPECT_FLOAT_EQ(spots[2]->layerGain, 1.0f / 1.6f);
    EXPECT_FLOAT_EQ(fills[2]->layerGain, 1.0f / 1.24f);
    EXPECT_FLOAT_EQ(spots[0]->fadeIn, 0.45f);
    EXPECT_FLOAT_EQ(spots[0]->fadeOut, 0.45f);
    EXPECT_FLOAT_EQ(spots[1]->fadeIn, 0.45f);
    EXPECT_FLOAT_EQ(spots[1]->fadeOut, 0.45f);
    EXPECT_EQ(spots[2]->fadeIn, 0.0f);
    EXPECT_EQ(spots[2]->fadeOut, 0.0f);
    const std::vector<const Layer*> strays = LayersOf(7);
    ASSERT_EQ(strays.size(), 1u);
    EXPECT_FLOAT_EQ(strays[0]->layerGain, 1.0f);
    EXPECT_EQ(strays[0]->group, 2);  // not routed
    EXPECT_EQ(strays[0]->startTime, document_->layers.front().startTime);  // sorted first
}

TEST_F(LayerGenerationTest, DamagedEventsGiveFiniteLayers) {
    LoadFixtureLibrary();
    Event zero = MakeEvent(kShapeSpot, 1.0f, 0.0f, "door", 0.6f);
    Event negative = MakeEvent(kShapeSpot, 3.0f, -1.0f, "glass", 0.6f);
    Event curves = MakeEvent(kShapeSpot, 5.0f, 1.0f, "door", 0.6f);
    curves.intensity[10] = NAN;
    curves.weight[0] = std::numeric_limits<float>::infinity();
    curves.weight[200] = NAN;
    curves.pitchVariation = 0.5f;
    document_->events = {zero, negative, curves};
    Build();
    ASSERT_FALSE(document_->layers.empty());
    for (const Layer& l : document_->layers) {
        for (const float v : {l.startTime, l.duration, l.weight, l.sourceOffset, l.sourceDuration, l.fadeIn,
                              l.fadeOut, l.layerGain, l.pitchShift}) {
            EXPECT_TRUE(std::isfinite(v)) << l.name;
        }
        for (const float g : l.intGain) EXPECT_TRUE(std::isfinite(g));
        EXPECT_GE(l.weight, 0.0f);
        EXPECT_LE(l.weight, 1.0f);
        // Written as a negated comparison so that a length that is not a number would count as no
        // length too.
        if (!(l.duration > 0.0f)) {
            EXPECT_EQ(l.fadeIn, 0.0f);
            EXPECT_EQ(l.fadeOut, 0.0f);
        }
    }
}

TEST_F(LayerGenerationTest, PinnedFilesComeFirstAndExactLayersStopsThere) {
    LoadFixtureLibrary();
    // The event asks for a door but pins a glass sound, so its words speak against the expected
    // path and the pin has to win.
    const std::string pinned = library_->palettes[0].files[4].path;  // a glass sound
    Event event = MakeEvent(kShapeSpot, 2.0f, 1.0f, "door", 0.6f);
    event.pinned = true;
    std::snprintf(event.pinnedFile, sizeof event.pinnedFile, "%s", pinned.c_str());
    // At intensity 0.6 the event would get three layers. With exactLayers the pinned list settles
    // the count, which is one file here; the second event lacks the flag, so its pinned file is
    // followed by two chosen sounds.
    event.exactLayers = true;
    Event outside = MakeEvent(kShapeSpot, 6.0f, 1.0f, "door", 0.6f);
    outside.pinnedFiles = {dir_.File("elsewhere/Not In Library.wav")};
    document_->events = {event, outside};
    Build();

    // The single pinned file joins the list and is the event's one layer.
    ASSERT_EQ(document_->events[0].pinnedFiles.size(), 1u);
    const std::vector<const Layer*> exact = LayersOf(0);
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_EQ(exact[0]->filepath, pinned);
    EXPECT_GT(exact[0]->sourceDuration, 0.0f);

    // A pinned file outside the pool covers the event under its file name; Spot layers follow
    // and never take a pinned path.
    const std::vector<const Layer*> layers = LayersOf(1);
    ASSERT_EQ(layers.size(), 3u);
    int named = 0;
    for (const Layer* layer : layers) {
        if (layer->name == "Not In Library.wav") {
            ++named;
            // The library has no record of this file to take a region from, so the layer starts at
            // the head of the file and lasts as long as the event, 1 s.
            EXPECT_EQ(layer->sourceOffset, 0.0f);
            EXPECT_FLOAT_EQ(layer->duration, 1.0f);
        } else {
            EXPECT_NE(layer->filepath, outside.pinnedFiles[0]);
        }
    }
    EXPECT_EQ(named, 1);
}

TEST(CandidateSearchTest, PickWeightedDrawsInProportionAndFallsBackToTheBest) {
    LibraryFile a, b, c;
    // The entries point at the three files, which must outlive the list. The scores add up to 4,
    // so the middle entry is due in half of the draws and the outer ones in a quarter each.
    std::vector<ScoredCandidate> list = {{&a, 1.0f}, {&b, 2.0f}, {&c, 1.0f}};
    uint32_t state = 1;
    int counts[3] = {};
    for (int i = 0; i < 4000; ++i) ++counts[PickWeighted(list, state)];
    // Over 4000 draws the middle share scatters by about 0.008, so 0.05 leaves ample room, and the
    // fixed starting state makes the run repeatable.
    EXPECT_NEAR(counts[1] / 4000.0, 0.5, 0.05);
    EXPECT_NEAR(counts[0] / 4000.0, 0.25, 0.05);

    // A single candidate or a zero sum takes the first and draws nothing.
    uint32_t untouched = 5;
    const std::vector<ScoredCandidate> one = {{&a, 3.0f}};
    EXPECT_EQ(PickWeighted(one, untouched), 0);
    const std::vector<ScoredCandidate> zeros = {{&a, 0.0f}, {&b, 0.0f}};
    EXPECT_EQ(PickWeighted(zeros, untouched), 0);
    EXPECT_EQ(untouched, 5u);
}

TEST(CandidateSearchTest, PlacementCutsTheHeadAndReachesPastTheEvent) {
    Event event;
    InitEvent(event);
    event.time = 10.0f;
    event.duration = 1.0f;
    EventBuild build;
    build.event = &event;
    build.start = 10.0f;
    Layer layer;
    // The region's sync point lies 0.5 s in: its head before 9.88 s is cut.
    const RegionPlacement placed = PlaceFittedRegion(layer, build, 2.0f, 3.0f, 0.5f);
    // With its sync point on 10 s the region would start at 9.5 s. The limit is 0.12 s before the
    // event, so 0.38 s are cut and the source offset moves from 2 to 2.38 s, which keeps the sync
    // in place. Of the remaining 2.62 s, 1.24 s fit before the far limit at 11.12 s.
    EXPECT_FLOAT_EQ(placed.start, 9.88f);
    EXPECT_FLOAT_EQ(layer.startTime, 9.88f);
    EXPECT_FLOAT_EQ(layer.sourceOffset, 2.0f + 0.38f);
    EXPECT_FLOAT_EQ(layer.duration, 11.12f - 9.88f);
    // A very short region still lasts 0.1 s.
    PlaceFittedRegion(layer, build, 0.0f, 0.02f, 0.0f);
    EXPECT_FLOAT_EQ(layer.duration, 0.1f);
}

}  // namespace

/*
 * Checks which layers count towards a time range and which a rebuild may replace, using layers and
 * events built in memory, with no library or sound files. The band-use tests compare the sums with
 * weights taken straight from BrightnessToBandWeights, so they test the overlap shares and not the
 * band curve. The rebuild test pairs layers with events by index and varies the lock, the index
 * and the window edges.
 */
#include "library/generate/generation_layer_queries.h"

#include <gtest/gtest.h>

#include "audio/render/band_overlap.h"
#include "project/project_document.h"

namespace {

// Fields not set here, such as the gains and the muted flag, keep the defaults of Layer; a test
// changes them through layers.back() right after the push.
Layer LayerOf(int eventIdx, float start, float duration, float weight) {
    Layer layer;
    layer.eventIdx = eventIdx;
    layer.startTime = start;
    layer.duration = duration;
    layer.weight = weight;
    return layer;
}

TEST(SumOverlapBandUseTest, OtherEventsLayersAddTheirShareOfTheRange) {
    ProjectDocumentFields document;
    document.layers.push_back(LayerOf(1, 0.0f, 2.0f, 0.2f));  // half of [1, 3)
    // The two gains multiply to 1, so the expected share stays 0.5; applying just one would give
    // 0.25 or 1.
    document.layers.back().layerGain = 0.5f;
    document.layers.back().userVolume = 2.0f;
    document.layers.push_back(LayerOf(2, 1.5f, 1.0f, 0.9f));  // half of [1, 3)
    document.layers.push_back(LayerOf(0, 1.0f, 2.0f, 0.5f));  // the event being built
    document.layers.push_back(LayerOf(3, 1.0f, 2.0f, 0.5f));  // muted
    document.layers.back().muted = true;
    document.layers.push_back(LayerOf(4, 3.0f, 1.0f, 0.5f));  // starts where the range ends
    document.layers.push_back(LayerOf(5, 0.0f, 1.0f, 0.5f));  // ends where it starts

    float out[5];
    SumOverlapBandUse(document, 1.0f, 3.0f, 0, out);
    float dark[5], bright[5];
    BrightnessToBandWeights(0.2f, dark);
    BrightnessToBandWeights(0.9f, bright);
    for (int b = 0; b < 5; ++b) EXPECT_FLOAT_EQ(out[b], 0.5f * dark[b] + 0.5f * bright[b]) << b;
}

TEST(SumOverlapBandUseTest, UntouchedOrTinyRanges) {
    ProjectDocumentFields document;
    document.layers.push_back(LayerOf(1, 10.0f, 2.0f, 0.5f));
    // Starts from nonzero values, so the zeros below show that the output is cleared even when no
    // layer overlaps.
    float out[5] = {9, 9, 9, 9, 9};
    SumOverlapBandUse(document, 0.0f, 5.0f, 0, out);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    // A range shorter than 10 ms counts as 10 ms.
    SumOverlapBandUse(document, 11.0f, 11.001f, 0, out);
    float weights[5];
    BrightnessToBandWeights(0.5f, weights);
    // The overlap of 1 ms over the 10 ms minimum gives 0.1; the tolerance absorbs the float
    // rounding of 11.001.
    for (int b = 0; b < 5; ++b) EXPECT_NEAR(out[b], 0.1f * weights[b], 1e-4f);
}

TEST(IsLayerToRebuildTest, UnlockedEventsInsideTheWindowAreRebuilt) {
    std::vector<Event> events(3);
    events[0].time = 1.0f;
    events[0].duration = 2.0f;
    events[1].time = 10.0f;
    events[1].duration = 2.0f;
    events[2].time = 1.0f;
    events[2].duration = 2.0f;
    events[2].locked = true;
    // With the window flag false the times must be ignored: taken as a window, 0 to 0 would reach
    // none of the events.
    LayerRebuildScope all{&events, false, 0.0f, 0.0f};
    // Event 0 spans 1 to 3 and so overlaps by half a second, while event 1 starts at 10 and only
    // touches the end.
    LayerRebuildScope window{&events, true, 2.5f, 10.0f};

    struct Case {
        const char* name;
        const LayerRebuildScope* scope;
        int eventIdx;
        bool rebuilt;
    };
    const Case cases[] = {
        {"no window", &all, 0, true},
        {"no window, later event", &all, 1, true},
        {"locked event", &all, 2, false},
        {"no event", &all, -1, false},
        {"event index past the list", &all, 3, false},
        {"window overlaps the event's end", &window, 0, true},
        {"event starts where the window ends", &window, 1, false},
        {"locked inside the window", &window, 2, false},
    };
    for (const Case& c : cases) {
        Layer layer;
        layer.eventIdx = c.eventIdx;
        EXPECT_EQ(IsLayerToRebuild(*c.scope, layer), c.rebuilt) << c.name;
    }
    LayerRebuildScope after{&events, true, 3.0f, 5.0f};  // starts where event 0 ends
    Layer first;
    first.eventIdx = 0;
    EXPECT_FALSE(IsLayerToRebuild(after, first));
    // A scope left at its defaults rebuilds nothing.
    EXPECT_FALSE(IsLayerToRebuild(LayerRebuildScope{}, first));
}

}  // namespace

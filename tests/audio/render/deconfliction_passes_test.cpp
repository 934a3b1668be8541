/*
 * Builds small project documents in memory and checks how three passes treat layers that crowd
 * each other in time or in brightness. ComputeEventGaps and MarkCrowdedLayers write their results
 * into the document's layers, while ComputeBandOverlapAt returns a number for one moment and one
 * band. The crowding and overlap tests keep editing one document and measuring again, so their
 * later expectations rest on the earlier edits and the blocks cannot be reordered freely.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "audio/render/band_overlap.h"
#include "audio/render/event_gaps.h"
#include "audio/render/layer_crowding.h"
#include "project/project_document.h"

namespace {

// The stored time is the sync point, so the span begins at time minus syncOffset. SpanEvent(3, 1,
// 0.2f) stores 3.2 but still covers 3 s to 4 s, which lets rows with and without an offset expect
// the same cut.
Event SpanEvent(float start, float duration, float syncOffset = 0.0f) {
    Event event;
    event.time = start + syncOffset;
    event.syncOffset = syncOffset;
    event.duration = duration;
    return event;
}

// The fades are fixed at 0.4 and 0.01 so that a row expecting those two values says the pass left
// the fades alone.
Layer SpanLayer(int eventIdx, float start, float duration) {
    Layer layer;
    layer.eventIdx = eventIdx;
    layer.startTime = start;
    layer.duration = duration;
    layer.fadeIn = 0.4f;
    layer.fadeOut = 0.01f;
    return layer;
}

// In the first row the events cover 0 to 1 s and 3 to 4 s, and the layer runs from 0.5 to 2.5 s.
// Cut at 1 s it keeps 0.5 s, its fade-in drops to 0.45 of that (0.225) and its fade-out grows from
// 0.01 to 0.03. A start at 0.97 s would leave only 0.03 s, so that layer is muted with its length
// and fades unchanged. In the 5 ms row the layer outlasts the last event by almost a second and
// stays whole: time after the last event is no gap.
TEST(EventGapsTest, LayersRingingIntoAGapAreCutOrMuted) {
    const struct {
        const char* name;
        std::vector<Event> events;
        Layer layer;
        bool muted;
        float duration, fadeIn, fadeOut;
    } cases[] = {
        {"cut at the gap", {SpanEvent(0, 1), SpanEvent(3, 1)}, SpanLayer(0, 0.5f, 2.0f), false, 0.5f, 0.225f, 0.03f},
        {"events given by their sync point", {SpanEvent(0, 1, 0.5f), SpanEvent(3, 1, 0.2f)}, SpanLayer(0, 0.5f, 2.0f),
         false, 0.5f, 0.225f, 0.03f},
        {"too little would remain", {SpanEvent(0, 1), SpanEvent(3, 1)}, SpanLayer(0, 0.97f, 2.0f), true, 2.0f, 0.4f,
         0.01f},
        {"5 ms apart is no gap", {SpanEvent(0, 2), SpanEvent(2.005f, 1)}, SpanLayer(0, 1.0f, 3.0f), false, 3.0f, 0.4f,
         0.01f},
        {"its own event still runs", {SpanEvent(0, 4), SpanEvent(1, 0.5f), SpanEvent(6, 1)},
         SpanLayer(1, 1.0f, 2.0f), false, 2.0f, 0.4f, 0.01f},
        {"no gap inside the layer", {SpanEvent(0, 1), SpanEvent(3, 1)}, SpanLayer(0, 0.0f, 0.9f), false, 0.9f, 0.4f,
         0.01f},
        {"a layer without a valid event", {SpanEvent(0, 1), SpanEvent(3, 1)}, SpanLayer(7, 0.5f, 2.0f), false, 2.0f,
         0.4f, 0.01f},
    };
    for (const auto& c : cases) {
        auto document = std::make_unique<ProjectDocument>();
        document->events = c.events;
        document->layers = {c.layer};
        ComputeEventGaps(*document);
        const Layer& layer = document->layers[0];
        EXPECT_EQ(layer.muted, c.muted) << c.name;
        EXPECT_FLOAT_EQ(layer.duration, c.duration) << c.name;
        EXPECT_FLOAT_EQ(layer.fadeIn, c.fadeIn) << c.name;
        EXPECT_FLOAT_EQ(layer.fadeOut, c.fadeOut) << c.name;
    }
    // The layer of the long event (an overlap of a short one) in the case above is untouched: its
    // event ends at 4 s, after the gap between 1.5 s... there is none before 4 s; a layer of the long
    // event running past 4 s is cut at 4.
    auto document = std::make_unique<ProjectDocument>();
    document->events = {SpanEvent(0, 4), SpanEvent(1, 0.5f), SpanEvent(6, 1)};
    document->layers = {SpanLayer(0, 3.0f, 2.0f)};
    ComputeEventGaps(*document);
    EXPECT_FLOAT_EQ(document->layers[0].duration, 1.0f);
}

TEST(CrowdingTest, StacksOfMoreThanFourLayersAreGentlyAttenuated) {
    auto document = std::make_unique<ProjectDocument>();
    document->events.resize(2);
    document->events[1].hero = true;
    for (int i = 0; i < 5; ++i) document->layers.push_back(SpanLayer(0, 10.0f, 2.0f));
    document->layers.push_back(SpanLayer(1, 10.0f, 2.0f));   // a hero's layer
    document->layers.push_back(SpanLayer(0, 30.0f, 2.0f));   // alone
    Layer muted = SpanLayer(0, 10.0f, 2.0f);
    muted.muted = true;
    document->layers.push_back(muted);
    document->layers[6].hasCrowdGain = true;                // stale flags are cleared
    MarkCrowdedLayers(*document);

    for (int i = 0; i < 5; ++i) {
        const Layer& layer = document->layers[static_cast<std::size_t>(i)];
        ASSERT_TRUE(layer.hasCrowdGain) << i;
        // Six equal layers: h = 0.3, at most 4 x 0.25 x 0.3 = 1.2 dB in the middle, less at the ends.
        const float middle = layer.crowdGain[16];
        EXPECT_LT(middle, 0.99f);
        EXPECT_GE(20.0f * std::log10(middle), -4.0f * 0.3f - 1e-4f);
        // The small slack lets an end of the curve equal the middle, but not dip below it by more
        // than rounding.
        EXPECT_GT(layer.crowdGain[0], middle - 1e-6f);
        EXPECT_GT(layer.crowdGain[31], middle - 1e-6f);
    }
    EXPECT_FALSE(document->layers[5].hasCrowdGain) << "hero";
    EXPECT_FALSE(document->layers[6].hasCrowdGain) << "alone";
    EXPECT_FALSE(document->layers[7].hasCrowdGain) << "muted";

    // A quieter layer in the crowd gives way more than its louder neighbours.
    document->layers[0].layerGain = 0.2f;
    // A smaller crowdGain means more attenuation, so the quiet layer must end up with the lower
    // value at the same point of the curve.
    MarkCrowdedLayers(*document);
    EXPECT_LT(document->layers[0].crowdGain[16], document->layers[1].crowdGain[16]);

    // Four stacked layers are not crowded.
    document->layers.resize(4);
    // These four still carry the flag from the earlier calls, so the pass has to clear it as well
    // as decline to set it.
    MarkCrowdedLayers(*document);
    for (const Layer& layer : document->layers) EXPECT_FALSE(layer.hasCrowdGain);
}

TEST(BandOverlapTest, BrightnessSpreadsOverFiveBandsThatSumToOne) {
    float w[5];
    const float fifth = BrightnessToBandWeights(0.5f, w);
    // The last weight comes back twice, as the return value and in w[4], and the two must be
    // identical, not merely close.
    EXPECT_EQ(fifth, w[4]);
    EXPECT_NEAR(w[0] + w[1] + w[2] + w[3] + w[4], 1.0f, 1e-6);
    EXPECT_GT(w[2], w[1]);
    EXPECT_NEAR(w[1], w[3], 1e-6);
    EXPECT_NEAR(w[0], w[4], 1e-6);
    BrightnessToBandWeights(1.0f, w);
    EXPECT_GT(w[4], w[3]);
    BrightnessToBandWeights(0.0f, w);
    EXPECT_GT(w[0], w[1]);
}

TEST(BandOverlapTest, OverlapCountsHowMuchTheSoundingLayersPileUpInABand) {
    auto document = std::make_unique<ProjectDocument>();
    document->layers = {SpanLayer(0, 0.0f, 2.0f), SpanLayer(0, 0.0f, 2.0f), SpanLayer(0, 5.0f, 1.0f)};
    // Both layers cover 0 to 2 s, so at 1 s the second one adds a full overlap of 1. At 5.5 s only
    // the third sounds, and a single layer overlaps nothing. Bands run from 0 to 4, which makes 5
    // the first index out of range.
    EXPECT_FLOAT_EQ(ComputeBandOverlapAt(*document, 1.0f, 2, true), 1.0f) << "two equal layers";
    EXPECT_FLOAT_EQ(ComputeBandOverlapAt(*document, 5.5f, 2, true), 0.0f) << "one layer";
    EXPECT_FLOAT_EQ(ComputeBandOverlapAt(*document, 1.0f, 5, true), 0.0f) << "no such band";
    EXPECT_FLOAT_EQ(ComputeBandOverlapAt(*document, 2.0f, 2, true), 0.0f) << "ends are exclusive";

    document->layers[1].layerGain = 0.5f;
    // Half the gain counts as half an overlap: the result follows the gain itself, not its square.
    EXPECT_FLOAT_EQ(ComputeBandOverlapAt(*document, 1.0f, 2, true), 0.5f);

    // Deconflicted: the start moves by deconOffset and the deconGain curve scales the energy.
    document->layers[1].layerGain = 1.0f;
    document->layers[1].deconOffset = 0.5f;
    document->layers[1].hasDeconGain = true;
    document->layers[1].deconGain.Fill(0.25f);
    // With the offset the second layer starts at 0.5 s, so at 0.25 s the first one is alone. By 1
    // s both sound, and the 0.25 curve brings the overlap down from 1 to 0.25.
    EXPECT_FLOAT_EQ(ComputeBandOverlapAt(*document, 0.25f, 2, false), 0.0f) << "not started yet";
    EXPECT_FLOAT_EQ(ComputeBandOverlapAt(*document, 1.0f, 2, false), 0.25f);
    EXPECT_FLOAT_EQ(ComputeBandOverlapAt(*document, 1.0f, 2, true), 1.0f) << "as placed ignores both";

    // Muting either of the two leaves a single sounding layer, hence no overlap.
    document->layers[0].muted = true;
    EXPECT_FLOAT_EQ(ComputeBandOverlapAt(*document, 1.0f, 2, true), 0.0f);
}

}  // namespace

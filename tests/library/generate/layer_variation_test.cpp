/*
 * Checks the steps that vary a layer once its sound is chosen: a random nudge of a value, a random
 * pitch shift that also stretches the source region, and the change of a short source into a fill.
 * The random steps advance a seed passed by reference. The tests repeat the draw on their own,
 * Step giving the next state and Fraction its value, so an extra draw or a changed formula shows
 * at once. The looping step also depends on a global preference, which a small guard object sets
 * and puts back.
 */
#include "library/generate/layer_variation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/source/render_preferences.h"
#include "generator_steps.h"
#include "support/test_constants.h"

namespace {

using qvtest::kNaN;

using qvtest::Step;
using qvtest::Fraction;

// The first seed from 1 whose next draw satisfies the test.
template <typename Test>
uint32_t SeedWhoseDraw(Test test) {
    // The seed returned is the state before the accepted draw: the function under test steps it
    // once and so meets that very draw. The search has no end if no seed satisfies the test.
    uint32_t seed = 1;
    while (!test(Fraction(Step(seed)))) ++seed;
    return seed;
}

TEST(JitterValueTest, SmallAmountsChangeNothingAndDrawNothing) {
    for (float amount : {0.0f, 0.0009f, -1.0f, kNaN}) {
        uint32_t seed = 17;
        EXPECT_FLOAT_EQ(JitterValue(0.95f, amount, seed), 0.95f) << amount;
        EXPECT_EQ(seed, 17u);
    }
}

TEST(JitterValueTest, MovesByUpTo15PercentOfTheAmountWithinZeroToOne) {
    uint32_t seed = 3;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t before = seed;
        const float v = JitterValue(0.95f, 1.0f, seed);
        ASSERT_EQ(seed, Step(before));
        // The draw moves the value by at most 0.15 either way, so 0.95 could reach 1.10 and is cut
        // to 1, while the lowest result is 0.80.
        const float expected = std::min(1.0f, 0.95f + (Fraction(seed) - 0.5f) * 0.3f);
        ASSERT_FLOAT_EQ(v, expected);
        ASSERT_GE(v, 0.80f - 1e-6f);
        ASSERT_LE(v, 1.0f);
    }
    seed = 3;
    EXPECT_GE(JitterValue(0.0f, 1.0f, seed), 0.0f);
    EXPECT_FLOAT_EQ(JitterValue(kNaN, 1.0f, seed), 0.0f);
}

Layer RegionLayer(float offset, float duration, float sync, float start) {
    Layer layer;
    layer.sourceOffset = offset;
    layer.sourceDuration = duration;
    layer.audioSyncOffset = sync;
    layer.startTime = start;
    layer.duration = duration;
    return layer;
}

TEST(RandomPitchVariationTest, SmallAmountsChangeNothingAndDrawNothing) {
    for (float amount : {0.0f, 0.0009f, kNaN}) {
        Layer layer = RegionLayer(2.0f, 1.0f, 0.5f, 10.0f);
        layer.pitchShift = 3.0f;
        uint32_t seed = 9;
        RandomPitchVariation(layer, amount, seed);
        EXPECT_EQ(seed, 9u);
        EXPECT_FLOAT_EQ(layer.pitchShift, 3.0f);
        EXPECT_FLOAT_EQ(layer.pitchVarShift, 0.0f);
        EXPECT_FLOAT_EQ(layer.sourceDuration, 1.0f);
    }
}

TEST(RandomPitchVariationTest, ShiftStaysWithin24SemitonesAndStretchesAroundTheSync) {
    uint32_t seed = 11;
    for (int i = 0; i < 500; ++i) {
        // An offset of 8 s leaves room for the largest stretch: two octaves up, the region grows
        // to 4 s and starts 1.5 s earlier, at 6.5 s, still inside the file.
        Layer layer = RegionLayer(8.0f, 1.0f, 0.5f, 10.0f);
        layer.pitchShift = 1.0f;
        const uint32_t before = seed;
        RandomPitchVariation(layer, 1.0f, seed);
        ASSERT_EQ(seed, Step(before));
        const float st = (2.0f * Fraction(seed) - 1.0f) * 24.0f;
        ASSERT_FLOAT_EQ(layer.pitchVarShift, st);
        ASSERT_GE(st, -24.0f);
        ASSERT_LE(st, 24.0f);
        ASSERT_FLOAT_EQ(layer.pitchShift, 1.0f + st);
        const float ratio = std::exp2(st / 12.0f);
        if (std::fabs(ratio - 1.0f) < 0.001f) continue;
        ASSERT_NEAR(layer.sourceDuration, ratio, 1e-5f);
        // The region grows around its sync point. One octave up, the ratio is 2 and the region
        // runs from 7.5 to 9.5 s; the sync, now 1 s of source into it, stays at 8.5 s and is still
        // heard 0.5 s into the layer.
        ASSERT_NEAR(layer.sourceOffset, 8.0f - 0.5f * (ratio - 1.0f), 1e-4f);
        ASSERT_FLOAT_EQ(layer.startTime, 10.0f);
        ASSERT_FLOAT_EQ(layer.audioSyncOffset, 0.5f);
    }
}

TEST(RandomPitchVariationTest, RegionThatWouldStartBeforeTheFileMovesTheLayer) {
    // A draw near 1 raises the pitch by about two octaves: the region grows fourfold.
    uint32_t seed = SeedWhoseDraw([](float r) { return r > 0.95f; });
    Layer layer = RegionLayer(0.1f, 1.0f, 0.5f, 10.0f);
    RandomPitchVariation(layer, 1.0f, seed);
    const float ratio = std::exp2(layer.pitchVarShift / 12.0f);
    ASSERT_GT(ratio, 3.5f);
    // The sync lies at 0.6 s in the file. At a ratio of 4 the region would have to start at -1.4
    // s, so it is held at 0 and the sync is heard after 0.6 / 4 = 0.15 s; the layer then starts at
    // 10.35 s.
    EXPECT_FLOAT_EQ(layer.sourceOffset, 0.0f);
    EXPECT_FLOAT_EQ(layer.audioSyncOffset, 0.6f / ratio);
    // The sync point lands on the timeline where it did.
    EXPECT_FLOAT_EQ(layer.startTime + layer.audioSyncOffset, 10.5f);
}

TEST(RandomPitchVariationTest, NearZeroShiftLeavesTheRegion) {
    // r just above one half gives a shift so small that the ratio stays within 0.001 of 1.
    uint32_t seed = SeedWhoseDraw([](float r) {
        // A draw of exactly one half is refused because it gives a shift of 0, and the test wants
        // a shift that is recorded although the region stays.
        return std::fabs(std::exp2((2.0f * r - 1.0f) * 0.01f * 24.0f / 12.0f) - 1.0f) < 0.001f &&
               r != 0.5f;
    });
    Layer layer = RegionLayer(2.0f, 1.0f, 0.5f, 10.0f);
    RandomPitchVariation(layer, 0.01f, seed);
    EXPECT_NE(layer.pitchVarShift, 0.0f);
    EXPECT_FLOAT_EQ(layer.sourceDuration, 1.0f);
    EXPECT_FLOAT_EQ(layer.sourceOffset, 2.0f);
}

// Sets extendShortSources for one test and restores it afterwards.
struct ExtendShortSources {
    explicit ExtendShortSources(bool on) : was(extendShortSources.load()) {
        extendShortSources.store(on);
    }
    // The destructor also runs when a failed ASSERT leaves the test early, so the preference does
    // not leak into later tests.
    ~ExtendShortSources() { extendShortSources.store(was); }
    bool was;
};

TEST(LoopShortSourceTest, ShortSourcesBecomeFills) {
    ExtendShortSources on(true);
    struct Case {
        float fileDuration;
        bool loop;
    };
    // Looping starts below a file length of 2 s: 1.99 s loops, 2 s does not.
    const Case cases[] = {{3.0f, false}, {1.5f, true}, {1.99f, true}, {2.0f, false}};
    for (const Case& c : cases) {
        Layer layer = RegionLayer(0.5f, c.fileDuration - 0.5f, 0.2f, 0.0f);
        layer.duration = 10.0f;
        layer.fillChunks.push_back(FillChunk{0, 10, 0});
        EXPECT_TRUE(LoopShortSource(layer, c.fileDuration));
        EXPECT_EQ(layer.procMode, kProcFill);
        EXPECT_FLOAT_EQ(layer.sourceOffset, 0.0f);
        EXPECT_FLOAT_EQ(layer.sourceDuration, c.fileDuration);
        EXPECT_EQ(layer.fillLoop, c.loop) << c.fileDuration;
        EXPECT_TRUE(layer.fillChunks.empty());
    }
}

TEST(LoopShortSourceTest, EverythingElseStaysAsItIs) {
    struct Case {
        const char* name;
        bool preference;
        int procMode;
        float fileDuration;
        float layerDuration;
        float sourceDuration;
    };
    // Each row departs in one field from a 3 s region of a 3 s file under a 10 s layer. The last
    // two rows show that 9 s of source for 10 s of layer counts as long enough.
    const Case cases[] = {
        {"preference off", false, kProcRegion, 3.0f, 10.0f, 3.0f},
        {"alloy", true, kProcAlloy, 3.0f, 10.0f, 3.0f},
        {"no file length", true, kProcRegion, 0.0f, 10.0f, 3.0f},
        {"damaged file length", true, kProcRegion, kNaN, 10.0f, 3.0f},
        {"no layer length", true, kProcRegion, 3.0f, 0.0f, 3.0f},
        {"region long enough", true, kProcRegion, 3.0f, 10.0f, 9.0f},
        {"file long enough", true, kProcRegion, 9.0f, 10.0f, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExtendShortSources preference(c.preference);
        Layer layer = RegionLayer(0.5f, c.sourceDuration, 0.2f, 0.0f);
        layer.duration = c.layerDuration;
        layer.procMode = c.procMode;
        EXPECT_FALSE(LoopShortSource(layer, c.fileDuration));
        EXPECT_EQ(layer.procMode, c.procMode);
        EXPECT_FLOAT_EQ(layer.sourceOffset, 0.5f);
        EXPECT_FLOAT_EQ(layer.sourceDuration, c.sourceDuration);
    }
}

}  // namespace

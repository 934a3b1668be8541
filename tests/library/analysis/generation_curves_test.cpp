/*
 * Checks the numeric behaviour of the curve functions behind generated layers: curve reads, fade
 * lengths, intensity gain, window profiles, bin marking and smoothing. Small builders make events
 * with flat curves and sounds with chosen spectral values; a test then bends part of a curve or
 * changes a scale, and compares the result with arithmetic done by hand. The smoothing and gain
 * tests share one reference filter, so a change to the filter must be made there too. NaN,
 * reversed and out-of-range inputs run through many of the tests, because callers get a defined
 * value for them instead of an error.
 */
#include "library/analysis/generation_curves.h"
#include "support/test_constants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using qvtest::kNaN;

void Fill(float* curve, float value) {
    for (int i = 0; i < kCurvePoints; ++i) curve[i] = value;
}

// Curves are flat, so a test sees no position effects until it overwrites points itself. Start
// time, offsets and scales keep the defaults of Event, and tests that depend on them set them
// afterwards.
Event CurveTestEvent(float duration, float weight, float intensity) {
    Event event;
    event.duration = duration;
    Fill(event.weight, weight);
    Fill(event.intensity, intensity);
    return event;
}

LibraryFile SoundOfSoftness(float flatness, float flux, float zeroCrossings) {
    LibraryFile file;
    file.flatness = flatness;
    file.spectralFlux = flux;
    file.zeroCrossRate = zeroCrossings;
    return file;
}

// The smoothing as described: forward pass, then a backward pass over a copy, averaged.
std::vector<float> SmoothedReference(std::vector<float> v, float seconds) {
    // Needs at least two points: v[0] is read below and n - 1 is a divisor.
    const int n = int(v.size());
    // The coefficient grows with the length in seconds: 256 points give about 0.0156 for 1 s and
    // 0.79 for 100 s. Very short lengths stop at 0.01, so the filter still moves.
    const float a = std::clamp(1.0f - std::exp(-4.0f * seconds / float(n - 1)), 0.01f, 1.0f);
    float y = v[0];
    // The new y is computed from the old v[i] before v[i] is overwritten, so the pass can run in
    // place. Seeding y with v[0] leaves the first point unchanged.
    for (int i = 0; i < n; ++i) v[i] = y = y + (v[i] - y) * a;
    const std::vector<float> f = v;
    float z = f[size_t(n - 1)];
    for (int i = n - 1; i >= 0; --i) {
        // Runs over the forward result, not the input. With {0, 1, 0} over 1 s, a is about 0.865,
        // the forward pass gives {0, 0.865, 0.117} and the averaged output is about {0.052, 0.814,
        // 0.117}.
        z = z + (f[size_t(i)] - z) * a;
        v[size_t(i)] = (f[size_t(i)] + z) / 2.0f;
    }
    return v;
}

TEST(GenerationCurvesTest, CurveReadsInterpolateAndHoldTheEnds) {
    float curve[kCurvePoints];
    // Each point holds its own index, so a read returns the position in points: 0.5 * 255 = 127.5.
    for (int i = 0; i < kCurvePoints; ++i) curve[i] = float(i);
    struct Case {
        float p;
        float value;
    };
    const Case cases[] = {{0.0f, 0.0f},  {1.0f, 255.0f}, {0.5f, 127.5f}, {-3.0f, 0.0f},
                          {7.0f, 255.0f}, {kNaN, 0.0f}, {1e30f, 255.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(ReadGenerationCurve(curve, c.p), c.value) << c.p;
    curve[1] = kNaN;  // a damaged point reads as 0
    EXPECT_FLOAT_EQ(ReadGenerationCurve(curve, 1.0f / 255.0f), 0.0f);
    // Halfway between the damaged point, read as 0, and point 2, which holds 2.
    EXPECT_FLOAT_EQ(ReadGenerationCurve(curve, 1.5f / 255.0f), 1.0f);
}

TEST(GenerationCurvesTest, SoftnessTable) {
    struct Case {
        float flatness, flux, zeroCrossings, softness;
    };
    // Results stay within 0..1, as flatness 3 and -1 show. A NaN flatness makes the whole softness
    // 0, not the 0.3 that a flatness of 0 gives with the same flux and crossings.
    const Case cases[] = {
        {1.0f, 0.0f, 0.0f, 0.85f},  {0.0f, 0.0f, 0.0f, 0.3f}, {0.0f, 1.0f, 1.0f, 0.0f},
        {0.5f, 0.5f, 0.5f, 0.4625f},   {3.0f, 0.0f, 0.0f, 1.0f},  {-1.0f, 1.0f, 1.0f, 0.0f},
        {kNaN, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(SourceSoftness(SoundOfSoftness(c.flatness, c.flux, c.zeroCrossings)),
                    c.softness, 1e-6f)
            << c.flatness << " " << c.flux << " " << c.zeroCrossings;
    }
}

TEST(FadesFromWeightMatchTest, LevelFarFromTheWholeCurveFadesBothEndsLong) {
    const Event event = CurveTestEvent(4.0f, 0.0f, 1.0f);
    float in = 0, out = 0;
    // The two fades together take 1.6 of the 2 s layer, the same 80% share as in the short-layer
    // test. A NaN level below counts as far away, not as a match.
    FadesFromWeightMatch(event, 0.0f, LibraryFile{}, 5.0f, 1.0f, 2.0f, in, out);
    EXPECT_FLOAT_EQ(in, 0.8f);
    EXPECT_FLOAT_EQ(out, 0.8f);
    FadesFromWeightMatch(event, 0.0f, LibraryFile{}, kNaN, 1.0f, 2.0f, in, out);
    EXPECT_FLOAT_EQ(in, 0.8f);
}

TEST(FadesFromWeightMatchTest, MatchingCurveGivesTheSoftnessMinimums) {
    const Event event = CurveTestEvent(4.0f, 0.6f, 1.0f);
    for (float flatness : {0.0f, 1.0f}) {
        const LibraryFile file = SoundOfSoftness(flatness, 0.0f, 0.0f);
        const float s = SourceSoftness(file);
        float in = 0, out = 0;
        // With no distance between level and weight only the softness term and a constant remain:
        // softness 0.3 gives 0.1 in and 0.12 out, softness 0.85 gives 0.21 and 0.23.
        FadesFromWeightMatch(event, 0.0f, file, 0.6f, 0.0f, 4.0f, in, out);
        EXPECT_FLOAT_EQ(in, 0.2f * s + 0.04f);
        EXPECT_FLOAT_EQ(out, 0.2f * s + 0.06f);
    }
}

TEST(FadesFromWeightMatchTest, WeightMovingAwayAtTheEndLengthensTheFadeOut) {
    Event event = CurveTestEvent(4.0f, 0.5f, 1.0f);
    // The head still matches level 0.5, while the tail is 0.5 away, which squares to the 0.25 in
    // the expected value: (1 - exp(-1.25)) * 4 * 0.255, about 0.73.
    for (int i = 128; i < kCurvePoints; ++i) event.weight[i] = 0.0f;
    const LibraryFile file = SoundOfSoftness(0.0f, 0.0f, 0.0f);  // softness 0.3
    float in = 0, out = 0;
    FadesFromWeightMatch(event, 0.0f, file, 0.5f, 0.0f, 4.0f, in, out);
    const float k = 0.35f * 0.3f + 0.15f;
    EXPECT_FLOAT_EQ(in, 0.2f * 0.3f + 0.04f);
    EXPECT_NEAR(out, (1.0f - std::exp(-5.0f * 0.25f)) * 4.0f * k, 1e-5f);
    // weightOffset moves the curve's values, not its positions.
    event.weightOffset = 0.5f;
    // The offset is added, so the halves now read 1.0 and 0.5: the head is 0.5 away, the tail
    // matches, and the two results change places.
    FadesFromWeightMatch(event, 0.0f, file, 0.5f, 0.0f, 4.0f, in, out);
    EXPECT_NEAR(in, (1.0f - std::exp(-5.0f * 0.25f)) * 4.0f * k, 1e-5f);
    EXPECT_FLOAT_EQ(out, 0.2f * 0.3f + 0.06f);
}

TEST(FadesFromWeightMatchTest, FadesOfAShortLayerShareItsBudget) {
    const Event event = CurveTestEvent(4.0f, 0.5f, 1.0f);
    const LibraryFile file = SoundOfSoftness(0.0f, 1.0f, 1.0f);  // softness 0
    float in = 0, out = 0;
    FadesFromWeightMatch(event, 0.0f, file, 0.5f, 1.0f, 0.1f, in, out);
    // The minimums 0.04 and 0.06 would fill the whole 0.1 s layer. Both shrink by the same factor
    // to a sum of 0.08, giving 0.032 and 0.048, so their ratio is kept.
    EXPECT_FLOAT_EQ(in, 0.04f * 0.08f / 0.1f);
    EXPECT_FLOAT_EQ(out, 0.06f * 0.08f / 0.1f);
    // A zero-length event uses a 1 ms floor and stays finite.
    const Event instant = CurveTestEvent(0.0f, 0.5f, 1.0f);
    FadesFromWeightMatch(instant, 0.0f, file, 0.5f, 0.0f, 1.0f, in, out);
    EXPECT_TRUE(std::isfinite(in));
    EXPECT_TRUE(std::isfinite(out));
}

TEST(FadesFromIntensityCurveTest, FlatCurvesGiveTheMinimumOrTheLimit) {
    struct Case {
        const char* name;
        float intensity;
        float scale;
        float in, out;
    };
    // The scale applies before the threshold test: 0.45 alone would be below the raised threshold
    // of 0.7, but 0.45 * 2 = 0.9 is above it. A NaN curve counts as silent and so reaches the
    // limit.
    const Case cases[] = {
        {"loud", 0.9f, 1.0f, 0.01f, 0.02f},
        {"quiet", 0.1f, 1.0f, 4.0f, 4.0f},
        {"quiet but scaled up", 0.45f, 2.0f, 0.01f, 0.02f},
        {"damaged", kNaN, 1.0f, 4.0f, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Event event = CurveTestEvent(2.0f, 0.5f, c.intensity);
        event.intensityScale = c.scale;
        float in = 0, out = 0;
        FadesFromIntensityCurve(event, 0.0f, 1.0f, 0.5f, 10.0f, in, out);
        EXPECT_FLOAT_EQ(in, c.in);
        EXPECT_FLOAT_EQ(out, c.out);
    }
}

TEST(FadesFromIntensityCurveTest, QuietHeadAndTailAreCovered) {
    Event event = CurveTestEvent(2.0f, 0.5f, 1.0f);
    for (int i = 0; i < 64; ++i) event.intensity[i] = 0.0f;
    for (int i = 224; i < kCurvePoints; ++i) event.intensity[i] = 0.0f;
    float in = 0, out = 0;
    // Threshold 0.5 is raised to 0.7: positions up to 63/256 read below it at the head.
    FadesFromIntensityCurve(event, 0.0f, 1.0f, 0.5f, 10.0f, in, out);
    // Position 63/256 falls at point 62.75 and reads 0; 64/256 falls at 63.75, where interpolation
    // already gives 0.75. That is why the count stops at 63 although 64 points are silent.
    EXPECT_NEAR(in, 63.0f / 256.0f * 10.0f, 1e-4f);
    // From the end: to - h reaches 31/256 while the curve still reads below 0.7.
    EXPECT_NEAR(out, 31.0f / 256.0f * 10.0f, 1e-4f);
}

TEST(FadesFromIntensityCurveTest, EmptyOrReversedSpanGivesTheMinimums) {
    const Event event = CurveTestEvent(2.0f, 0.5f, 0.0f);
    // The curve is silent throughout, so a walk over any real span would reach 4.0; the minimums
    // show that these spans are not walked.
    const float spans[][2] = {{0.5f, 0.5f}, {0.8f, 0.2f}, {kNaN, kNaN}};
    for (const auto& span : spans) {
        float in = 0, out = 0;
        FadesFromIntensityCurve(event, span[0], span[1], 0.5f, 10.0f, in, out);
        EXPECT_FLOAT_EQ(in, 0.01f);
        EXPECT_FLOAT_EQ(out, 0.02f);
    }
    // Positions beyond 0..1 are the nearest ends: the walk stays bounded.
    float in = 0, out = 0;
    FadesFromIntensityCurve(event, -1e30f, 1e30f, 0.5f, 10.0f, in, out);
    EXPECT_FLOAT_EQ(in, 4.0f);
    EXPECT_FLOAT_EQ(out, 4.0f);
}

TEST(BuildLayerIntensityGainTest, FollowsTheEventOverTheLayerSpan) {
    Event event = CurveTestEvent(4.0f, 0.5f, 0.0f);
    event.time = 11.0f;
    event.syncOffset = 1.0f;  // the curves begin at 10 s
    // The layer starts 1 s into a 4 s event and ends at 3 s, hence 0.25..0.75 of the ramp. Its 255
    // steps over half the curve give the 1/510 slope used below.
    for (int i = 0; i < kCurvePoints; ++i) event.intensity[i] = float(i) / 255.0f;
    Layer layer;
    layer.startTime = 11.0f;
    layer.duration = 2.0f;
    BuildLayerIntensityGain(event, layer);
    EXPECT_TRUE(layer.hasIntGain);
    // The layer covers 0.25..0.75 of the rising curve, smoothed over its 2 s.
    std::vector<float> raw(kLayerCurvePoints);
    for (int i = 0; i < kLayerCurvePoints; ++i) raw[size_t(i)] = 0.25f + float(i) / 510.0f;
    const std::vector<float> expected = SmoothedReference(raw, 2.0f);
    for (int i = 0; i < kLayerCurvePoints; ++i) {
        ASSERT_NEAR(layer.intGain[i], expected[size_t(i)], 1e-5f) << i;
    }
}

TEST(BuildLayerIntensityGainTest, ScaleTraceGainAndClamp) {
    struct Case {
        const char* name;
        float intensity, scale, trace;
        bool hasTrace;
        float gain;
    };
    // Gain is intensity times scale, times the trace only when hasTraceGain is set, then held to
    // 0..1. The inputs are flat, so smoothing leaves them unchanged and one number fits every
    // point.
    const Case cases[] = {
        {"plain", 0.5f, 1.0f, 1.0f, false, 0.5f},
        {"trace gain", 0.5f, 1.0f, 0.5f, true, 0.25f},
        {"trace gain off", 0.5f, 1.0f, 0.5f, false, 0.5f},
        {"clamped high", 1.0f, 3.0f, 1.0f, false, 1.0f},
        {"clamped low", 0.5f, -1.0f, 1.0f, false, 0.0f},
        {"damaged curve", kNaN, 1.0f, 1.0f, false, 0.0f},
        {"damaged scale", 0.5f, kNaN, 1.0f, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Event event = CurveTestEvent(2.0f, 0.5f, c.intensity);
        event.intensityScale = c.scale;
        event.hasTraceGain = c.hasTrace;
        Fill(event.traceGain, c.trace);
        Layer layer;
        layer.startTime = -5.0f;  // partly before the event: reads its first point
        layer.duration = 10.0f;
        BuildLayerIntensityGain(event, layer);
        for (float g : layer.intGain) ASSERT_NEAR(g, c.gain, 1e-5f);
    }
}

TEST(EventWindowProfileTest, IntensityWeightedByLevelNearness) {
    Event event = CurveTestEvent(2.0f, 0.5f, 0.0f);
    for (int i = 0; i < kCurvePoints; ++i) event.intensity[i] = float(i) / 255.0f;
    float out[16];
    EventWindowProfile(event, 0.5f, 0.0f, 1.0f, out);
    // Each of the 16 values is read at its bin's centre, (i + 0.5) / 16, then divided by the
    // largest, 15.5 / 16. The last bin is therefore 1 and the first about 0.032.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(out[i], (float(i) + 0.5f) / 15.5f, 1e-5f) << i;
    // A level far from the weight keeps the 0.05 floor: the shape survives the scaling.
    EventWindowProfile(event, 10.0f, 0.0f, 1.0f, out);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(out[i], (float(i) + 0.5f) / 15.5f, 1e-5f) << i;
    // Half of the window where the weight matches counts more.
    for (int i = 128; i < kCurvePoints; ++i) event.weight[i] = 0.0f;
    Fill(event.intensity, 1.0f);
    EventWindowProfile(event, 0.5f, 0.0f, 1.0f, out);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    // Intensity is equal everywhere, so only nearness differs: the tail is 0.5 from the level and
    // keeps exp(-1.25), about 0.29, of the matching head.
    EXPECT_NEAR(out[15], std::exp(-5.0f * 0.25f), 1e-5f);
}

TEST(EventWindowProfileTest, SilentOrNegativeContoursAreNotScaled) {
    Event event = CurveTestEvent(2.0f, 0.5f, 0.5f);
    event.intensityScale = -1.0f;
    float out[16];
    EventWindowProfile(event, 0.5f, 0.0f, 1.0f, out);
    // Dividing by a negative peak would turn -0.5 into 1, so such a contour is left as it is.
    for (float v : out) EXPECT_FLOAT_EQ(v, -0.5f);
    event.intensityScale = kNaN;
    EventWindowProfile(event, 0.5f, 0.0f, 1.0f, out);
    for (float v : out) EXPECT_FLOAT_EQ(v, 0.0f);
}

TEST(MarkCoveredBinsTest, SpansMarkTheirBins) {
    struct Case {
        float from, to;
        std::vector<int> marked;
    };
    // An end exactly on a bin edge does not mark the next bin: 0.25..0.5 marks bin 1 only, while
    // 0.3..0.9 runs from 1.2 to 3.6 and marks 1 to 3. Empty and reversed spans still mark the bin
    // of their start, and 1.0 belongs to the last bin.
    const Case cases[] = {
        {0.0f, 1.0f, {1, 1, 1, 1}},    {0.25f, 0.5f, {0, 1, 0, 0}}, {0.3f, 0.9f, {0, 1, 1, 1}},
        {0.6f, 0.6f, {0, 0, 1, 0}},    {0.8f, 0.2f, {0, 0, 0, 1}},  {kNaN, kNaN, {1, 0, 0, 0}},
        {-5.0f, 1e30f, {1, 1, 1, 1}},  {1e30f, 1e30f, {0, 0, 0, 1}}, {1.0f, 1.0f, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        int bins[4] = {0, 0, 0, 0};
        MarkCoveredBins(bins, 4, c.from, c.to);
        EXPECT_EQ(std::vector<int>(bins, bins + 4), c.marked) << c.from << " " << c.to;
    }
    int one[1] = {0};
    MarkCoveredBins(one, 1, 0.2f, 0.4f);
    MarkCoveredBins(one, 0, 0.2f, 0.4f);
    EXPECT_EQ(one[0], 1);
}

TEST(SmoothEnvelopeTest, MatchesTheForwardBackwardFilter) {
    std::vector<float> step(256, 0.0f);
    for (size_t i = 100; i < 156; ++i) step[i] = 1.0f;
    // 0.05 s and 1e-6 s both land on the 0.01 floor of the coefficient; 1 s and 100 s lie above
    // it.
    for (float seconds : {1.0f, 0.05f, 1e-6f, 100.0f}) {
        std::vector<float> v = step;
        SmoothEnvelope(v.data(), 256, seconds);
        const std::vector<float> expected = SmoothedReference(step, seconds);
        for (size_t i = 0; i < v.size(); ++i) ASSERT_FLOAT_EQ(v[i], expected[i]) << seconds;
    }
    // Three is the smallest count that is smoothed; two points are left untouched.
    std::vector<float> three = {0.0f, 1.0f, 0.0f};
    SmoothEnvelope(three.data(), 3, 1.0f);
    const std::vector<float> expected = SmoothedReference({0.0f, 1.0f, 0.0f}, 1.0f);
    for (size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(three[i], expected[i]);
}

TEST(SmoothEnvelopeTest, CoefficientOfAQuarterSecond) {
    // 256 points over 1 s: a = 1 - exp(-4/255), about 0.0156; the first forward step shows it.
    std::vector<float> v(256, 0.0f);
    v[1] = 1.0f;
    const std::vector<float> input = v;
    SmoothEnvelope(v.data(), 256, 1.0f);
    const float a = 1.0f - std::exp(-4.0f / 255.0f);
    EXPECT_NEAR(a, 0.0156f, 1e-4f);
    EXPECT_FLOAT_EQ(SmoothedReference(input, 1.0f)[1], v[1]);
    EXPECT_GT(v[1], 0.0f);
    // The forward pass gives exactly a at this point. The backward pass arrives with smaller,
    // decayed values from later points, so the average must fall below a.
    EXPECT_LT(v[1], a);
}

TEST(SmoothEnvelopeTest, TooFewPointsOrNoLengthIsANoOp) {
    struct Case {
        int count;
        float seconds;
    };
    const Case cases[] = {{2, 1.0f}, {1, 1.0f}, {0, 1.0f}, {5, 0.0f}, {5, -1.0f}, {5, kNaN}};
    for (const Case& c : cases) {
        float v[5] = {0, 1, 0, 1, 0};
        SmoothEnvelope(v, c.count, c.seconds);
        EXPECT_EQ(std::vector<float>(v, v + 5), (std::vector<float>{0, 1, 0, 1, 0}));
    }
    // Damaged points read as 0 instead of spreading.
    float damaged[4] = {kNaN, 1.0f, 1.0f, 1.0f};
    // The first point seeds the forward pass, so a NaN kept there would reach all the points after
    // it.
    SmoothEnvelope(damaged, 4, 100.0f);
    for (float v : damaged) EXPECT_TRUE(std::isfinite(v));
}

TEST(IntensityLevelTest, Thresholds) {
    struct Case {
        float value;
        int level;
    };
    // Lower bounds are inclusive: 0.75 is level 4 and 0.7499 is level 3. Level 5 needs a full 1.0,
    // and negative or NaN values fall to level 1.
    const Case cases[] = {{1.0f, 5},  {2.0f, 5},     {0.75f, 4}, {0.7499f, 3}, {0.5f, 3},
                          {0.25f, 2}, {0.2499f, 1}, {0.0f, 1},  {-1.0f, 1},   {kNaN, 1}};
    for (const Case& c : cases) EXPECT_EQ(IntensityLevelFromWeight(c.value), c.level) << c.value;
}

}  // namespace

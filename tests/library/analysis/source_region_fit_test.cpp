/*
 * Runs the choice of a stretch to play from a library file against scripted audio, and checks the
 * offset, length, sync point and fades it returns. FakeAudio supplies the answers and logs the
 * questions, so a test can check both the result and the order of the probe calls. The seed goes
 * in by reference and is compared afterwards with the generator's own step, which shows whether a
 * path made one random draw or none. The last tests feed the two helpers that turn an envelope or
 * a curve into a few scaled bins directly, without the fake.
 */
#include "library/analysis/source_region_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "library/generate/generator_steps.h"
#include "project/event.h"

namespace {

// The generator's step, written out here so the tests check the fitting against it.
using qvtest::Step;
using qvtest::Fraction;

// Probes with fixed answers that record what the fitting asked.
struct FakeAudio {
    std::vector<SourceSegment> segments;
    std::vector<float> envelope;
    float peak = 0.0f;   // answer of peakOffset
    float onset = 0.0f;  // answer of onsetOffset
    std::function<float(float, float)> peakAt;  // overrides peak when set: (start, length)
    int segmentCalls = 0;
    int envelopeCalls = 0;
    std::vector<std::string> log;  // "peak start length", "fadeIn start length", ...

    // The lambdas capture this, so the returned probes must not outlive the FakeAudio. They read
    // its fields at call time, so a test can set its answers at any point before the fit runs.
    SourceProbes Probes() {
        SourceProbes p;
        p.detectSegments = [this](const LibraryFile&, float, float minLength) {
            ++segmentCalls;
            // Checked inside the probe, so each test that reaches segment detection also verifies
            // the 50 ms minimum.
            EXPECT_FLOAT_EQ(minLength, 0.05f);
            return segments;
        };
        p.envelope = [this](const LibraryFile&, float binsPerSecond) {
            ++envelopeCalls;
            // The envelopes in the tests rely on this rate: 200 points stand for 10 s, and point
            // 120 begins at 6.0 s.
            EXPECT_FLOAT_EQ(binsPerSecond, 20.0f);
            return envelope;
        };
        p.peakOffset = [this](const LibraryFile&, float start, float length) {
            log.push_back("peak " + Text(start) + " " + Text(length));
            return peakAt ? peakAt(start, length) : peak;
        };
        p.onsetOffset = [this](const LibraryFile&, float start, float length) {
            log.push_back("onset " + Text(start) + " " + Text(length));
            return onset;
        };
        p.fadeIn = [this](const LibraryFile&, float start, float length) {
            log.push_back("fadeIn " + Text(start) + " " + Text(length));
            return 0.123f;
        };
        p.fadeOut = [this](const LibraryFile&, float start, float length, float sync) {
            log.push_back("fadeOut " + Text(start) + " " + Text(length) + " " + Text(sync));
            return 0.456f;
        };
        return p;
    }

    // Four decimals absorb float rounding, so log entries can be compared as exact strings. The
    // expected texts in the tests must use the same format.
    static std::string Text(float v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", v);
        return text;
    }
};

LibraryFile MakeFile(float duration, const std::string& path = "/sfx/a.wav") {
    LibraryFile file;
    file.path = path;
    file.duration = duration;
    return file;
}

// Builds fresh probes for one call, while the counters and log in audio keep growing over repeated
// calls. The seed is a reference, so a draw made by the fitting is visible to the caller.
SourceRegionFit Fit(FakeAudio& audio, const LibraryFile& file, float target, int shape,
                    uint32_t& seed, const float* curve = nullptr, float gain = 1.0f,
                    float peakPosition = 0.5f,
                    const std::vector<UsedSource>* used = nullptr,
                    const float* profile = nullptr) {
    return FitSourceRegionWithProbes(audio.Probes(), file, target, shape, seed, curve, gain,
                                     peakPosition, used, profile);
}

TEST(SourceRegionFitTest, TargetAsLongAsTheFileTakesTheWholeFileWithoutADraw) {
    struct Case {
        int shape;
        float target;
        const char* syncProbe;
    };
    const Case cases[] = {
        {kShapeSpot, 2.0f, "onset"},  {kShapeSpot, 5.0f, "onset"}, {kShapeBloom, 2.0f, "peak"},
        {kShapeFill, 3.0f, "peak"},   {kShapeBed, 2.0f, "peak"},   {kShapeScatter, 9.0f, "peak"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        FakeAudio audio;
        audio.peak = 0.5f;
        audio.onset = 0.5f;
        uint32_t seed = 77;
        const SourceRegionFit fit = Fit(audio, MakeFile(2.0f), c.target, c.shape, seed);
        EXPECT_EQ(seed, 77u);
        EXPECT_FLOAT_EQ(fit.offset, 0.0f);
        EXPECT_FLOAT_EQ(fit.length, 2.0f);
        EXPECT_FLOAT_EQ(fit.syncOffset, 0.5f);
        EXPECT_FLOAT_EQ(fit.fadeIn, 0.123f);
        EXPECT_FLOAT_EQ(fit.fadeOut, 0.456f);
        // The order matters: the sync point is found first because both fade probes are given
        // values derived from it.
        ASSERT_EQ(audio.log.size(), 3u);
        EXPECT_EQ(audio.log[0], std::string(c.syncProbe) + " 0.0000 2.0000");
        EXPECT_EQ(audio.log[1], "fadeIn 0.0000 0.5000");  // the rise before the sync point
        EXPECT_EQ(audio.log[2], "fadeOut 0.0000 2.0000 0.5000");
    }
}

TEST(SourceRegionFitTest, FadeInRisesOverTheWholeRegionWhenTheSyncIsAtItsStart) {
    // A rise of 0 or 10 ms is too short to measure a fade over, so the fade-in probe gets the full
    // 2 s instead of the sync offset.
    for (float sync : {0.0f, 0.01f}) {
        FakeAudio audio;
        audio.peak = sync;
        uint32_t seed = 1;
        Fit(audio, MakeFile(2.0f), 4.0f, kShapeBloom, seed);
        ASSERT_EQ(audio.log.size(), 3u);
        EXPECT_EQ(audio.log[1], "fadeIn 0.0000 2.0000");
    }
}

// With 10 s of file and a 4 s target the slack is 6 s, and the one draw picks a fraction of it, so
// the stretch cannot run past the end.
TEST(SourceRegionFitTest, FillTakesARandomStretchWithOneDrawAndItsMiddleAsPeak) {
    for (uint32_t start : {1u, 12345u, 0xdeadbeefu}) {
        FakeAudio audio;
        uint32_t seed = start;
        const SourceRegionFit fit = Fit(audio, MakeFile(10.0f), 4.0f, kShapeFill, seed);
        const uint32_t stepped = Step(start);
        EXPECT_EQ(seed, stepped);
        EXPECT_FLOAT_EQ(fit.offset, Fraction(stepped) * 6.0f);
        EXPECT_FLOAT_EQ(fit.length, 4.0f);
        EXPECT_FLOAT_EQ(fit.syncOffset, 0.0f);
        // Two entries mean that neither the peak nor the onset was asked for. The fade-out still
        // needs a peak and gets half the length, 2.0, although the returned sync offset is 0.
        ASSERT_EQ(audio.log.size(), 2u);
        EXPECT_EQ(audio.log[0], "fadeIn " + FakeAudio::Text(fit.offset) + " 4.0000");
        EXPECT_EQ(audio.log[1], "fadeOut " + FakeAudio::Text(fit.offset) + " 4.0000 2.0000");
    }
}

// Each case removes one thing the contour scan needs: a shape to match, room to move, or an
// envelope to read. The fallback spends one draw and then still asks for the peak to set the sync
// point.
TEST(SourceRegionFitTest, BloomWithoutContourOrSlackTakesARandomStretchWithMargin) {
    float curve[kCurvePoints];
    for (float& v : curve) v = 1.0f;
    struct Case {
        const char* name;
        float duration;
        const float* curve;
        bool envelope;
    };
    const Case cases[] = {
        {"no curve, no profile", 10.0f, nullptr, true},
        {"slack of 10 ms", 2.01f, curve, true},
        {"unreadable envelope", 10.0f, curve, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudio audio;
        // Left empty, the envelope stands for a file that could not be read.
        if (c.envelope) audio.envelope.assign(200, 0.5f);
        audio.peak = 0.7f;
        uint32_t seed = 99;
        const float target = 2.0f;
        const SourceRegionFit fit =
            Fit(audio, MakeFile(c.duration), target, kShapeContour, seed, c.curve);
        EXPECT_EQ(seed, Step(99));
        const float slack = c.duration - target;
        const float offset = Fraction(Step(99)) * slack;
        EXPECT_FLOAT_EQ(fit.offset, offset);
        // A margin of min(0.3, 0.12 x target) beyond the target, within the file.
        EXPECT_FLOAT_EQ(fit.length, std::min(target + 0.24f, c.duration - offset));
        EXPECT_FLOAT_EQ(fit.syncOffset, 0.7f);
        // This shape does not fall back to segment detection when the scan is impossible.
        EXPECT_EQ(audio.segmentCalls, 0);
    }
}

TEST(SourceRegionFitTest, ContourScanFollowsTheEnvelopeWithoutADraw) {
    // A loud stretch from 6.0 to 6.5 s in a 10 s file; the event peaks in its middle.
    FakeAudio audio;
    audio.envelope.assign(200, 0.0f);
    for (int i = 120; i < 130; ++i) audio.envelope[size_t(i)] = 1.0f;
    audio.peak = 1.0f;
    float curve[kCurvePoints];
    // A triangle that is 0 at both ends and close to 1 in the middle, so the best match centres
    // the loud stretch in the region.
    for (int i = 0; i < kCurvePoints; ++i) {
        curve[i] = 1.0f - 2.0f * std::fabs(float(i) / 255.0f - 0.5f);
    }
    uint32_t seed = 5;
    const SourceRegionFit fit = Fit(audio, MakeFile(10.0f), 2.0f, kShapeBloom, seed, curve);
    EXPECT_EQ(seed, 5u);
    EXPECT_EQ(audio.envelopeCalls, 1);
    // The loud stretch is centred on 6.25 s and half the target is 1 s, which gives the ideal
    // start of 5.25 s. The 8 s of slack is scanned in steps of 8/49, about 0.163 s, and 5.25 /
    // 0.163 is about 32.2, so step 32 at about 5.224 s wins.
    EXPECT_NEAR(fit.offset, 32.0f * 8.0f / 49.0f, 1e-4f);  // of 50 offsets, the one nearest 5.25
    EXPECT_FLOAT_EQ(fit.length, 2.24f);
    EXPECT_FLOAT_EQ(fit.syncOffset, 1.0f);
}

TEST(SourceRegionFitTest, ReadyProfileWeighsPlacementLessThanACurve) {
    // One loud point at 2.0 s; the contour wants its loudness in the first five of 16 bins, the
    // placement wants the peak at the very end. A profile favours the contour, a curve the end.
    FakeAudio audio;
    audio.envelope.assign(80, 0.0f);
    audio.envelope[40] = 1.0f;
    float profile[16] = {1, 1, 1, 1, 1};
    float curve[kCurvePoints];
    // Describes the same contour as the profile: sampled at 16 bin centres, bin 4 falls near point
    // 72 and is 1, while bin 5 falls near point 88 and is 0. The two fits therefore differ in
    // weighting, not in the wanted shape.
    for (int i = 0; i < kCurvePoints; ++i) curve[i] = i <= 80 ? 1.0f : 0.0f;

    // A slack of 2.4 s is scanned at 24 offsets, 2.4 / 23 s apart.
    const float step = 2.4f / 23.0f;

    uint32_t seed = 3;
    const SourceRegionFit withProfile = Fit(audio, MakeFile(4.0f), 1.6f, kShapeBloom, seed,
                                            nullptr, 1.0f, 1.0f, nullptr, profile);
    // The region starts at about 1.565 s and its bins are 0.1 s wide, so bin 4 spans about 1.965
    // to 2.065 s and holds the loud point at 2.0 s.
    EXPECT_NEAR(withProfile.offset, 15.0f * step, 1e-4f);  // the loud point in bin 4

    const SourceRegionFit withCurve =
        Fit(audio, MakeFile(4.0f), 1.6f, kShapeBloom, seed, curve, 1.0f, 1.0f);
    // The region starts at about 0.522 s, so its last bin begins at about 2.022 s, still within
    // the 50 ms that the loud point covers.
    EXPECT_NEAR(withCurve.offset, 5.0f * step, 1e-4f);  // the loud point in the last bin
    EXPECT_EQ(seed, 3u);
}

// Ten offsets per second of slack, cut down to a whole number and held between 10 and 50: 4.99 s
// gives 49, and 0.5 s would give 5 but is raised to 10. The limits must also catch 1e30, which
// does not fit an int, and NaN, which takes the minimum.
TEST(SourceRegionFitTest, ScanTriesTenToFiftyOffsets) {
    struct Case {
        float slack;
        int offsets;
    };
    const Case cases[] = {{3.7f, 37}, {0.5f, 10}, {8.0f, 50}, {0.0f, 10}, {1.0f, 10},
                          {5.0f, 50}, {4.99f, 49}, {1e30f, 50},
                          {std::numeric_limits<float>::quiet_NaN(), 10}};
    for (const Case& c : cases) EXPECT_EQ(RegionScanOffsetCount(c.slack), c.offsets) << c.slack;
}

TEST(SourceRegionFitTest, NoSegmentsPlaysTheFileFromItsStart) {
    FakeAudio audio;
    audio.peak = 0.3f;
    uint32_t seed = 8;
    const SourceRegionFit fit = Fit(audio, MakeFile(10.0f), 2.0f, kShapeSpot, seed);
    EXPECT_EQ(seed, 8u);
    EXPECT_EQ(audio.segmentCalls, 1);
    EXPECT_FLOAT_EQ(fit.offset, 0.0f);
    EXPECT_FLOAT_EQ(fit.length, 2.3f);  // the target and min(0.4, 0.15 x target)
    EXPECT_FLOAT_EQ(fit.syncOffset, 0.3f);
    ASSERT_EQ(audio.log.size(), 3u);
    // The sync point comes from the peak here even for a spot, which uses the onset when a segment
    // was found.
    EXPECT_EQ(audio.log[0], "peak 0.0000 2.3000");
}

// The weights 1 and 3 add up to 4, so a draw up to 0.25 takes the first segment and a larger one
// the second. The fake's peak of 0 keeps the region at the start of its segment, so the offset
// alone tells which one was picked.
TEST(SourceRegionFitTest, SegmentChoiceIsWeightedByPeakWithOneDraw) {
    const std::vector<SourceSegment> segments = {{0.0f, 1.0f, 1.0f}, {2.0f, 3.0f, 3.0f}};
    int picked[2] = {0, 0};
    for (uint32_t start = 1; start < 200; ++start) {
        FakeAudio audio;
        audio.segments = segments;
        uint32_t seed = start;
        const SourceRegionFit fit = Fit(audio, MakeFile(10.0f), 0.5f, kShapeScatter, seed);
        EXPECT_EQ(seed, Step(start));
        const int expected = Fraction(Step(start)) * 4.0f <= 1.0f ? 0 : 1;
        EXPECT_FLOAT_EQ(fit.offset, segments[size_t(expected)].start);
        ++picked[expected];
    }
    // Loose bounds on the spread over 199 seeds: about a quarter should land on the first segment.
    // They guard against seeds that exercise only one branch.
    EXPECT_GT(picked[0], 20);
    EXPECT_GT(picked[1], 3 * picked[0] / 2);
}

// A draw happens only when there is a real choice. A NaN peak counts as no weight, as otherwise it
// would spoil the sum of the weights and every comparison with it.
TEST(SourceRegionFitTest, SingleSegmentOrNoWeightTakesTheFirstWithoutADraw) {
    const std::vector<std::vector<SourceSegment>> lists = {
        {{1.0f, 2.0f, 0.5f}},
        {{1.0f, 2.0f, 0.0f}, {3.0f, 4.0f, 0.0f}},
        {{1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()}, {3.0f, 4.0f, 0.0f}},
    };
    for (const auto& list : lists) {
        FakeAudio audio;
        audio.segments = list;
        uint32_t seed = 42;
        const SourceRegionFit fit = Fit(audio, MakeFile(10.0f), 0.5f, kShapeSpot, seed);
        EXPECT_EQ(seed, 42u);
        EXPECT_FLOAT_EQ(fit.offset, 1.0f);
        EXPECT_FLOAT_EQ(fit.length, 0.575f);
    }
}

// A segment already used in the same file keeps 2% of its weight, so it becomes unlikely but not
// impossible. In the overlapping case the total is 1.02, and only draws up to about 0.0196 still
// pick the first segment. The two touching cases place the limit for an overlap between 30 and 40
// ms.
TEST(SourceRegionFitTest, SegmentsUsedByOtherLayersAreAvoided) {
    const std::vector<SourceSegment> segments = {{0.0f, 1.0f, 1.0f}, {2.0f, 3.0f, 1.0f}};
    struct Case {
        const char* name;
        UsedSource used;
        float firstWeight;  // weight of segment 0 after the penalty
    };
    const Case cases[] = {
        {"overlapping, same path", {"/sfx/a.wav", 0.5f, 1.0f}, 0.02f},
        {"other path", {"/sfx/b.wav", 0.5f, 1.0f}, 1.0f},
        {"touching by 30 ms only", {"/sfx/a.wav", 0.97f, 1.0f}, 1.0f},
        {"touching by 40 ms", {"/sfx/a.wav", 0.96f, 1.0f}, 0.02f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t start = 1; start < 100; ++start) {
            FakeAudio audio;
            audio.segments = segments;
            // Two regions on the same segment still penalise it only once.
            const std::vector<UsedSource> used = {c.used, c.used};
            uint32_t seed = start;
            const SourceRegionFit fit =
                Fit(audio, MakeFile(10.0f), 0.5f, kShapeSpot, seed, nullptr, 1.0f, 0.5f, &used);
            const float total = c.firstWeight + 1.0f;
            const int expected = Fraction(Step(start)) * total <= c.firstWeight ? 0 : 1;
            ASSERT_FLOAT_EQ(fit.offset, segments[size_t(expected)].start) << start;
        }
    }
}

// The penalty scales both weights alike, to 0.02 and 0.06 of a total of 0.08, so the first segment
// keeps its quarter of the draws. Avoidance must not leave the fitting without a candidate.
TEST(SourceRegionFitTest, SegmentsAllUsedKeepTheirRelativeWeights) {
    const std::vector<SourceSegment> segments = {{0.0f, 1.0f, 1.0f}, {2.0f, 3.0f, 3.0f}};
    const std::vector<UsedSource> used = {{"/sfx/a.wav", 0.0f, 3.0f}};
    for (uint32_t start = 1; start < 100; ++start) {
        FakeAudio audio;
        audio.segments = segments;
        uint32_t seed = start;
        const SourceRegionFit fit =
            Fit(audio, MakeFile(10.0f), 0.5f, kShapeSpot, seed, nullptr, 1.0f, 0.5f, &used);
        const float first = 1.0f * 0.02f;
        const float total = first + 3.0f * 0.02f;
        const int expected = Fraction(Step(start)) * total <= first ? 0 : 1;
        ASSERT_FLOAT_EQ(fit.offset, segments[size_t(expected)].start) << start;
    }
}

TEST(SourceRegionFitTest, LongSegmentIsCutAroundItsPeak) {
    // Segment [1, 9); target 1 s, so the wanted length is 1.15 s.
    struct Case {
        float peak;  // from the segment start
        float start;
    };
    // The start is the segment start plus the peak minus 0.4 s, held between 1.0 and 9 - 1.15 =
    // 7.85. The cases give 3.6 as it is, 0.8 raised to 1.0, and 8.5 lowered to 7.85.
    const Case cases[] = {
        {3.0f, 3.6f},   // the peak sits 0.4 s after the region start
        {0.2f, 1.0f},   // the peak is too near the segment start: start there
        {7.9f, 7.85f},  // near the end: the region ends with the segment
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peak);
        FakeAudio audio;
        audio.segments = {{1.0f, 9.0f, 1.0f}};
        // The peak is asked for twice, over the 8 s segment to place the cut and over the 1.15 s
        // region to find the sync point. The length tells the two calls apart.
        audio.peakAt = [&](float, float length) {
            return length > 7.0f ? c.peak : 0.3f;  // the segment's peak, then the region's
        };
        uint32_t seed = 1;
        const SourceRegionFit fit = Fit(audio, MakeFile(10.0f), 1.0f, kShapeBed, seed);
        EXPECT_FLOAT_EQ(fit.offset, c.start);
        EXPECT_FLOAT_EQ(fit.length, 1.15f);
        EXPECT_FLOAT_EQ(fit.syncOffset, 0.3f);
        ASSERT_GE(audio.log.size(), 2u);
        EXPECT_EQ(audio.log[0], "peak 1.0000 8.0000");
    }
}

// The wanted length is the target plus 15%, and a segment is cut around its peak only when it is
// longer than 1.1 times that. In the second case 1.2 s is below 1.1 x 1.15 = 1.265 s, so the
// region simply begins at the segment start.
TEST(SourceRegionFitTest, ShortSegmentPlaysFromItsStartAndNeverUnder40ms) {
    struct Case {
        SourceSegment segment;
        float duration;
        float target;
        float start;
        float length;
    };
    const Case cases[] = {
        {{2.0f, 3.0f, 1.0f}, 10.0f, 2.0f, 2.0f, 1.0f},    // shorter than wanted: all of it
        {{2.0f, 3.2f, 1.0f}, 10.0f, 1.0f, 2.0f, 1.15f},   // within 1.1 x wanted: from its start
        {{0.99f, 1.0f, 1.0f}, 1.0f, 0.5f, 0.99f, 0.04f},  // at least 40 ms, past the file's end
        {{-0.5f, 0.5f, 1.0f}, 1.0f, 0.5f, 0.0f, 0.575f},  // a start before 0 is moved to 0
    };
    for (const Case& c : cases) {
        FakeAudio audio;
        audio.segments = {c.segment};
        uint32_t seed = 1;
        const SourceRegionFit fit = Fit(audio, MakeFile(c.duration), c.target, kShapeSpot, seed);
        EXPECT_FLOAT_EQ(fit.offset, c.start);
        EXPECT_FLOAT_EQ(fit.length, c.length);
    }
}

// The segment is shorter than the wanted 2.3 s, so the region is 1 s long and the sync offset must
// lie between 0 and 1: -1 becomes 0 and 5 becomes 1. NaN needs care of its own because every
// ordered comparison with it is false; it ends up as 0.
TEST(SourceRegionFitTest, SegmentSyncIsTheOnsetForASpotAndKeptInsideTheRegion) {
    struct Case {
        int shape;
        float onset;
        float peak;
        float sync;
    };
    const Case cases[] = {
        {kShapeSpot, 0.2f, 0.6f, 0.2f},  {kShapeScatter, 0.2f, 0.6f, 0.6f},
        {kShapeClip, 0.2f, 0.6f, 0.6f},  {kShapeSpot, -1.0f, 0.6f, 0.0f},
        {kShapeSpot, 5.0f, 0.6f, 1.0f},  {kShapeSpot, std::numeric_limits<float>::quiet_NaN(),
                                          0.6f, 0.0f},
    };
    for (const Case& c : cases) {
        FakeAudio audio;
        audio.segments = {{2.0f, 3.0f, 1.0f}};
        audio.onset = c.onset;
        audio.peak = c.peak;
        uint32_t seed = 1;
        const SourceRegionFit fit = Fit(audio, MakeFile(10.0f), 2.0f, c.shape, seed);
        EXPECT_FLOAT_EQ(fit.syncOffset, c.sync);
    }
}

// Default probes must not stop the fitting. It takes the same path as a file without segments,
// with a length of 1 + 0.15 s, no sync offset and fixed fades in place of measured ones.
TEST(SourceRegionFitTest, WithoutProbesTheFileIsTreatedAsUnreadable) {
    uint32_t seed = 4;
    const SourceRegionFit fit =
        FitSourceRegionWithProbes(SourceProbes{}, MakeFile(5.0f), 1.0f, kShapeSpot, seed,
                                  nullptr, 1.0f, 0.5f, nullptr, nullptr);
    EXPECT_EQ(seed, 4u);
    EXPECT_FLOAT_EQ(fit.offset, 0.0f);
    EXPECT_FLOAT_EQ(fit.length, 1.15f);
    EXPECT_FLOAT_EQ(fit.syncOffset, 0.0f);
    EXPECT_FLOAT_EQ(fit.fadeIn, 0.02f);
    EXPECT_FLOAT_EQ(fit.fadeOut, 0.05f);
}

TEST(SourceRegionFitTest, BadLengthsCountAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    FakeAudio audio;
    uint32_t seed = 6;
    SourceRegionFit fit = Fit(audio, MakeFile(nan), 1.0f, kShapeFill, seed);
    EXPECT_EQ(seed, 6u);  // a file of no length is played whole
    EXPECT_FLOAT_EQ(fit.length, 0.0f);
    // A negative duration also becomes 0, so any target covers the file and the seed is still 6
    // for the next call.
    fit = Fit(audio, MakeFile(-3.0f), 1.0f, kShapeSpot, seed);
    EXPECT_FLOAT_EQ(fit.length, 0.0f);
    // A NaN target becomes 0 on a 4 s file, which leaves 4 s of slack. The fill path therefore
    // makes its one draw, and the offset must still lie within the file.
    fit = Fit(audio, MakeFile(4.0f), nan, kShapeFill, seed);
    EXPECT_EQ(seed, Step(6));
    EXPECT_FLOAT_EQ(fit.length, 0.0f);
    EXPECT_TRUE(std::isfinite(fit.offset));
    EXPECT_LE(fit.offset, 4.0f);
}

// Ten points over 1 s in five bins give two points per bin. The means run from 1.5 to 9.5, and
// dividing by 9.5 brings the largest to 1.
TEST(BinFeatureRangeTest, BinsAreMeansScaledToTheLargest) {
    const std::vector<float> envelope = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    float out[5];
    BinFeatureRange(envelope, 1.0f, 0.0f, 1.0f, out, 5);
    const float expected[5] = {1.5f / 9.5f, 3.5f / 9.5f, 5.5f / 9.5f, 7.5f / 9.5f, 1.0f};
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
}

TEST(BinFeatureRangeTest, BinsBeyondTheEndRepeatTheLastPoint) {
    const std::vector<float> envelope = {1, 1, 1, 1, 1, 1, 1, 1, 1, 4};
    float out[4];
    // The range runs from 0.9 to 1.9 s of a 1 s file, so the later bins start past the end and
    // read the last point, 4. All means are then equal and scale to 1.
    BinFeatureRange(envelope, 1.0f, 0.9f, 1.0f, out, 4);
    for (float v : out) EXPECT_FLOAT_EQ(v, 1.0f);
    // A bin narrower than one point still reads one point.
    float narrow[4];
    BinFeatureRange(envelope, 1.0f, 0.0f, 0.01f, narrow, 4);
    for (float v : narrow) EXPECT_FLOAT_EQ(v, 1.0f);
}

TEST(BinFeatureRangeTest, EmptyOrSilentInputs) {
    // The 7s prove that the bins are overwritten with 0 and not left untouched when there is
    // nothing to read.
    float out[3] = {7, 7, 7};
    BinFeatureRange({}, 1.0f, 0.0f, 1.0f, out, 3);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    const std::vector<float> envelope = {1, 2, 3};
    for (float duration : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        float bins[3] = {7, 7, 7};
        BinFeatureRange(envelope, duration, 0.0f, 1.0f, bins, 3);
        for (float v : bins) EXPECT_EQ(v, 0.0f);
    }
    // Three points in three bins, so each bin shows how one point is treated. NaN reads as 0, and
    // the others keep 1e-9, since dividing by so small a maximum would turn near silence into full
    // level.
    const std::vector<float> quiet = {1e-9f, std::numeric_limits<float>::quiet_NaN(), 1e-9f};
    float bins[3];
    BinFeatureRange(quiet, 1.0f, 0.0f, 1.0f, bins, 3);
    EXPECT_FLOAT_EQ(bins[0], 1e-9f);  // too quiet to scale
    EXPECT_FLOAT_EQ(bins[1], 0.0f);
    // Far-off ranges stay inside the envelope.
    float far[2];
    // Positions this large must be limited before they become an index. The first call reads the
    // last point and the second the first one, and either scales to 1.
    BinFeatureRange(envelope, 1.0f, 1e30f, 1e30f, far, 2);
    EXPECT_FLOAT_EQ(far[0], 1.0f);
    BinFeatureRange(envelope, 1.0f, -1e30f, 1.0f, far, 2);
    EXPECT_FLOAT_EQ(far[0], 1.0f);
}

// The four centres lie at 0.125, 0.375, 0.625 and 0.875 of the curve. Scaling by the largest
// cancels the gain of 3, which leaves 0.5/3.5 up to 3.5/3.5. The first centre falls at point
// 31.875, so the tolerance of 1e-6 holds only if values between two curve points are interpolated.
TEST(ResampleCurveTest, SamplesBinCentresScaledToTheLargest) {
    float ramp[kCurvePoints];
    for (int i = 0; i < kCurvePoints; ++i) ramp[i] = float(i) / 255.0f;
    float out[4];
    ResampleCurve(ramp, 3.0f, out, 4);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], (float(i) + 0.5f) / 3.5f, 1e-6f) << i;
}

// A gain of 10 gives 5, which scales back to 1 just like a gain of 1. Scaling needs a largest
// value clearly above 0, so the -0.5 from a negative gain and the 5e-10 from a tiny one stay as
// they are, and a NaN gain gives 0.
TEST(ResampleCurveTest, GainMattersOnlyForItsSignAndSize) {
    float flat[kCurvePoints];
    for (float& v : flat) v = 0.5f;
    struct Case {
        float gain;
        float value;
    };
    const Case cases[] = {{1.0f, 1.0f}, {10.0f, 1.0f}, {0.0f, 0.0f}, {-1.0f, -0.5f},
                          {1e-9f, 5e-10f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const Case& c : cases) {
        float out[16];
        ResampleCurve(flat, c.gain, out, 16);
        for (float v : out) EXPECT_FLOAT_EQ(v, c.value) << c.gain;
    }
}

}  // namespace

// Region fitting on sound files written by the test, read through the library's own probes.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "library/analysis/source_probes.h"
#include "library/analysis/source_region_fit.h"
#include "library/generate/generator_steps.h"
#include "project/event.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"
#include "support/test_constants.h"

namespace {

using qvtest::kRate;
using qvtest::kPiF;

using qvtest::Step;

// Amplitude (0..1) at a time in seconds; the carrier is a 440 Hz sine.
using Envelope = std::function<float(float)>;

class SourceRegionFixtureTest : public ::testing::Test {
protected:
    void SetUp() override { ClearSourceProbeCaches(); }
    void TearDown() override { ClearSourceProbeCaches(); }

    LibraryFile WriteTone(const std::string& name, float seconds, const Envelope& envelope) {
        qvtest::SoundFileShape shape;
        shape.rate = kRate;
        shape.frames = static_cast<std::int64_t>(seconds * kRate);
        LibraryFile file;
        file.path = dir_.File(name + ".wav");
        file.name = name;
        file.duration = seconds;
        const bool written =
            qvtest::WriteSoundFile(file.path, shape, [&](std::int64_t frame, int) {
                const float t = float(frame) / float(kRate);
                return 0.8f * envelope(t) * std::sin(2.0f * kPiF * 440.0f * t);
            });
        EXPECT_TRUE(written) << file.path;
        return file;
    }

    static SourceRegionFit Fit(const LibraryFile& file, float target, int shape, uint32_t& seed,
                               const float* curve = nullptr,
                               const std::vector<UsedSource>* used = nullptr) {
        return FitSourceRegion(file, target, shape, seed, curve, 1.0f, 0.5f, used, nullptr);
    }

    // A 100 ms decaying burst starting at `at`.
    static float Burst(float t, float at) {
        if (t < at || t >= at + 0.1f) return 0.0f;
        return std::exp(-(t - at) * 30.0f);
    }

    qvtest::TempDir dir_;
};

TEST_F(SourceRegionFixtureTest, ShortSourcePlaysWhole) {
    const LibraryFile file = WriteTone("short", 0.5f, [](float) { return 1.0f; });
    for (int shape : {kShapeSpot, kShapeBloom, kShapeFill, kShapeBed}) {
        uint32_t seed = 21;
        const SourceRegionFit fit = Fit(file, 2.0f, shape, seed);
        EXPECT_EQ(seed, 21u);
        EXPECT_FLOAT_EQ(fit.offset, 0.0f);
        EXPECT_FLOAT_EQ(fit.length, 0.5f);
        EXPECT_GE(fit.syncOffset, 0.0f);
        EXPECT_LE(fit.syncOffset, 0.5f);
        EXPECT_GE(fit.fadeIn, 0.005f);
        EXPECT_GE(fit.fadeOut, 0.01f);
    }
    // A tone that sounds from its first sample has its onset at once: a short, sharp fade-in.
    uint32_t seed = 21;
    const SourceRegionFit spot = Fit(file, 2.0f, kShapeSpot, seed);
    EXPECT_LT(spot.syncOffset, 0.005f);
    EXPECT_LE(spot.fadeIn, 0.06f);
}

TEST_F(SourceRegionFixtureTest, SilenceAtTheHeadIsSkipped) {
    // Two seconds of digital silence, a burst at 2 s that rings on quietly until 3 s, silence.
    const LibraryFile file = WriteTone("late", 6.0f, [](float t) {
        return Burst(t, 2.0f) + (t >= 2.0f && t < 3.0f ? 0.3f : 0.0f);
    });
    uint32_t seed = 5;
    const SourceRegionFit fit = Fit(file, 0.5f, kShapeSpot, seed);
    EXPECT_EQ(seed, 5u);  // one sounding stretch: no draw
    EXPECT_GT(fit.offset, 1.95f);
    EXPECT_LE(fit.offset, 2.0f);
    EXPECT_FLOAT_EQ(fit.length, 0.575f);
    // The Spot's sync is the burst's onset, on the timeline of the file.
    EXPECT_NEAR(fit.offset + fit.syncOffset, 2.0f, 0.005f);
}

TEST_F(SourceRegionFixtureTest, LongSourceFillStaysInsideTheFile) {
    const LibraryFile file = WriteTone("bed", 8.0f, [](float) { return 0.5f; });
    for (uint32_t start : {1u, 2u, 3u, 4u}) {
        uint32_t seed = start;
        const SourceRegionFit fit = Fit(file, 3.0f, kShapeFill, seed);
        EXPECT_EQ(seed, Step(start));
        EXPECT_GE(fit.offset, 0.0f);
        EXPECT_LE(fit.offset + fit.length, 8.0f + 1e-4f);
        EXPECT_FLOAT_EQ(fit.length, 3.0f);
        EXPECT_FLOAT_EQ(fit.syncOffset, 0.0f);
    }
}

TEST_F(SourceRegionFixtureTest, BloomFindsTheSwellThatMatchesItsCurve) {
    // Silent apart from a swell rising from 4 s to its peak at 5 s and falling back by 6 s.
    const LibraryFile file = WriteTone("swell", 10.0f, [](float t) {
        return std::max(0.0f, 1.0f - std::fabs(t - 5.0f));
    });
    float curve[kCurvePoints];
    for (int i = 0; i < kCurvePoints; ++i) {
        curve[i] = 1.0f - 2.0f * std::fabs(float(i) / 255.0f - 0.5f);
    }
    uint32_t seed = 8;
    const SourceRegionFit fit = Fit(file, 2.0f, kShapeBloom, seed, curve);
    EXPECT_EQ(seed, 8u);  // a scan, not a draw
    EXPECT_NEAR(fit.offset, 4.0f, 0.2f);
    EXPECT_FLOAT_EQ(fit.length, 2.24f);
    EXPECT_NEAR(fit.offset + fit.syncOffset, 5.0f, 0.01f);
}

TEST_F(SourceRegionFixtureTest, SegmentsUsedByAnotherLayerAreAvoided) {
    // Two equal bursts at 1 s and 4 s.
    const LibraryFile file = WriteTone("two", 6.0f, [](float t) {
        return Burst(t, 1.0f) + Burst(t, 4.0f);
    });
    const std::vector<UsedSource> used = {{file.path, 0.9f, 0.5f}};
    int free[2] = {0, 0};
    int avoiding[2] = {0, 0};
    for (uint32_t start = 1; start <= 60; ++start) {
        uint32_t seed = start;
        const SourceRegionFit fit = Fit(file, 0.05f, kShapeSpot, seed);
        EXPECT_EQ(seed, Step(start));  // two segments: one draw
        ++free[fit.offset < 2.5f ? 0 : 1];
        seed = start;
        const SourceRegionFit other = Fit(file, 0.05f, kShapeSpot, seed, nullptr, &used);
        ++avoiding[other.offset < 2.5f ? 0 : 1];
    }
    EXPECT_GE(free[0], 15);
    EXPECT_GE(free[1], 15);
    EXPECT_LE(avoiding[0], 5);
}

// A fit that skips the fades finds the same region, sync point and random state as one that
// measures them, for every way a region is searched; only the fades are those of an unreadable file.
TEST_F(SourceRegionFixtureTest, SkippingTheFadesKeepsTheRegion) {
    const LibraryFile file = WriteTone("mixed", 6.0f, [](float t) {
        return Burst(t, 0.7f) + Burst(t, 2.5f) + std::max(0.0f, 0.6f - 0.5f * std::fabs(t - 4.5f));
    });
    float curve[kCurvePoints];
    for (int i = 0; i < kCurvePoints; ++i) curve[i] = float(i) / 255.0f;
    struct Case {
        int shape;
        float target;
        const float* curve;
    };
    const Case cases[] = {
        {kShapeSpot, 0.3f, nullptr},  {kShapeBloom, 1.2f, curve},    {kShapeContour, 2.0f, curve},
        {kShapeBloom, 1.0f, nullptr}, {kShapeFill, 1.5f, nullptr},   {kShapeBed, 0.8f, nullptr},
        {kShapeSpot, 9.0f, nullptr},
    };
    const std::vector<UsedSource> used = {{file.path, 0.6f, 0.4f}};
    int fadesMeasured = 0;
    for (const Case& c : cases) {
        for (uint32_t start : {3u, 11u, 29u}) {
            SCOPED_TRACE(testing::Message() << "shape " << c.shape << " target " << c.target << " seed " << start);
            uint32_t measuredSeed = start;
            uint32_t skippedSeed = start;
            const SourceRegionFit measured = FitSourceRegion(file, c.target, c.shape, measuredSeed, c.curve, 1.0f,
                                                             0.4f, &used, nullptr, RegionFades::kMeasure);
            const SourceRegionFit skipped = FitSourceRegion(file, c.target, c.shape, skippedSeed, c.curve, 1.0f,
                                                            0.4f, &used, nullptr, RegionFades::kSkip);
            EXPECT_EQ(skippedSeed, measuredSeed);
            EXPECT_EQ(skipped.offset, measured.offset);
            EXPECT_EQ(skipped.length, measured.length);
            EXPECT_EQ(skipped.syncOffset, measured.syncOffset);
            EXPECT_EQ(skipped.fadeIn, 0.02f);
            EXPECT_EQ(skipped.fadeOut, 0.05f);
            if (measured.fadeIn != 0.02f || measured.fadeOut != 0.05f) ++fadesMeasured;
        }
    }
    EXPECT_GT(fadesMeasured, 10);
}

}  // namespace

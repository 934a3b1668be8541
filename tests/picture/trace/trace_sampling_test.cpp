// The trace samplers over tables of times: before the first frame, between frames, after the last,
// and over analyses with no frames, one frame, no rate or rows never analysed.

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "picture/trace/trace_sampling.h"

namespace {

// Frames at `fps` whose composite takes the given values; the other fields follow from it.
TraceAnalysisHead Trace(std::initializer_list<float> composites, float fps = 10.0f) {
    TraceAnalysisHead analysis;
    analysis.analysisFps = fps;
    int i = 0;
    for (float c : composites) {
        TraceFrame frame;
        // Without a rate each frame keeps time 0 instead of dividing by zero, so "no rate" cases
        // have neither a rate nor distinct times.
        frame.time = fps > 0 ? static_cast<float>(i) / fps : 0.0f;
        frame.composite = c;
        // Each field gets its own relation to the composite, so a sampler that reads the wrong
        // field misses by far more than the tolerance. All relations are linear and therefore
        // survive interpolation between frames.
        frame.adaptiveThr = 2 * c;
        frame.brightness = c + 1;
        frame.motion = c + 2;
        frame.flow = c + 3;
        frame.cameraMotion = c + 4;
        frame.foregroundMass = c + 5;
        frame.panX = c + 6;
        frame.accentThr = c + 7;
        frame.histogramDiff = c + 8;  // not one of the sampled features
        analysis.frames.push_back(frame);
        ++i;
    }
    // The stored count must match the vector, including 0 for an empty list.
    analysis.numFrames = static_cast<int>(analysis.frames.size());
    return analysis;
}

constexpr float kSampleTolerance = 1e-5f;

TEST(TraceSampling, TheFrameLookupInterpolatesHoldsTheEndAndContinuesBeforeTheStart) {
    struct Case {
        const char* name;
        TraceAnalysisHead analysis;
        float time;
        float composite;
    };
    // At 10 rows a second, 0.125 s is row 1.25, giving 0.6 + 0.25 * 0.4 = 0.7. The ends differ:
    // -0.1 s is row -1 and continues the line to 0.2 - 0.4 = -0.2, while late times hold the last
    // value. 3e38 s fits a float but no integer row index, so the position has to be bounded
    // before it becomes one.
    const Case cases[] = {
        {"on frame 0", Trace({0.2f, 0.6f, 1.0f}), 0.0f, 0.2f},
        {"half-way to frame 1", Trace({0.2f, 0.6f, 1.0f}), 0.05f, 0.4f},
        {"a quarter past frame 1", Trace({0.2f, 0.6f, 1.0f}), 0.125f, 0.7f},
        {"on the last frame", Trace({0.2f, 0.6f, 1.0f}), 0.2f, 1.0f},
        {"after the last frame", Trace({0.2f, 0.6f, 1.0f}), 7.0f, 1.0f},
        {"far beyond any frame", Trace({0.2f, 0.6f, 1.0f}), 3e38f, 1.0f},
        {"before the first frame: the line through frames 0 and 1", Trace({0.2f, 0.6f, 1.0f}), -0.1f, -0.2f},
        {"one frame, any time", Trace({0.3f}), 4.2f, 0.3f},
        {"one frame, before the start", Trace({0.3f}), -1.0f, 0.3f},
        {"at 25 rows a second", Trace({0, 1, 0, 1}, 25), 0.02f, 0.5f},
        {"no frames", Trace({}), 0.5f, 0.0f},
        {"no rate", Trace({0.2f, 0.6f}, 0), 0.05f, 0.0f},
        {"a time that is not a number", Trace({0.2f, 0.6f}), NAN, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(SampleTraceComposite(c.analysis, c.time), c.composite, kSampleTolerance) << c.name;
        // The threshold is twice the composite in each frame, so the doubled expectation also
        // holds for extrapolated values and for the 0 of an empty analysis.
        EXPECT_NEAR(SampleTraceAdaptiveThreshold(c.analysis, c.time), 2 * c.composite, kSampleTolerance) << c.name;
        EXPECT_NEAR(SampleTraceFeature(c.analysis, c.time, 2), c.composite, kSampleTolerance) << c.name;
        EXPECT_NEAR(SampleTraceFeature(c.analysis, c.time, 3), 2 * c.composite, kSampleTolerance) << c.name;
    }
}

TEST(TraceSampling, EachFeatureIndexReadsItsField) {
    const TraceAnalysisHead analysis = Trace({0.2f, 0.6f});
    struct Case {
        int feature;
        float offset;  // the field is the composite plus this, see Trace()
    };
    // Indices 2 and 3, the composite and its threshold, are checked in the lookup test above.
    // Half-way between 0.2 and 0.6 the composite is 0.4, so feature 0 must read 1.4.
    const Case cases[] = {{0, 1}, {1, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 7}};
    for (const Case& c : cases) {
        EXPECT_NEAR(SampleTraceFeature(analysis, 0.05f, c.feature), 0.4f + c.offset, kSampleTolerance) << c.feature;
    }
    // An index outside 0 to 8 gives exactly 0, hence no tolerance.
    for (int feature : {9, -1, 1000}) EXPECT_EQ(SampleTraceFeature(analysis, 0.05f, feature), 0.0f) << feature;
}

TEST(TraceSampling, ACurveRangeIsRescaledIntoZeroToOne) {
    struct Case {
        const char* name;
        TraceAnalysisHead analysis;
        int frameCount;
        float t0, t1;
        std::vector<float> curve;
    };
    // The range comes from the sampled points, not the frames: "between frames" samples 0.5, 1,
    // 0.5, which becomes 0, 1, 0. "before the start" samples -0.2, 0.2, 0.6, so the extrapolated
    // value sets the minimum. A range too small to stretch gives 0.5 throughout.
    const Case cases[] = {
        {"a ramp from 0.1 to 0.5", Trace({0.1f, 0.2f, 0.3f, 0.4f, 0.5f}), 5, 0.0f, 0.4f, {0, 0.25f, 0.5f, 0.75f, 1}},
        {"a flat composite", Trace({0.7f, 0.7f, 0.7f}), 3, 0.0f, 0.2f, {0.5f, 0.5f, 0.5f}},
        {"between frames", Trace({0, 1, 0}), 3, 0.05f, 0.15f, {0, 1, 0}},
        {"past the frames the caller counts", Trace({0, 1, 5, 9}), 2, 0.0f, 0.3f, {0, 1, 1, 1}},
        {"a count beyond the frames there are", Trace({0, 1}), 50, 0.0f, 0.3f, {0, 1, 1, 1}},
        {"before the start", Trace({0.2f, 0.6f, 0.6f}), 3, -0.1f, 0.1f, {0, 0.5f, 1}},
        {"a range within 0.001", Trace({0.5f, 0.5005f}), 2, 0.0f, 0.1f, {0.5f, 0.5f}},
        {"no frames", Trace({}), 0, 0.0f, 1.0f, {0.5f, 0.5f, 0.5f}},
        {"backwards", Trace({0.1f, 0.2f, 0.3f}), 3, 0.2f, 0.0f, {1, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        // -7 lies outside the 0 to 1 result, so a point left unwritten fails the comparison.
        std::vector<float> out(c.curve.size(), -7.0f);
        ASSERT_TRUE(SampleTraceCurveRange(c.analysis, c.frameCount, c.t0, c.t1, out.data(), static_cast<int>(out.size())))
            << c.name;
        for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.curve[i], kSampleTolerance) << c.name << " point " << i;
    }
    const TraceAnalysisHead analysis = Trace({0.1f, 0.5f});
    // A curve needs both of its ends, so fewer than two points are refused and the buffer keeps
    // its -7.
    for (int count : {1, 0, -3}) {
        float out[2] = {-7, -7};
        EXPECT_FALSE(SampleTraceCurveRange(analysis, 2, 0.0f, 0.1f, out, count)) << count;
        EXPECT_EQ(out[0], -7.0f) << count;
    }
}

TEST(TraceSampling, AStripTakesTheFrameAtOrBelowEachTime) {
    // Takes the analysis by value and clears only the frame times; the rate stays, so row spacing
    // can still be derived from it.
    auto zeroTimes = [](TraceAnalysisHead analysis) {
        for (TraceFrame& frame : analysis.frames) frame.time = 0;
        return analysis;
    };
    struct Case {
        const char* name;
        TraceAnalysisHead analysis;
        float t0, t1;
        std::vector<float> strip;
    };
    // Strip values are neither interpolated nor rescaled: 0.03, 0.08 and 0.13 s fall in rows 0, 0
    // and 1, giving 1, 1, 2. With fewer than two frames the strip is filled with 1, even where the
    // single frame holds 4.
    const Case cases[] = {
        {"evenly over the frames", Trace({1, 2, 3, 4, 5}), 0.0f, 0.4f, {1, 2, 3, 4, 5}},
        {"between frames: the one below", Trace({1, 2, 3}), 0.03f, 0.13f, {1, 1, 2}},
        {"before the start and after the end", Trace({1, 2, 3}), -1.0f, 5.0f, {1, 3, 3}},
        {"t1 not after t0 spans 0.001 s", Trace({1, 2, 3}), 0.1f, 0.1f, {2, 2}},
        {"fewer than two frames", Trace({4}), 0.0f, 1.0f, {1, 1, 1}},
        {"no frames", Trace({}), 0.0f, 1.0f, {1, 1}},
        {"rows never analysed take the rate's spacing", zeroTimes(Trace({1, 2, 3})), 0.0f, 0.2f, {1, 2, 3}},
        {"no spacing at all", zeroTimes(Trace({1, 2, 3}, 0)), 0.0f, 0.2f, {1, 1, 1}},
        {"a single point lies at t0", Trace({1, 2, 3}), 0.1f, 0.3f, {2}},
    };
    for (const Case& c : cases) {
        std::vector<float> out(c.strip.size(), -7.0f);
        SampleCompositeStrip(c.analysis, c.t0, c.t1, out.data(), static_cast<int>(out.size()));
        for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.strip[i], kSampleTolerance) << c.name << " point " << i;
    }
}

TEST(TraceSampling, ThePeakNearATimeLooksWithin150Milliseconds) {
    struct Case {
        const char* name;
        TraceAnalysisHead analysis;
        float time;
        float peak;
    };
    // The 0.15 s limit is inclusive: from 0.25 s the frame at 0.4 s still counts, and without it
    // the peak would be 0.4. An empty analysis answers 1, but one whose frames are all out of
    // reach answers 0.
    const Case cases[] = {
        {"the largest of the frames around", Trace({0.1f, 0.9f, 0.3f, 0.2f, 0.8f}), 0.2f, 0.9f},
        {"a frame 0.15 s away counts", Trace({0.1f, 0.2f, 0.3f, 0.4f, 0.8f}), 0.25f, 0.8f},
        {"frames but none within 0.15 s", Trace({0.5f, 0.5f}), 3.0f, 0.0f},
        {"no frames", Trace({}), 0.0f, 1.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(PeakCompositeNear(c.analysis, c.time), c.peak, kSampleTolerance) << c.name;
}

}  // namespace

/*
 * Checks the numbers behind the 256-point curves that events carry: sampling between points,
 * building shapes, smoothing, defaults per shape and reading from JSON. Many expected values are
 * simple enough to work out by hand. The tests of defaults and resets instead build their expected
 * curve with BuildPeakShapeCurve, so they lean on the peak test passing first.
 */
#include "project/event_curves.h"

#include "support/json_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using qvtest::ParseJsonText;

// Each point holds its own index, so a sample at position p should read 255 * p.
std::vector<float> Ramp() {
    std::vector<float> curve(kCurvePoints);
    for (int i = 0; i < kCurvePoints; ++i) curve[i] = float(i);
    return curve;
}

TEST(EventCurves, SamplesByLinearInterpolationAndExtrapolates) {
    const std::vector<float> ramp = Ramp();
    EXPECT_FLOAT_EQ(SampleCurve256(ramp.data(), 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(SampleCurve256(ramp.data(), 1.0f), 255.0f);
    EXPECT_FLOAT_EQ(SampleCurve256(ramp.data(), 0.5f), 127.5f);  // half of points 127 and 128
    EXPECT_FLOAT_EQ(SampleCurve256(ramp.data(), -0.1f), -25.5f);  // from the first segment
    EXPECT_FLOAT_EQ(SampleCurve256(ramp.data(), 1.2f), 306.0f);   // from the last segment

    // The whole rise lies between points 254 and 255, so position 1 has to give the last point
    // itself, and positions beyond it follow a slope of 1 per point.
    std::vector<float> step(kCurvePoints, 0.0f);
    step[255] = 1.0f;
    EXPECT_FLOAT_EQ(SampleCurve256(step.data(), 1.0f), 1.0f);
    // A position far outside is still taken from the last segment, without an overflowing index.
    EXPECT_GT(SampleCurve256(step.data(), 1e30f), 1e30f);
    EXPECT_LT(SampleCurve256(ramp.data(), -1e30f), -1e30f);
}

TEST(EventCurves, PeakShapeFollowsItsPeakPosition) {
    float curve[kCurvePoints];
    // Position 0.5 is index 127.5, midway between two points, so neither neighbour has to reach
    // the full 1.
    BuildPeakShapeCurve(curve, 0.5f, 0.0f, 1.0f);
    EXPECT_NEAR(curve[0], 0.0f, 1e-6f);
    EXPECT_NEAR(curve[255], 0.0f, 1e-6f);
    EXPECT_GT(curve[127], 0.999f);
    EXPECT_GT(curve[128], 0.999f);
    EXPECT_LT(curve[64], curve[100]);

    BuildPeakShapeCurve(curve, 0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(curve[0], 1.0f, 1e-6f);
    EXPECT_NEAR(curve[255], 0.0f, 1e-6f);
    EXPECT_TRUE(std::is_sorted(curve, curve + kCurvePoints, std::greater<float>()));

    float rising[kCurvePoints];
    BuildPeakShapeCurve(rising, 1.0f, 0.0f, 1.0f);
    EXPECT_NEAR(rising[0], 0.0f, 1e-6f);
    EXPECT_NEAR(rising[255], 1.0f, 1e-6f);
    EXPECT_TRUE(std::is_sorted(rising, rising + kCurvePoints));

    // A peak position above 1 must give exactly the same points as 1.
    BuildPeakShapeCurve(curve, 1.7f, 0.0f, 1.0f);
    EXPECT_TRUE(std::equal(curve, curve + kCurvePoints, rising));

    // The peak falls at index 63.75, so point 64 only comes close to 0.6; hence the wider
    // tolerance on the maximum.
    BuildPeakShapeCurve(curve, 0.25f, 0.2f, 0.6f);  // scaled between lo and hi
    EXPECT_NEAR(curve[0], 0.2f, 1e-6f);
    EXPECT_NEAR(*std::max_element(curve, curve + kCurvePoints), 0.6f, 1e-3f);
}

TEST(EventCurves, RandomSpikesAreFixedBySeed) {
    float curve[kCurvePoints];
    // A draw scaled to 0..1 counts only above 0.7, and the part above is stretched back to 0..1.
    // Draw 19081 gives 0.582 and so 0; draw 25461 gives 0.777 and so (0.777 - 0.7) / 0.3, about
    // 0.257.
    RandomSpikeCurve(curve, 0.0f, 1.0f, 42);
    // The first draws of seed 42 are 19081, 17033, 15269, 25461, ... out of 32767.
    EXPECT_EQ(curve[0], 0.0f);
    EXPECT_EQ(curve[1], 0.0f);
    EXPECT_EQ(curve[2], 0.0f);
    EXPECT_NEAR(curve[3], (25461.0f / 32767.0f - 0.7f) / 0.3f, 1e-6f);
    EXPECT_NEAR(curve[7], (26500.0f / 32767.0f - 0.7f) / 0.3f, 1e-6f);

    float again[kCurvePoints];
    RandomSpikeCurve(again, 0.0f, 1.0f, 42);
    EXPECT_TRUE(std::equal(curve, curve + kCurvePoints, again));

    // About 30 percent of draws pass 0.7, which is some 77 of 256 points; the limits are loose
    // around that figure.
    const long spikes = std::count_if(curve, curve + kCurvePoints, [](float v) { return v > 0.0f; });
    EXPECT_GT(spikes, 50);
    EXPECT_LT(spikes, 110);

    RandomSpikeCurve(again, 0.0f, 1.0f, -7);  // negative seeds wrap like any other
    EXPECT_FALSE(std::equal(curve, curve + kCurvePoints, again));
}

TEST(EventCurves, SmoothingKeepsToItsRange) {
    std::vector<float> spike(kCurvePoints, 0.0f);
    spike[128] = 1.0f;

    // The range reaches past both ends and must be cut to the curve. The spike is far enough from
    // the ends to keep its whole weight inside, so the sum can be compared with 1.
    std::vector<float> all = spike;
    SmoothCurveRange(all.data(), -5, 300);
    EXPECT_LT(all[128], 0.5f);
    EXPECT_GT(all[125], 0.0f);
    EXPECT_GT(all[131], 0.0f);
    float sum = 0.0f;
    for (const float v : all) sum += v;
    EXPECT_NEAR(sum, 1.0f, 1e-4f);  // weights are normalised

    std::vector<float> none = spike;
    SmoothCurveRange(none.data(), 10, 9);
    EXPECT_EQ(none, spike);

    // Points outside the range stay, but the spike next to it still spreads into it.
    std::vector<float> part = spike;
    SmoothCurveRange(part.data(), 129, 140);
    EXPECT_EQ(part[128], 1.0f);
    EXPECT_GT(part[129], 0.0f);
    // Point 127 is next to the spike too, but lies before the range, so it must not pick up any of
    // it.
    EXPECT_EQ(part[127], 0.0f);

    std::vector<float> edge(kCurvePoints, 0.0f);
    edge[0] = 1.0f;
    SmoothCurveRange(edge.data(), 0, 3);  // indices past the ends repeat the end point
    EXPECT_GT(edge[0], 0.0f);
    EXPECT_LT(edge[0], 1.0f);
}

TEST(EventCurves, DefaultCurvesByShape) {
    struct Case {
        int shape;
        float weight;     // every point, or -1 for a shaped curve
        float intensity;  // every point, or -1 for a shaped curve
    };
    // Shape numbers outside the known set, 9 and -1 here, must still fill both curves.
    const Case cases[] = {
        {kShapeSpot, 0.7f, 0.65f}, {kShapeBloom, 0.5f, -1.0f}, {kShapeContour, 0.5f, 0.5f},
        {kShapeFill, 0.5f, 0.5f},  {kShapeScatter, -1.0f, -1.0f}, {kShapeClip, 0.5f, 1.0f},
        {kShapeBed, 0.5f, 1.0f},   {9, 0.7f, 0.5f},           {-1, 0.7f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        float weight[kCurvePoints];
        float intensity[kCurvePoints];
        InitEventCurves(c.shape, 0.7f, 0.5f, weight, intensity, 0.25f);
        if (c.weight >= 0.0f) {
            EXPECT_TRUE(std::all_of(weight, weight + kCurvePoints, [&](float v) { return v == c.weight; }));
        }
        if (c.intensity >= 0.0f) {
            EXPECT_TRUE(std::all_of(intensity, intensity + kCurvePoints, [&](float v) { return v == c.intensity; }));
        }
    }

    float weight[kCurvePoints];
    float intensity[kCurvePoints];
    // The last argument places Bloom's peak, and the intensity spans the full 0 to 1 although the
    // other two numbers are 0.3.
    InitEventCurves(kShapeBloom, 0.3f, 0.3f, weight, intensity, 0.25f);
    float peak[kCurvePoints];
    BuildPeakShapeCurve(peak, 0.25f, 0.0f, 1.0f);
    EXPECT_TRUE(std::equal(intensity, intensity + kCurvePoints, peak));

    // Scatter is tested by its extremes: the weight runs from 0.4 to at most 0.65, and the check
    // above 0.6 makes sure it is not flat.
    InitEventCurves(kShapeScatter, 0.5f, 0.5f, weight, intensity, 0.5f);
    EXPECT_NEAR(*std::min_element(weight, weight + kCurvePoints), 0.4f, 1e-6f);
    EXPECT_LE(*std::max_element(weight, weight + kCurvePoints), 0.65f + 1e-6f);
    EXPECT_GT(*std::max_element(weight, weight + kCurvePoints), 0.6f);
    EXPECT_NEAR(*std::min_element(intensity, intensity + kCurvePoints), 0.15f, 1e-6f);
}

// The automatic peak sits at syncOffset / duration, here 1 / 4 = 0.25. A curve in free mode or one
// from a user shape must come through a reset unchanged.
TEST(EventCurves, IntensityIsResetOnlyForAutomaticPeaks) {
    Event event;
    event.duration = 4.0f;
    event.syncOffset = 1.0f;
    FillCurve(event.intensity, 0.3f);
    ResetIntensityCurve(event);
    float peak[kCurvePoints];
    BuildPeakShapeCurve(peak, 0.25f, 0.0f, 1.0f);
    EXPECT_TRUE(std::equal(peak, peak + kCurvePoints, event.intensity));

    event.duration = 0.0f;  // no length: the peak sits in the middle
    ResetIntensityCurve(event);
    BuildPeakShapeCurve(peak, 0.5f, 0.0f, 1.0f);
    EXPECT_TRUE(std::equal(peak, peak + kCurvePoints, event.intensity));

    Event drawn = event;
    FillCurve(drawn.intensity, 0.3f);
    drawn.intensityMode = kIntensityFree;
    ResetIntensityCurve(drawn);
    EXPECT_EQ(drawn.intensity[0], 0.3f);

    // Index 0 is a valid user shape, so it must already block the reset. Point 128 is checked
    // because a rebuilt curve would be near 1 there.
    Event shaped = event;
    FillCurve(shaped.intensity, 0.3f);
    shaped.userShapeIdx = 0;
    ResetIntensityCurve(shaped);
    EXPECT_EQ(shaped.intensity[128], 0.3f);
}

// Elements are taken by position: one that is not a number gives 0.5 at its own point without
// ending the read. A trailing null therefore also fills the tail with 0.5.
TEST(EventCurves, ReadsCurvesFromJson) {
    struct Case {
        const char* json;
        float point0, point1, point2, point255;
    };
    const Case cases[] = {
        {"[0.2, \"x\", 0.9]", 0.2f, 0.5f, 0.9f, 0.9f},  // tail repeats the last point read
        {"[]", 0.5f, 0.5f, 0.5f, 0.5f},
        {"3", 0.5f, 0.5f, 0.5f, 0.5f},
        {"{\"a\": 1}", 0.5f, 0.5f, 0.5f, 0.5f},
        {"[0.1, 0.2, null]", 0.1f, 0.2f, 0.5f, 0.5f},
        {"[1e300, -1e300, 2]", 3.4028235e38f, -3.4028235e38f, 2.0f, 2.0f},  // saturated, not undefined
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        float curve[kCurvePoints];
        ReadCurve256(ParseJsonText(c.json), curve);
        EXPECT_FLOAT_EQ(curve[0], c.point0);
        EXPECT_FLOAT_EQ(curve[1], c.point1);
        EXPECT_FLOAT_EQ(curve[2], c.point2);
        EXPECT_FLOAT_EQ(curve[255], c.point255);
    }

    // Builds [0,1,...,299], where each element equals its index, so 255 at the last point shows
    // that elements keep their positions.
    std::string longer = "[";
    for (int i = 0; i < 300; ++i) longer += (i ? "," : "") + std::to_string(i);
    longer += "]";
    float curve[kCurvePoints];
    ReadCurve256(ParseJsonText(longer), curve);
    EXPECT_EQ(curve[255], 255.0f);  // elements past the 256th are ignored
}

}  // namespace

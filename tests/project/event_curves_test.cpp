#include "project/event_curves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "project/event.h"

namespace {

TEST(EventCurvesTest, SamplingInterpolatesAndExtrapolates) {
    float curve[kCurvePoints];
    for (int i = 0; i < kCurvePoints; ++i) curve[i] = static_cast<float>(i);
    EXPECT_FLOAT_EQ(SampleCurve256(curve, 1.0f), 255.0f);
    EXPECT_FLOAT_EQ(SampleCurve256(curve, 0.5f), 127.5f);
    EXPECT_FLOAT_EQ(SampleCurve256(curve, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(SampleCurve256(curve, 2.0f), 510.0f);
}

TEST(EventCurvesTest, PeakCurvesPeakWhereAsked) {
    float curve[kCurvePoints];
    BuildPeakShapeCurve(curve, 0.5f, 0.0f, 1.0f);
    EXPECT_NEAR(curve[0], 0.0f, 1e-6f);
    EXPECT_NEAR(curve[255], 0.0f, 1e-6f);
    EXPECT_GT(curve[127], 0.99f);
    EXPECT_GT(curve[128], 0.99f);
    BuildPeakShapeCurve(curve, 0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(curve[0], 1.0f, 1e-6f);
    EXPECT_NEAR(curve[255], 0.0f, 1e-6f);
    float clamped[kCurvePoints];
    BuildPeakShapeCurve(curve, 1.0f, 0.0f, 1.0f);
    BuildPeakShapeCurve(clamped, 1.7f, 0.0f, 1.0f);
    EXPECT_TRUE(std::equal(curve, curve + kCurvePoints, clamped));
    EXPECT_NEAR(curve[255], 1.0f, 1e-6f);
}

TEST(EventCurvesTest, SpikeCurvesRepeatForASeed) {
    float a[kCurvePoints];
    float b[kCurvePoints];
    RandomSpikeCurve(a, 0.2f, 0.9f, 42);
    RandomSpikeCurve(b, 0.2f, 0.9f, 42);
    EXPECT_TRUE(std::equal(a, a + kCurvePoints, b));
    const int raised = static_cast<int>(std::count_if(a, a + kCurvePoints, [](float v) { return v > 0.2f; }));
    EXPECT_GT(raised, 40);
    EXPECT_LT(raised, 120);
    EXPECT_LE(*std::max_element(a, a + kCurvePoints), 0.9f + 1e-6f);
}

TEST(EventCurvesTest, ScatterWeightSpikesAroundItsCentre) {
    float weight[kCurvePoints];
    float intensity[kCurvePoints];
    InitEventCurves(kShapeScatter, 0.5f, 0.5f, weight, intensity, 0.5f);
    EXPECT_NEAR(*std::min_element(weight, weight + kCurvePoints), 0.4f, 1e-6f);
    EXPECT_LE(*std::max_element(weight, weight + kCurvePoints), 0.65f + 1e-6f);
    EXPECT_GE(*std::min_element(intensity, intensity + kCurvePoints), 0.15f - 1e-6f);

    InitEventCurves(99, 0.8f, 0.0f, weight, intensity, 0.5f);
    EXPECT_FLOAT_EQ(weight[7], 0.8f);
    EXPECT_FLOAT_EQ(intensity[7], 0.5f);
}

}  // namespace

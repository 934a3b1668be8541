/*
 * Checks the gains that place a mono or stereo source between the two outputs. A source's position
 * p is the sine of its angle scaled by the amount, and an equal-power law turns p into a left and
 * a right gain. The tests compare fixed cases, the limit on wide sources, and stereo channels
 * against mono sources at the same position.
 */
#include "audio/mix/stereo_pan.h"
#include "support/test_constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using qvtest::kDeg;
using qvtest::kHalf;

// Angles are in radians and positive is to the left. The first letter after g names the source
// channel and the second the output, so gLR is the left source in the right output. A mono source
// uses gLL and gLR and leaves the other two at 0.
struct PanCase {
    const char* name;
    float azimuth;
    float width;
    bool stereo;
    float amount;
    float gLL, gLR, gRL, gRR;
};

TEST(ComputeStereoPan, Cases) {
    // A mono source at 30 degrees and amount 1 sits at p = 0.5: theta = pi/8.
    const float c8 = std::cos(std::numbers::pi_v<float> / 8.0f);
    const float s8 = std::sin(std::numbers::pi_v<float> / 8.0f);
    const float cNear = std::cos(0.025f * std::numbers::pi_v<float>);
    const float sNear = std::sin(0.025f * std::numbers::pi_v<float>);
    const PanCase cases[] = {
        {"mono ahead", 0.0f, 0.0f, false, 1.0f, kHalf, kHalf, 0.0f, 0.0f},
        {"mono amount 2 at 30 degrees is fully left", 30 * kDeg, 0.0f, false, 2.0f, 1.0f, 0.0f, 0.0f, 0.0f},
        {"mono amount 1 at 30 degrees", 30 * kDeg, 0.0f, false, 1.0f, c8, s8, 0.0f, 0.0f},
        {"mono hard right", -90 * kDeg, 0.0f, false, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f},
        {"negative amount acts as 0", 60 * kDeg, 0.0f, false, -3.0f, kHalf, kHalf, 0.0f, 0.0f},
        {"amount above 2 acts as 2", 30 * kDeg, 0.0f, false, 9.0f, 1.0f, 0.0f, 0.0f, 0.0f},
        {"stereo amount 0 stays hard left and right", 40 * kDeg, 35 * kDeg, true, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f},
        // sin(width) is held to 0.9: the channels sit at p = +-0.9, theta = 0.025 pi from the sides.
        {"stereo width 90 at amount 1", 0.0f, 90 * kDeg, true, 1.0f, cNear, sNear, sNear, cNear},
    };
    for (const PanCase& c : cases) {
        // Gains lie between 0 and 1, so an output left unwritten fails the comparison.
        float ll = -1, lr = -1, rl = -1, rr = -1;
        ComputeStereoPan(c.azimuth, c.width, c.stereo, c.amount, ll, lr, rl, rr);
        EXPECT_NEAR(ll, c.gLL, 1e-5f) << c.name;
        EXPECT_NEAR(lr, c.gLR, 1e-5f) << c.name;
        EXPECT_NEAR(rl, c.gRL, 1e-5f) << c.name;
        EXPECT_NEAR(rr, c.gRR, 1e-5f) << c.name;
    }
}

TEST(ComputeStereoPan, WidthAboveTheClampMatchesTheClamp) {
    // sin(80 degrees) = 0.985 is held to 0.9, the same as any wider source.
    float a[4];
    float b[4];
    ComputeStereoPan(10 * kDeg, 80 * kDeg, true, 0.6f, a[0], a[1], a[2], a[3]);
    ComputeStereoPan(10 * kDeg, std::asin(0.9f), true, 0.6f, b[0], b[1], b[2], b[3]);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(a[i], b[i]) << i;
}

TEST(ComputeStereoPan, AtAmountOneEachChannelSitsAtAzimuthPlusMinusWidth) {
    // Small enough that p stays within the range of asin: 0.174 + 0.342 = 0.516 for the left
    // channel and 0.174 - 0.342 = -0.168 for the right.
    const float azimuth = 10 * kDeg;
    const float width = 20 * kDeg;
    float ll, lr, rl, rr;
    ComputeStereoPan(azimuth, width, true, 1.0f, ll, lr, rl, rr);
    float ml, mr, unused0, unused1;
    // The left channel lands where a mono source at p = sin(az) + sin(width) would.
    ComputeStereoPan(std::asin(std::sin(azimuth) + std::sin(width)), 0.0f, false, 1.0f, ml, mr, unused0, unused1);
    EXPECT_NEAR(ll, ml, 1e-5f);
    EXPECT_NEAR(lr, mr, 1e-5f);
    ComputeStereoPan(std::asin(std::sin(azimuth) - std::sin(width)), 0.0f, false, 1.0f, ml, mr, unused0, unused1);
    EXPECT_NEAR(rl, ml, 1e-5f);
    EXPECT_NEAR(rr, mr, 1e-5f);
    // Equal power per source channel.
    EXPECT_NEAR(ll * ll + lr * lr, 1.0f, 1e-5f);
    EXPECT_NEAR(rl * rl + rr * rr, 1.0f, 1e-5f);
}

}  // namespace

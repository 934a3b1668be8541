/*
 * Checks the first-order AmbiX gains for encoding and decoding, and the fold-down of any channel
 * layout to stereo. Channels are described by integer roles, which decide the direction a channel
 * is encoded from, the weights a speaker gets and the side a channel is folded to. Expected values
 * are written as sines and cosines of the speaker angles, in the component order W, Y, Z, X, with
 * positive azimuth to the left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "audio/dsp/ambix.h"
#include "audio/source/role_downmix.h"
#include "support/test_constants.h"

namespace {

using qvtest::kPiF;
using qvtest::kDeg;
using qvtest::kHalf;
using qvtest::k51;
using qvtest::k714;

void ExpectRow(const std::vector<float>& row, const std::vector<float>& expected, const char* name) {
    // The size check leaves this helper before the loop could read past the shorter row; the
    // calling test carries on.
    ASSERT_EQ(row.size(), expected.size()) << name;
    for (size_t i = 0; i < row.size(); ++i) EXPECT_NEAR(row[i], expected[i], 1e-6f) << name << " " << i;
}

TEST(ComputeAmbixCoefficients, Directions) {
    // W is fixed at 1, Y is sin(azimuth) x cos(elevation), Z is sin(elevation) and X is
    // cos(azimuth) x cos(elevation). At 30 and 36 degrees Y is 0.5 x 0.809 = 0.405. NaN angles
    // count as straight ahead, so they can't spread into the gains.
    const struct {
        float azimuth, elevation;
        std::vector<float> expected;
    } cases[] = {
        {0.0f, 0.0f, {1, 0, 0, 1}},
        {kPiF / 2, 0.0f, {1, 1, 0, 0}},
        {-kPiF / 2, 0.0f, {1, -1, 0, 0}},
        {0.0f, kPiF / 2, {1, 0, 1, 0}},
        {30 * kDeg, 36 * kDeg, {1, 0.5f * std::cos(36 * kDeg), std::sin(36 * kDeg), std::cos(30 * kDeg) * std::cos(36 * kDeg)}},
        {std::nanf(""), std::nanf(""), {1, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        float out[4];
        ComputeAmbixCoefficients(c.azimuth, c.elevation, out);
        ExpectRow(std::vector<float>(out, out + 4), c.expected, "direction");
    }
}

TEST(ComputeAmbixEncodeGains, ByChannelCountAndRole) {
    const float c30 = std::cos(30 * kDeg);
    GainMatrix gains;
    // One channel without roles is encoded from straight ahead; a stereo pair goes to 30 degrees
    // on either side.
    ComputeAmbixEncodeGains(1, false, {}, gains);
    ASSERT_EQ(gains.size(), 1u);
    ExpectRow(gains[0], {1, 0, 0, 1}, "mono");

    ComputeAmbixEncodeGains(2, true, {}, gains);
    ASSERT_EQ(gains.size(), 2u);
    ExpectRow(gains[0], {1, 0.5f, 0, c30}, "stereo left");
    ExpectRow(gains[1], {1, -0.5f, 0, c30}, "stereo right");

    // 5.1 with a height channel and one channel past the role list; rows start pre-filled so
    // the roles without a direction show that they keep Y, Z and X.
    const std::vector<int> roles = {0, 1, 2, 3, 4, 5, 8};
    gains.assign(8, std::vector<float>{7, 7, 7, 7});
    ComputeAmbixEncodeGains(8, false, roles, gains);
    ASSERT_EQ(gains.size(), 8u);
    ExpectRow(gains[0], {1, 0.5f, 0, c30}, "L");
    ExpectRow(gains[1], {1, -0.5f, 0, c30}, "R");
    ExpectRow(gains[2], {1, 0, 0, 1}, "C");
    ExpectRow(gains[3], {1, 7, 7, 7}, "LFE");
    ExpectRow(gains[4], {1, std::sin(110 * kDeg), 0, std::cos(110 * kDeg)}, "Ls");
    ExpectRow(gains[5], {1, -std::sin(110 * kDeg), 0, std::cos(110 * kDeg)}, "Rs");
    ExpectRow(gains[6], {1, 7, 7, 7}, "height");
    // A channel with a role but no direction still gets its W gain, whereas one past the role list
    // is left entirely alone and keeps the 7 in W too.
    ExpectRow(gains[7], {7, 7, 7, 7}, "past the roles");

    // A count of zero or less empties the matrix, so rows from the earlier call can't be taken for
    // valid ones.
    ComputeAmbixEncodeGains(0, false, roles, gains);
    EXPECT_TRUE(gains.empty());
    ComputeAmbixEncodeGains(-3, true, roles, gains);
    EXPECT_TRUE(gains.empty());
}

TEST(ComputeAmbixDecodeWeights, PerSpeakerDirection) {
    std::vector<float> weights;
    // The weights lie flat, four to a speaker in role order, so 5.1 gives 6 x 4 = 24 and the
    // centre starts at 8.
    ComputeAmbixDecodeWeights(k51, weights);
    ASSERT_EQ(weights.size(), 24u);
    // The divisor counts only speakers with a direction: the LFE is left out, giving 5 here and 11
    // for 7.1.4. W is weighted by 1 / n and the directional parts by 2 / n, so Y for L is 2 x 0.5
    // / 5 = 0.2.
    const float n = 5.0f;
    ExpectRow({weights.begin(), weights.begin() + 4}, {1 / n, 2 * 0.5f / n, 0, 2 * std::cos(30 * kDeg) / n}, "L");
    ExpectRow({weights.begin() + 8, weights.begin() + 12}, {1 / n, 0, 0, 2 / n}, "C");
    ExpectRow({weights.begin() + 12, weights.begin() + 16}, {0, 0, 0, 0}, "LFE");

    ComputeAmbixDecodeWeights(k714, weights);
    ASSERT_EQ(weights.size(), 48u);
    const float m = 11.0f, el = 36 * kDeg, az = -135 * kDeg;
    ExpectRow({weights.begin() + 44, weights.end()},
              {1 / m, 2 * std::sin(az) * std::cos(el) / m, 2 * std::sin(el) / m, 2 * std::cos(az) * std::cos(el) / m}, "Rtr");

    // No role here has a speaker direction, so there is nothing to divide by; the result must be
    // sixteen zeros and not NaN.
    ComputeAmbixDecodeWeights(std::vector<int>{12, 12, 12, 12}, weights);
    ExpectRow(weights, std::vector<float>(16, 0.0f), "AmbiX layout");
    ComputeAmbixDecodeWeights(std::vector<int>{}, weights);
    EXPECT_TRUE(weights.empty());
}

TEST(DownmixToStereoByRole, FoldsEachRole) {
    struct Case {
        const char* name;
        std::vector<float> frame;
        std::vector<int> roles;
        float left, right;
    };
    // Left and right pass at full level, the centre goes to both sides at kHalf, surrounds, rears
    // and heights go to their own side at kHalf, and the LFE is dropped. AmbiX or unknown roles go
    // to both sides at full level, so 1 and 2 give 3 on each. With roles {0} and three ones, the
    // first is L only and the other two reach both sides: 3 left, 2 right.
    const Case cases[] = {
        {"5.1 centre alone", {0, 0, 1, 0, 0, 0}, k51, kHalf, kHalf},
        {"5.1 LFE alone", {0, 0, 0, 1, 0, 0}, k51, 0, 0},
        {"5.1 L and R", {0.5f, 0.25f, 0, 0, 0, 0}, k51, 0.5f, 0.25f},
        {"surrounds", {0, 0, 0, 0, 1, 2}, k51, kHalf, 2 * kHalf},
        {"7.1.4 rears and heights", {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}, k714, 3 * kHalf, 3 * kHalf},
        {"AmbiX and unknown roles to both", {1, 2}, {12, -4}, 3, 3},
        {"channels past the role list to both", {1, 1, 1}, {0}, 3, 2},
        {"non-finite samples count as silence",
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.5f}, {0, 1, 2}, 0.5f * kHalf,
         0.5f * kHalf},
    };
    for (const Case& c : cases) {
        // Two frames: the case, then silence.
        std::vector<float> interleaved = c.frame;
        interleaved.resize(c.frame.size() * 2, 0.0f);
        // One output starts with a stale value and the other empty, so the function must size and
        // overwrite both itself.
        std::vector<float> left = {9}, right;
        DownmixToStereoByRole(interleaved.data(), 2, static_cast<int>(c.frame.size()), c.roles, left, right);
        ASSERT_EQ(left.size(), 2u) << c.name;
        ASSERT_EQ(right.size(), 2u) << c.name;
        EXPECT_NEAR(left[0], c.left, 1e-6f) << c.name;
        EXPECT_NEAR(right[0], c.right, 1e-6f) << c.name;
        EXPECT_EQ(left[1], 0.0f) << c.name;
        EXPECT_EQ(right[1], 0.0f) << c.name;
    }
}

TEST(DownmixToStereoByRole, EmptyAndBadArguments) {
    std::vector<float> left = {1}, right = {1};
    // A missing source still yields the requested number of silent frames, so callers get buffers
    // of the expected length. Having no channels does the same, while a frame count of zero or
    // less empties the outputs.
    DownmixToStereoByRole(nullptr, 3, 2, k51, left, right);
    EXPECT_EQ(left, std::vector<float>(3, 0.0f));
    EXPECT_EQ(right, std::vector<float>(3, 0.0f));
    const float frame[2] = {1, 1};
    DownmixToStereoByRole(frame, 1, 0, k51, left, right);
    EXPECT_EQ(left, std::vector<float>(1, 0.0f));
    DownmixToStereoByRole(frame, 0, 2, k51, left, right);
    EXPECT_TRUE(left.empty() && right.empty());
    DownmixToStereoByRole(frame, -5, 2, k51, left, right);
    EXPECT_TRUE(left.empty() && right.empty());
}

}  // namespace

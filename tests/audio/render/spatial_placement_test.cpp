/*
 * Checks how a voice gets its direction and how its gain matrix, with a row per source channel and
 * a column per output channel, is turned toward it. ComputeAutoPlacement derives azimuth, spread
 * and elevation from a seed, a weight and optional band levels. ApplySpatialPlacement edits an
 * existing matrix, while SpatialiseVoice builds one from the channel roles, places it and adds the
 * LFE send. TiltGainsTowardHeight moves power from the ear-level speakers to the height ones.
 * Angles are in radians and positive to the left, and a move has to keep the power of a row, its
 * sum of squares.
 */
#include "audio/render/spatial_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/render/speaker_panning.h"
#include "audio/render/voice.h"
#include "support/test_constants.h"
#include "support/test_signals.h"

namespace {

using qvtest::kPiF;
using qvtest::kDeg;
using qvtest::kHalf;
using qvtest::kStereo;
using qvtest::k51;
using qvtest::k714;

// r of a seed: ((uint16)((seed x 3635633) >> 8)) / 65535 x 2 - 1.
constexpr float kR1 = 14201.0f / 65535.0f * 2.0f - 1.0f;  // seed 1
// Both values are negative, about -0.567 and -0.133, so seeds 1 and 2 put a voice to the right of
// centre.
constexpr float kR2 = 28403.0f / 65535.0f * 2.0f - 1.0f;  // seed 2

TEST(ComputeAutoPlacement, FollowsWeightBandsAndSeed) {
    const float lowHeavy[5] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const float flat[5] = {0.2f, 0.2f, 0.2f, 0.2f, 0.2f};
    const float silent[5] = {0.0f, 0.0f, 0.0f, 0.0f, 1e-7f};
    struct Case {
        const char* name;
        float amount;
        uint32_t seed;
        float weight;
        const float* bands;
        float azimuth;
        float spread;
        float elevation;
    };
    // The azimuth scales with 0.3 + 0.7 g, the spread with 0.35 + 0.65 e and the elevation with f.
    // For the low-heavy row 0.3 + 0.7 x 0.25 = 0.475, so the azimuth is 170 x -0.567 x 0.475,
    // about -45.8 degrees, the spread 130 x 0.545 = 70.85 degrees and the elevation 5.5 degrees.
    // The clamped row must equal the one with amount 1 and weight 1, and NaN must give the same as
    // 0.
    const Case cases[] = {
        {"seed 0 sits at r = -1", 0.0f, 0, 1.0f, nullptr, -40 * kDeg, 50 * kDeg, 0.0f},
        {"weight 0 without bands", 0.0f, 1, 0.0f, nullptr, 40 * kDeg * kR1 * 0.3f, 50 * kDeg * 0.35f, 0.0f},
        {"amount 1, heavy voice", 1.0f, 2, 1.0f, nullptr, 170 * kDeg * kR2, 130 * kDeg, 22 * kDeg},
        // T = 1: low 1, high 0, peak 1, flat 0; g = 0.25, f = 0.25, e = 0.3.
        {"low-heavy bands", 1.0f, 1, 0.5f, lowHeavy, 170 * kDeg * kR1 * 0.475f, 130 * kDeg * (0.65f * 0.3f + 0.35f),
         22 * kDeg * 0.25f},
        // T = 1: low 0.4, high 0.8, peak 0.2, flat 1; g = 0.8 x 0.5 = 0.4, f = 0.65, e = 0.7.
        {"flat bands", 1.0f, 2, 0.5f, flat, 170 * kDeg * kR2 * 0.58f, 130 * kDeg * (0.65f * 0.7f + 0.35f),
         22 * kDeg * 0.65f},
        {"bands summing to almost nothing count as absent", 0.0f, 0, 1.0f, silent, -40 * kDeg, 50 * kDeg, 0.0f},
        {"amount and weight are clamped", 7.0f, 2, 3.0f, nullptr, 170 * kDeg * kR2, 130 * kDeg, 22 * kDeg},
        {"NaN amount and weight count as 0", std::nanf(""), 1, std::nanf(""), nullptr, 40 * kDeg * kR1 * 0.3f,
         50 * kDeg * 0.35f, 0.0f},
    };
    for (const Case& c : cases) {
        const AutoPlacement p = ComputeAutoPlacement(c.amount, c.seed, c.weight, c.bands);
        EXPECT_NEAR(p.azimuth, c.azimuth, 1e-5f) << c.name;
        EXPECT_NEAR(p.spread, c.spread, 1e-5f) << c.name;
        EXPECT_NEAR(p.elevation, c.elevation, 1e-5f) << c.name;
    }
}

TEST(ComputeAutoPlacement, AutomaticVoicesStayNearTheFront) {
    for (uint32_t seed = 0; seed < 2000; seed += 7) {
        // The multiplication wraps, which is well defined for unsigned values, and scatters the
        // seeds over the 32-bit range. The lower limit for the spread is 50 x 0.35 = 17.5 degrees,
        // its value at weight 0.
        const AutoPlacement p = ComputeAutoPlacement(0.0f, seed * 2654435761u, 1.0f, nullptr);
        ASSERT_LE(std::fabs(p.azimuth), 40 * kDeg + 1e-6f);
        ASSERT_GE(p.spread, 17.5f * kDeg - 1e-6f);
        ASSERT_LE(p.spread, 50 * kDeg + 1e-6f);
        ASSERT_EQ(p.elevation, 0.0f);
        // The same seed must give exactly the same azimuth again, so the placement can't depend on
        // earlier calls.
        const AutoPlacement again = ComputeAutoPlacement(0.0f, seed * 2654435761u, 1.0f, nullptr);
        ASSERT_EQ(p.azimuth, again.azimuth);
    }
}

std::unique_ptr<Voice> PlacedVoice(float azimuth, float spread, bool manual) {
    auto voice = std::make_unique<Voice>();
    voice->azimuth = azimuth;
    voice->spread = spread;
    voice->manualPlacement = manual;
    return voice;
}

TEST(ApplySpatialPlacement, FullAmountTakesTheTargetDirectionAtTheOldPower) {
    auto voice = PlacedVoice(70 * kDeg, 0.0f, false);
    GainMatrix gains = {{0, 0, 2, 0, 0, 0}};
    ApplySpatialPlacement(gains, *voice, 1, 6, k51, 1.0f, 0.0f, true);
    // 70 degrees is halfway between L at 30 and Ls at 110, so both get the same share. The old
    // power is 2 x 2 = 4, and two gains of 2 x 0.7071 have that power again.
    const std::vector<float> expected = {2 * kHalf, 0, 0, 0, 2 * kHalf, 0};
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(gains[0][c], expected[c], 1e-5f) << c;
}

TEST(ApplySpatialPlacement, PartialAmountBlendsAndKeepsPower) {
    auto voice = PlacedVoice(20 * kDeg, 15 * kDeg, false);
    GainMatrix gains = {{1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}};
    ApplySpatialPlacement(gains, *voice, 2, 6, k51, 0.5f, 0.0f, true);
    // Channel 0 aims at 35 degrees (between L and Ls), channel 1 at 5 degrees (between C and L).
    std::vector<float> target0, target1;
    PanToLayout(35 * kDeg, 0.0f, k51, target0);
    PanToLayout(5 * kDeg, 0.0f, k51, target1);
    // A plain blend loses power when the old and new speakers differ. Channel 1 goes from R to C
    // and L, so its blend has power 0.25 + 0.25 = 0.5 and needs a scale of 1.414 to get back to 1.
    std::vector<float> blend0(6), blend1(6);
    for (int c = 0; c < 6; ++c) {
        blend0[c] = 0.5f * (c == 0) + 0.5f * target0[c];
        blend1[c] = 0.5f * (c == 1) + 0.5f * target1[c];
    }
    const float scale0 = static_cast<float>(1.0 / std::sqrt(qvtest::SumOfSquares(blend0)));
    const float scale1 = static_cast<float>(1.0 / std::sqrt(qvtest::SumOfSquares(blend1)));
    for (int c = 0; c < 6; ++c) {
        EXPECT_NEAR(gains[0][c], blend0[c] * scale0, 1e-5f) << c;
        EXPECT_NEAR(gains[1][c], blend1[c] * scale1, 1e-5f) << c;
    }
    EXPECT_NEAR(qvtest::SumOfSquares(gains[0]), 1.0, 1e-5);
    EXPECT_NEAR(qvtest::SumOfSquares(gains[1]), 1.0, 1e-5);
}

TEST(ApplySpatialPlacement, NothingMovesWithoutAmountOrTilt) {
    struct Case {
        const char* name;
        bool manual;
        float amount;
        float elevation;
        bool enabled;
    };
    // The gains are compared exactly, and their power is 0.91 rather than 1, so a row that was
    // merely normalised without being moved would fail too. An elevation counts only for a manual
    // voice when the amount is 0, and then only above a small floor.
    const Case cases[] = {
        {"amount 0, automatic voice with elevation", false, 0.0f, 0.5f, true},
        {"manual voice at elevation 0", true, 0.0f, 0.0f, true},
        {"manual voice below the tilt floor", true, 0.0f, 5e-5f, true},
        {"disabled", true, 1.0f, 1.0f, false},
        {"negative amount", false, -1.0f, 0.0f, true},
    };
    for (const Case& c : cases) {
        auto voice = PlacedVoice(60 * kDeg, 0.0f, c.manual);
        GainMatrix gains = {{0.3f, 0.1f, 0.9f, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
        const GainMatrix before = gains;
        ApplySpatialPlacement(gains, *voice, 1, 12, k714, c.amount, c.elevation, c.enabled);
        EXPECT_EQ(gains, before) << c.name;
    }
}

TEST(ApplySpatialPlacement, ManualVoiceStraightUpGoesToTheHeightPair) {
    auto voice = PlacedVoice(90 * kDeg, 0.0f, true);
    GainMatrix gains = {{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    // At full amount the voice first goes to 90 degrees. Straight up, the ear-level share is
    // cos(90) = 0, and the height share splits evenly because 90 lies midway between Ltf at 45 and
    // Ltr at 135. A role can index the row here because 7.1.4 lists its channels in role order.
    ApplySpatialPlacement(gains, *voice, 1, 12, k714, 1.0f, kPiF / 2, true);
    for (int c = 0; c < 8; ++c) EXPECT_NEAR(gains[0][c], 0.0f, 1e-6f) << c;
    EXPECT_NEAR(gains[0][kRoleLtf], kHalf, 1e-5f);
    EXPECT_NEAR(gains[0][kRoleLtr], kHalf, 1e-5f);
    EXPECT_NEAR(gains[0][kRoleRtf], 0.0f, 1e-6f);
    EXPECT_NEAR(qvtest::SumOfSquares(gains[0]), 1.0, 1e-5);
}

TEST(ApplySpatialPlacement, AutomaticVoicePansItsElevationDirectly) {
    auto voice = PlacedVoice(0.0f, 0.0f, false);
    GainMatrix gains = {{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    ApplySpatialPlacement(gains, *voice, 1, 12, k714, 1.0f, 45 * kDeg, true);
    std::vector<float> expected;
    // Ahead and 45 degrees up, this gives 0.7071 on C and 0.5 each on Ltf and Rtf.
    PanToLayout(0.0f, 45 * kDeg, k714, expected);
    for (int c = 0; c < 12; ++c) EXPECT_NEAR(gains[0][c], expected[c], 1e-5f) << c;
}

TEST(ApplySpatialPlacement, MatrixSmallerThanTheSourceCount) {
    auto voice = PlacedVoice(0.4f, 0.2f, true);
    GainMatrix gains = {{1, 0}};
    ApplySpatialPlacement(gains, *voice, 2, 2, kStereo, 1.0f, 1.0f, true);  // one row only: no crash
    // The source count of 2 is only an upper limit: rows that don't exist must be neither touched
    // nor added.
    GainMatrix none;
    ApplySpatialPlacement(none, *voice, 2, 2, kStereo, 1.0f, 1.0f, true);
    EXPECT_TRUE(none.empty());
}

TEST(SpatialiseVoice, RolesPlacementAndLfeSend) {
    struct Case {
        const char* name;
        bool stereo;
        bool manual;
        float placementAmount;
        float spatialAmount;
        float lfeSend;
        const std::vector<int>* layout;
        GainMatrix expected;
    };
    // The voice in each row has an azimuth of 70 degrees, so the unplaced rows show that a spatial
    // amount of 0 leaves it at its natural speakers. The LFE send is shared between the sources:
    // 0.2 becomes 0.1 for each side of a stereo voice, but stays 0.2 for mono. In the last row the
    // two amounts multiply, 0.5 x 2.0 = 1, which is a full move.
    const Case cases[] = {
        {"mono, unplaced, on 5.1", false, false, 1.0f, 0.0f, 0.0f, &k51, {{0, 0, 1, 0, 0, 0}}},
        {"stereo, unplaced, on 5.1", true, false, 1.0f, 0.0f, 0.0f, &k51, {{1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}}},
        {"stereo with an LFE send of 0.2", true, false, 1.0f, 0.0f, 0.2f, &k51,
         {{1, 0, 0, 0.1f, 0, 0}, {0, 1, 0, 0.1f, 0, 0}}},
        {"mono with an LFE send", false, false, 1.0f, 0.0f, 0.2f, &k51, {{0, 0, 1, 0.2f, 0, 0}}},
        {"no LFE channel: nothing added", true, false, 1.0f, 0.0f, 0.2f, &kStereo, {{1, 0}, {0, 1}}},
        {"mono on stereo", false, false, 1.0f, 0.0f, 0.0f, &kStereo, {{kHalf, kHalf}}},
        // Hand-placed at 70 degrees with its own amount 1, whatever the export's amount.
        {"manual placement ignores the spatial amount", false, true, 1.0f, 0.0f, 0.0f, &k51,
         {{kHalf, 0, 0, 0, kHalf, 0}}},
        {"automatic placement scaled by the spatial amount", false, false, 0.5f, 2.0f, 0.0f, &k51,
         {{kHalf, 0, 0, 0, kHalf, 0}}},
    };
    for (const Case& c : cases) {
        auto voice = PlacedVoice(70 * kDeg, 0.0f, c.manual);
        voice->placementAmount = c.placementAmount;
        // Starts with too many rows of the wrong lengths, so old contents that survive the call
        // show up in the sizes or the gains.
        GainMatrix result = {{5, 5, 5}, {5}, {5}};
        SpatialiseVoice(result, *voice, c.stereo, *c.layout, c.spatialAmount, c.lfeSend);
        ASSERT_EQ(result.size(), c.expected.size()) << c.name;
        for (size_t s = 0; s < result.size(); ++s) {
            ASSERT_EQ(result[s].size(), c.expected[s].size()) << c.name;
            for (size_t k = 0; k < result[s].size(); ++k) EXPECT_NEAR(result[s][k], c.expected[s][k], 1e-5f) << c.name;
        }
    }
}

// The send is amount x 0.72, times 0.68 at weight 0 and 0.7 at rear 0, with both factors rising to
// 1 as their input reaches 1. It is capped at 0.67, which is why amount 1 doesn't give 0.72. In
// the fourth row weight 5 counts as 1 and rear -3 as 0, so only the 0.7 remains.
TEST(ComputeDiffuseSend, Table) {
    const struct {
        float amount, weight, rear, expected;
    } cases[] = {
        {1.0f, 1.0f, 1.0f, 0.67f},
        {0.5f, 1.0f, 1.0f, 0.36f},
        {0.5f, 0.0f, 0.0f, 0.5f * 0.72f * 0.7f * 0.68f},
        {0.5f, 5.0f, -3.0f, 0.5f * 0.72f * 0.7f},
        {3.0f, 1.0f, 1.0f, 0.67f},
        {0.0f, 1.0f, 1.0f, 0.0f},
        {-1.0f, 1.0f, 1.0f, 0.0f},
        {std::nanf(""), 1.0f, 1.0f, 0.0f},
        {0.5f, std::nanf(""), std::nanf(""), 0.5f * 0.72f * 0.7f * 0.68f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(ComputeDiffuseSend(c.amount, c.weight, c.rear), c.expected, 1e-6f)
            << c.amount << " " << c.weight << " " << c.rear;
    }
}

TEST(TiltGainsTowardHeight, MovesPowerUpAndKeepsIt) {
    // The ear level keeps cos(elevation) of each gain and the height ring gets sin(elevation), so
    // the squares still add up to 1. At 0.5 the L gain is 0.6 x 0.878 = 0.527, and Ltf and Rtf get
    // 0.479 x 0.7071 = 0.339 each.
    for (float elevation : {0.1f, 0.5f, 1.0f, kPiF / 2}) {
        std::vector<float> gains = {0.6f, 0.8f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        TiltGainsTowardHeight(gains, 0.0f, elevation, k714);
        EXPECT_NEAR(qvtest::SumOfSquares(gains), 1.0, 1e-5) << elevation;
        EXPECT_NEAR(gains[0], 0.6f * std::cos(elevation), 1e-5f) << elevation;
        EXPECT_NEAR(gains[kRoleLtf], std::sin(elevation) * kHalf, 1e-5f) << elevation;
        EXPECT_NEAR(gains[kRoleRtf], std::sin(elevation) * kHalf, 1e-5f) << elevation;
    }
}

TEST(TiltGainsTowardHeight, LeavesGainsAloneWhenItCannotTilt) {
    struct Case {
        const char* name;
        const std::vector<int>* layout;
        float elevation;
        std::vector<float> gains;
    };
    const Case cases[] = {
        {"stereo layout", &kStereo, 1.0f, {0.6f, 0.8f}},
        {"5.1 layout", &k51, kPiF / 2, {0.6f, 0.8f, 0, 0, 0, 0}},
        {"negative elevation", &k714, -0.5f, {0.6f, 0.8f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"NaN elevation", &k714, std::nanf(""), {0.6f, 0.8f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"tiny elevation", &k714, 5e-5f, {0.6f, 0.8f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"silent gains", &k714, 1.0f, std::vector<float>(12, 0.0f)},
        {"empty gains", &k714, 1.0f, {}},
    };
    for (const Case& c : cases) {
        std::vector<float> gains = c.gains;
        TiltGainsTowardHeight(gains, 0.2f, c.elevation, *c.layout);
        EXPECT_EQ(gains, c.gains) << c.name;
    }
    // An elevation of 3.0 must be cut to pi/2 first: cos(3.0) is about -0.99, which would turn the
    // ear-level gains negative instead of silencing them.
    std::vector<float> over = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, straight = over;
    TiltGainsTowardHeight(over, 0.0f, 3.0f, k714);
    TiltGainsTowardHeight(straight, 0.0f, kPiF / 2, k714);
    EXPECT_EQ(over, straight);
}

}  // namespace

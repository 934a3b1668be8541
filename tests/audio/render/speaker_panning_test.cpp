/*
 * Checks how a direction or a channel role becomes one gain per output channel. The tests go from
 * the direction of a single role, through panning between neighbouring speakers of the ear-level
 * and height rings, to masks for single channels and the two curves that move a mono or stereo
 * voice from its natural position to its placement. A layout is a list of roles, and a gain
 * belongs to the channel at the same index. Gains are amplitudes, so power means their sum of
 * squares. Azimuth is positive to the left.
 */
#include "audio/render/speaker_panning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/dsp/speaker_roles.h"
#include "audio/render/voice.h"
#include "support/test_constants.h"
#include "support/test_signals.h"

namespace {

using qvtest::kDeg;
using qvtest::kHalf;
using qvtest::kStereo;
using qvtest::k51;
const std::vector<int> k71 = {0, 1, 2, 3, 4, 5, 6, 7};
using qvtest::k714;
// Four channels share role 12, which SpeakerDirection reports as no speaker, so panning on this
// layout yields only zeros.
const std::vector<int> kAmbix = {12, 12, 12, 12};
// Has no L and lists R first, so the last fallback for an unknown role shows up at index 0.
const std::vector<int> kRightCentre = {kRoleR, kRoleC};
const std::vector<int> kLfeOnly = {kRoleLFE};
const std::vector<int> kNone = {};

// The size check must come first and be fatal, or the loop could read past the end of a shorter
// vector. A failed ASSERT leaves only this helper, and the calling test goes on with its next
// case.
void ExpectGains(const std::vector<float>& actual, const std::vector<float>& expected, const char* name) {
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5f) << name << " channel " << i;
}

TEST(SpeakerDirection, ByRole) {
    const struct {
        int role;
        bool present;
        float azimuth;
        float elevation;
    } cases[] = {
        {0, true, 30, 0},    {1, true, -30, 0},   {2, true, 0, 0},    {3, false, 0, 0},  {4, true, 110, 0},
        {5, true, -110, 0},  {6, true, 150, 0},   {7, true, -150, 0}, {8, true, 45, 36}, {9, true, -45, 36},
        {10, true, 135, 36}, {11, true, -135, 36}, {12, false, 0, 0}, {-1, false, 0, 0}, {13, false, 0, 0},
    };
    for (const auto& c : cases) {
        // The values of 99 show that both outputs are written even when the role has no speaker:
        // they must come back as 0, not keep what the caller had.
        float az = 99.0f, el = 99.0f;
        EXPECT_EQ(SpeakerDirection(c.role, az, el), c.present) << c.role;
        EXPECT_NEAR(az, c.azimuth * kDeg, 1e-6f) << c.role;
        EXPECT_NEAR(el, c.elevation * kDeg, 1e-6f) << c.role;
    }
}

TEST(PanToLayout, PairwiseSineCosineLaw) {
    struct Case {
        const char* name;
        const std::vector<int>* layout;
        float azimuth;
        float elevation;
        std::vector<float> expected;
    };
    // Between two speakers the gains are the cosine and sine of the way across, stretched to 90
    // degrees: 70 is halfway from 30 to 110, so both get 0.7071. Elevation divides the power
    // between the rings in the same manner. At 45 degrees up, C keeps 0.7071 and the height ring's
    // 0.7071 splits into 0.5 each for Ltf and Rtf. A layout without height speakers keeps
    // everything at ear level.
    const Case cases[] = {
        {"centre on 5.1", &k51, 0.0f, 0.0f, {0, 0, 1, 0, 0, 0}},
        {"70 degrees between L and Ls", &k51, 70 * kDeg, 0.0f, {kHalf, 0, 0, 0, kHalf, 0}},
        {"on the L speaker", &k51, 30 * kDeg, 0.0f, {1, 0, 0, 0, 0, 0}},
        {"behind, between Ls and Rs", &k51, 180 * kDeg, 0.0f, {0, 0, 0, 0, kHalf, kHalf}},
        {"centre on stereo", &kStereo, 0.0f, 0.0f, {kHalf, kHalf}},
        {"hard left of stereo: only L on that side", &kStereo, 90 * kDeg, 0.0f, {1, 0}},
        {"stereo ignores elevation", &kStereo, 0.0f, 1.0f, {kHalf, kHalf}},
        {"7.1.4 at 45 degrees up, straight ahead", &k714, 0.0f, 45 * kDeg,
         {0, 0, kHalf, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0, 0}},
        {"7.1.4 straight up at 90 degrees", &k714, 90 * kDeg, 90 * kDeg, {0, 0, 0, 0, 0, 0, 0, 0, kHalf, 0, kHalf, 0}},
        {"elevation above pi/2 counts as pi/2", &k714, 90 * kDeg, 3.0f, {0, 0, 0, 0, 0, 0, 0, 0, kHalf, 0, kHalf, 0}},
        {"negative elevation counts as 0", &k714, 0.0f, -1.0f, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"NaN elevation counts as 0", &k714, 0.0f, std::nanf(""), {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"NaN azimuth pans nowhere", &k51, std::nanf(""), 0.0f, {0, 0, 0, 0, 0, 0}},
        {"AmbiX layout has no speakers", &kAmbix, 0.3f, 0.0f, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Wrong length and stale values, so the call has to resize the vector and clear it before
        // adding.
        std::vector<float> gains(3, 9.0f);
        PanToLayout(c.azimuth, c.elevation, *c.layout, gains);
        ExpectGains(gains, c.expected, c.name);
    }
}

TEST(PanToNearestSpeakers, AddsIntoOneRingOnly) {
    std::vector<float> gains(12, 0.25f);
    // At 90 degrees the height ring shares the gain of 2 equally between Ltf and Ltr, giving 0.25
    // + 2 x 0.7071 = 1.664. Unlike PanToLayout, this call keeps what the vector already holds.
    PanToNearestSpeakers(90 * kDeg, k714, true, 2.0f, gains);
    ExpectGains(gains, {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f + 2 * kHalf, 0.25f, 0.25f + 2 * kHalf, 0.25f},
                "adds to what is there");

    struct Case {
        const char* name;
        std::vector<int> layout;
        bool height;
        float gain;
        size_t size;
    };
    const Case untouched[] = {
        {"no height speakers", k51, true, 1.0f, 6},
        {"tiny gain", k714, false, 1e-6f, 12},
        {"empty layout", {}, false, 1.0f, 4},
        {"gains shorter than the layout", k714, false, 1.0f, 0},
    };
    // The vector has the size the case asks for, not that of the layout. With size 0 there is
    // nothing left to compare, and the case passes if the call returns without writing out of
    // range.
    for (const Case& c : untouched) {
        std::vector<float> gains(c.size, 0.0f);
        PanToNearestSpeakers(0.3f, c.layout, c.height, c.gain, gains);
        for (float g : gains) EXPECT_EQ(g, 0.0f) << c.name;
    }
}

TEST(BuildChannelGainMask, OwnChannelOrFallback) {
    struct Case {
        const char* name;
        int role;
        const std::vector<int>* layout;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"L on 7.1.4", kRoleL, &k714, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"LFE on 7.1.4", kRoleLFE, &k714, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"Rs on 5.1", kRoleRs, &k51, {0, 0, 0, 0, 0, 1}},
        {"Lrs of 7.1 on 5.1 goes to Ls", kRoleLrs, &k51, {0, 0, 0, 0, kHalf, 0}},
        {"Rrs of 7.1 on 5.1 goes to Rs", kRoleRrs, &k51, {0, 0, 0, 0, 0, kHalf}},
        {"Lrs on stereo goes to L", kRoleLrs, &kStereo, {kHalf, 0}},
        {"C on stereo feeds both", kRoleC, &kStereo, {kHalf, kHalf}},
        {"AmbiX component on stereo feeds both", kRoleNone, &kStereo, {kHalf, kHalf}},
        {"AmbiX component on AmbiX", kRoleNone, &kAmbix, {1, 0, 0, 0}},
        {"LFE without an LFE channel is dropped", kRoleLFE, &kStereo, {0, 0}},
        {"Ls on stereo", kRoleLs, &kStereo, {kHalf, 0}},
        {"Ltf on 5.1", kRoleLtf, &k51, {kHalf, 0, 0, 0, 0, 0}},
        {"Rtf on 7.1", kRoleRtf, &k71, {0, kHalf, 0, 0, 0, 0, 0, 0}},
        {"Ltr on 7.1 goes to Lrs", kRoleLtr, &k71, {0, 0, 0, 0, 0, 0, kHalf, 0}},
        {"Rtr on 5.1 goes to Rs", kRoleRtr, &k51, {0, 0, 0, 0, 0, kHalf}},
        {"Rtr on stereo goes to R", kRoleRtr, &kStereo, {0, kHalf}},
        {"unknown role goes to L", 42, &k51, {kHalf, 0, 0, 0, 0, 0}},
        {"unknown role without L goes to R", -5, &kRightCentre, {kHalf, 0}},
        {"C on a layout of only LFE", kRoleC, &kLfeOnly, {0}},
        {"empty layout", kRoleL, &kNone, {}},
    };
    for (const Case& c : cases) {
        std::vector<float> mask(5, 3.0f);
        BuildChannelGainMask(c.role, *c.layout, mask);
        ExpectGains(mask, c.expected, c.name);
    }
}

// A 5.1 source feeds 7.1.4 one to one, and its own layout too.
TEST(BuildChannelGainMask, FiveOneSourceOnLargerLayouts) {
    for (const std::vector<int>* layout : {&k51, &k714}) {
        for (int role = 0; role < 6; ++role) {
            std::vector<float> mask;
            BuildChannelGainMask(role, *layout, mask);
            for (size_t c = 0; c < mask.size(); ++c) EXPECT_EQ(mask[c], static_cast<int>(c) == role ? 1.0f : 0.0f);
        }
    }
}

TEST(MatchRmsGain, ScalesToTheReferencePower) {
    std::vector<float> gains = {3.0f, 4.0f};
    // The power of 9 + 16 = 25 has to become 1, so both gains are divided by 5.
    MatchRmsGain({1.0f, 0.0f, 0.0f}, gains);
    ExpectGains(gains, {0.6f, 0.8f}, "scaled to power 1");
    std::vector<float> silent = {0.0f, 1e-6f};
    MatchRmsGain({1.0f}, silent);
    ExpectGains(silent, {0.0f, 1e-6f}, "too quiet to scale");
    std::vector<float> empty;
    MatchRmsGain({1.0f}, empty);
    EXPECT_TRUE(empty.empty());
    // Signals of different lengths: the energies match, not the mean levels.
    std::vector<float> reference(100, 0.5f), target(50, 0.1f);
    // The energies are 100 x 0.25 = 25 and 50 x 0.01 = 0.5, so the scale is the root of 50, about
    // 7.07, and each value becomes 0.707. Matching the mean level instead would give 0.5 and an
    // energy of only 12.5.
    MatchRmsGain(reference, target);
    double energy = 0.0;
    for (float v : target) energy += static_cast<double>(v) * v;
    EXPECT_NEAR(energy, 25.0, 1e-3);
}

TEST(ComputeStereoSpatialCurves, PlacesMonoAndStereoVoices) {
    struct Case {
        const char* name;
        const std::vector<int>* layout;
        bool stereo;
        float amount;
        float azimuth;
        float spread;
        std::vector<float> a;
        std::vector<float> b;
    };
    // Curve a belongs to the left or only channel and b to the right one, which stays at zero for
    // mono. At amount 0 the natural position holds, C for mono or L and R for stereo, whatever the
    // azimuth and spread. A stereo voice opens to azimuth plus and minus spread, so 0 and 110
    // degrees land exactly on Ls and Rs.
    const Case cases[] = {
        {"mono ahead, amount 1", &k51, false, 1.0f, 0.0f, 0.0f, {0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {"mono at 70 degrees, amount 0 stays ahead", &k51, false, 0.0f, 70 * kDeg, 0.0f, {0, 0, 1, 0, 0, 0},
         {0, 0, 0, 0, 0, 0}},
        {"mono at 70 degrees between L and Ls", &k51, false, 1.0f, 70 * kDeg, 0.0f, {kHalf, 0, 0, 0, kHalf, 0},
         {0, 0, 0, 0, 0, 0}},
        {"mono at -110 degrees on Rs of 7.1.4", &k714, false, 1.0f, -110 * kDeg, 0.0f,
         {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"stereo, amount 0, on L and R", &k51, true, 0.0f, 1.0f, 0.5f, {1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}},
        {"stereo spread over Ls and Rs", &k51, true, 1.0f, 0.0f, 110 * kDeg, {0, 0, 0, 0, 1, 0},
         {0, 0, 0, 0, 0, 1}},
    };
    // Shared by cases with 6 and 12 channels, so leftovers of an earlier call must not reach the
    // next result.
    SpatialCurveScratch scratch;
    for (const Case& c : cases) {
        Voice voice;
        voice.azimuth = c.azimuth;
        voice.spread = c.spread;
        std::vector<float> a, b;
        ComputeStereoSpatialCurves(voice, c.stereo, *c.layout, c.amount, a, b, scratch);
        ExpectGains(a, c.a, c.name);
        ExpectGains(b, c.b, c.name);
    }
}

// Halfway there, the blend keeps the power of the natural position.
TEST(ComputeStereoSpatialCurves, BlendsAtConstantPower) {
    SpatialCurveScratch scratch;
    Voice voice;
    voice.azimuth = 70 * kDeg;
    std::vector<float> a, b;
    // Half C plus half of the 70 degree target is 0.5 on C and 0.354 on L and Ls, a power of just
    // 0.5, so the result has to be raised to reach 1.
    ComputeStereoSpatialCurves(voice, false, k51, 0.5f, a, b, scratch);
    EXPECT_NEAR(qvtest::SumOfSquares(a), 1.0, 1e-5);
    EXPECT_GT(a[2], 0.0f);
    EXPECT_GT(a[0], 0.0f);
    EXPECT_GT(a[4], 0.0f);
}

// A hand-placed voice is panned at ear level and tilted up; another voice pans with its elevation.
TEST(ComputeStereoSpatialCurves, ElevationLiftsIntoTheHeightRing) {
    SpatialCurveScratch scratch;
    for (bool manual : {true, false}) {
        Voice voice;
        voice.manualPlacement = manual;
        voice.azimuth = 45 * kDeg;
        voice.elevation = 60 * kDeg;
        std::vector<float> a, b;
        // The azimuth of 45 degrees is that of Ltf itself, so nearly the whole height share of
        // sin(60) = 0.866 goes there on both paths, well above the limit of 0.5.
        ComputeStereoSpatialCurves(voice, false, k714, 1.0f, a, b, scratch);
        EXPECT_GT(a[kRoleLtf], 0.5f) << manual;
        EXPECT_NEAR(qvtest::SumOfSquares(a), 1.0, 1e-4) << manual;
    }
}

TEST(ComputeStereoSpatialCurves, ExtremeParametersStayFinite) {
    // Each value goes into the azimuth, spread, elevation and amount at once. Tying
    // manualPlacement to stereo runs both the tilted and the directly panned path without another
    // loop.
    const float odd[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f, 0.0f};
    SpatialCurveScratch scratch;
    for (float x : odd) {
        for (bool stereo : {false, true}) {
            Voice voice;
            voice.azimuth = x;
            voice.spread = x;
            voice.elevation = x;
            voice.manualPlacement = stereo;
            std::vector<float> a, b;
            ComputeStereoSpatialCurves(voice, stereo, k714, x, a, b, scratch);
            ASSERT_EQ(a.size(), 12u);
            ASSERT_EQ(b.size(), 12u);
            for (size_t k = 0; k < 12; ++k) {
                EXPECT_TRUE(std::isfinite(a[k]) && std::isfinite(b[k])) << x << " " << k;
                EXPECT_GE(a[k], 0.0f);
            }
        }
    }
}

TEST(OutputFormatLayout, ChannelOrders) {
    // The begin and end iterators come from separate calls, so both calls have to give a view of
    // the same stored table.
    EXPECT_EQ(std::vector<int>(OutputFormatLayout(kOutputStereo).begin(), OutputFormatLayout(kOutputStereo).end()),
              kStereo);
    const SpeakerLayout l51 = OutputFormatLayout(kOutput51);
    EXPECT_EQ(std::vector<int>(l51.begin(), l51.end()), k51);
    const SpeakerLayout l71 = OutputFormatLayout(kOutput71);
    EXPECT_EQ(std::vector<int>(l71.begin(), l71.end()), k71);
    const SpeakerLayout l714 = OutputFormatLayout(kOutput714);
    EXPECT_EQ(std::vector<int>(l714.begin(), l714.end()), k714);
    const SpeakerLayout ambix = OutputFormatLayout(kOutputAmbix);
    EXPECT_EQ(std::vector<int>(ambix.begin(), ambix.end()), kAmbix);
    // An unknown format number falls back to two channels rather than to an empty layout.
    EXPECT_EQ(OutputFormatLayout(99).size(), 2u);
}

}  // namespace

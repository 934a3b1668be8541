/*
 * Checks how single layers are classified for folding and how their channels are brought to a
 * delivery format. Each test makes its layers with FitLayer, overrides fields where a case needs
 * it, and compares the results with a table or a recomputed formula. Rows marked as low band go
 * through SetSingleBand, which ties the tier and channel tables to the band profile tested first.
 * The tests share no state.
 */
#include "export/plan/fold_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "export/plan/channel_conform.h"
#include "export/plan/fit_fixtures.h"
#include "project/hero_layer.h"

using qvtest::FitEvents;
using qvtest::FitLayer;
using qvtest::SetSingleBand;

// Energies 2, 1, 1, 0, 0 add up to 4, so the shares are 0.5, 0.25, 0.25, 0, 0. A zero among
// measured bands stays zero; the bell stands in when all energies are zero.
TEST(BandProfile, EnergiesAreNormalisedAndZerosFallBackToTheWeightBell) {
    Layer measured = FitLayer(0, 0.0f, 1.0f);
    const float energies[kBandCount] = {2.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    std::copy(std::begin(energies), std::end(energies), measured.bandEnergy);
    const BandProfile profile = ComputeBandProfile(measured);
    EXPECT_FLOAT_EQ(profile.bands[0], 0.5f);
    EXPECT_FLOAT_EQ(profile.bands[1], 0.25f);
    EXPECT_FLOAT_EQ(profile.bands[4], 0.0f);

    // Synthetic: c = 0.8 x weight + 0.1, q = 0.97 exp(-16 (m - c)^2) + 0.03 over centres 0.1..0.9.
    Layer built = FitLayer(1, 0.0f, 1.0f);
    built.weight = 0.5f;
    const BandProfile bell = ComputeBandProfile(built);
    double q[kBandCount];
    for (int i = 0; i < kBandCount; ++i) {
        // Weight 0.5 gives c = 0.8 x 0.5 + 0.1 = 0.5. For i = 0, d = -0.4 and q is about 0.105;
        // for i = 2, d = 0 and q = 1. The sum is about 2.293, so those shares are about 0.046 and
        // 0.436.
        const double d = 0.1 + 0.2 * i - 0.5;
        q[i] = 0.97 * std::exp(-16.0 * d * d) + 0.03;
    }
    const double sum = std::accumulate(std::begin(q), std::end(q), 0.0);
    for (int i = 0; i < kBandCount; ++i) EXPECT_NEAR(bell.bands[i], q[i] / sum, 1e-6) << i;
    EXPECT_NEAR(bell.bands[0], bell.bands[4], 1e-6);  // centred

    // Two built layers of equal weight are indistinguishable; opposite weights are far apart.
    Layer twin = FitLayer(2, 5.0f, 2.0f);
    twin.weight = 0.5f;
    EXPECT_FLOAT_EQ(BandProfileDistance(bell, ComputeBandProfile(twin)), 0.0f);
    Layer low = FitLayer(3, 0.0f, 1.0f);
    // Weight 0 puts c on the first centre (0.1) and weight 1 on the last (0.9), so the two bells
    // mirror each other.
    low.weight = 0.0f;
    Layer high = FitLayer(4, 0.0f, 1.0f);
    high.weight = 1.0f;
    const float apart = BandProfileDistance(ComputeBandProfile(low), ComputeBandProfile(high));
    EXPECT_GT(apart, 0.3f);
    EXPECT_FLOAT_EQ(apart, BandProfileDistance(ComputeBandProfile(high), ComputeBandProfile(low)));
}

// The first band dominates when its share is above 0.3 and no other band is louder. Each measured
// row adds up to 1, so its energies read directly as shares.
TEST(BandProfile, FirstBandDominance) {
    struct Case {
        float energies[kBandCount];
        bool dominant;
    };
    const Case cases[] = {
        {{0.5f, 0.2f, 0.1f, 0.1f, 0.1f}, true},
        {{0.3f, 0.3f, 0.2f, 0.1f, 0.1f}, false},       // not above 0.3
        {{0.35f, 0.35f, 0.1f, 0.1f, 0.1f}, true},      // ties count
        {{0.4f, 0.45f, 0.05f, 0.05f, 0.05f}, false},   // band 1 louder
        {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, false},       // weight 0.5: a centred bell
    };
    for (const Case& c : cases) {
        Layer layer = FitLayer(0, 0.0f, 1.0f);
        std::copy(std::begin(c.energies), std::end(c.energies), layer.bandEnergy);
        EXPECT_EQ(IsFirstBandDominant(layer), c.dominant) << c.energies[0] << " " << c.energies[1];
    }
    Layer lowWeight = FitLayer(1, 0.0f, 1.0f);
    // The bell now peaks on band 0: q is about 1, 0.54, 0.105, 0.033, 0.03, and 1 / 1.71 gives a
    // first share of about 0.58.
    lowWeight.weight = 0.0f;
    EXPECT_TRUE(IsFirstBandDominant(lowWeight));
}

// The rows fix the order of the rules. Low band wins over hero; a fill, or a layer longer than
// 0.75 s that is not marked transient, is sustained even in a hero event; then hero, then
// ordinary. The limit is exclusive: exactly 0.75 s is still short.
TEST(FoldTier, RulesInOrderAndTheTransientClassIsTheirComplement) {
    struct Case {
        const char* what;
        int eventIdx;
        float duration;
        bool transient;
        int procMode;
        int band;  // -1 the weight bell
        FoldTier tier;
    };
    const std::vector<Event> events = FitEvents(2, {1});
    const Case cases[] = {
        {"hero short", 1, 0.5f, false, kProcRegion, -1, kTierHero},
        {"plain short", 0, 0.5f, false, kProcRegion, -1, kTierOrdinary},
        {"no event", -1, 0.5f, false, kProcRegion, -1, kTierOrdinary},
        {"event out of range", 7, 0.5f, false, kProcRegion, -1, kTierOrdinary},
        {"hero long", 1, 2.0f, false, kProcRegion, -1, kTierSustained},
        {"long but aligned", 1, 2.0f, true, kProcRegion, -1, kTierHero},
        {"short fill", 0, 0.5f, true, kProcFill, -1, kTierSustained},
        {"exactly 0.75 s", 0, 0.75f, false, kProcRegion, -1, kTierOrdinary},
        {"low band beats hero", 1, 0.5f, false, kProcRegion, 0, kTierLowBand},
    };
    std::vector<Layer> layers;
    for (const Case& c : cases) {
        Layer layer = FitLayer(static_cast<int>(layers.size()), 0.0f, c.duration, c.eventIdx);
        layer.transient = c.transient;
        layer.procMode = c.procMode;
        if (c.band >= 0) SetSingleBand(layer, c.band);
        layers.push_back(layer);
    }
    for (std::size_t i = 0; i < layers.size(); ++i) {
        EXPECT_EQ(GetFoldTier(layers, events, static_cast<int>(i)), cases[i].tier) << cases[i].what;
        // The low-band row is left out because its tier hides whether the layer counts as
        // transient or sustained.
        if (cases[i].band < 0) {
            EXPECT_EQ(IsTransientClass(layers[i]), cases[i].tier != kTierSustained) << cases[i].what;
        }
    }
    EXPECT_TRUE(IsHeroLayer(events, layers[0]));
    EXPECT_FALSE(IsHeroLayer(events, layers[3]));  // event 7 does not exist
}

// The shared time is divided by the first layer's duration, so the order of arguments matters: 0-2
// s against 1-9 s shares 1 s and gives 1 / 2, the swapped pair gives 1 / 8. A duration of 0.005 s
// is divided by 0.01 and gives 0.5, and a NaN start gives 0.
TEST(OverlapFraction, DividesByTheFirstLayersDuration) {
    struct Case {
        float aStart, aDuration, bStart, bDuration;
        float expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.0f, 4.0f, 2.0f, 4.0f, 0.5f},
        {2.0f, 4.0f, 0.0f, 4.0f, 0.5f},
        {0.0f, 2.0f, 1.0f, 8.0f, 0.5f},
        {1.0f, 8.0f, 0.0f, 2.0f, 0.125f},
        {0.0f, 1.0f, 1.0f, 1.0f, 0.0f},    // touching
        {0.0f, 1.0f, 3.0f, 1.0f, 0.0f},    // apart
        {0.0f, 0.005f, 0.0f, 1.0f, 0.5f},  // divisor at least 0.01
        {nan, 1.0f, 0.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const Layer a = FitLayer(0, c.aStart, c.aDuration);
        const Layer b = FitLayer(1, c.bStart, c.bDuration);
        EXPECT_FLOAT_EQ(OverlapFraction(a, b), c.expected) << c.aStart << "+" << c.aDuration << " vs " << c.bStart;
    }
}

TEST(ChannelConform, TableOfSourceAndDeliveredFormats) {
    struct Case {
        int fmt;
        int target;
        bool lowBand;
        // Braces fill channels, upmix, fold and lfe in that order. Upmix means the source is
        // narrower than the target, fold that it is wider; equal widths set neither. In these rows
        // lfe needs both a low-band layer and a 5.1 target.
        ChannelConform expected;
    };
    const Case cases[] = {
        {kFormatMono, kFormatStereo, false, {2, true, false, false}},
        {kFormatStereo, kFormatStereo, true, {2, false, false, false}},
        {kFormat51, kFormatStereo, false, {2, false, true, false}},
        {kFormatStereo, kFormatMono, false, {1, false, true, false}},
        {kFormatStereo, kFormat51, false, {6, true, false, false}},
        {kFormatMono, kFormat51, true, {6, true, false, true}},
        {kFormat71, kFormat51, true, {6, false, true, true}},
        {kFormat51, kFormat71, false, {8, true, false, false}},
        {9, kFormatStereo, false, {2, false, false, false}},  // unknown formats are two wide
        {kFormatStereo, 9, true, {2, false, false, false}},
    };
    for (const Case& c : cases) {
        Layer layer = FitLayer(0, 0.0f, 1.0f);
        layer.fmt = c.fmt;
        if (c.lowBand) SetSingleBand(layer, 0);
        const ChannelConform conform = ComputeChannelConform(layer, c.target);
        EXPECT_EQ(conform.channels, c.expected.channels) << c.fmt << "->" << c.target;
        EXPECT_EQ(conform.upmix, c.expected.upmix) << c.fmt << "->" << c.target;
        EXPECT_EQ(conform.fold, c.expected.fold) << c.fmt << "->" << c.target;
        EXPECT_EQ(conform.lfe, c.expected.lfe) << c.fmt << "->" << c.target;
    }
}

TEST(ChannelConform, DescriptionTable) {
    struct Case {
        // A source format of -1 means the layer was not converted, so the text is empty. Unknown
        // formats print as "?" but count as two channels wide, which is why they get no suffix
        // beside stereo.
        int srcFmt;
        int fmt;
        const char* text;
    };
    const Case cases[] = {
        {-1, kFormatStereo, ""},
        {kFormatStereo, kFormatStereo, ""},
        {kFormatMono, kFormatStereo, "mono \xE2\x86\x92 stereo (upmixed by the spatialiser)"},
        {kFormat51, kFormatStereo, "5.1 \xE2\x86\x92 stereo (folded)"},
        {kFormat71, kFormat51, "7.1 \xE2\x86\x92 5.1 (folded)"},
        {kFormatStereo, kFormat71, "stereo \xE2\x86\x92 7.1 (upmixed by the spatialiser)"},
        {5, kFormatStereo, "? \xE2\x86\x92 stereo"},  // equal widths: no suffix
        {kFormatStereo, 4, "stereo \xE2\x86\x92 ?"},
    };
    for (const Case& c : cases) {
        Layer layer = FitLayer(0, 0.0f, 1.0f);
        layer.srcFmt = c.srcFmt;
        layer.fmt = c.fmt;
        EXPECT_EQ(DescribeChannelConform(layer), c.text) << c.srcFmt << "->" << c.fmt;
    }
}

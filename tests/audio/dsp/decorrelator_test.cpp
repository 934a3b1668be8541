/*
 * Tests a decorrelator made of four all-pass delay stages in series. A seed sets the stage
 * lengths, setup clears the rings and positions, and samples then run through one at a time. The
 * last test checks that the mix engine prepares two such sets, one decorrelator per monitor
 * channel in each, from seeds that advance by a fixed step.
 */
#include "audio/dsp/decorrelator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/mix/mix_engine.h"

namespace {

std::vector<size_t> StageLengths(const Decorrelator& d) {
    return {d.lines[0].size(), d.lines[1].size(), d.lines[2].size(), d.lines[3].size()};
}

TEST(SetupDecorrelator, StageLengthsFromTheSeed) {
    // Each stage takes five bits of the seed, lowest bits first, and adds them to its base of 43,
    // 74, 111 or 152. So 12345 gives 43 + 25, 74 + 1, 111 + 12 and 152 + 0, and all bits set adds
    // 31 to each.
    const struct {
        uint32_t seed;
        std::vector<size_t> lengths;
    } cases[] = {
        {0u, {43, 74, 111, 152}},
        {12345u, {68, 75, 123, 152}},  // 12345: fields 25, 1, 12, 0
        {0xFFFFFFFFu, {74, 105, 142, 183}},
    };
    for (const auto& c : cases) {
        Decorrelator d;
        // A position left over from earlier use must be reset, or it could point past the end of a
        // shorter new ring.
        d.positions[2] = 17;
        SetupDecorrelator(d, c.seed);
        EXPECT_EQ(StageLengths(d), c.lengths) << c.seed;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(d.positions[i], 0);
            for (float s : d.lines[i]) EXPECT_EQ(s, 0.0f);
        }
    }
}

TEST(DecorrelateSample, FourAllPassStagesKeepTheEnergy) {
    Decorrelator d;
    SetupDecorrelator(d, 0x9E3779B1u);
    // The impulse meets the four stages' direct paths first: (-0.6)^4.
    EXPECT_NEAR(DecorrelateSample(d, 1.0f), 0.1296f, 1e-6f);
    double energy = 0.1296 * 0.1296;
    // An all-pass chain spreads an impulse out but keeps its energy, so the squared outputs must
    // add up to 1. The run is long enough for the feedback tail to fade to almost nothing.
    for (int i = 0; i < 200000; ++i) {
        const float y = DecorrelateSample(d, 0.0f);
        energy += static_cast<double>(y) * y;
    }
    EXPECT_NEAR(energy, 1.0, 1e-3);

    Decorrelator empty;  // no rings: the sample passes through
    EXPECT_EQ(DecorrelateSample(empty, 0.7f), 0.7f);
}

TEST(InitChannelDecorrelators, PreparesTheMonitorPaths) {
    auto engine = std::make_unique<MixEngine>();
    // A spoiled entry shows that the map is set back to each channel pointing to itself.
    engine->channelMap[3] = 9;
    InitChannelDecorrelators(*engine);
    EXPECT_EQ(StageLengths(engine->decorrelatorsA[0]), (std::vector<size_t>{68, 75, 123, 152}));
    uint32_t seedA = 12345u, seedB = 0x9E3779B1u;
    for (int c = 0; c < kMonitorChannels; ++c) {
        EXPECT_EQ(engine->channelMap[c], c);
        Decorrelator expectedA, expectedB;
        SetupDecorrelator(expectedA, seedA);
        SetupDecorrelator(expectedB, seedB);
        EXPECT_EQ(StageLengths(engine->decorrelatorsA[c]), StageLengths(expectedA)) << c;
        EXPECT_EQ(StageLengths(engine->decorrelatorsB[c]), StageLengths(expectedB)) << c;
        for (const Decorrelator* d : {&engine->decorrelatorsA[c], &engine->decorrelatorsB[c]}) {
            for (size_t length : StageLengths(*d)) {
                EXPECT_GE(length, 43u);
                EXPECT_LE(length, 183u);
            }
        }
        // The unsigned sums wrap around, which is well defined, and give each channel its own
        // seed; the two sets use different steps.
        seedA += 0x9E3779B1u;
        seedB += 0x85EBCA77u;
    }
    SpatialCurveScratch& scratch = engine->spatialScratch;
    for (std::vector<float>* v : {&scratch.natural[0], &scratch.natural[1], &scratch.natural[2], &scratch.placed,
                                  &scratch.tilt, &engine->spatialGains[0], &engine->spatialGains[1]}) {
        // Capacity is checked, not size: with the room reserved in advance, filling up to twelve
        // values later needs no allocation.
        EXPECT_GE(v->capacity(), 12u);
    }
    EXPECT_GE(engine->decodeTable.capacity(), 48u);
    EXPECT_EQ(engine->multichannelBuffer, std::vector<float>(49152, 0.0f));
    EXPECT_TRUE(engine->monitorPrepared);
}

}  // namespace

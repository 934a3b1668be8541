/*
 * Checks the arithmetic that ties a fader's position (0 to 1), its level in dB and its linear gain
 * together. A taper is made from a strip's greatest gain and handed to each conversion. The tests
 * compare fixed points, go there and back, push past both ends and read the text shown for a gain.
 * They share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/engine/mixer_fader.h"

namespace {

struct TaperCase {
    float maxGain;
    float db;
    float y;
};

// Bus faders (max 2.0, +6.02 dB) keep 80 % of the travel below 0 dB; the picture's fader (max
// unity) spends all of it there; the master (max 1.5) sits between.
TEST(MixerFader, DbToYFollowsTheTaperOfEachStripKind) {
    // Below 0 dB the position is linear in dB from a floor of -60: for max 1.5, -6 dB gives 0.8 *
    // (60 - 6) / 60 = 0.72. Levels beyond either end are held at 0 or 1.
    const TaperCase cases[] = {
        {2.0f, 0.0f, 0.8f},   {2.0f, 20 * std::log10(2.0f), 1.0f}, {2.0f, 12.0f, 1.0f},  {2.0f, -30.0f, 0.4f},
        {2.0f, -60.0f, 0.0f}, {2.0f, -90.0f, 0.0f},                {1.0f, 0.0f, 1.0f},   {1.0f, -30.0f, 0.5f},
        {1.0f, 6.0f, 1.0f},   {1.5f, 0.0f, 0.8f},                  {1.5f, -6.0f, 0.72f},
    };
    for (const TaperCase& c : cases) {
        EXPECT_NEAR(FaderDbToY(MakeFaderTaper(c.maxGain), c.db), c.y, 1e-5f) << c.maxGain << " " << c.db;
    }
    EXPECT_FLOAT_EQ(MakeFaderTaper(2.0f).k, 0.8f);
    EXPECT_FLOAT_EQ(MakeFaderTaper(1.0f).k, 1.0f);
}

TEST(MixerFader, PositionAndLevelRoundTripWithinAHundredthOfADecibel) {
    for (const float maxGain : {2.0f, 1.5f, 1.0f}) {
        const FaderTaper taper = MakeFaderTaper(maxGain);
        // The sweep starts above -60 dB because the floor itself converts to a gain of 0, which
        // has no finite level to compare.
        for (float db = -59.5f; db <= taper.maxDb; db += 0.37f) {
            EXPECT_NEAR(FaderYToDb(taper, FaderDbToY(taper, db)), db, 0.01f) << maxGain << " " << db;
            const float gain = std::pow(10.0f, db / 20);
            EXPECT_NEAR(20 * std::log10(FaderYToGain(taper, FaderGainToY(taper, gain))), db, 0.01f);
        }
    }
}

TEST(MixerFader, TheEndsOfTheTravelGiveSilenceAndTheStripMaximum) {
    const FaderTaper bus = MakeFaderTaper(2.0f);
    EXPECT_EQ(FaderYToGain(bus, 0.0f), 0.0f);
    EXPECT_EQ(FaderYToGain(bus, 0.001f), 0.0f);
    EXPECT_EQ(FaderYToGain(bus, -3.0f), 0.0f);
    EXPECT_NEAR(FaderYToGain(bus, 1.0f), 2.0f, 1e-4f);
    EXPECT_NEAR(FaderYToGain(bus, 7.0f), 2.0f, 1e-4f);
    EXPECT_NEAR(FaderYToGain(MakeFaderTaper(1.0f), 1.0f), 1.0f, 1e-5f);
    EXPECT_EQ(FaderGainToY(bus, 0.0f), 0.0f);
    EXPECT_EQ(FaderGainToY(bus, 0.001f), 0.0f);
    EXPECT_EQ(FaderGainToY(bus, std::nanf("")), 0.0f);
    EXPECT_EQ(FaderYToGain(bus, std::nanf("")), 0.0f);
}

TEST(MixerFader, ReadoutShowsMinusInfinityNearTheFloor) {
    // The cutoff lies between 0.0011 (-59.17 dB, shown as -inf) and 0.00113 (-58.94 dB, shown as a
    // number).
    const struct {
        float gain;
        const char* text;
    } cases[] = {{0.0f, "-inf"}, {0.001f, "-inf"}, {0.0011f, "-inf"}, {0.00113f, "-58.9"},
                 {1.0f, "0.0"},  {2.0f, "6.0"},    {0.5f, "-6.0"},    {-1.0f, "-inf"}};
    for (const auto& c : cases) {
        char text[16];
        FormatFaderReadout(c.gain, text, sizeof text);
        EXPECT_EQ(std::string(text), c.text) << c.gain;
    }
}

}  // namespace

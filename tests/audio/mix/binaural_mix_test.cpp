/*
 * Tests the headphone path from its setup to its output. The setup tests compare each virtual
 * speaker's delay, gains and filter coefficients, and the reflection taps, with values worked out
 * from angle and sample rate. The mixing tests take a ready engine from HeadphoneEngine, add
 * voices and render blocks, then look at level and timing between the ears, at silence when mixing
 * is impossible, at block splitting and at the output limit.
 */
#include "audio/mix/binaural_mix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "audio/dsp/speaker_roles.h"
#include "audio/mix/headphone_virtualizer.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/stereo_mix.h"
#include "mix_fixtures.h"
#include "support/test_constants.h"

namespace {

using qvtest::AddVoice;
using qvtest::MakePlayingEngine;
using qvtest::MakeVoice;

using qvtest::kDeg;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Expected one-pole low-pass coefficient for a cutoff: 1200 Hz at 48 kHz gives 1 - exp(-0.157),
// about 0.145.
float Coef(double hz, double rate) { return static_cast<float>(1.0 - std::exp(-kTwoPi * hz / rate)); }

TEST(SetupHeadphoneVirtualizer, SpeakersByDirection) {
    // The near ear is the one on the speaker's side. A cutoff of -1 means that its coefficient is
    // not compared, as for the LFE, which bypasses the filters.
    struct Case {
        const char* name;
        int role;
        bool bypass;
        bool leftSide;
        int itd;
        float nearGain;
        float farGain;
        double nearCut;
        double farCut;
        bool heightEq;
    };
    const double s110 = std::sin(110.0 * kDeg);
    const double s45 = std::sin(45.0 * kDeg);
    // With s the sine of the angle from the front, the far ear gets gain 1 - 0.52 s and cutoff 550
    // + 9000 (1 - s)^2. At 30 degrees s is 0.5, hence 0.74 and 2800 Hz. Speakers behind the
    // listener are also scaled by 0.92 and capped at 2000 + 7000 (cos + 1): at 110 degrees that is
    // about 6600 Hz for the near ear, while the far ear's own 583 Hz is already lower.
    const Case cases[] = {
        {"C", kRoleC, false, true, 0, 1.0f, 1.0f, 16000, 9550, false},
        {"R", kRoleR, false, false, 18, 1.0f, 0.74f, 16000, 550 + 9000 * 0.25, false},
        {"LFE", kRoleLFE, true, true, 0, 0.5f, 0.5f, -1, -1, false},
        {"Lrs", kRoleLrs, false, true, 18, 0.92f, 0.74f * 0.92f, 2000 + 7000 * (1 - std::sqrt(3.0) / 2), 2800, false},
        {"Ls", kRoleLs, false, true, 35, 0.92f, static_cast<float>((1 - 0.52 * s110) * 0.92),
         std::min(16000.0, 2000 + 7000 * (std::cos(110.0 * kDeg) + 1)),
         std::min(550 + 9000 * std::pow(1 - s110, 2), 2000 + 7000 * (std::cos(110.0 * kDeg) + 1)), false},
        {"Ltf", kRoleLtf, false, true, 26, 1.03f, static_cast<float>((1 - 0.52 * s45) * 1.03), 16000,
         550 + 9000 * std::pow(1 - s45, 2), true},
    };
    HeadphoneVirtualizer v;
    int roles[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i) roles[i] = cases[i].role;
    SetupHeadphoneVirtualizer(v, roles, 48000);
    EXPECT_EQ(v.speakerCount, static_cast<int>(std::size(cases)));
    EXPECT_NEAR(v.crossoverCoef, Coef(1200, 48000), 1e-6f);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const VirtualSpeaker& sp = v.speakers[i];
        EXPECT_TRUE(sp.enabled) << c.name;
        EXPECT_EQ(sp.bypass, c.bypass) << c.name;
        EXPECT_EQ(sp.leftSide, c.leftSide) << c.name;
        EXPECT_EQ(sp.itdSamples, c.itd) << c.name;
        EXPECT_NEAR(sp.nearGain, c.nearGain, 1e-5f) << c.name;
        EXPECT_NEAR(sp.farGain, c.farGain, 1e-5f) << c.name;
        if (c.nearCut > 0) {
            EXPECT_NEAR(sp.nearCoef, Coef(c.nearCut, 48000), 1e-5f) << c.name;
        }
        if (c.farCut > 0) {
            EXPECT_NEAR(sp.farCoef, Coef(c.farCut, 48000), 1e-5f) << c.name;
        }
        EXPECT_EQ(sp.heightEq, c.heightEq) << c.name;
    }
    // The slot just past the given roles has to stay off, so the array must be longer than this
    // list.
    EXPECT_FALSE(v.speakers[std::size(cases)].enabled);
}

// A speaker at 90 degrees would get the largest delay: 37 samples at 48 kHz; the ring caps it.
TEST(SetupHeadphoneVirtualizer, DelayFollowsTheRate) {
    const int roles[] = {kRoleLs};
    HeadphoneVirtualizer v;
    SetupHeadphoneVirtualizer(v, roles, 48000);
    EXPECT_EQ(v.speakers[0].itdSamples, 35);
    // Eight times the rate would ask for roughly eight times 35 samples, about 280, so the cap of
    // 126 decides.
    SetupHeadphoneVirtualizer(v, roles, 384000);
    EXPECT_EQ(v.speakers[0].itdSamples, 126);
    SetupHeadphoneVirtualizer(v, roles, 0);  // no rate: 48 kHz
    EXPECT_EQ(v.speakers[0].itdSamples, 35);
}

// Tap times are cut to whole frames: 7.9 ms at 48 kHz is 379.2, stored as 379. The planted sample
// and position show that setup also empties the ring.
TEST(SetupEarlyReflections, TapsAndSmoothing) {
    EarlyReflections r;
    r.ringLeft[5] = 1.0f;
    r.pos = 77;
    SetupEarlyReflections(r, 48000);
    EXPECT_EQ(r.leftTaps[0], static_cast<int>(48000 * 0.0079));
    EXPECT_EQ(r.rightTaps[5], static_cast<int>(48000 * 0.0379));
    EXPECT_EQ(r.ringLeft[5], 0.0f);
    EXPECT_EQ(r.pos, 0);
    EXPECT_NEAR(r.smoothCoef, Coef(4500, 48000), 1e-6f);
    // 37.9 ms would be 37900 frames at this rate, so the tap is held at 8190.
    SetupEarlyReflections(r, 1000000);
    EXPECT_EQ(r.rightTaps[5], 8190);
}

// A change of the engine's rate sets the virtualiser up again for the new rate.
TEST(SetupHeadphoneVirtualizer, FollowsAChangeOfTheEngineRate) {
    auto engine = std::make_unique<MixEngine>();
    const SpeakerLayout layout = OutputFormatLayout(kOutput714);
    SetupHeadphoneVirtualizer(engine->virtualizer, layout, 48000);
    SetupEarlyReflections(engine->reflections, 48000);
    // Filter memory belongs to the old rate; the check below expects the new setup to have cleared
    // it.
    engine->virtualizer.speakers[4].states[2] = 0.5f;
    SetEngineSampleRate(*engine, 96000);
    EXPECT_EQ(engine->virtualizer.sampleRate, 96000);
    EXPECT_EQ(engine->virtualizer.speakerCount, 12);
    // 69 and not twice 35: the delay is worked out again from the angle and the new rate, not
    // scaled up from the rounded count.
    EXPECT_EQ(engine->virtualizer.speakers[kRoleLs].itdSamples, 69);
    EXPECT_EQ(engine->virtualizer.speakers[4].states[2], 0.0f);
    EXPECT_EQ(engine->reflections.leftTaps[0], static_cast<int>(96000 * 0.0079));
    // Never set up: nothing to follow.
    auto fresh = std::make_unique<MixEngine>();
    // A virtualizer rate of 0 marks one that was not set up, and a rate change must leave it so.
    SetEngineSampleRate(*fresh, 44100);
    EXPECT_EQ(fresh->virtualizer.sampleRate, 0);
}

// Playing engine with the virtualizer and reflections prepared for 12 speakers at the mix rate.
// The speaker count the mixer goes by is virtualSpeakerCount, kept apart from the virtualizer's
// own speakerCount, so both have to be filled in.
std::unique_ptr<MixEngine> HeadphoneEngine() {
    auto engine = MakePlayingEngine();
    InitChannelDecorrelators(*engine);
    SetupHeadphoneVirtualizer(engine->virtualizer, OutputFormatLayout(kOutput714), qvtest::kMixRate);
    ResetHeadphoneVirtualizer(engine->virtualizer);
    SetupEarlyReflections(engine->reflections, qvtest::kMixRate);
    engine->virtualSpeakerCount.store(12);
    engine->monitorFormat.store(kOutput714);
    engine->binaural.store(true);
    return engine;
}

// A click at the left arrives earlier and louder in the left ear.
TEST(MixBinauralMonitorBlock, LeftSourceIsLouderAndEarlierOnTheLeft) {
    for (float azimuth : {90 * kDeg, 30 * kDeg, 130 * kDeg}) {
        auto engine = HeadphoneEngine();
        // Four samples of 0.5 from frame 1000 are short enough for the arrival time at each ear to
        // stand out.
        Voice voice = MakeVoice(0.0, 4000, [](int i) { return i >= 1000 && i < 1004 ? 0.5f : 0.0f; });
        voice.placementAmount = 1.0f;
        voice.azimuth = azimuth;
        AddVoice(*engine, std::move(voice), 0.001f, 0.001f);
        const qvtest::StereoBlock out = qvtest::MixBlocks(*engine, 4096, 512);
        // Where the direct sound's energy lies in time, before the first reflection.
        auto centroid = [](const std::vector<float>& ear) {
            // Energy-weighted mean frame, which gives an arrival time even when filtering smears
            // the click. The window ends 300 frames after the delayed click, before the first left
            // tap at 379. A silent ear yields -1, which fails the comparisons below for either
            // side.
            double weighted = 0.0, total = 0.0;
            for (int i = 1000; i < 1000 + 48 + 300; ++i) {
                weighted += static_cast<double>(i) * ear[i] * ear[i];
                total += static_cast<double>(ear[i]) * ear[i];
            }
            return total > 0.0 ? weighted / total : -1.0;
        };
        // These sums run over the whole output, reflections included, so the left ear has to lead
        // by about 1.8 dB even with the room added.
        double energyL = 0.0, energyR = 0.0;
        for (size_t i = 0; i < out.left.size(); ++i) {
            energyL += out.left[i] * out.left[i];
            energyR += out.right[i] * out.right[i];
        }
        EXPECT_GT(energyL, 1.5 * energyR) << azimuth / kDeg;
        // The left ear must be ahead by more than one frame, which rules out a pass through
        // rounding alone.
        EXPECT_LT(centroid(out.left) + 1.0, centroid(out.right)) << azimuth / kDeg;
        EXPECT_GE(centroid(out.left), 1000 + 48) << "the look-ahead delays the output";
    }
}

TEST(MixBinauralMonitorBlock, SilentWithoutSpeakersOrRoom) {
    for (int speakers : {0, -1}) {
        auto engine = HeadphoneEngine();
        AddVoice(*engine, MakeVoice(0.0, 4000, [](int) { return 0.5f; }), 0.001f, 0.001f);
        engine->virtualSpeakerCount.store(speakers);
        const qvtest::StereoBlock out = qvtest::MixBlock(*engine, 512);
        EXPECT_EQ(out.left, std::vector<float>(512, 0.0f));
        // The mixer gives up before it advances the playhead, so the silent block does not consume
        // any of the timeline.
        EXPECT_EQ(engine->playhead.load(), 0);
    }
    auto engine = HeadphoneEngine();
    AddVoice(*engine, MakeVoice(0.0, 4000, [](int) { return 0.5f; }), 0.001f, 0.001f);
    // 100 samples cannot hold even one channel of 512 frames. The block must come out silent
    // instead of running past the buffer.
    engine->multichannelBuffer.resize(100);
    const qvtest::StereoBlock out = qvtest::MixBlock(*engine, 512);
    EXPECT_EQ(out.right, std::vector<float>(512, 0.0f));
}

// Blocks longer than 4096 frames sound whole, the same as short blocks.
TEST(MixBinauralMonitorBlock, LongBlocksMixWholeInSubBlocks) {
    auto one = HeadphoneEngine();
    auto many = HeadphoneEngine();
    for (MixEngine* engine : {one.get(), many.get()}) {
        Voice voice = MakeVoice(0.01, 12000, [](int i) { return 0.3f * std::sin(i * 0.01f); });
        voice.placementAmount = 1.0f;
        voice.azimuth = 0.7f;
        AddVoice(*engine, std::move(voice), 0.02f, 0.03f);
    }
    const qvtest::StereoBlock whole = qvtest::MixBlock(*one, 5000);
    // 500 does not divide 4096, so the two engines split the signal at different frames. State
    // lost at a boundary would show as a difference.
    const qvtest::StereoBlock pieces = qvtest::MixBlocks(*many, 5000, 500);
    for (int i = 0; i < 5000; ++i) {
        ASSERT_NEAR(whole.left[i], pieces.left[i], 1e-5f) << i;
        ASSERT_NEAR(whole.right[i], pieces.right[i], 1e-5f) << i;
    }
    // Frames from 4500 on lie beyond the first 4096. Without this check, two outputs that both
    // fell silent there would still match.
    float tail = 0.0f;
    for (int i = 4500; i < 5000; ++i) tail = std::max(tail, std::fabs(whole.left[i]));
    EXPECT_GT(tail, 1e-3f);
    EXPECT_EQ(one->playhead.load(), 5000);
}

TEST(MixBinauralMonitorBlock, LoudAndBrokenInputStaysFiniteAndLimited) {
    auto engine = HeadphoneEngine();
    // Each value serves as every fifth sample and as both angles, and a gain of 100 drives the
    // ordinary 0.9 samples far over the limit as well.
    for (float x : {std::nanf(""), INFINITY, 1e30f, 30.0f}) {
        Voice voice = MakeVoice(0.0, 48000, [x](int i) { return i % 5 == 0 ? x : 0.9f; });
        voice.placementAmount = 1.0f;
        voice.azimuth = x;
        voice.elevation = x;
        voice.gain = 100.0f;
        AddVoice(*engine, std::move(voice), 0.001f, 0.001f);
    }
    // A NaN envelope would spread to every later gain if the limiter carried it on, so it has to
    // recover from this start.
    engine->binauralLimiterEnvelope = std::nanf("");
    for (int block = 0; block < 20; ++block) {
        const qvtest::StereoBlock out = qvtest::MixBlock(*engine, 512);
        for (int i = 0; i < 512; ++i) {
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]));
            // 0.891 is about -1 dB below full scale, the ceiling that the limiter must hold in
            // every frame.
            ASSERT_LE(std::fabs(out.left[i]), 0.891f);
            ASSERT_LE(std::fabs(out.right[i]), 0.891f);
        }
    }
    EXPECT_TRUE(std::isfinite(engine->binauralLimiterEnvelope));
}

}  // namespace

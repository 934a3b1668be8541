/*
 * Tests the output limiter, which works in two steps: a gain driven by an envelope shared by all
 * channels, then a soft knee on each sample. The envelope normally starts afresh in each call; the
 * block form takes it from the caller, so a long render can be limited in pieces. The stereo,
 * multichannel and block forms are held to exactly equal results, so a change to the arithmetic of
 * one has to be made in the others.
 */
#include "audio/dsp/dsp_limiters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "audio/mix/mix_engine.h"
#include "support/test_signals.h"

namespace {

using qvtest::Noise;

// An engine with the limiter of a 48 kHz render: 2 ms attack, 200 ms release, threshold 0.85.
std::unique_ptr<MixEngine> LimiterEngine() {
    auto engine = std::make_unique<MixEngine>();
    engine->limiterThreshold = 0.85f;
    // The envelope's step per sample: 2 ms is 96 samples at 48 kHz, giving about 0.0104, and the
    // 9600 samples of release give about 0.000104.
    engine->limiterAttack = 1.0f - std::exp(-1.0f / (48000.0f * 0.002f));
    engine->limiterRelease = 1.0f - std::exp(-1.0f / (48000.0f * 0.2f));
    return engine;
}

TEST(SoftClipSample, KneeAboveTheKneePoint) {
    // Up to 0.84 a sample passes as it is; above that the output is 0.84 + 0.051 x tanh((|x| -
    // 0.84) / 0.1) with the sign kept. An input of 1 gives about 0.887, and huge inputs approach
    // 0.84 + 0.051 = 0.891.
    const struct {
        float in;
        float out;
    } cases[] = {{0.0f, 0.0f}, {0.5f, 0.5f}, {-0.84f, -0.84f}, {0.85f, 0.84f + 0.051f * std::tanh(0.1f)},
                 {-0.85f, -(0.84f + 0.051f * std::tanh(0.1f))}, {1.0f, 0.84f + 0.051f * std::tanh(1.6f)}, {1e6f, 0.891f}};
    for (const auto& c : cases) EXPECT_NEAR(SoftClipSample(c.in), c.out, 1e-6f) << c.in;
}

TEST(SoftLimitStereo, SteadyFullScaleSettlesAtTheThresholdThroughTheKnee) {
    auto engine = LimiterEngine();
    // One second is 500 attack times, ample for the envelope to settle.
    std::vector<float> left(48000, 1.0f), right(48000, 1.0f);
    SoftLimitStereo(*engine, left, right, 48000);
    // Once the envelope has reached 1.0 the gain is 0.85, and the knee turns 0.85 into ~0.84508.
    EXPECT_NEAR(left.back(), 0.84508f, 1e-4f);
    EXPECT_NEAR(right.back(), 0.84508f, 1e-4f);
}

TEST(SoftLimitStereo, NeverExceedsTheCeiling) {
    auto engine = LimiterEngine();
    // At the start of a loud burst the envelope still lags behind and the gain does little, so it
    // is the knee that has to hold the ceiling.
    for (float amplitude : {0.9f, 2.0f, 100.0f}) {
        std::vector<float> left = Noise(20000, 1, amplitude), right = Noise(20000, 2, amplitude);
        SoftLimitStereo(*engine, left, right, 20000);
        for (size_t i = 0; i < left.size(); ++i) {
            ASSERT_LE(std::fabs(left[i]), 0.891f) << amplitude;
            ASSERT_LE(std::fabs(right[i]), 0.891f) << amplitude;
        }
    }
}

TEST(SoftLimitStereo, QuietSignalPassesUnchanged) {
    auto engine = LimiterEngine();
    // A peak of 0.8 stays under both the 0.85 threshold and the 0.84 knee, so the samples must
    // come back exactly equal.
    const std::vector<float> original = Noise(5000, 3, 0.8f);
    std::vector<float> left = original, right = original;
    SoftLimitStereo(*engine, left, right, 5000);
    EXPECT_EQ(left, original);
    EXPECT_EQ(right, original);
}

TEST(SoftLimitStereo, EnvelopeRestartsWithEveryCall) {
    auto engine = LimiterEngine();
    std::vector<float> left(4800, 1.0f), right(4800, 1.0f);
    // This call drives the envelope close to 1. If that were kept, the next sample would come out
    // near 0.845 and not at the knee's 0.887.
    SoftLimitStereo(*engine, left, right, 4800);
    std::vector<float> again(1, 1.0f), againRight(1, 1.0f);
    SoftLimitStereo(*engine, again, againRight, 1);
    // A fresh envelope has barely risen after one frame: the sample only goes through the knee.
    EXPECT_NEAR(again[0], SoftClipSample(1.0f), 1e-6f);
}

TEST(SoftLimitChannels, LinksChannelsLikeTheStereoLimiter) {
    auto engine = LimiterEngine();
    std::vector<float> left = Noise(10000, 4, 3.0f), right = Noise(10000, 5, 3.0f);
    // The channels are copied before the stereo call, which overwrites left and right in place.
    std::vector<std::vector<float>> channels = {left, right};
    SoftLimitStereo(*engine, left, right, 10000);
    SoftLimitChannels(*engine, channels, 10000);
    EXPECT_EQ(channels[0], left);
    EXPECT_EQ(channels[1], right);
}

TEST(SoftLimiters, BadInputGivesDefinedOutput) {
    auto engine = LimiterEngine();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> left = {nan, 1.0f, inf, 0.2f}, right = {0.1f, -inf, nan};
    SoftLimitStereo(*engine, left, right, 100);  // count past the ends: the shorter channel bounds it
    for (float s : left) EXPECT_TRUE(std::isfinite(s));
    for (float s : right) EXPECT_TRUE(std::isfinite(s));
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_EQ(left[3], 0.2f);  // beyond the right channel: untouched

    // Channels of length 2, 0 and 3 under a count of 10 show that each is limited only as far as
    // it reaches, and that an empty one in the middle does no harm.
    std::vector<std::vector<float>> channels = {{nan, 2.0f}, {}, {inf, -inf, 0.3f}};
    SoftLimitChannels(*engine, channels, 10);
    for (const auto& channel : channels) {
        for (float s : channel) EXPECT_TRUE(std::isfinite(s) && std::fabs(s) <= 0.891f);
    }
    // So early in the attack the gain is still 1, and 0.3 lies under the knee.
    EXPECT_FLOAT_EQ(channels[2][2], 0.3f);

    std::vector<std::vector<float>> none;
    // No channels, empty buffers and a negative count must all return without reading or writing a
    // sample.
    SoftLimitChannels(*engine, none, 10);
    std::vector<float> empty;
    SoftLimitStereo(*engine, empty, empty, 10);
    SoftLimitStereo(*engine, left, right, -1);
}

}  // namespace

namespace {

// A long render limited block by block with the envelope carried is the render limited in one call.
TEST(SoftLimitStereoBlock, BlocksLimitAsOneCall) {
    const auto engine = LimiterEngine();
    const LimiterSettings limiter = EngineLimiterSettings(*engine);
    const int frames = 20000;
    std::vector<float> left(frames), right(frames);
    for (int i = 0; i < frames; ++i) {
        // The level falls to a tenth after sample 9000, inside the fourth block. The release is
        // still under way when the next block begins, so a lost envelope would show there.
        left[static_cast<size_t>(i)] = 1.6f * std::sin(0.01f * static_cast<float>(i)) * (i > 9000 ? 0.1f : 1.0f);
        right[static_cast<size_t>(i)] = 0.5f * left[static_cast<size_t>(i)];
    }
    std::vector<float> wholeL = left, wholeR = right;
    SoftLimitStereo(limiter, wholeL, wholeR, frames);
    // Starts at zero like the single call, and is then updated by each block for the next one.
    float envelope = 0.0f;
    int done = 0;
    // The lengths add up to 20000 and are deliberately uneven, with a block of a single frame
    // among them.
    for (const int block : {4096, 1, 3000, 8192, 4711}) {
        SoftLimitStereoBlock(limiter, std::span<float>(left.data() + done, static_cast<size_t>(block)),
                             std::span<float>(right.data() + done, static_cast<size_t>(block)), block, envelope);
        done += block;
    }
    ASSERT_EQ(done, frames);
    // Exact equality is required: any difference at a block border would be a change in the
    // rendered sound.
    EXPECT_EQ(left, wholeL);
    EXPECT_EQ(right, wholeR);
}

}  // namespace

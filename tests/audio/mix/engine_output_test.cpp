/*
 * Follows a block from the engine to the device buffer: the stereo pair placed by the channel map,
 * the speaker layouts, the channel test noise that replaces the mix, and seeking. EngineWithSides
 * supplies a signal of opposite sign on the two sides, and Render passes it through
 * RenderEngineOutput into an interleaved buffer. The noise tests also call RenderChannelTestNoise
 * directly; its result says whether it filled the block or left it to the mix. Its ramp, active
 * channel and seed live in the engine and carry over between calls.
 */
#include "audio/mix/engine_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "audio/mix/channel_test_noise.h"
#include "audio/mix/transport.h"
#include "mix_fixtures.h"

namespace {

using qvtest::kCentre;
using qvtest::kMixRate;

constexpr float kLevel = 0.1f;

// A steady centred voice and a steady hard-left/right stereo voice make the two sides differ.
std::unique_ptr<MixEngine> EngineWithSides() {
    auto engine = qvtest::MakePlayingEngine();
    // Opposite signs reveal a swap of the sides, and a sum of them would cancel to zero. The voice
    // lasts two seconds and the playhead starts half a second in, so the tests read its steady
    // middle.
    Voice voice = qvtest::MakeStereoVoice(0.0, 2 * kMixRate, [](int) { return kLevel; }, [](int) { return -kLevel; });
    qvtest::AddVoice(*engine, std::move(voice), 0.0f, 0.0f);
    engine->playhead.store(kMixRate / 2);
    return engine;
}

std::vector<float> Render(MixEngine& engine, int channels, int frames) {
    // 9.0 lies far outside the signal, so a sample that the renderer failed to write stands out,
    // on unused channels too.
    std::vector<float> buffer(static_cast<size_t>(channels) * frames, 9.0f);
    RenderEngineOutput(engine, buffer.data(), channels, frames);
    return buffer;
}

TEST(RenderEngineOutput, StereoPairFollowsTheChannelMap) {
    const struct {
        const char* name;
        int channels;
        bool prepared;
        int mapLeft, mapRight;
        int left, right;  // channels that carry the sides; equal: the right side remains
    } cases[] = {
        {"6 channels, pair 4 and 5", 6, true, 4, 5, 4, 5},
        {"map ignored until prepared", 6, false, 4, 5, 0, 1},
        {"left beyond the device falls back to 0", 8, true, 9, 3, 0, 3},
        {"right beyond the device falls back to 1", 4, true, 2, -1, 2, 1},
        {"one channel carries the right side", 1, true, 3, 4, 0, 0},
        {"both on one channel: right remains", 4, true, 2, 2, 2, 2},
    };
    for (const auto& c : cases) {
        auto engine = EngineWithSides();
        engine->monitorPrepared = c.prepared;
        engine->channelMap[0].store(c.mapLeft);
        // An entry outside the device's channels is replaced: 9 on 8 channels becomes 0 for the
        // left, -1 becomes 1 for the right. With a single channel, both sides end on channel 0.
        engine->channelMap[1].store(c.mapRight);
        const std::vector<float> out = Render(*engine, c.channels, 64);
        for (int frame = 0; frame < 64; frame += 21) {
            for (int ch = 0; ch < c.channels; ++ch) {
                float expected = 0.0f;
                // The right side is tested first because it is the one that remains when both
                // share a channel.
                if (ch == c.right) {
                    expected = -kLevel;
                } else if (ch == c.left) {
                    expected = kLevel;
                }
                EXPECT_NEAR(out[frame * c.channels + ch], expected, 1e-6f) << c.name << " channel " << ch;
            }
        }
    }
}

TEST(RenderEngineOutput, LongBlocksCarrySoundThroughout) {
    auto engine = EngineWithSides();
    const std::vector<float> out = Render(*engine, 2, 6000);
    // Probes on both sides of frame 4096 catch a block cut short; the last frame is checked
    // separately below.
    for (int frame = 0; frame < 6000; frame += 250) {
        EXPECT_NEAR(out[frame * 2], kLevel, 1e-6f) << frame;
        EXPECT_NEAR(out[frame * 2 + 1], -kLevel, 1e-6f) << frame;
    }
    EXPECT_NEAR(out[5999 * 2], kLevel, 1e-6f);
    EXPECT_EQ(engine->playhead.load(), kMixRate / 2 + 6000);
}

// A speaker layout plays through the multichannel mix: the stereo voice on L and R of 5.1 and
// 7.1.4, the other speakers silent; headphones on a multichannel stream use the stereo pair.
TEST(RenderEngineOutput, SpeakerLayoutsSoundThroughTheMultichannelMix) {
    for (int format : {1, 2}) {
        auto engine = EngineWithSides();
        engine->monitorFormat.store(format);
        const int channels = format == 1 ? 6 : 12;
        const std::vector<float> out = Render(*engine, channels, 128);
        for (int frame = 0; frame < 128; frame += 31) {
            for (int ch = 0; ch < channels; ++ch) {
                const float expected = ch == 0 ? kLevel : (ch == 1 ? -kLevel : 0.0f);
                EXPECT_NEAR(out[frame * channels + ch], expected, 1e-6f) << format << " channel " << ch;
            }
        }
        EXPECT_EQ(engine->playhead.load(), kMixRate / 2 + 128);
    }
}

TEST(RenderChannelTestNoise, RampsOnOneChannelAndHandsBack) {
    auto engine = EngineWithSides();
    const int64_t playhead = engine->playhead.load();
    std::vector<float> out(4 * 1024);
    // False tells the caller that no noise is wanted and that the mix should fill the block.
    EXPECT_FALSE(RenderChannelTestNoise(*engine, out.data(), 4, 1024));  // idle

    engine->testNoise.requestedChannel.store(2);
    out = Render(*engine, 4, 1024);
    float early = 0.0f, late = 0.0f;
    // The ramp takes 720 frames, so the first 100 reach at most about 0.14 of full level, and the
    // peak of the rest must exceed theirs.
    for (int frame = 0; frame < 1024; ++frame) {
        for (int ch : {0, 1, 3}) ASSERT_EQ(out[frame * 4 + ch], 0.0f) << frame;
        (frame < 100 ? early : late) = std::max(frame < 100 ? early : late, std::fabs(out[frame * 4 + 2]));
    }
    EXPECT_GT(late, 0.0f);
    EXPECT_LT(early, late);  // fading in
    EXPECT_FLOAT_EQ(engine->testNoise.ramp, 1.0f);  // 720 frames at 48 kHz
    EXPECT_EQ(engine->playhead.load(), playhead);  // the mix does not run meanwhile

    // Another channel takes over at once.
    engine->testNoise.requestedChannel.store(0);
    // Sound is expected in the very first frame on channel 0, and channel 2 has to be silent by
    // then.
    out = Render(*engine, 4, 16);
    EXPECT_NE(out[0], 0.0f);
    EXPECT_EQ(out[2], 0.0f);

    // Withdrawn: 15 ms of fade, then the mix comes back.
    engine->testNoise.requestedChannel.store(-1);
    // Exactly the 720 frames of the fade: the noise still owns this block, and the channel is
    // released at its end.
    out = Render(*engine, 4, 720);
    EXPECT_EQ(engine->testNoise.activeChannel, -1);
    out = Render(*engine, 4, 16);
    EXPECT_NEAR(out[0], kLevel, 1e-6f);
    EXPECT_NEAR(out[1], -kLevel, 1e-6f);
}

TEST(RenderChannelTestNoise, MissingChannelIsSilentAndStillEnds) {
    auto engine = EngineWithSides();
    engine->testNoise.requestedChannel.store(7);
    // Filled with ones, so silence here proves that the buffer was cleared, although channel 7
    // does not exist among the six.
    std::vector<float> out(6 * 720, 1.0f);
    EXPECT_TRUE(RenderChannelTestNoise(*engine, out.data(), 6, 720));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    EXPECT_FLOAT_EQ(engine->testNoise.ramp, 1.0f);
    const uint32_t seed = engine->testNoise.seed;
    EXPECT_NE(seed, 0x1234567u);  // the generator ran all the same
    engine->testNoise.requestedChannel.store(-1);
    // The fade is counted in frames across calls: 719 leave it unfinished, one more ends it, and
    // the call after that hands back to the mix.
    EXPECT_TRUE(RenderChannelTestNoise(*engine, out.data(), 6, 719));
    EXPECT_TRUE(RenderChannelTestNoise(*engine, out.data(), 6, 1));
    EXPECT_FALSE(RenderChannelTestNoise(*engine, out.data(), 6, 512));

    engine->testNoise.requestedChannel.store(1);
    engine->sampleRate = 0;
    // Without a sample rate there is no ramp length to work out, so even a pending request is
    // declined.
    EXPECT_FALSE(RenderChannelTestNoise(*engine, out.data(), 6, 512));
}

TEST(RenderChannelTestNoise, NoiseIsQuietAndPink) {
    auto engine = EngineWithSides();
    engine->testNoise.requestedChannel.store(0);
    std::vector<float> out(kMixRate);
    RenderChannelTestNoise(*engine, out.data(), 1, kMixRate);
    double sum = 0.0, diffSum = 0.0;
    // Starting at 1000 skips the 720-frame ramp, which would pull the level down.
    for (int i = 1000; i < kMixRate; ++i) {
        sum += out[i] * out[i];
        diffSum += (out[i] - out[i - 1]) * (out[i] - out[i - 1]);
    }
    const double rms = std::sqrt(sum / (kMixRate - 1000));
    EXPECT_GT(rms, 0.005);
    EXPECT_LT(rms, 0.1);
    // Pink noise has more low than high energy: successive samples stay closer than white noise's.
    EXPECT_LT(diffSum, 2.0 * sum);
}

TEST(Transport, SeekAndPlayheadSeconds) {
    auto engine = qvtest::MakePlayingEngine();
    SeekEngine(*engine, 1.5);
    EXPECT_EQ(engine->playhead.load(), 72000);
    EXPECT_TRUE(engine->seekPending.load());
    EXPECT_DOUBLE_EQ(GetPlayheadSeconds(*engine), 1.5);
    // 3 / 96000 s at 48 kHz is frame 1.5, stored as 1.
    SeekEngine(*engine, 1.0 / 96000.0 * 3);  // truncated to a whole frame
    EXPECT_EQ(engine->playhead.load(), 1);
    // NaN has no frame to go to, so the playhead stays at 1.
    SeekEngine(*engine, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(engine->playhead.load(), 1);
    // Far beyond the range of a 64-bit frame count, where a plain conversion is undefined; the
    // result must still be a positive position.
    SeekEngine(*engine, 1e300);
    EXPECT_GT(engine->playhead.load(), 0);
    engine->sampleRate = 0;
    // A rate of 0 must give 0 seconds instead of a division by zero.
    EXPECT_EQ(GetPlayheadSeconds(*engine), 0.0);
}

}  // namespace

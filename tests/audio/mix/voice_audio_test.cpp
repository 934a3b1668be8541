/*
 * Checks that a voice whose samples were evicted can be rebuilt from its layer, and how channels
 * are fitted to a length. The main test renders a layer, keeps a copy of the voice, evicts it,
 * renders its audio again and compares the two. The others cover silent results and the fitting
 * helper.
 */
#include "audio/mix/voice_audio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/mix/layer_fixtures.h"
#include "audio/mix/layer_render.h"
#include "audio/render/voice.h"
#include "audio/source/sound_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_constants.h"

namespace {

using qvtest::kRate;

class VoiceAudioTest : public ::testing::Test {
protected:
    std::unique_ptr<MixEngine> engine = qvtest::NewQuietEngine();
    qvtest::TempDir dir;
};

TEST_F(VoiceAudioTest, AnEvictedVoiceComesBackWithTheAudioItWasRenderedWith) {
    const std::string noise = qvtest::WriteNoiseSource(dir.File("noise.wav"), 5.0, 21);
    const std::string tone = qvtest::WriteSineSource(dir.File("tone.wav"), 3.0, 452.0, 0.3f);
    // Each channel has its own pitch and level, from 200 Hz at 0.1 up to 450 Hz at 0.6, so
    // channels that come back in another order are noticed.
    const std::string six = qvtest::WriteSource(dir.File("six.wav"), 2 * kRate, 6, [](std::int64_t i, int c) {
        return 0.1f * (c + 1) * qvtest::Sine(200.0 + 50.0 * c, 1.0, kRate, i);
    });
    const struct {
        const char* name;
        std::string path;
        int mode;
        float offset, duration, pitchShift;
        bool loop, eq;
        int scaleType;
    } cases[] = {
        {"region", noise, kProcRegion, 0.5f, 1.5f, 0.0f, false, true, 0},
        {"clip an octave down", noise, kProcClip, 0.0f, 1.0f, -12.0f, false, false, 0},
        {"chained fill", noise, kProcFill, 1.25f, 9.0f, 0.0f, false, true, 0},
        {"pitched looped fill", noise, kProcFill, 0.75f, 6.0f, 5.0f, true, false, 0},
        {"fill snapped to a scale", tone, kProcFill, 0.0f, 7.0f, 0.0f, false, true, 1},
        {"multichannel region", six, kProcRegion, 0.25f, 1.0f, 3.0f, false, true, 0},
        {"multichannel fill", six, kProcFill, 0.0f, 5.0f, 0.0f, false, true, 0},
    };
    for (const auto& c : cases) {
        Layer layer = qvtest::FillLayer(c.path, c.offset, c.duration);
        layer.procMode = c.mode;
        layer.pitchShift = c.pitchShift;
        layer.fillLoop = c.loop;
        layer.fmt = kFormatStereo;
        layer.hasEqGains = c.eq;
        layer.eqGains[4] = 0.2f;
        RenderLayer(*engine, layer, 0, kRate, nullptr, 0, nullptr, c.scaleType, 0, false);
        // Valid until the next RenderLayer call, which may grow the vector and move the voices.
        Voice& voice = engine->voices.back();
        const Voice rendered = voice;

        EvictVoiceAudio(*engine, voice);
        ASSERT_TRUE(voice.left.empty());
        // The scale type went to RenderLayer but is not passed here, so the snapped fill matches
        // only if its tuning was kept from the first render.
        RenderVoiceAudio(*engine, voice, layer, kRate, true);
        EXPECT_EQ(voice.frameCount, rendered.frameCount) << c.name;
        EXPECT_FLOAT_EQ(voice.duration, rendered.duration) << c.name;
        EXPECT_EQ(voice.stereo, rendered.stereo) << c.name;
        // Exact equality, with no tolerance: the rebuilt audio must match sample for sample.
        EXPECT_EQ(voice.left, rendered.left) << c.name;
        EXPECT_EQ(voice.right, rendered.right) << c.name;
        EXPECT_EQ(voice.hasChannelData, rendered.hasChannelData) << c.name;
        EXPECT_EQ(voice.channelData, rendered.channelData) << c.name;
        EXPECT_EQ(voice.channelRoles, rendered.channelRoles) << c.name;
        EXPECT_EQ(voice.spliceCount, rendered.spliceCount) << c.name;
    }
    // Voices pile up in the engine in table order, so 5 and 6 are the six-channel rows. Without
    // this check, two voices both lacking channel data would compare as equal.
    EXPECT_TRUE(engine->voices[5].hasChannelData);
    EXPECT_TRUE(engine->voices[6].hasChannelData);
}

TEST_F(VoiceAudioTest, PlaceholdersAndFailedSourcesComeBackSilent) {
    const std::string tone = qvtest::WriteSineSource(dir.File("tone.wav"), 1.0, 300.0, 0.3f);
    Layer placeholder = qvtest::RegionLayer(tone, 0.5f);
    placeholder.placeholder = true;
    Voice voice;
    RenderVoiceAudio(*engine, voice, placeholder, kRate, true);
    EXPECT_EQ(voice.frameCount, 24000);
    EXPECT_FLOAT_EQ(voice.left[100], 0.0f);
    EXPECT_FALSE(voice.hasChannelData);

    Layer missing = qvtest::RegionLayer(dir.File("gone.wav"), 0.25f);
    missing.pitchShift = 12.0f;
    RenderVoiceAudio(*engine, voice, missing, kRate, false);
    // A quarter second is 12000 frames, and an octave up halves it to 6000. The voice is reused,
    // so this also replaces its earlier 24000.
    EXPECT_EQ(voice.frameCount, 6000) << "silence of the layer's length, then the pitch shift";
}

TEST_F(VoiceAudioTest, ChannelsAreCutPaddedOrStretchedToTheVoiceLength) {
    // Stretching reads at steps of old length over new length and blends neighbours. Three samples
    // into two gives positions 0 and 1.5, hence 1 and 2.5; two into four gives 0, 0.5, 1 and 1.5,
    // where the last has no right neighbour and holds 4. A single sample or an empty channel is
    // padded with zeros instead.
    const struct {
        std::vector<float> channel;
        int frames;
        std::vector<float> expected;
    } cases[] = {
        {{1, 2, 3}, 3, {1, 2, 3}},
        {{1, 2, 3}, 2, {1, 2.5f}},
        {{0, 4}, 4, {0, 2, 4, 4}},
        {{5}, 3, {5, 0, 0}},
        {{}, 2, {0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<float> channel = c.channel;
        FitChannelToFrames(channel, c.frames);
        EXPECT_EQ(channel, c.expected);
    }
}

}  // namespace

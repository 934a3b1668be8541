/*
 * Covers the loudness gain of a voice and the fade times used offline. ComputeLayerGain measures a
 * voice, moves it toward its bus target within a lift limit and a peak limit, and stores the
 * results in the voice; RenderLayer passes the gain on to the layer. Measurements are also shared
 * between voices through a store keyed by their samples, which ClearMeasuredLevels empties.
 * ComputeVoiceFadeTimes turns a voice and the engine's fade lists into frame-based parameters, or
 * marks them invalid when nothing would be heard.
 */
#include "audio/mix/layer_gain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/mix/layer_fixtures.h"
#include "audio/mix/layer_render.h"
#include "audio/mix/mix_engine.h"
#include "audio/render/voice.h"
#include "support/temp_dir.h"
#include "support/test_constants.h"
#include "support/test_signals.h"

namespace {

using qvtest::kRate;

// A mono voice of a 997 Hz sine at `amplitude` (-3 LUFS at full scale), with an optional click.
std::unique_ptr<Voice> SineVoice(float amplitude, float click = 0.0f) {
    auto voice = std::make_unique<Voice>();
    voice->left = qvtest::Sine(2 * kRate, 997.0, static_cast<double>(kRate), static_cast<double>(amplitude));
    // A single sample in the middle raises the peak while barely changing the loudness, so the
    // peak limit can be tested apart from the target.
    if (click > 0.0f) voice->left[kRate] = click;
    voice->frameCount = 2 * kRate;
    voice->group = 1;  // target -16 LUFS
    return voice;
}

// 0.01416 is -37 dB, so the sine reads -40 LUFS; the target of -16 asks for 24 dB and the lift
// stops at 18. 0.4467 is -7 dB, or -10 LUFS, and comes down 6. With the click at 0.5 the limit is
// 0.891 / 0.5, about 5 dB.
TEST(LayerGainTest, LoudnessGainMovesTowardTheBusTargetWithinLimits) {
    MixEngine engine;
    const struct {
        const char* name;
        float amplitude, click;
        float gainDb;  // expected, before the peak limit
    } cases[] = {
        {"-40 LUFS is lifted 18 dB, not 24", 0.01416f, 0.0f, 18.0f},
        {"-10 LUFS comes down 6 dB", 0.4467f, 0.0f, -6.0f},
        {"a click holds the lift to a 0.891 peak", 0.01416f, 0.5f, 20.0f * std::log10(0.891f / 0.5f)},
    };
    for (const auto& c : cases) {
        auto voice = SineVoice(c.amplitude, c.click);
        float out = 0.0f;
        ComputeLayerGain(engine, *voice, kRate, &out);
        EXPECT_NEAR(20.0f * std::log10(voice->loudnessGain), c.gainDb, 0.1f) << c.name;
        EXPECT_EQ(out, voice->loudnessGain);
        // Values below -900 mean not measured, as the last check of this test relies on.
        EXPECT_GT(voice->loudness, -900.0f);
        EXPECT_NEAR(voice->samplePeak, std::max(c.amplitude, c.click), 1e-3f) << c.name;
    }
    // The measurement is kept: a later call reuses it.
    auto voice = SineVoice(0.01416f);
    ComputeLayerGain(engine, *voice, kRate, nullptr);
    // The samples become silence, which would give a gain of 1 if they were measured again; an
    // unchanged gain shows that the stored loudness was used.
    voice->left.assign(voice->left.size(), 0.0f);
    const float kept = voice->loudnessGain;
    ComputeLayerGain(engine, *voice, kRate, nullptr);
    EXPECT_EQ(voice->loudnessGain, kept);

    // Silence and switched-off normalisation leave 1.
    auto silent = SineVoice(0.0f);
    ComputeLayerGain(engine, *silent, kRate, nullptr);
    EXPECT_EQ(silent->loudnessGain, 1.0f);
    engine.normalizeLUFS = false;
    auto loud = SineVoice(0.4467f);
    ComputeLayerGain(engine, *loud, kRate, nullptr);
    EXPECT_EQ(loud->loudnessGain, 1.0f);
    EXPECT_LT(loud->loudness, -900.0f) << "not measured when not needed";
}

// Measurements are kept by the voice's samples: a voice that differs from a measured one in a single
// sample, wherever it lies, is measured afresh and gets what a fresh measurement gives.
TEST(LayerGainTest, AVoiceDifferingInOneSampleIsMeasuredAfresh) {
    MixEngine engine;
    constexpr int kFrames = 2 * kRate - 1;  // odd: one sample is left over after the pairs
    const auto makeVoice = [](bool stereo) {
        auto voice = SineVoice(0.01416f);
        voice->frameCount = kFrames;
        voice->stereo = stereo;
        if (stereo) voice->right = voice->left;
        return voice;
    };
    // The frames cover the first nine positions, the middle and the end. With an odd count, frames
    // kFrames - 3 and kFrames - 2 form the last pair and kFrames - 1 stands alone.
    const struct {
        const char* name;
        int frame;
        bool right;
    } cases[] = {
        {"first", 0, false},          {"second", 1, false},         {"third", 2, false},
        {"fourth", 3, false},         {"fifth", 4, false},          {"sixth", 5, false},
        {"seventh", 6, false},        {"eighth", 7, false},         {"ninth", 8, false},
        {"middle", kRate + 3, false}, {"last pair", kFrames - 3, false}, {"left over", kFrames - 1, false},
        {"right channel only", 5, true},
    };
    for (const auto& c : cases) {
        // Emptied for every case, so that a measurement from an earlier one cannot answer for this
        // one.
        ClearMeasuredLevels();
        auto base = makeVoice(c.right);
        ComputeLayerGain(engine, *base, kRate, nullptr);
        auto changed = makeVoice(c.right);
        (c.right ? changed->right : changed->left)[static_cast<std::size_t>(c.frame)] = 0.5f;
        ComputeLayerGain(engine, *changed, kRate, nullptr);
        // Emptied again so that the third voice, equal to the second, is really measured and gives
        // the reference value.
        ClearMeasuredLevels();
        auto fresh = makeVoice(c.right);
        (c.right ? fresh->right : fresh->left)[static_cast<std::size_t>(c.frame)] = 0.5f;
        ComputeLayerGain(engine, *fresh, kRate, nullptr);
        // The 0.5 sample brings the peak limit into play and cuts the lift from 18 dB to about 5
        // dB, so a reused measurement could not pass.
        EXPECT_NE(changed->loudnessGain, base->loudnessGain) << c.name;
        EXPECT_EQ(changed->loudnessGain, fresh->loudnessGain) << c.name;
        EXPECT_EQ(changed->samplePeak, fresh->samplePeak) << c.name;
    }
    // The store outlives the engine used here, so it is left empty for the tests that follow.
    ClearMeasuredLevels();
}

TEST(LayerGainTest, RenderedLayersStoreTheirLoudnessGainAsNormGain) {
    qvtest::TempDir dir;
    const std::string path = qvtest::WriteSineSource(dir.File("quiet.wav"), 2.0, 997.0, 0.01416f);
    MixEngine engine;
    Layer layer = qvtest::RegionLayer(path, 2.0f);
    layer.group = 1;
    RenderLayer(engine, layer, 0, kRate, nullptr, 0, nullptr, 0, 0, false);
    // The same quiet sine as above, now read from a file: the lift stops at 18 dB, a factor of
    // about 7.94.
    EXPECT_NEAR(layer.normGain, std::pow(10.0f, 18.0f / 20.0f), 0.01f);
    EXPECT_EQ(layer.normGain, engine.voices.back().loudnessGain);
}

TEST(LayerGainTest, OfflineFadeTimesFollowTheLimitsOfTheLiveMix) {
    // Without entries the fades are 40 and 50 ms. Each is held to 45 % of the voice, so 20 ms
    // allows 9 ms each way, and 2 s allows 0.9 s. The usual floor is 15 ms, but a transient's
    // attack may shrink to its sync offset, here 4 ms, and no further than 1.5 ms.
    const struct {
        const char* name;
        float duration;
        bool hasFades;
        float attack, release;
        bool transient;
        float syncOffset;
        float expectedAttack, expectedRelease;
    } cases[] = {
        {"defaults on a 20 ms voice are scaled to 18 ms", 0.02f, false, 0, 0, false, 0, 0.009f, 0.009f},
        {"requested fades", 2.0f, true, 0.1f, 0.5f, false, 0, 0.1f, 0.5f},
        {"short fades are lifted to 15 ms", 2.0f, true, 0.001f, 0.001f, false, 0, 0.015f, 0.015f},
        {"long fades stop at 45 % of the length", 2.0f, true, 5.0f, 5.0f, false, 0, 0.9f, 0.9f},
        {"a transient attack ends at its sync point", 2.0f, true, 0.04f, 0.05f, true, 0.004f, 0.004f, 0.05f},
        {"a transient attack is at least 1.5 ms", 2.0f, true, 0.001f, 0.05f, true, 0.0f, 0.0015f, 0.05f},
        {"missing fade entries use 40 and 50 ms", 2.0f, false, 0, 0, false, 0, 0.04f, 0.05f},
    };
    for (const auto& c : cases) {
        MixEngine engine;
        if (c.hasFades) {
            // Fade entries are looked up by voice index. The voice is passed as index 1, so the
            // zero in front would show if the wrong entry were read.
            engine.attackTimes = {0.0f, c.attack};
            engine.releaseTimes = {0.0f, c.release};
        }
        Voice voice;
        voice.duration = c.duration;
        voice.frameCount = 10;
        voice.transient = c.transient;
        voice.syncOffset = c.syncOffset;
        const VoiceFadeParams params = ComputeVoiceFadeTimes(voice, 1, engine, 1.0f, kRate, 0.0f);
        ASSERT_TRUE(params.valid) << c.name;
        EXPECT_NEAR(params.attack, c.expectedAttack, 1e-6) << c.name;
        EXPECT_NEAR(params.release, c.expectedRelease, 1e-6) << c.name;
        EXPECT_NEAR(params.inverseDuration, 1.0f / c.duration, 1e-3) << c.name;
    }

    MixEngine engine;
    Voice voice;
    voice.frameCount = 10;
    voice.duration = 2.0f;
    voice.start = 1.5f;
    voice.loudnessGain = 2.0f;
    voice.gain = 0.5f;
    voice.eventGain = 0.5f;
    // The start counts from the origin of 0.5 s: 1.5 - 0.5 is 1 s, or 48000 frames. The gains
    // multiply: 3.0 * 2.0 * 0.5 * 0.5 is 1.5.
    const VoiceFadeParams params = ComputeVoiceFadeTimes(voice, 0, engine, 3.0f, kRate, 0.5f);
    EXPECT_TRUE(params.valid);
    EXPECT_EQ(params.startFrame, 48000);
    EXPECT_FLOAT_EQ(params.gain, 1.5f);
    EXPECT_FLOAT_EQ(params.secondsPerFrame, 1.0f / kRate);

    // The voice's own factors make 0.5, so the total is 5e-8, too low to be worth rendering.
    EXPECT_FALSE(ComputeVoiceFadeTimes(voice, 0, engine, 1e-7f, kRate, 0.0f).valid) << "inaudible";
    voice.muted = true;
    EXPECT_FALSE(ComputeVoiceFadeTimes(voice, 0, engine, 1.0f, kRate, 0.0f).valid) << "muted";
    // Unmuted again so that the missing frames are the sole reason for the next refusal.
    voice.muted = false;
    voice.frameCount = 0;
    EXPECT_FALSE(ComputeVoiceFadeTimes(voice, 0, engine, 1.0f, kRate, 0.0f).valid) << "no frames";
}

}  // namespace

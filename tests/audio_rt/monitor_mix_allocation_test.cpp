// The speaker-layout and headphone monitor mixes allocate nothing on the stream thread once warmed
// up, with every kind of voice, the diffuse path and the spatial reverb at work.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "audio/dsp/reverb.h"
#include "audio/dsp/speaker_roles.h"
#include "audio/mix/engine_output.h"
#include "audio/mix/headphone_virtualizer.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/render_preferences.h"
#include "support/test_constants.h"

namespace {

using qvtest::kRate;
// Compares the allocation count of a mixing thread after three warm-up blocks with its count after
// 150 more, for three speaker paths and two headphone paths. MakeEngine prepares the effects and
// fills an engine with voices from MakeVoice; the test sets the monitor format and mixes on a
// thread of its own. The counter is per thread, so set-up on the test thread stays out of the
// result.
constexpr int kBlock = 512;

// The remainder k % 4 picks the source: 0 mono, 1 stereo, 2 AmbiX, 3 eight channels by role.
// Sixteen voices thus give four of each kind, and the even k, mono and AmbiX, are the manually
// placed ones.
Voice MakeVoice(int k) {
    Voice voice;
    voice.start = 0.01f * k;
    voice.placedStart = voice.start;
    voice.frameCount = kRate * 2;
    voice.duration = 2.0f;
    voice.left.resize(voice.frameCount);
    for (int i = 0; i < voice.frameCount; ++i) voice.left[i] = 0.05f * std::sin(i * (0.01f + 0.001f * k));
    voice.azimuth = 0.5f * k - 1.5f;
    voice.elevation = 0.3f;
    voice.manualPlacement = k % 2 == 0;
    voice.placementAmount = 1.0f;
    voice.reverbSend = 0.4f;
    voice.hasIntGain = true;
    for (int i = 0; i < kLayerCurvePoints; ++i) voice.intGain[i] = 0.8f;
    switch (k % 4) {
    case 1:
        voice.stereo = true;
        voice.right = voice.left;
        voice.spread = 0.4f;
        break;
    case 2:  // first-order AmbiX
        voice.hasChannelData = true;
        voice.channelsAmbix = true;
        voice.channelData.assign(4, voice.left);
        break;
    case 3:  // 7.1 by role
        voice.hasChannelData = true;
        // One role per channel, so this list must stay as long as the channelData below.
        voice.channelRoles = {0, 1, 2, 3, 4, 5, 6, 7};
        voice.channelData.assign(8, voice.left);
        break;
    default:
        break;
    }
    return voice;
}

std::unique_ptr<MixEngine> MakeEngine() {
    auto engine = std::make_unique<MixEngine>();
    SetReverbSampleRate(engine->reverb, kRate);
    engine->reverbSettings.enabled = true;
    InitChannelDecorrelators(*engine);
    SetupHeadphoneVirtualizer(engine->virtualizer, OutputFormatLayout(kOutput714), kRate);
    SetupEarlyReflections(engine->reflections, kRate);
    // Voices, attack times and release times are matched by index and must grow together.
    for (int k = 0; k < 16; ++k) {
        engine->voices.push_back(MakeVoice(k));
        engine->attackTimes.push_back(0.01f);
        engine->releaseTimes.push_back(0.05f);
    }
    engine->voicesReady.store(true);
    engine->playing.store(true);
    return engine;
}

struct Path {
    const char* name;
    int format;
    bool binaural;
    int channels;
};

TEST(MonitorMixes, NoAllocationOnTheStreamThreadInSteadyState) {
    // These settings are global, not part of the engine, so they are put back to zero after the
    // last path.
    spatialDiffuse.store(0.8f);
    spatialAmount.store(0.7f);
    const Path paths[] = {
        {"5.1", kOutput51, false, 6},
        {"7.1.4", kOutput714, false, 12},
        {"7.1.4 on 16 channels", kOutput714, false, 16},
        {"headphones, interleaved", kOutput714, true, 4},
        {"headphones, stereo hook", kOutput714, true, 2},
    };
    for (const Path& path : paths) {
        auto engine = MakeEngine();
        engine->monitorFormat.store(path.format);
        engine->binaural.store(path.binaural);
        std::vector<float> interleaved(static_cast<size_t>(path.channels) * kBlock);
        std::vector<float> left(kBlock), right(kBlock);
        uint64_t warm = 0, after = 0;
        std::thread stream([&] {
            auto block = [&] {
                if (path.channels == 2) {
                    MixStereoBlock(*engine, left.data(), right.data(), kBlock);
                } else {
                    RenderEngineOutput(*engine, interleaved.data(), path.channels, kBlock);
                }
            };
            // Three blocks cover 1536 frames, 0.032 s at 48000 Hz, so the voices from k = 4 (0.04
            // s) on start inside the counted blocks.
            for (int i = 0; i < 3; ++i) block();
            warm = AllocationsOnThisThread();
            for (int i = 0; i < 150; ++i) block();  // 1.6 s: voices start, sound and end
            after = AllocationsOnThisThread();
        });
        // The join makes the plain counters written by the thread readable here without atomics.
        stream.join();
        EXPECT_EQ(after, warm) << path.name;
        // Equal counts would prove nothing if blocks were skipped, so more than 100 of the 153
        // must really have been mixed.
        EXPECT_GT(engine->blocksMixed.load(), 100u) << path.name;
        EXPECT_EQ(engine->blocksDropped.load(), 0u) << path.name;
    }
    spatialDiffuse.store(0.0f);
    spatialAmount.store(0.0f);
}

}  // namespace

// Rendered voices play through the real device on a JACK server (scripts/test starts one on its
// dummy driver: jackd --no-realtime -d dummy -r 48000 -p 512), and the playhead keeps pace with the
// device clock: it moves by exactly the frames the device asked for. The dummy driver runs without
// real-time priority, so on a loaded machine it may fall behind the wall clock; that is the server's
// pace, not ours, and the wall clock is only held to a loose bound. Skipped when no server answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "audio/device/audio_device.h"
#include "audio/device/output_stream.h"
#include "audio/dsp/reverb.h"
#include "audio/mix/engine_output.h"
#include "audio/mix/mix_engine.h"
#include "stream_probe.h"
#include "support/required_services.h"
#include "support/test_constants.h"

namespace {

using qvtest::kRate;

// Eight stereo voices over four seconds, with fades, a layer curve and reverb sends.
void RenderVoices(MixEngine& engine) {
    for (int k = 0; k < 8; ++k) {
        Voice voice;
        voice.start = 0.25f * k;
        voice.placedStart = voice.start;
        voice.frameCount = 2 * kRate;
        voice.duration = 2.0f;
        voice.stereo = true;
        voice.left.resize(voice.frameCount);
        voice.right.resize(voice.frameCount);
        for (int i = 0; i < voice.frameCount; ++i) {
            voice.left[i] = 0.1f * std::sin(i * (0.02f + 0.003f * k));
            voice.right[i] = 0.1f * std::sin(i * (0.021f + 0.003f * k));
        }
        voice.hasIntGain = true;
        for (int i = 0; i < kLayerCurvePoints; ++i) voice.intGain[i] = 0.5f + 0.5f * std::sin(i * 0.05f);
        voice.group = k % 4;
        voice.azimuth = 0.2f * (k - 4);
        voice.spread = 0.3f;
        voice.reverbSend = 0.3f;
        engine.voices.push_back(std::move(voice));
        engine.attackTimes.push_back(0.02f);
        engine.releaseTimes.push_back(0.2f);
    }
    engine.voicesReady.store(true);
}

TEST(JackMix, VoicesPlayAndThePlayheadRunsInRealTime) {
    std::unique_ptr<AudioBackend> backend = MakeRtAudioBackend("jack");
    if (backend->DeviceIds().empty()) {
        QV_NEEDS_SERVICE("no JACK server answers; scripts/test starts one "
                         "(jackd --no-realtime -d dummy -r 48000 -p 512)");
    }
    auto engine = std::make_unique<MixEngine>();
    SetReverbSampleRate(engine->reverb, kRate);
    RenderVoices(*engine);

    StreamProbe probe;
    std::atomic<float> loudest{0.0f};
    std::atomic<int64_t> framesAsked{0};
    std::atomic<int> largestBlock{0};
    auto noteBlock = [&](int frames) {
        framesAsked.fetch_add(frames);
        if (frames > largestBlock.load()) largestBlock.store(frames);
    };
    auto device = std::make_unique<AudioDevice>();
    OpenAudioDeviceOn(
        *device, std::move(backend),
        [&](float* left, float* right, int frames) {
            MixStereoBlock(*engine, left, right, frames);
            noteBlock(frames);
            probe.Note();
        },
        &engine->playing, kRate,
        [&](float* output, int channels, int frames) {
            RenderEngineOutput(*engine, output, channels, frames);
            noteBlock(frames);
            probe.Note();
        });
    ASSERT_TRUE(device->streamOpen) << device->statusMessage;
    ASSERT_TRUE(probe.WaitForCalls(StreamProbe::kWarmUpCalls, std::chrono::seconds(5)));
    EXPECT_EQ(engine->playhead.load(), 0);  // stopped: the playhead waits

    const auto started = std::chrono::steady_clock::now();
    const int64_t from = engine->playhead.load();
    const int64_t askedBefore = framesAsked.load();
    engine->playing.store(true);
    while (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(1500)) {
        loudest.store(std::max(loudest.load(), engine->peakLeft.load()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int64_t asked = framesAsked.load() - askedBefore;
    const int64_t played = engine->playhead.load() - from;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    engine->playing.store(false);

    // The playhead moved by the frames the device took, give or take the blocks in flight when
    // playing started and when it was read.
    EXPECT_NEAR(static_cast<double>(played), static_cast<double>(asked), 2.0 * largestBlock.load());
    // And it ran: never ahead of the wall clock, and not stalled.
    EXPECT_LE(static_cast<double>(played) / kRate, elapsed + 0.1);
    EXPECT_GE(static_cast<double>(played) / kRate, 0.5 * elapsed);
    EXPECT_GT(loudest.load(), 0.01f);
    EXPECT_GT(engine->blocksMixed.load(), 100u);
    EXPECT_EQ(engine->blocksDropped.load(), 0u);
    EXPECT_EQ(probe.allocationsNow.load(), probe.allocationsAtWarmUp.load());

    // Stopped again: after the 6 ms fade the playhead rests.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int64_t rested = engine->playhead.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(engine->playhead.load(), rested);
    EXPECT_EQ(engine->peakLeft.load(), 0.0f);

    CloseAudioDevice(*device);
}

}  // namespace

// The picture's sound plays in every monitor mode, and its hook allocates nothing on the stream
// thread: the stereo, speaker-layout, AmbiX and headphone mixes, with and without voices to mix,
// and the stereo mix on the JACK server's dummy driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "audio/device/audio_device.h"
#include "audio/device/output_stream.h"
#include "audio/dsp/reverb.h"
#include "audio/dsp/speaker_roles.h"
#include "audio/mix/engine_output.h"
#include "audio/mix/headphone_virtualizer.h"
#include "audio/mix/live_mix_steps.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/stereo_mix.h"
#include "picture/video/reference_audio.h"
#include "stream_probe.h"
#include "support/required_services.h"
#include "support/test_constants.h"

namespace {

using qvtest::kRate;
// Publishes a synthetic picture sound, mixes it through the mixVideoRefAudio hook and checks both
// its loudness and the allocation count of the mixing thread. PublishTone and Withdraw enclose the
// mixing in each test, because the hook, the gain and the published sound are global. The first
// test drives a fresh engine per mode on a plain thread; the second lets the JACK stream's
// callbacks do the mixing while a StreamProbe counts.
constexpr int kHookBlock = 512;

// A 10-second sound of a 300 Hz tone at a quarter of full scale, published at timeline time 0.
void PublishTone() {
    auto audio = std::make_shared<VideoRefAudio>();
    audio->stereoFrames = 10 * 48000;
    // Left and right samples alternate, two per frame: 960000 values for the ten seconds.
    audio->samples.resize(static_cast<size_t>(audio->stereoFrames) * 2);
    for (int64_t i = 0; i < audio->stereoFrames; ++i) {
        // One period is 48000 / 300 = 160 frames, so a 512-frame block holds more than three
        // periods and reaches the peak of 8192 out of 32768.
        const auto v = static_cast<int16_t>(8192 * std::sin(2 * M_PI * 300.0 * i / 48000.0));
        audio->samples[i * 2] = v;
        audio->samples[i * 2 + 1] = v;
    }
    PublishReferenceAudio(std::move(audio), 0.0f);
    SetReferenceAudioGain(1.0f);
    // Installed last, once the sound and its gain are in place; Withdraw goes the other way and
    // takes the hook out first.
    mixVideoRefAudio = MixVideoRefAudioAtTimelineTime;
}

// Called after the stream thread has been joined or the device closed, so no mix is using the
// sound while it is withdrawn and collected.
void Withdraw() {
    mixVideoRefAudio = nullptr;
    SetReferenceAudioGain(0.0f);
    PublishReferenceAudio(nullptr, 0.0f);
    CollectRetiredReferenceAudio();
}

// Without voices the lists stay empty and voicesReady stays false, yet the engine plays: the
// picture's sound must not depend on there being voices to mix.
std::unique_ptr<MixEngine> MakeMonitorEngine(bool withVoices) {
    auto engine = std::make_unique<MixEngine>();
    SetReverbSampleRate(engine->reverb, kRate);
    InitChannelDecorrelators(*engine);
    SetupHeadphoneVirtualizer(engine->virtualizer, OutputFormatLayout(kOutput714), kRate);
    SetupEarlyReflections(engine->reflections, kRate);
    if (withVoices) {
        Voice voice;
        voice.frameCount = kRate;
        voice.duration = 1.0f;
        // A constant 0.01 is far below the 0.1 the loudness check asks for, so the voice cannot
        // pass that check in place of the tone.
        voice.left.assign(voice.frameCount, 0.01f);
        engine->voices.push_back(std::move(voice));
        engine->attackTimes.push_back(0.01f);
        engine->releaseTimes.push_back(0.05f);
    }
    engine->voicesReady.store(withVoices);
    engine->playing.store(true);
    return engine;
}

TEST(ReferenceAudioHook, ThePicturesSoundPlaysInEveryMonitorModeWithoutAllocating) {
    struct Mode {
        const char* name;
        int format;
        bool binaural;
        int channels;  // 2: the stereo hook
    };
    const Mode modes[] = {
        {"stereo", kOutputStereo, false, 2},       {"stereo, interleaved", kOutputStereo, false, 4},
        {"5.1", kOutput51, false, 6},              {"7.1.4", kOutput714, false, 12},
        {"AmbiX", kOutputAmbix, false, 4},         {"headphones", kOutput714, true, 2},
        {"headphones, interleaved", kOutput714, true, 4},
    };
    PublishTone();
    for (const bool withVoices : {false, true}) {
        for (const Mode& mode : modes) {
            // A fresh engine starts its own run over the tone: 63 blocks of 512 frames last about
            // 0.67 s at 48000 Hz, well inside the ten seconds.
            auto engine = MakeMonitorEngine(withVoices);
            engine->monitorFormat.store(mode.format);
            engine->binaural.store(mode.binaural);
            std::vector<float> interleaved(static_cast<size_t>(mode.channels) * kHookBlock);
            std::vector<float> left(kHookBlock), right(kHookBlock);
            uint64_t warm = 0, after = 0;
            float loudest = 0.0f;
            std::thread stream([&] {
                auto block = [&] {
                    if (mode.channels == 2) {
                        MixStereoBlock(*engine, left.data(), right.data(), kHookBlock);
                        // The left side is enough, since the tone is the same on both.
                        for (float v : left) loudest = std::max(loudest, std::fabs(v));
                    } else {
                        RenderEngineOutput(*engine, interleaved.data(), mode.channels, kHookBlock);
                        for (float v : interleaved) loudest = std::max(loudest, std::fabs(v));
                    }
                };
                for (int i = 0; i < 3; ++i) block();
                warm = AllocationsOnThisThread();
                for (int i = 0; i < 60; ++i) block();
                after = AllocationsOnThisThread();
            });
            stream.join();
            EXPECT_EQ(after, warm) << mode.name << (withVoices ? " with voices" : "");
            // The tone is a quarter of full scale; a speaker pair or the ears carry most of it.
            EXPECT_GT(loudest, 0.1f) << mode.name << (withVoices ? " with voices" : "");
            // The playhead must move in the rounds without voices too.
            EXPECT_GT(engine->playhead.load(), 0) << mode.name;
        }
    }
    Withdraw();
}

TEST(ReferenceAudioHook, TheHookAllocatesNothingInTheJackDummyStream) {
    std::unique_ptr<AudioBackend> backend = MakeRtAudioBackend("jack");
    // Asked before PublishTone, so that a run without a server leaves the global hook and gain
    // untouched.
    if (backend->DeviceIds().empty()) {
        QV_NEEDS_SERVICE("no JACK server answers; scripts/test starts one "
                         "(jackd --no-realtime -d dummy -r 48000 -p 512)");
    }
    PublishTone();
    auto engine = MakeMonitorEngine(false);
    // Only Note is used here; the probe's own constant-level callbacks would hide the tone.
    // Engine, probe and loudest are declared before the device because its callbacks refer to
    // them.
    StreamProbe probe;
    std::atomic<float> loudest{0.0f};
    auto device = std::make_unique<AudioDevice>();
    OpenAudioDeviceOn(
        *device, std::move(backend),
        [&](float* left, float* right, int frames) {
            MixStereoBlock(*engine, left, right, frames);
            float peak = 0.0f;
            for (int i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(left[i]));
            // The render callback is the only writer, so a load followed by a store is enough to
            // keep the maximum.
            if (peak > loudest.load(std::memory_order_relaxed)) loudest.store(peak, std::memory_order_relaxed);
            // Noted after the mix, so each count includes the allocations of the block just
            // rendered.
            probe.Note();
        },
        &engine->playing, kRate,
        [&](float* output, int channels, int frames) {
            // No peak is recorded on this path, so the loudness check below relies on the stream
            // using the stereo callback.
            RenderEngineOutput(*engine, output, channels, frames);
            probe.Note();
        });
    ASSERT_TRUE(device->streamOpen) << device->statusMessage;
    // Ten warm-up calls and 60 counted ones take about 0.75 s at 512 frames, so the time-out
    // matters only when the stream stalls.
    ASSERT_TRUE(probe.WaitForCalls(StreamProbe::kWarmUpCalls + 60, std::chrono::seconds(20)));
    // Closing ends the callbacks, so the counters and the peak read below are final.
    CloseAudioDevice(*device);
    EXPECT_EQ(probe.allocationsNow.load(), probe.allocationsAtWarmUp.load());
    EXPECT_GT(loudest.load(), 0.1f);
    Withdraw();
}

}  // namespace

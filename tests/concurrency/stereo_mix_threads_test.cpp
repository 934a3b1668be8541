// The stream thread mixing blocks against the UI thread editing voices under the engine mutex,
// seeking, moving faders, mutes and solos, starting recipe and delivery previews and reading the
// meters. Built under ThreadSanitizer by scripts/test as well.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/dsp/reverb.h"
#include "audio/mix/delivery_preview_install.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/recipe_preview_mix.h"
#include "audio/mix/transport.h"
#include "audio/mix/voice_placement.h"
#include "concurrency/engine_stream_thread.h"
#include "project/event.h"

namespace {

Voice SineVoice(float start, int frames, int layer) {
    Voice voice;
    voice.start = start;
    voice.placedStart = start;
    voice.frameCount = frames;
    voice.duration = frames / 48000.0f;
    voice.left.resize(frames);
    for (int i = 0; i < frames; ++i) voice.left[i] = 0.1f * std::sin(i * 0.03f);
    voice.layerIndex = layer;
    voice.eventIdx = layer % 2;
    voice.reverbSend = 0.4f;
    return voice;
}

TEST(StereoMixThreads, TheStreamThreadMixesWhileTheUiEdits) {
    auto engine = std::make_unique<MixEngine>();
    SetReverbSampleRate(engine->reverb, 48000);
    for (int k = 0; k < 16; ++k) engine->voices.push_back(SineVoice(0.01f * k, 9600, k));
    engine->voicesReady.store(true);
    engine->playing.store(true);

    EngineStreamThread stream(*engine, 512, std::chrono::microseconds(200));

    std::vector<Event> events(2);
    events[1].panManual = true;
    events[1].panX = 0.5f;
    float meters = 0.0f;
    for (int round = 0; round < 200; ++round) {
        SeekEngine(*engine, (round % 7) * 0.05);
        engine->masterGain.store(round % 2 ? 0.8f : 1.0f);
        engine->busSolo[round % 16].store(round % 5 == 0);
        engine->isolatedVoice.store(round % 9 == 0 ? 3 : -1);
        engine->deconBypassRequested.store(round % 11 < 5);
        engine->muted.store(round % 13 == 0);
        meters += engine->peakLeft.load() + engine->busPeakRight[round % 16].load() + engine->gainReduction.load();
        (void)GetPlayheadSeconds(*engine);
        {
            std::lock_guard<std::mutex> lock(engine->mutex);
            engine->voices[round % 16] = SineVoice(0.02f * (round % 5), 4800 + round, round % 16);
            engine->reverbSettings.size = (round % 10) / 10.0f;
        }
        ApplyEventSpatialPosition(*engine, round % 2, events.data(), 2);
        if (round % 20 == 0) StartRecipePreview(*engine, std::vector<float>(2000, 0.05f), 48000, 2000);
        if (round % 25 == 0) {
            std::vector<Voice> preview;
            preview.push_back(SineVoice(0.0f, 4800, -1));
            InstallDeliveryPreview(*engine, std::move(preview), {0.01f}, {0.02f}, std::vector<uint8_t>(16, 1));
        }
        if (round % 25 == 12) {
            std::lock_guard<std::mutex> lock(engine->mutex);
            ClearPreviewVoices(*engine);
        }
        if (round % 30 == 0) engine->testNoise.requestedChannel.store(round % 60 == 0 ? 1 : -1);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    stream.Stop();
    EXPECT_GT(stream.Blocks(), 10);
    EXPECT_TRUE(std::isfinite(meters));
}

// Previews started back to back, many within one block: a start must never load the buffer the
// stream thread is reading (each start's buffer has another size, so a reload moves it).
TEST(StereoMixThreads, RecipePreviewsStartedWithinOneBlockNeverTouchTheBufferBeingRead) {
    auto engine = std::make_unique<MixEngine>();
    EngineStreamThread stream(*engine, 4096);
    int starts = 0;
    while (stream.Blocks() < 1000 || starts < 10000) {
        const int size = 3000 + (starts++ % 7) * 1000;
        StartRecipePreview(*engine, std::vector<float>(size, 0.01f), 48000, size);
    }
    stream.Stop();
    EXPECT_GE(starts, 10000);
}

}  // namespace

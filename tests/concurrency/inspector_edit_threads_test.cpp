// The inspector's live edits while the stream thread mixes: the event gain, the Clip's sync point
// (which moves the voices' starts) and the panner's placement reach the voices only under the
// engine mutex, and a build-worker-like reader walks the layers under the layers mutex meanwhile.
// Built under ThreadSanitizer by scripts/test.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/edit/event_property_commands.h"
#include "app/edit/pan_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/dsp/reverb.h"
#include "audio/mix/mix_engine.h"
#include "concurrency/engine_stream_thread.h"
#include "project/project_document.h"
#include "support/document_globals.h"

namespace {

constexpr int kInspectedVoices = 4;

// One Clip event, 2 s long with its sync point 0.5 s in, with four sounding layers and voices.
void BuildInspectedClip() {
    std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
    gDoc.events.assign(1, Event{});
    gDoc.events[0].shape = kShapeClip;
    gDoc.events[0].duration = 2.0f;
    gDoc.events[0].syncOffset = 0.5f;
    gDoc.layers.assign(kInspectedVoices, Layer{});
    std::vector<Voice> voices(kInspectedVoices);
    for (int k = 0; k < kInspectedVoices; ++k) {
        gDoc.layers[k].eventIdx = 0;
        gDoc.layers[k].startTime = 0.05f * static_cast<float>(k);
        gDoc.layers[k].duration = 0.2f;
        Voice& voice = voices[k];
        voice.eventIdx = 0;
        voice.layerId = gDoc.layers[k].id;
        voice.start = voice.placedStart = gDoc.layers[k].startTime;
        voice.frameCount = 9600;
        voice.duration = 0.2f;
        voice.left.resize(9600);
        for (int i = 0; i < 9600; ++i) voice.left[i] = 0.1f * std::sin(static_cast<float>(i) * 0.05f);
    }
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    gEngine.voices = std::move(voices);
    gEngine.voiceCount.store(kInspectedVoices);
}

TEST(InspectorEditThreads, GainSyncPointAndPlacementEditsWhileTheStreamThreadMixes) {
    ResetDocumentGlobals();
    SetReverbSampleRate(gEngine.reverb, 48000);
    BuildInspectedClip();
    gApp.selectedEvents = {0};
    gApp.selectedEvent = 0;
    gEngine.voicesReady.store(true);
    gEngine.playing.store(true);

    std::atomic<bool> stop{false};
    EngineStreamThread stream(gEngine, 512, std::chrono::microseconds(200));
    std::atomic<int> layerReads{0};
    std::thread worker([&] {
        while (!stop.load()) {
            {
                std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
                float sum = 0;
                for (const Layer& layer : gDoc.layers) sum += layer.startTime;
                layerReads.fetch_add(sum == sum ? 1 : 0);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });

    // Each kind of edit on its own for a while: an edit that takes the engine mutex would otherwise
    // order an unlocked write of another before the stream thread's next read. Each phase runs at
    // least 40 rounds and on until the stream has mixed a few blocks during it (a slow run under the
    // sanitizer mixes few blocks per round).
    const std::function<void(int)> phases[] = {
        [](int round) { SetEventSyncOffset(0, 0.5f + 0.01f * static_cast<float>(round % 10)); },
        [](int round) { SetEventGainDb(0, -0.2f * static_cast<float>(round % 30)); },
        [](int round) {
            MoveEventPan(0, std::sin(0.1f * static_cast<float>(round)), std::cos(0.1f * static_cast<float>(round)));
            SetSelectionPanZ(0.01f * static_cast<float>(round % 100));
        },
    };
    for (const auto& edit : phases) {
        const int blocksBefore = stream.Blocks();
        for (int round = 0; round < 40 || (stream.Blocks() < blocksBefore + 8 && round < 20000); ++round) {
            edit(round);
            std::this_thread::sleep_for(std::chrono::microseconds(400));
        }
    }
    stop.store(true);
    stream.Stop();
    worker.join();

    EXPECT_GE(stream.Blocks(), 24);
    EXPECT_GT(layerReads.load(), 0);
    // Every voice kept its place relative to its layer: both moved by the same amounts.
    std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    for (int k = 0; k < kInspectedVoices; ++k) {
        EXPECT_FLOAT_EQ(gEngine.voices[k].start, gDoc.layers[k].startTime);
        EXPECT_FLOAT_EQ(gEngine.voices[k].eventGain, gDoc.events[0].gain);
        EXPECT_TRUE(gEngine.voices[k].manualPlacement);
    }
    gEngine.playing.store(false);
}

}  // namespace

// Deleting busses on the UI side while the stream thread mixes: the per-bus gains, mutes, solos,
// sends and the voices' bus indices move under the engine's rules, and a delivery-update-like
// reader try-locks the layers while the repacks run. Built under ThreadSanitizer by scripts/test.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "app/edit/bus_commands.h"
#include "audio/dsp/reverb.h"
#include "audio/mix/mix_engine.h"
#include "concurrency/engine_stream_thread.h"
#include "foundation/fixed_text.h"
#include "project/bus_layout.h"
#include "project/project_document.h"
#include "support/document_globals.h"

namespace {

constexpr int kBusses = 8;

// Eight busses, one event per bus (pinned by id) with one layer and one sounding voice each.
void BuildEightBusses() {
    std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
    TrackLayout& layout = gDoc.trackLayout;
    ResetDefaultBusses(layout);
    for (int b = 3; b < kBusses; ++b) {
        CopyFixedText(layout.buses[b].name, "Extra");
        layout.buses[b].busId = layout.nextBusId++;
    }
    layout.busCount = kBusses;
    gDoc.events.assign(kBusses, Event{});
    gDoc.layers.assign(kBusses, Layer{});
    std::vector<Voice> voices(kBusses);
    for (int b = 0; b < kBusses; ++b) {
        gDoc.events[b].groupOverride = layout.buses[b].busId;
        gDoc.layers[b].eventIdx = b;
        gDoc.layers[b].group = b;
        gDoc.layers[b].startTime = 0.01f * static_cast<float>(b);
        gDoc.layers[b].duration = 0.2f;
        Voice& voice = voices[b];
        voice.layerId = gDoc.layers[b].id;
        voice.group = b;
        voice.start = gDoc.layers[b].startTime;
        voice.placedStart = voice.start;
        voice.frameCount = 9600;
        voice.duration = 0.2f;
        voice.left.resize(9600);
        for (int i = 0; i < 9600; ++i) voice.left[i] = 0.1f * std::sin(static_cast<float>(i) * 0.03f);
    }
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    gEngine.voices = std::move(voices);
    gEngine.voiceCount.store(kBusses);
}

TEST(BusDeleteThreads, DeletingBussesWhileTheStreamThreadMixes) {
    ResetDocumentGlobals();
    SetReverbSampleRate(gEngine.reverb, 48000);
    BuildEightBusses();
    gEngine.voicesReady.store(true);
    gEngine.playing.store(true);

    std::atomic<bool> stop{false};
    EngineStreamThread stream(gEngine, 512, std::chrono::microseconds(200));
    std::atomic<int> layoutReads{0};
    std::thread deliveryUpdate([&] {
        while (!stop.load()) {
            {
                std::unique_lock<std::recursive_mutex> lock(gDoc.layersMutex, std::try_to_lock);
                if (lock.owns_lock()) layoutReads.fetch_add(SumDeclaredTracks(gDoc.trackLayout) >= 0);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });

    for (int round = 0; round < 60; ++round) {
        if (gDoc.trackLayout.busCount <= 1) BuildEightBusses();
        gEngine.busMute[round % kBusses].store(round % 3 == 0);
        gEngine.busSolo[(round + 1) % kBusses].store(round % 4 == 0);
        gEngine.groupGain[round % kBusses].store(0.5f + 0.01f * static_cast<float>(round));
        DeleteBus(round % gDoc.trackLayout.busCount);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    stop.store(true);
    stream.Stop();
    deliveryUpdate.join();

    EXPECT_GT(stream.Blocks(), 10);
    EXPECT_GT(layoutReads.load(), 0);
    // Every voice ends on its layer's bus, inside the live busses.
    std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    for (const Voice& voice : gEngine.voices) {
        ASSERT_GE(voice.layerIndex, 0);
        EXPECT_EQ(voice.group, gDoc.layers[voice.layerIndex].group);
        EXPECT_LT(voice.group, gDoc.trackLayout.busCount);
    }
    gEngine.playing.store(false);
}

}  // namespace

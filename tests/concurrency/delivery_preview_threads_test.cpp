// Turning the delivery preview on and off on the UI side while the stream thread mixes: installing
// swaps the preview voices, their fades and the hide flags under the engine mutex, and removing
// them does the same. Built under ThreadSanitizer by scripts/test.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "app/engine/delivery_preview_plan.h"
#include "app/engine/delivery_preview_stop.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/dsp/reverb.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "concurrency/engine_stream_thread.h"
#include "project/project_document.h"
#include "support/delivery_session.h"

namespace {

bool DeliveryPreviewInstalled() {
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    return gEngine.previewActive && !gEngine.previewVoices.empty();
}

TEST(DeliveryPreviewThreads, InstallingAndRemovingWhileTheStreamThreadMixes) {
    qvtest::BuildFoldingSessionInGlobals();
    SetReverbSampleRate(gEngine.reverb, 48000);
    gEngine.playing.store(true);
    // A millisecond between blocks, still well under a device's 5 ms at 256 frames: with 100 us the
    // frames' try-locks met the mutex free so seldom under ThreadSanitizer that the test took a minute.
    EngineStreamThread stream(gEngine, 256, std::chrono::microseconds(1000));
    int installed = 0;
    int removed = 0;
    for (int round = 0; round < 60; ++round) {
        gApp.deliveryPreview = round % 2 == 0;
        if (round % 7 == 0) gDoc.layersEditGeneration.fetch_add(1);  // a rebuild, then a new preview
        // Frames go on until the preview follows the switch: a frame whose try-lock meets the stream
        // thread mixing leaves it to the next one. Under ThreadSanitizer on a busy machine a block's
        // mix can take longer than the stream's pause, so frames are bounded by time, not by count.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (true) {
            UpdateDeliveryPlanIfChanged();
            if (DeliveryPreviewInstalled() == gApp.deliveryPreview) break;
            if (std::chrono::steady_clock::now() > giveUp) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (gApp.deliveryPreview) {
            installed += DeliveryPreviewInstalled() ? 1 : 0;
            if (round % 6 == 4) StopDeliveryPreview();
        } else {
            removed += DeliveryPreviewInstalled() ? 0 : 1;
        }
        if (round % 10 == 0) {
            // Rewind so the stream keeps mixing the voices and the preview over them.
            SeekEngine(gEngine, 0.0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(400));
    }
    stream.Stop();
    gEngine.playing.store(false);
    EXPECT_GT(stream.Blocks(), 10);
    EXPECT_GT(installed, 10);
    EXPECT_GT(removed, 10);
}

}  // namespace

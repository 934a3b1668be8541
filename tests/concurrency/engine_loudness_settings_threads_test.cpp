// Render workers read the engine's copies of the loudness settings without the engine mutex while
// the UI copies new ones in under it (a clip layer rebuilt, a new project). Built under
// ThreadSanitizer by scripts/test as well.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/mix/layer_gain.h"
#include "audio/mix/mix_engine.h"

namespace {

TEST(EngineLoudnessSettingsThreads, WorkersReadTheTargetsWhileTheUiCopiesNewOnes) {
    auto engine = std::make_unique<MixEngine>();
    std::atomic<bool> stop{false};
    std::thread ui([&] {
        for (int round = 0; !stop.load(); ++round) {
            std::lock_guard<std::mutex> lock(engine->mutex);
            engine->normalizeLUFS = round % 3 != 0;
            for (int b = 0; b < kEngineBusses; ++b) engine->busTargetLUFS[b] = -30.0f + float(round % 10);
        }
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < 2000; ++i) {
                Voice voice;
                voice.frameCount = 4;
                voice.left = {0.1f, -0.1f, 0.1f, -0.1f};
                voice.loudness = -20.0f;  // measured already
                voice.samplePeak = 0.1f;
                voice.group = (w + i) % kEngineBusses;
                float gain = 0.0f;
                ComputeLayerGain(*engine, voice, 48000, &gain);
                ASSERT_TRUE(std::isfinite(gain));
                ASSERT_GT(gain, 0.0f);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    stop.store(true);
    ui.join();
}

}  // namespace

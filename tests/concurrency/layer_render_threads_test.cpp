// Layer rendering from several workers into one engine while the audio thread try-locks it and reads
// the voices, as a build and single-event re-renders do.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/mix/layer_render.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/source_cache.h"
#include "project/layer.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace {

// Three workers render ten layers apiece into one shared engine, while another thread keeps trying
// the engine's mutex and sums the frame counts of the voices it finds. The workers are joined
// before the stop flag is set, so the reader keeps looping until rendering has ended, and the
// totals are checked once no other thread is left.
TEST(LayerRenderThreads, WorkersAppendVoicesWhileTheAudioThreadReadsThem) {
    qvtest::TempDir dir;
    std::vector<std::string> paths;
    for (unsigned i = 0; i < 4; ++i) {
        paths.push_back(dir.File("source" + std::to_string(i) + ".wav"));
        ASSERT_TRUE(qvtest::WriteTestWav(paths.back(), 1.0 + 0.25 * i, 48000, 1 + i % 2));
    }
    // Never written to disk, so layers given this fifth path have no source to read.
    paths.push_back(dir.File("missing.wav"));
    ClearSourceCache();
    auto engine = std::make_unique<MixEngine>();
    engine->normalizeLUFS = false;

    constexpr int kWorkers = 3;
    constexpr int kLayersEach = 10;
    std::atomic<bool> stop{false};
    std::atomic<long> framesSeen{0};
    std::thread audio([&] {
        while (!stop.load()) {
            std::unique_lock<std::mutex> lock(engine->mutex, std::try_to_lock);
            if (!lock.owns_lock()) continue;
            long frames = 0;
            for (const Voice& voice : engine->voices) frames += voice.frameCount;
            framesSeen.store(frames);
        }
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kLayersEach; ++i) {
                Layer layer;
                // Ten consecutive values of w + i pass over the five paths twice: worker 1 gets 1,
                // 2, 3, 4, 0 and then the same again, meeting the missing file at i = 3 and i = 8.
                layer.filepath = paths[static_cast<std::size_t>((w + i) % paths.size())];
                layer.procMode = i % 2 == 0 ? kProcRegion : kProcFill;
                layer.sourceDuration = 0.25f;
                layer.duration = i % 2 == 0 ? 0.25f : 1.5f;
                // The index ranges 0-9, 10-19 and 20-29 do not overlap, so no two calls share a
                // layer index.
                RenderLayer(*engine, layer, w * kLayersEach + i, 48000, nullptr, 0, nullptr, 0, 0, false);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    stop.store(true);
    audio.join();

    // Layers with a missing source must leave a voice too; without those six the count would be
    // 24.
    EXPECT_EQ(engine->voices.size(), static_cast<std::size_t>(kWorkers * kLayersEach));
    EXPECT_EQ(engine->attackTimes.size(), engine->voices.size());
    EXPECT_EQ(engine->voiceCount.load(), kWorkers * kLayersEach);
    EXPECT_EQ(engine->missingSources.size(), 6u) << "every fifth layer names the missing file";
    EXPECT_GT(framesSeen.load(), 0);
}

}  // namespace

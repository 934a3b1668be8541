// The parallel layer render pass while the timeline try-locks the layers to draw the finished ones
// and the audio thread try-locks the engine to read the voices, as during a full build.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/mix/layer_render_pass.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/source_cache.h"
#include "foundation/allowed_cpus.h"
#include "project/project_document.h"
#include "support/full_build_compare.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace {

TEST(LayerRenderPassThreads, TheTimelineAndTheAudioThreadReadWhileWorkersHandOver) {
    qvtest::TempDir dir;
    std::vector<std::string> paths;
    for (unsigned i = 0; i < 3; ++i) {
        paths.push_back(dir.File("source" + std::to_string(i) + ".wav"));
        ASSERT_TRUE(qvtest::WriteTestWav(paths.back(), 0.3 + 0.1 * i, 48000, 1 + i % 2));
    }
    ClearSourceCache();
    auto document = std::make_unique<ProjectDocument>();
    constexpr int kLayers = 32;
    for (int i = 0; i < kLayers; ++i) {
        Layer layer;
        layer.filepath = paths[static_cast<std::size_t>(i) % paths.size()];
        layer.sourceDuration = 0.2f;
        layer.duration = 0.2f;
        layer.startTime = 0.05f * static_cast<float>(i);
        document->layers.push_back(layer);
    }
    auto engine = std::make_unique<MixEngine>();
    engine->normalizeLUFS = false;

    std::atomic<bool> stop{false};
    std::atomic<long> seen{0};
    std::thread timeline([&] {
        while (!stop.load()) {
            std::unique_lock<std::recursive_mutex> lock(document->layersMutex, std::try_to_lock);
            if (!lock.owns_lock()) continue;
            const int drawable = std::min(engine->voicesRendered.load(), kLayers);
            for (int i = 0; i < drawable; ++i) seen.fetch_add(document->layers[static_cast<std::size_t>(i)].normGain > 0 ? 1 : 0);
        }
    });
    std::thread audio([&] {
        while (!stop.load()) {
            std::unique_lock<std::mutex> lock(engine->mutex, std::try_to_lock);
            if (!lock.owns_lock()) continue;
            long frames = 0;
            for (const Voice& voice : engine->voices) frames += voice.frameCount;
            (void)frames;
        }
    });
    LayerRenderArgs args;
    RenderLayerRange(*engine, *document, 0, kLayers, args);
    stop.store(true);
    timeline.join();
    audio.join();

    ASSERT_EQ(engine->voices.size(), static_cast<std::size_t>(kLayers));
    for (int i = 0; i < kLayers; ++i) EXPECT_EQ(engine->voices[static_cast<std::size_t>(i)].layerIndex, i);
    EXPECT_EQ(engine->voicesRendered.load(), kLayers);
}

// The producer lends its chunks to the helpers between feeding layers: every chunk runs once, the
// layers still all render in feed order, and a chunk's failure reaches the producer after the
// others have run.
TEST(LayerRenderPassThreads, HelpersRunTheProducersChunksBetweenLayers) {
    qvtest::TempDir dir;
    const std::string path = dir.File("source.wav");
    ASSERT_TRUE(qvtest::WriteTestWav(path, 0.4, 48000, 1));
    ClearSourceCache();
    auto engine = std::make_unique<MixEngine>();
    engine->normalizeLUFS = false;
    constexpr int kLayers = 24;
    constexpr int kChunks = 40;
    std::vector<std::atomic<int>> runs(kChunks);
    std::vector<Layer> rest;
    bool failureRaised = false;
    LayerRenderArgs args;
    RenderLayersWhileFeeding(*engine, args, [&](LayerRenderFeed& feed) {
        for (int i = 0; i < kLayers; ++i) {
            Layer layer;
            layer.filepath = path;
            layer.sourceDuration = 0.3f;
            layer.duration = 0.3f;
            layer.startTime = 0.1f * static_cast<float>(i);
            FeedLayer(feed, layer, static_cast<std::size_t>(i), nullptr);
            SpreadOverFeedHelpers(feed, kChunks, [&](int chunk) { runs[static_cast<std::size_t>(chunk)].fetch_add(1); });
        }
        try {
            SpreadOverFeedHelpers(feed, kChunks, [&](int chunk) {
                runs[static_cast<std::size_t>(chunk)].fetch_add(1);
                if (chunk == 7) throw std::runtime_error("chunk 7");
            });
        } catch (const std::runtime_error&) {
            failureRaised = true;
        }
    }, rest);

    EXPECT_TRUE(failureRaised);
    for (int chunk = 0; chunk < kChunks; ++chunk) EXPECT_EQ(runs[static_cast<std::size_t>(chunk)].load(), kLayers + 1) << chunk;
    ASSERT_EQ(engine->voices.size(), static_cast<std::size_t>(kLayers));
    for (int i = 0; i < kLayers; ++i) EXPECT_EQ(engine->voices[static_cast<std::size_t>(i)].layerIndex, i);
    EXPECT_EQ(rest.size(), static_cast<std::size_t>(kLayers));
}

// With a single helper busy rendering, the producer's chunks need not wait for the render to end:
// the helper takes them in a pause between the render's steps, before its layer is handed over.
TEST(LayerRenderPassThreads, ARenderingHelperTakesChunksBeforeItsLayerIsDone) {
    const std::vector<int> cpus = AllowedCpus();
    if (cpus.size() < 2) GTEST_SKIP() << "needs two processors";
    qvtest::CpuScope scope({cpus[0], cpus[1]});
    ASSERT_EQ(LayerRenderWorkerCount(), 2);
    qvtest::TempDir dir;
    const std::string path = dir.File("long.wav");
    ASSERT_TRUE(qvtest::WriteTestWav(path, 20.0, 48000, 1));
    ClearSourceCache();
    auto engine = std::make_unique<MixEngine>();
    engine->normalizeLUFS = false;
    std::atomic<bool> layerTaken{false};
    std::atomic<bool> secondChunkRan{false};
    std::atomic<int> voicesWhenSecondChunkRan{-1};
    std::atomic<bool> secondChunkOnHelper{false};
    LayerRenderArgs args;
    // Asked by the helper right after it takes the layer, before it renders.
    args.cancelled = [&] {
        layerTaken.store(true);
        return false;
    };
    std::vector<Layer> rest;
    const std::thread::id producer = std::this_thread::get_id();
    RenderLayersWhileFeeding(*engine, args, [&](LayerRenderFeed& feed) {
        Layer layer;
        layer.filepath = path;
        layer.sourceDuration = 20.0f;
        layer.duration = 20.0f;
        FeedLayer(feed, layer, 0, nullptr);
        while (!layerTaken.load()) std::this_thread::yield();
        // The producer takes chunk 0 itself and holds it until chunk 1 has run elsewhere.
        SpreadOverFeedHelpers(feed, 2, [&](int chunk) {
            if (chunk == 0) {
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!secondChunkRan.load() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
                return;
            }
            voicesWhenSecondChunkRan.store(engine->voiceCount.load());
            secondChunkOnHelper.store(std::this_thread::get_id() != producer);
            secondChunkRan.store(true);
        });
    }, rest);

    EXPECT_TRUE(secondChunkRan.load());
    EXPECT_TRUE(secondChunkOnHelper.load());
    EXPECT_EQ(voicesWhenSecondChunkRan.load(), 0);
    EXPECT_EQ(engine->voices.size(), 1u);
}

}  // namespace

// Rendering a run of layers on several workers: the voices come out in layer order, the same as one
// layer after another, and a cancel stops the run between layers.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio/mix/layer_render.h"
#include "audio/mix/layer_render_pass.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/source_cache.h"
#include "project/project_document.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace {

// The sources repeat every 4 layers and the modes every 3, so 24 layers run through all 12
// pairings of source and mode twice.
constexpr int kLayers = 24;

class LayerRenderPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (unsigned i = 0; i < 3; ++i) {
            paths_.push_back(dir_.File("source" + std::to_string(i) + ".wav"));
            ASSERT_TRUE(qvtest::WriteTestWav(paths_.back(), 0.5 + 0.25 * i, 48000, 1 + i % 2));
        }
        // This path is listed but never written, so every fourth layer (3, 7, 11 and so on) has no
        // source. Those layers give the comparison of missingSources something to compare.
        paths_.push_back(dir_.File("missing.wav"));
        ClearSourceCache();
        document_ = std::make_unique<ProjectDocument>();
        for (int i = 0; i < kLayers; ++i) {
            Layer layer;
            layer.filepath = paths_[static_cast<std::size_t>(i) % paths_.size()];
            layer.procMode = i % 3 == 0 ? kProcFill : kProcRegion;
            layer.startTime = 0.1f * static_cast<float>(i);
            layer.sourceOffset = 0.01f * static_cast<float>(i % 5);
            layer.sourceDuration = 0.3f;
            // A fill layer lasts 1.0 s but has only 0.3 s of source range, so it has to cover more
            // time than its range holds. A region layer plays its range once.
            layer.duration = i % 3 == 0 ? 1.0f : 0.3f;
            layer.weight = static_cast<float>(i % 10) / 10.0f;
            document_->layers.push_back(layer);
        }
    }

    std::unique_ptr<MixEngine> NewEngine() {
        auto engine = std::make_unique<MixEngine>();
        engine->normalizeLUFS = false;
        return engine;
    }

    qvtest::TempDir dir_;
    std::vector<std::string> paths_;
    std::unique_ptr<ProjectDocument> document_;
};

TEST_F(LayerRenderPassTest, WorkersHandVoicesOverInLayerOrderAsOneAfterAnotherWould) {
    // RenderLayer writes results back into the layer it gets, so the one-by-one run works on a
    // copy. The document's layers are then still untouched when RenderLayerRange starts on them.
    std::vector<Layer> sequentialLayers = document_->layers;
    auto sequential = NewEngine();
    for (int i = 0; i < kLayers; ++i) {
        RenderLayer(*sequential, sequentialLayers[static_cast<std::size_t>(i)], i, 48000, nullptr, 0, nullptr, 0, 0,
                    false);
    }
    auto parallel = NewEngine();
    LayerRenderArgs args;
    args.sampleRate = 48000;
    RenderLayerRange(*parallel, *document_, 0, kLayers, args);

    ASSERT_EQ(parallel->voices.size(), sequential->voices.size());
    // Layers with a missing source count as well, because they are rendered as silent voices. The
    // total is therefore 24, not 18.
    EXPECT_EQ(parallel->voicesRendered.load(), kLayers);
    EXPECT_EQ(parallel->attackTimes.size(), parallel->voices.size());
    EXPECT_EQ(parallel->missingSources, sequential->missingSources);
    for (std::size_t i = 0; i < parallel->voices.size(); ++i) {
        const Voice& a = parallel->voices[i];
        const Voice& b = sequential->voices[i];
        EXPECT_EQ(a.layerIndex, static_cast<int>(i));
        EXPECT_EQ(a.layerId, document_->layers[i].id) << "a copy keeps its layer's id";
        EXPECT_EQ(a.left, b.left) << "voice " << i;
        EXPECT_EQ(a.right, b.right) << "voice " << i;
        EXPECT_EQ(a.baseGain, b.baseGain);
        // What the render writes back into the layer reaches the document.
        EXPECT_EQ(document_->layers[i].placeholder, sequentialLayers[i].placeholder);
        EXPECT_EQ(document_->layers[i].normGain, sequentialLayers[i].normGain);
    }
}

TEST_F(LayerRenderPassTest, ACancelStopsBetweenLayersAndListsSkipBadPositions) {
    auto engine = NewEngine();
    std::atomic<int> asked{0};
    LayerRenderArgs args;
    // The first six questions (counter 0 to 5) get false and later ones true. The counter is
    // atomic because several workers may ask at once.
    args.cancelled = [&asked] { return asked.fetch_add(1) >= 6; };
    RenderLayerRange(*engine, *document_, 0, kLayers, args);
    // Only an upper bound is checked, since how many layers finish depends on how the workers
    // interleave. What must hold is that the voices kept have no gap.
    ASSERT_LT(engine->voices.size(), static_cast<std::size_t>(kLayers));
    for (std::size_t i = 0; i < engine->voices.size(); ++i) {
        EXPECT_EQ(engine->voices[i].layerIndex, static_cast<int>(i)) << "the voices are a prefix, in order";
    }

    auto listed = NewEngine();
    // Position 1000 lies past the 24 layers and is skipped without leaving an empty voice. The
    // voices follow the order of the list, 5 before 2, not the order in the document.
    RenderLayerList(*listed, *document_, {5, 1000, 2}, LayerRenderArgs{});
    ASSERT_EQ(listed->voices.size(), 2u);
    EXPECT_EQ(listed->voices[0].layerIndex, 5);
    EXPECT_EQ(listed->voices[1].layerIndex, 2);
    EXPECT_EQ(listed->voicesRendered.load(), 2);
}

}  // namespace

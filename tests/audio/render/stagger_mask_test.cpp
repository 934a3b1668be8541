// The stagger and mask pass and the destructive band cuts over small hand-made documents.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/render/deconfliction.h"
#include "project/project_document.h"
#include "project/project_limits.h"

namespace {

Layer MakeLayer(int eventIdx, float start, float duration, float weight = 0.5f, float gain = 1.0f) {
    Layer layer;
    layer.eventIdx = eventIdx;
    layer.startTime = start;
    layer.duration = duration;
    layer.weight = weight;
    layer.layerGain = gain;
    return layer;
}

ProjectDocumentFields DocumentWith(std::vector<Layer> layers, int eventCount, int heroEvent = -1) {
    ProjectDocumentFields document;
    document.events.resize(static_cast<std::size_t>(eventCount));
    if (heroEvent >= 0) document.events[static_cast<std::size_t>(heroEvent)].hero = true;
    document.layers = std::move(layers);
    return document;
}

TEST(StaggerTest, LayersOfOneHitAreOffsetLoudestFirstThenAfterAndBefore) {
    const struct {
        const char* name;
        std::vector<float> starts;
        std::vector<float> offsetsMs;
    } cases[] = {
        {"single layer", {1.0f}, {0.0f}},
        {"10 ms apart: one instance", {1.0f, 1.01f}, {0.0f, 10.0f}},
        {"20 ms apart: two instances", {1.0f, 1.02f}, {0.0f, 0.0f}},
        {"three equally loud", {1.0f, 1.0f, 1.0f}, {0.0f, 8.3333f, -7.0f}},
        {"four equally loud", {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 7.5f, -6.0f, 12.5f}},
    };
    for (const auto& c : cases) {
        std::vector<Layer> layers;
        for (const float start : c.starts) layers.push_back(MakeLayer(0, start, 1.0f));
        for (Layer& layer : layers) layer.deconOffset = 0.3f;  // a stale offset never survives
        ProjectDocumentFields document = DocumentWith(layers, 1);
        StaggerLayersAndMask(document);
        for (std::size_t i = 0; i < c.offsetsMs.size(); ++i) {
            EXPECT_NEAR(document.layers[i].deconOffset * 1000.0f, c.offsetsMs[i], 1e-3f) << c.name << " layer " << i;
        }
    }
}

TEST(StaggerTest, QuieterLayersMoveFurtherAndMutedOnesKeepTheirOffsets) {
    std::vector<Layer> layers = {MakeLayer(0, 1.0f, 1.0f, 0.5f, 0.5f), MakeLayer(0, 1.0f, 1.0f, 0.5f, 1.0f),
                                 MakeLayer(0, 1.0f, 1.0f)};
    layers[2].muted = true;
    layers[2].deconOffset = 0.123f;
    ProjectDocumentFields document = DocumentWith(layers, 1);
    StaggerLayersAndMask(document);
    EXPECT_FLOAT_EQ(document.layers[1].deconOffset, 0.0f);  // the loudest leads
    // i = 1 of 2, ratio 0.5: 0.5 x 0.01 + 0.005 + 0.5 x 0.015.
    EXPECT_NEAR(document.layers[0].deconOffset, 0.0175f, 1e-6f);
    EXPECT_FLOAT_EQ(document.layers[2].deconOffset, 0.123f);
}

TEST(MaskTest, CurvesFollowWhoOwnsTheBands) {
    // A lone layer: no curve, unless it carries a crowding curve.
    {
        std::vector<Layer> layers = {MakeLayer(0, 0.0f, 1.0f), MakeLayer(1, 5.0f, 1.0f)};
        layers[1].hasCrowdGain = true;
        layers[1].crowdGain.Fill(0.8f);
        layers[0].hasDeconGain = true;
        ProjectDocumentFields document = DocumentWith(layers, 2);
        StaggerLayersAndMask(document);
        EXPECT_FALSE(document.layers[0].hasDeconGain);
        ASSERT_TRUE(document.layers[1].hasDeconGain);
        EXPECT_FLOAT_EQ(document.layers[1].deconGain[10], 0.8f);
    }
    // A quiet layer under four loud ones of the same brightness is pulled back; a hero layer never.
    for (const bool quietIsHero : {false, true}) {
        std::vector<Layer> layers;
        for (int i = 0; i < 4; ++i) layers.push_back(MakeLayer(i, 0.0f, 2.0f, 0.5f, 1.0f));
        layers.push_back(MakeLayer(4, 0.5f, 1.0f, 0.5f, 0.3f));
        ProjectDocumentFields document = DocumentWith(layers, 5, quietIsHero ? 4 : -1);
        StaggerLayersAndMask(document);
        const Layer& quiet = document.layers[4];
        if (quietIsHero) {
            EXPECT_FALSE(quiet.hasDeconGain);
            // Owning every band, the hero pulls the loud layers back instead.
            ASSERT_TRUE(document.layers[0].hasDeconGain);
            EXPECT_LT(document.layers[0].deconGain[16], 0.99f);
        } else {
            ASSERT_TRUE(quiet.hasDeconGain);
            EXPECT_LT(quiet.deconGain[16], 0.99f);
            EXPECT_GE(quiet.deconGain[16], std::pow(10.0f, -9.0f / 20.0f) - 1e-6f);  // at most 9 dB
        }
    }
}

TEST(MaskTest, AbsurdTimesNeverGrowTheGrid) {
    std::vector<Layer> layers = {MakeLayer(0, 1e30f, 1e30f), MakeLayer(0, 0.0f, 1.0f), MakeLayer(1, NAN, 1.0f)};
    ProjectDocumentFields document = DocumentWith(layers, 2);
    StaggerLayersAndMask(document);  // the grid is held to twice the longest project
    ComputeSpectralDeconfliction(document);
    SUCCEED();
}

TEST(SpectralTest, MostlyOverlappedLayersGetCutsWhereOthersOutweighThem) {
    std::vector<Layer> layers = {MakeLayer(0, 0.0f, 2.0f, 0.5f, 0.2f), MakeLayer(1, 0.0f, 2.0f, 0.5f, 1.0f),
                                 MakeLayer(2, 0.0f, 2.0f, 0.5f, 1.0f), MakeLayer(3, 10.0f, 1.0f)};
    layers[3].hasEqGains = true;
    layers[3].eqGains[2] = 0.5f;
    ProjectDocumentFields document = DocumentWith(layers, 4);
    ComputeSpectralDeconfliction(document);
    const Layer& quiet = document.layers[0];
    ASSERT_TRUE(quiet.hasEqGains);
    // Same brightness everywhere: S = 2 P against P x 0.2, x = (10 - 1.5) / 3 > 1: the full 6 dB.
    EXPECT_NEAR(quiet.eqGains[2], std::pow(10.0f, -6.0f / 20.0f), 1e-5f);
    // A lone layer is reset to unity and loses its flag.
    EXPECT_FALSE(document.layers[3].hasEqGains);
    EXPECT_FLOAT_EQ(document.layers[3].eqGains[2], 1.0f);
    // A loud layer under one equal and one quiet partner (S = 1.2 P b) stays below the 1.5 threshold.
    EXPECT_FALSE(document.layers[1].hasEqGains);
}

}  // namespace

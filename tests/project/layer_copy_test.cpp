#include "project/layer_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A layer whose members all differ from their defaults, varied by `seed`.
Layer FilledLayer(int seed) {
    Layer layer;
    const float f = 0.25f * static_cast<float>(seed + 1);
    layer.id = 1000 + seed;
    layer.name = "layer " + std::to_string(seed) + std::string(static_cast<std::size_t>(seed) * 20, 'n');
    layer.filepath = "/sounds/" + std::to_string(seed) + ".wav";
    layer.fileId = "id" + std::to_string(seed);
    layer.sourceOffset = f;
    layer.startTime = 2.0f * f;
    layer.bandEnergy[4] = f;
    layer.eventIdx = seed;
    layer.track = seed + 3;
    layer.muted = seed % 2 == 0;
    layer.foldState = kFoldFolded;
    layer.normGain = f;
    layer.fillGain.Edit()[0] = f;
    layer.hasFillGain = true;
    layer.crowdGain.Edit()[kShortCurvePoints - 1] = f;
    layer.intGain.Edit()[kLayerCurvePoints - 1] = f;
    layer.fillLoop = true;
    layer.fillChunks.assign(static_cast<std::size_t>(seed + 1), FillChunk{seed, 2, 1});
    layer.alloyMid.filepath = "/mid/" + std::to_string(seed) + std::string(40, 'm');
    layer.alloyHigh.name = "high";
    layer.alloyEnv.offset = f;
    layer.alloyWeight.Edit()[0] = f;
    layer.alloyIntensity.Edit()[kShortCurvePoints - 1] = f;
    layer.alloyFilterBands = seed + 2;
    layer.soundHistory.resize(static_cast<std::size_t>(seed % 3 + 1));
    layer.soundHistory.back().name = "was " + std::to_string(seed);
    layer.historyCursor = seed % 3;
    return layer;
}

// Every member of `to` equals the one of `from`: texts and lists by value, curves by their bytes, every
// other byte as it stands.
void ExpectSameLayer(const Layer& to, const Layer& from) {
    EXPECT_EQ(to.name, from.name);
    EXPECT_TRUE(SameCurveBytes(to.fillGain, from.fillGain));
    EXPECT_TRUE(SameCurveBytes(to.deconGain, from.deconGain));
    EXPECT_TRUE(SameCurveBytes(to.crowdGain, from.crowdGain));
    EXPECT_TRUE(SameCurveBytes(to.intGain, from.intGain));
    EXPECT_TRUE(SameCurveBytes(to.alloyWeight, from.alloyWeight));
    EXPECT_TRUE(SameCurveBytes(to.alloyIntensity, from.alloyIntensity));
    EXPECT_EQ(to.filepath, from.filepath);
    EXPECT_EQ(to.fileId, from.fileId);
    ASSERT_EQ(to.fillChunks.size(), from.fillChunks.size());
    EXPECT_EQ(0, to.fillChunks.empty() ? 0
                                       : std::memcmp(to.fillChunks.data(), from.fillChunks.data(),
                                                     from.fillChunks.size() * sizeof(FillChunk)));
    for (const auto member : {&Layer::alloyMid, &Layer::alloyHigh, &Layer::alloyEnv}) {
        EXPECT_EQ((to.*member).filepath, (from.*member).filepath);
        EXPECT_EQ((to.*member).fileId, (from.*member).fileId);
        EXPECT_EQ((to.*member).name, (from.*member).name);
        EXPECT_EQ((to.*member).offset, (from.*member).offset);
        EXPECT_EQ((to.*member).duration, (from.*member).duration);
    }
    ASSERT_EQ(to.soundHistory.size(), from.soundHistory.size());
    for (std::size_t k = 0; k < from.soundHistory.size(); ++k) {
        EXPECT_EQ(to.soundHistory[k].name, from.soundHistory[k].name);
    }
    const auto span = [](const Layer& layer, const void* begin, const void* end) {
        const char* base = reinterpret_cast<const char*>(&layer);
        return std::string(base + (static_cast<const char*>(begin) - base), static_cast<const char*>(end) - static_cast<const char*>(begin));
    };
    const char* toEnd = reinterpret_cast<const char*>(&to) + sizeof(Layer);
    const char* fromEnd = reinterpret_cast<const char*>(&from) + sizeof(Layer);
    EXPECT_EQ(span(to, &to, &to.name), span(from, &from, &from.name));
    EXPECT_EQ(span(to, &to.fileId + 1, &to.fillGain), span(from, &from.fileId + 1, &from.fillGain));
    EXPECT_EQ(span(to, &to.alloyEnv + 1, &to.soundHistory), span(from, &from.alloyEnv + 1, &from.soundHistory));
    EXPECT_EQ(span(to, &to.soundHistory + 1, toEnd), span(from, &from.soundHistory + 1, fromEnd));
}

TEST(AssignLayer, MakesTheSameLayerWhateverItWritesOver) {
    const Layer source = FilledLayer(4);
    Layer planCopy = source;  // an earlier copy, with what a plan changes in its copies
    planCopy.foldState = kFoldComp;
    planCopy.track = 40;
    planCopy.fmt = kFormat51;
    Layer curveChanged = source;
    curveChanged.intGain.Edit()[7] = 0.5f;
    curveChanged.alloyWeight.Edit()[3] = 0.5f;
    // Lists and sources of the same lengths that differ only in a number or a text.
    Layer numbersChanged = source;
    numbersChanged.fillChunks.front().length = 9;
    numbersChanged.alloyMid.duration = 3.0f;
    numbersChanged.alloyHigh.fileId = "other";
    numbersChanged.alloyEnv.offset = -1.0f;
    numbersChanged.historyCursor = source.historyCursor + 1;
    numbersChanged.id = source.id + 1;
    struct Case {
        const char* what;
        Layer before;
    };
    const Case cases[] = {
        {"a fresh layer", Layer{}},
        {"an earlier copy the plan changed", planCopy},
        {"a copy whose curves differ", curveChanged},
        {"a copy whose lists and sources differ in a number", numbersChanged},
        {"a layer with longer texts and lists", FilledLayer(9)},
        {"the same layer", source},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layer to = c.before;
        AssignLayer(to, source);
        ExpectSameLayer(to, source);
        EXPECT_EQ(to.id, source.id);
        EXPECT_EQ(to.intGain[kLayerCurvePoints - 1], source.intGain[kLayerCurvePoints - 1]);
        EXPECT_EQ(to.intGain[7], 0.0f);
        EXPECT_EQ(to.alloyWeight[3], 0.0f);
        EXPECT_EQ(to.foldState, kFoldFolded);
        EXPECT_EQ(to.historyCursor, source.historyCursor);
    }
    // A layer without a sound history over a copy that has one.
    Layer withoutHistory = source;
    withoutHistory.soundHistory.clear();
    Layer to = source;
    AssignLayer(to, withoutHistory);
    EXPECT_TRUE(to.soundHistory.empty());
    // Onto itself: a copy's padding bytes need not match its source, so its members are compared.
    Layer self = source;
    AssignLayer(self, self);
    EXPECT_EQ(self.name, source.name);
    EXPECT_EQ(self.fillChunks.size(), source.fillChunks.size());
    EXPECT_EQ(self.alloyMid.filepath, source.alloyMid.filepath);
    EXPECT_EQ(self.soundHistory.size(), source.soundHistory.size());
    EXPECT_EQ(self.intGain[kLayerCurvePoints - 1], source.intGain[kLayerCurvePoints - 1]);
}

// A curve with the same bytes keeps the block it holds, so a copy over an unchanged copy writes no
// curve; a changed one, -0.0 against 0.0 too, takes the block of its source.
TEST(AssignLayer, KeepsCurvesWithTheSameBytesAndTakesChangedOnes) {
    const Layer source = FilledLayer(4);
    Layer to = source;
    to.intGain.Edit();                       // the same points in a block of its own
    to.deconGain.Edit();                     // zeros in a block, where the source holds none
    to.alloyWeight.Edit()[3] = 0.5f;         // a changed point
    to.fillGain.Edit()[5] = -0.0f;           // a changed bit
    const float* keptIntGain = to.intGain.data();
    AssignLayer(to, source);
    EXPECT_EQ(to.intGain.data(), keptIntGain);
    EXPECT_TRUE(to.deconGain.HoldsBlock());
    EXPECT_TRUE(to.alloyWeight.SharesBlockWith(source.alloyWeight));
    EXPECT_TRUE(to.fillGain.SharesBlockWith(source.fillGain));
    EXPECT_TRUE(to.crowdGain.SharesBlockWith(source.crowdGain));
    ExpectSameLayer(to, source);
}

// A layer's settings copied, its own curves, fill chunks and sound history left as they were:
// members are compared, as padding bytes need not follow them.
TEST(CopyLayerSettings, CopiesAllButTheLayersOwnShaping) {
    const Layer source = FilledLayer(4);
    const Layer kBefores[] = {Layer{}, FilledLayer(9)};
    for (const Layer& before : kBefores) {
        Layer to = before;
        CopyLayerSettings(to, source);
        EXPECT_EQ(to.name, source.name);
        EXPECT_EQ(to.filepath, source.filepath);
        EXPECT_EQ(to.fileId, source.fileId);
        EXPECT_EQ(to.sourceOffset, source.sourceOffset);
        EXPECT_EQ(to.startTime, source.startTime);
        EXPECT_EQ(to.bandEnergy[4], source.bandEnergy[4]);
        EXPECT_EQ(to.eventIdx, source.eventIdx);
        EXPECT_EQ(to.track, source.track);
        EXPECT_EQ(to.muted, source.muted);
        EXPECT_EQ(to.foldState, source.foldState);
        EXPECT_EQ(to.normGain, source.normGain);
        EXPECT_EQ(to.crowdGain[kShortCurvePoints - 1], source.crowdGain[kShortCurvePoints - 1]);
        EXPECT_EQ(to.fillLoop, source.fillLoop);
        EXPECT_EQ(to.alloyMid.filepath, source.alloyMid.filepath);
        EXPECT_EQ(to.alloyHigh.name, source.alloyHigh.name);
        EXPECT_EQ(to.alloyEnv.offset, source.alloyEnv.offset);
        EXPECT_EQ(to.alloyWeight[0], source.alloyWeight[0]);
        EXPECT_EQ(to.alloyIntensity[kShortCurvePoints - 1], source.alloyIntensity[kShortCurvePoints - 1]);
        EXPECT_EQ(to.alloyFilterBands, source.alloyFilterBands);
        EXPECT_EQ(to.id, before.id);
        EXPECT_EQ(to.fillGain[0], before.fillGain[0]);
        EXPECT_EQ(to.hasFillGain, before.hasFillGain);
        EXPECT_EQ(to.intGain[kLayerCurvePoints - 1], before.intGain[kLayerCurvePoints - 1]);
        EXPECT_EQ(to.fillChunks.size(), before.fillChunks.size());
        EXPECT_EQ(to.soundHistory.size(), before.soundHistory.size());
        EXPECT_EQ(to.historyCursor, before.historyCursor);
    }
}

}  // namespace

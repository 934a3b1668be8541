// The alloy, wash, fill, scatter and level constructions of the layer generator, built through
// BuildEventLayers on the fixture library (nine sounds, one sound, every sound banned) and on an
// empty one, whose placeholders show the constructions' timing without any sound choice.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "audio/source/render_preferences.h"
#include "generation_fixture.h"

namespace {

using namespace generation_fixture;

class LayerConstructionsTest : public GenerationFixture {
protected:
    void TearDown() override {
        extendShortSources.store(true);
        GenerationFixture::TearDown();
    }

    // Every source path a layer names, the alloy roles included.
    static std::vector<std::string> SourcePaths(const Layer& layer) {
        std::vector<std::string> paths;
        for (const std::string* p : {&layer.filepath, &layer.alloyMid.filepath, &layer.alloyHigh.filepath,
                                     &layer.alloyEnv.filepath}) {
            if (!p->empty()) paths.push_back(*p);
        }
        return paths;
    }

    const LibraryFile* FindRow(const std::string& path) const {
        for (const LibraryPalette& palette : library_->palettes) {
            for (const LibraryFile& file : palette.files) {
                if (file.path == path) return &file;
            }
        }
        return nullptr;
    }

    // Gives every sound of the library a file id, as the file-id job does.
    void GiveFileIds() {
        int n = 0;
        for (LibraryPalette& palette : library_->palettes) {
            for (LibraryFile& file : palette.files) {
                char id[17];
                std::snprintf(id, sizeof id, "%016x", 0xA110 + n++);
                file.fileId = id;
            }
        }
    }
};

// What a build leaves of one event, for comparing two runs.
std::vector<std::string> DescribeLayers(const std::vector<const Layer*>& layers) {
    std::vector<std::string> rows;
    for (const Layer* l : layers) {
        char text[1024];
        std::snprintf(text, sizeof text, "%s|%s|%s|%s|%.6f %.6f %.6f %.6f %.6f %d", l->name.c_str(), l->filepath.c_str(),
                      l->alloyMid.filepath.c_str(), l->alloyEnv.filepath.c_str(), l->sourceOffset, l->sourceDuration,
                      l->startTime, l->duration, l->weight, l->procMode);
        rows.emplace_back(text);
    }
    return rows;
}

void ExpectFinite(const Layer& l) {
    for (const float v : {l.startTime, l.duration, l.weight, l.sourceOffset, l.sourceDuration, l.fadeIn, l.fadeOut,
                          l.layerGain, l.pitchShift, l.audioSyncOffset, l.alloyMid.offset, l.alloyMid.duration}) {
        EXPECT_TRUE(std::isfinite(v)) << l.name;
    }
    for (const float g : l.intGain) ASSERT_TRUE(std::isfinite(g)) << l.name;
    for (const float g : l.fillGain) ASSERT_TRUE(std::isfinite(g)) << l.name;
    for (const float g : l.alloyWeight) ASSERT_TRUE(std::isfinite(g)) << l.name;
    for (const float g : l.alloyIntensity) ASSERT_TRUE(std::isfinite(g)) << l.name;
}

// A weight curve rising from `from` to `to` over the event.
void RampWeight(Event& event, float from, float to) {
    for (int i = 0; i < kCurvePoints; ++i) event.weight[i] = from + (to - from) * float(i) / float(kCurvePoints - 1);
}

// An intensity bump: 0 at both ends, `peak` in the middle.
void BumpIntensity(Event& event, float peak) {
    for (int i = 0; i < kCurvePoints; ++i) {
        const float x = float(i) / float(kCurvePoints - 1);
        event.intensity[i] = peak * std::sin(3.14159265f * x);
    }
}

struct Kind {
    const char* label;
    int shape;
    bool alloy;
    int procMode;  // of the layers that found a source
};

// Fill comes last: its own pick is not repeatable, and what it chooses steers the events after it.
const Kind kKinds[] = {
    {"alloy", kShapeSpot, true, kProcAlloy},     {"alloy contour", kShapeContour, true, kProcAlloy},
    {"wash", kShapeBloom, false, -1},             {"scatter", kShapeScatter, false, kProcClip},
    {"level", 9, false, kProcClip},               {"fill", kShapeFill, false, kProcFill},
};

Event KindEvent(const Kind& kind, float time) {
    Event event = MakeEvent(kind.shape, time, 3.0f, "door slam", 0.9f);
    event.alloy = kind.alloy;
    event.spread = 0.5f;
    RampWeight(event, 0.3f, 0.7f);
    BumpIntensity(event, 0.9f);
    if (kind.shape == kShapeBloom) event.syncOffset = 1.5f;
    return event;
}

TEST_F(LayerConstructionsTest, FullBuildOfEveryEventKindGivesLayersOfEveryKind) {
    LoadFixtureLibrary();
    extendShortSources.store(false);
    const std::string clipFile = library_->palettes[0].files[0].path;
    for (std::size_t i = 0; i < std::size(kKinds); ++i) document_->events.push_back(KindEvent(kKinds[i], 1.0f + 5.0f * float(i)));
    document_->events.push_back(KindEvent({"spot", kShapeSpot, false, kProcClip}, 40.0f));
    document_->events.push_back(KindEvent({"contour", kShapeContour, false, -1}, 45.0f));
    Event clip = MakeEvent(kShapeClip, 50.0f, 1.0f, "", 0.5f);
    std::snprintf(clip.pinnedFile, sizeof clip.pinnedFile, "%s", clipFile.c_str());
    document_->events.push_back(clip);
    Event bed = MakeEvent(kShapeBed, 55.0f, 4.0f, "", 0.5f);
    bed.pinnedFiles = {library_->palettes[0].files[8].path};
    document_->events.push_back(bed);
    Build(-1, -1.0f, -1.0f, 11);

    std::set<int> modes;
    for (std::size_t e = 0; e < document_->events.size(); ++e) {
        SCOPED_TRACE(e);
        if (document_->events[e].shape == kShapeBed) continue;  // the bed sync makes those, tested with it
        const std::vector<const Layer*> layers = LayersOf(static_cast<int>(e));
        ASSERT_FALSE(layers.empty());
        int sourced = 0;
        for (const Layer* layer : layers) {
            ExpectFinite(*layer);
            if (layer->placeholder) continue;
            ++sourced;
            EXPECT_FALSE(layer->filepath.empty());
            EXPECT_GT(layer->duration, 0.0f);
            modes.insert(layer->procMode);
        }
        EXPECT_GT(sourced, 0);
    }
    EXPECT_EQ(modes, (std::set<int>{kProcRegion, kProcFill, kProcClip, kProcAlloy}));
}

// One sound, nine sounds and every sound banned, for each construction, with a fixed seed.
TEST_F(LayerConstructionsTest, EachConstructionOnOneManyAndBannedLibraries) {
    enum Library { kMany, kOne, kBanned };
    for (const Library which : {kMany, kOne, kBanned}) {
        SetUp();
        LoadFixtureLibrary(which == kOne ? 1 : 9);
        if (which == kBanned) BanWholeLibrary();
        document_->events.clear();
        for (std::size_t i = 0; i < std::size(kKinds); ++i) {
            document_->events.push_back(KindEvent(kKinds[i], 1.0f + 5.0f * float(i)));
        }
        Build(-1, -1.0f, -1.0f, 5);

        for (std::size_t e = 0; e < std::size(kKinds); ++e) {
            const Kind& kind = kKinds[e];
            SCOPED_TRACE(std::string(kind.label) + (which == kMany ? " many" : which == kOne ? " one" : " banned"));
            const std::vector<const Layer*> layers = LayersOf(static_cast<int>(e));
            std::set<std::string> paths;
            int sourced = 0;
            for (const Layer* layer : layers) {
                ExpectFinite(*layer);
                EXPECT_NE(layer->name.rfind("[Sketch]", 0), 0u);  // the pool was never empty
                if (SourcePaths(*layer).empty()) {
                    // No source at all: a telling name and silence, never a read of an empty path.
                    EXPECT_EQ(layer->name, "(no match)");
                    EXPECT_TRUE(layer->placeholder);
                    continue;
                }
                ++sourced;
                if (kind.procMode >= 0) { EXPECT_EQ(layer->procMode, kind.procMode); }
                for (const std::string& path : SourcePaths(*layer)) {
                    EXPECT_NE(FindRow(path), nullptr) << path;
                    paths.insert(path);
                }
            }
            switch (which) {
                case kMany:
                    EXPECT_GT(sourced, 0);
                    break;
                case kOne:
                    EXPECT_LE(paths.size(), 1u);
                    if (kind.shape != kShapeBloom) { EXPECT_GT(sourced, 0); }
                    break;
                case kBanned:
                    EXPECT_EQ(sourced, 0);
                    // Wash layers without a candidate are left out; the others keep their timing.
                    if (kind.shape == kShapeBloom) {
                        EXPECT_TRUE(layers.empty());
                    } else {
                        EXPECT_FALSE(layers.empty());
                    }
                    break;
            }
            // Alloy band layers are made only from sounds found; with none, only main layers stay.
            if (kind.alloy && which == kBanned) { EXPECT_LE(layers.size(), 3u); }
        }

        // The same seed at the same time chooses the same sounds (Fill picks apart).
        std::vector<std::vector<std::string>> first;
        for (std::size_t e = 0; e < std::size(kKinds); ++e) first.push_back(DescribeLayers(LayersOf(static_cast<int>(e))));
        Build(-1, -1.0f, -1.0f, 5);
        for (std::size_t e = 0; e < std::size(kKinds); ++e) {
            if (kKinds[e].shape == kShapeFill && which == kMany) continue;
            EXPECT_EQ(DescribeLayers(LayersOf(static_cast<int>(e))), first[e]) << kKinds[e].label;
        }
        TearDown();
    }
}

TEST_F(LayerConstructionsTest, AlloyMainLayersFollowTheWeightRangeAndCarryFileIds) {
    LoadFixtureLibrary();
    GiveFileIds();
    struct Case {
        float from;
        float to;
        std::vector<float> weights;
    };
    const Case cases[] = {{0.5f, 0.5f, {0.5f}}, {0.4f, 0.6f, {0.4f, 0.6f}}, {0.2f, 0.8f, {0.2f, 0.5f, 0.8f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        Event event = MakeEvent(kShapeContour, 2.0f, 3.0f, "door", 0.1f);  // too quiet for band layers
        event.alloy = true;
        event.alloyMorph = 0.7f;
        RampWeight(event, c.from, c.to);
        document_->events = {event};
        document_->alloyAlgorithm = 1;
        document_->alloyFilterBands = 6;
        Build(-1, -1.0f, -1.0f, 3);
        const std::vector<const Layer*> layers = LayersOf(0);
        ASSERT_EQ(layers.size(), c.weights.size());
        for (std::size_t i = 0; i < layers.size(); ++i) {
            const Layer& l = *layers[i];
            EXPECT_NEAR(l.weight, c.weights[i], 1e-4f);
            EXPECT_EQ(l.procMode, kProcAlloy);
            EXPECT_FLOAT_EQ(l.alloyMorph, 0.7f);
            EXPECT_EQ(l.alloyAlgo, 1);
            EXPECT_EQ(l.alloyFilterBands, 6);
            EXPECT_FLOAT_EQ(l.startTime, 2.0f);
            EXPECT_FLOAT_EQ(l.duration, 3.0f);
            EXPECT_FLOAT_EQ(l.sourceDuration, 3.0f);
            ASSERT_TRUE(l.alloyCurves);
            EXPECT_NEAR(l.alloyWeight[0], c.from, 1e-4f);
            EXPECT_NEAR(l.alloyWeight[31], c.to, 1e-4f);
            EXPECT_NEAR(l.alloyIntensity[16], 0.1f, 1e-4f);
            // The main layer and its roles carry their files' ids. A role stays empty once the
            // sounds that suit it are all used by the event.
            for (const LayerSource* role : {&l.alloyMid, &l.alloyHigh, &l.alloyEnv}) {
                if (role->filepath.empty()) continue;
                const LibraryFile* row = FindRow(role->filepath);
                ASSERT_NE(row, nullptr);
                EXPECT_EQ(role->fileId, row->fileId);
                // Every fixture sound is shorter than the event: used whole from its start.
                EXPECT_EQ(role->offset, 0.0f);
                EXPECT_FLOAT_EQ(role->duration, row->duration);
            }
            if (i > 0 && l.filepath.empty()) continue;
            const LibraryFile* primary = FindRow(l.filepath);
            ASSERT_NE(primary, nullptr);
            EXPECT_EQ(l.fileId, primary->fileId);
            EXPECT_EQ(l.sourceOffset, 0.0f);
            EXPECT_NE(l.name.find("Door"), std::string::npos) << l.name;
        }
    }
}

TEST_F(LayerConstructionsTest, AlloyBandLayersFollowTheIntensityAboveRisingLevels) {
    LoadFixtureLibrary();
    GiveFileIds();
    // No keywords: only four sounds would match "glass", and the main layer's roles take them.
    Event event = MakeEvent(kShapeContour, 2.0f, 3.0f, "", 1.0f);
    event.alloy = true;
    event.spread = 1.0f;  // budget 7: one main layer and up to six band layers
    BumpIntensity(event, 1.0f);
    document_->events = {event};
    Build(-1, -1.0f, -1.0f, 9);
    const std::vector<const Layer*> layers = LayersOf(0);
    ASSERT_GT(layers.size(), 1u);
    int bands = 0;
    for (const Layer* l : layers) {
        EXPECT_EQ(l->procMode, kProcAlloy);
        if (l->startTime == 2.0f && l->duration == 3.0f) continue;  // the main layer
        ++bands;
        EXPECT_GE(l->startTime, 2.0f - 1e-4f);
        EXPECT_LE(l->startTime + l->duration, 5.0f + 1e-3f);
        EXPECT_GE(l->duration, 0.1f - 1e-5f);
        EXPECT_FALSE(l->hasIntGain);
        EXPECT_TRUE(l->alloyCurves);
        const LibraryFile* row = FindRow(l->filepath);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(l->fileId, row->fileId);
    }
    EXPECT_GT(bands, 0);

    // An event never louder than 0.15 gets no band layers.
    document_->events[0].intensityScale = 0.15f;
    Build(-1, -1.0f, -1.0f, 9);
    EXPECT_EQ(LayersOf(0).size(), 1u);
}

TEST_F(LayerConstructionsTest, WashSegmentsReachTheEdgesAndLongMovingOnesGetContrastCopies) {
    // Without a library every segment becomes a placeholder, so the segments show as they are cut.
    Event bloom = MakeEvent(kShapeBloom, 2.0f, 2.0f, "", 1.0f);
    bloom.spread = 0.34f;  // budget 4
    BumpIntensity(bloom, 1.0f);
    document_->events = {bloom};
    Build(-1, -1.0f, -1.0f, 2);
    std::vector<const Layer*> layers = LayersOf(0);
    ASSERT_GE(layers.size(), 3u);
    bool wholeEvent = false;
    int region = 0;
    for (const Layer* l : layers) {
        EXPECT_EQ(l->name, "[Sketch] Wash");
        EXPECT_GE(l->startTime, 2.0f - 1e-4f);
        EXPECT_LE(l->startTime + l->duration, 4.0f + 1e-4f);
        EXPECT_GE(l->duration, 0.08f - 1e-5f);
        wholeEvent = wholeEvent || (std::fabs(l->startTime - 2.0f) < 1e-4f && std::fabs(l->duration - 2.0f) < 1e-4f);
        region += l->procMode == kProcRegion ? 1 : 0;
        EXPECT_TRUE(l->procMode == kProcRegion || l->procMode == kProcClip);
        EXPECT_TRUE(l->hasIntGain);
        for (const float g : l->intGain) EXPECT_GE(g, 0.03f - 1e-6f);
    }
    EXPECT_TRUE(wholeEvent);
    EXPECT_EQ(region, 2);

    // A long segment whose weight moves much is laid twice.
    const std::size_t flatCount = layers.size();
    RampWeight(document_->events[0], 0.1f, 0.9f);
    Build(-1, -1.0f, -1.0f, 2);
    EXPECT_GT(LayersOf(0).size(), flatCount);
}

TEST_F(LayerConstructionsTest, WashLoopsShortSourcesOnlyWhenAsked) {
    LoadFixtureLibrary();
    for (const bool extend : {true, false}) {
        SCOPED_TRACE(extend);
        extendShortSources.store(extend);
        Event bloom = MakeEvent(kShapeBloom, 3.0f, 6.0f, "door", 0.9f);
        bloom.syncOffset = 3.0f;
        document_->events = {bloom};
        Build(-1, -1.0f, -1.0f, 4);
        const std::vector<const Layer*> layers = LayersOf(0);
        ASSERT_FALSE(layers.empty());
        int loops = 0;
        for (const Layer* l : layers) {
            const LibraryFile* row = FindRow(l->filepath);
            ASSERT_NE(row, nullptr);
            if (l->procMode == kProcFill) {
                ++loops;
                EXPECT_EQ(l->sourceOffset, 0.0f);
                EXPECT_FLOAT_EQ(l->sourceDuration, row->duration);
                EXPECT_EQ(l->fillLoop, row->duration < 2.0f);
            } else {
                // At most as long as the source allows.
                EXPECT_LE(l->duration, row->duration + 1e-3f);
            }
        }
        EXPECT_EQ(loops > 0, extend);
    }
}

TEST_F(LayerConstructionsTest, FillCountsWeightsCrossfadeAndGain) {
    struct Case {
        float from;
        float to;
        float spread;
        float intensity;
        int fillLayers;
        std::vector<float> weights;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 0.0f, 0.5f, 0, {0.45f, 0.5f, 0.55f}},
        {0.1f, 0.9f, 0.0f, 0.5f, 0, {0.1f, 0.5f, 0.9f}},                                      // budget 3
        {0.1f, 0.9f, 1.0f, 0.9f, 0, {0.1f, 0.2333f, 0.3667f, 0.5f, 0.6333f, 0.7667f, 0.9f}},  // budget 7
        {0.5f, 0.5f, 0.0f, 0.5f, 5, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        Event fill = MakeEvent(kShapeFill, 2.0f, 10.0f, "", c.intensity);
        fill.spread = c.spread;
        fill.fillLayers = c.fillLayers;
        RampWeight(fill, c.from, c.to);
        document_->events = {fill};
        Build();
        const std::vector<const Layer*> layers = LayersOf(0);
        ASSERT_EQ(layers.size(), c.weights.size());
        for (std::size_t i = 0; i < layers.size(); ++i) {
            EXPECT_NEAR(layers[i]->weight, c.weights[i], 1e-3f);
            EXPECT_EQ(layers[i]->name, "[Sketch] Fill");
            EXPECT_EQ(layers[i]->procMode, kProcFill);
            EXPECT_TRUE(layers[i]->hasFillGain);
            EXPECT_FALSE(layers[i]->hasIntGain);
            for (const float g : layers[i]->fillGain) {
                EXPECT_GE(g, 0.0f);
                EXPECT_LE(g, 2.8f);
            }
        }
    }

    // Linked to a scene with a crossfade of 2 frames at 25 fps: 0.08 s longer, 0.08 s fades.
    Event fill = MakeEvent(kShapeFill, 2.0f, 10.0f, "", 0.5f);
    fill.sceneLink = 0;
    fill.sceneCrossfade = 2;
    document_->fps = 25.0f;
    document_->events = {fill};
    Build();
    for (const Layer* l : LayersOf(0)) {
        EXPECT_NEAR(l->duration, 10.08f, 1e-4f);
        EXPECT_NEAR(l->fadeIn, 0.08f, 1e-5f);
        EXPECT_NEAR(l->fadeOut, 0.08f, 1e-5f);
        // The middle layer sounds fully where the flat weight curve sits at its weight.
        if (std::fabs(l->weight - 0.5f) < 1e-4f) { EXPECT_NEAR(l->fillGain[64], 1.0f, 1e-4f); }
    }
}

TEST_F(LayerConstructionsTest, FillTakesTheWholeFilteredPoolByWeightAndSkipsBannedFiles) {
    LoadFixtureLibrary(4);
    Event fill = MakeEvent(kShapeFill, 2.0f, 10.0f, "", 0.5f);
    fill.spread = 0.34f;  // budget 4
    std::snprintf(fill.libFilter, sizeof fill.libFilter, "Fixture");
    document_->events = {fill};
    Build();
    std::vector<const Layer*> layers = LayersOf(0);
    ASSERT_EQ(layers.size(), 4u);
    std::vector<const LibraryFile*> rows;
    for (const LibraryFile& file : library_->palettes[0].files) rows.push_back(&file);
    std::stable_sort(rows.begin(), rows.end(), [](const LibraryFile* a, const LibraryFile* b) { return a->weight < b->weight; });
    for (std::size_t j = 0; j < 4; ++j) {
        EXPECT_EQ(layers[j]->filepath, rows[j]->path);
        EXPECT_EQ(layers[j]->sourceOffset, 0.0f);
        EXPECT_FLOAT_EQ(layers[j]->sourceDuration, rows[j]->duration);
    }

    // A banned file is never laid, not even when the filter names its palette.
    document_->bannedFiles = {rows[0]->path};
    document_->bannedFileIds = {""};
    Build();
    layers = LayersOf(0);
    ASSERT_EQ(layers.size(), 4u);
    for (const Layer* l : layers) EXPECT_NE(l->filepath, rows[0]->path);
    BanWholeLibrary();
    Build();
    for (const Layer* l : LayersOf(0)) EXPECT_EQ(l->name, "(no match)");

    // The fill's own pick counts its draws in the project.
    document_->bannedFiles.clear();
    document_->bannedFileIds.clear();
    document_->events[0].libFilter[0] = '\0';
    LoadFixtureLibrary(9);
    const int before = document_->fillPickCounter;
    Build();
    EXPECT_GT(document_->fillPickCounter, before);
}

TEST_F(LayerConstructionsTest, ScatterGrainsFollowTheSlotRuleWithinTheirBounds) {
    // A 1.5 s event has 25 slots; at intensity 1 each gets one or two grains, at 0 none.
    Event loud = MakeEvent(kShapeScatter, 2.0f, 1.5f, "", 1.0f);
    Event quiet = MakeEvent(kShapeScatter, 6.0f, 1.5f, "", 0.0f);
    Event half = MakeEvent(kShapeScatter, 10.0f, 1.5f, "", 1.0f);
    for (int i = 0; i < kCurvePoints / 2; ++i) half.intensity[i] = 0.0f;
    Event longOne = MakeEvent(kShapeScatter, 20.0f, 120.0f, "", 1.0f);
    longOne.spread = 1.0f;
    document_->events = {loud, quiet, half, longOne};
    Build(-1, -1.0f, -1.0f, 8);

    const std::vector<const Layer*> loudGrains = LayersOf(0);
    EXPECT_GE(loudGrains.size(), 25u);
    EXPECT_LE(loudGrains.size(), 50u);
    EXPECT_TRUE(LayersOf(1).empty());
    for (const Layer* l : LayersOf(2)) EXPECT_GE(l->startTime, 10.7f);
    EXPECT_EQ(LayersOf(3).size(), 96u);  // 12 x the layer cap of 8
    for (int e : {0, 2, 3}) {
        const Event& event = document_->events[e];
        for (const Layer* l : LayersOf(e)) {
            EXPECT_EQ(l->name, "[Sketch] Scatter");
            EXPECT_EQ(l->procMode, kProcClip);
            EXPECT_GE(l->startTime, event.time - 1e-4f);
            EXPECT_LE(l->startTime, event.time + 0.98f * event.duration + 1e-3f);
            EXPECT_GE(l->duration, 0.04f - 1e-6f);
            EXPECT_LE(l->duration, 0.6f + 1e-6f);
            EXPECT_FALSE(l->hasIntGain);
        }
    }

    // With sounds: each grain plays a region of a sound the event has not used yet, a little
    // longer than its drawn length; once every sound is used the grains keep their timing only.
    LoadFixtureLibrary();
    document_->events = {loud};
    Build(-1, -1.0f, -1.0f, 8);
    const std::vector<const Layer*> grains = LayersOf(0);
    ASSERT_FALSE(grains.empty());
    std::set<std::string> used;
    for (const Layer* l : grains) {
        if (l->filepath.empty()) {
            EXPECT_EQ(l->name, "(no match)");
            continue;
        }
        EXPECT_TRUE(used.insert(l->filepath).second) << l->filepath;
        EXPECT_GT(l->duration, 0.0f);
        EXPECT_LE(l->duration, 0.68f + 1e-5f);
        EXPECT_GT(l->sourceDuration, 0.0f);
        EXPECT_GE(l->sourceOffset, 0.0f);
    }
    EXPECT_FALSE(used.empty());
}

TEST_F(LayerConstructionsTest, LevelLayersCoverTheStretchesAboveRisingLevels) {
    LoadFixtureLibrary();
    Event event = MakeEvent(9, 2.0f, 4.0f, "", 1.0f);
    BumpIntensity(event, 1.0f);
    event.spread = 0.34f;  // budget 4 + 1 for the peak
    document_->events = {event};
    Build(-1, -1.0f, -1.0f, 6);
    const std::vector<const Layer*> layers = LayersOf(0);
    ASSERT_GE(layers.size(), 3u);
    float longest = 0.0f;
    for (const Layer* l : layers) {
        EXPECT_EQ(l->procMode, kProcClip);
        EXPECT_TRUE(l->hasIntGain);
        EXPECT_EQ(l->audioSyncOffset, 0.0f);
        EXPECT_GE(l->startTime, 2.0f - 1e-4f);
        EXPECT_LE(l->startTime + l->duration, 6.0f + 1e-3f);
        EXPECT_GE(l->duration, 0.06f - 1e-5f);
        longest = std::max(longest, l->duration);
    }
    // The lowest level spans nearly the whole bump (as far as its sound reaches).
    EXPECT_GT(longest, 0.3f);
}

TEST_F(LayerConstructionsTest, DamagedAndDegenerateEventsBuildWithoutFault) {
    LoadFixtureLibrary(2);
    std::vector<Event> events;
    for (const Kind& kind : kKinds) {
        Event zero = KindEvent(kind, 1.0f);
        zero.duration = 0.0f;
        Event negative = KindEvent(kind, 2.0f);
        negative.duration = -1.0f;
        Event flat = MakeEvent(kind.shape, 3.0f, 2.0f, "", 0.0f);
        flat.alloy = kind.alloy;
        Event broken = KindEvent(kind, 6.0f);
        broken.intensity[10] = NAN;
        broken.intensity[200] = std::numeric_limits<float>::infinity();
        broken.weight[0] = NAN;
        broken.pitchVariation = 0.8f;
        for (const Event& e : {zero, negative, flat, broken}) events.push_back(e);
    }
    document_->events = events;
    Build(-1, -1.0f, -1.0f, 1);
    for (const Layer& l : document_->layers) {
        ExpectFinite(l);
        EXPECT_GE(l.weight, 0.0f);
        EXPECT_LE(l.weight, 1.0f);
        EXPECT_GE(l.sourceOffset, 0.0f) << l.name;
        if (l.placeholder) { EXPECT_TRUE(l.filepath.empty()); }
    }
}

}  // namespace

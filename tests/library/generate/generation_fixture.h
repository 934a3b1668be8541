#pragma once
// A project and a small library of sound files written and analysed by the test, for the tests of
// the layer generator and its constructions. The generator's clock is fixed, so a seed gives the
// same layers every time (apart from Fill picks, which count their own calls).

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "library/analysis/source_probes.h"
#include "library/generate/layer_generation.h"
#include "library/records/generation_random.h"
#include "library/records/library_file_reader.h"
#include "library/records/library_file_writer.h"
#include "library/words/keyword_index.h"
#include "project/event_curves.h"
#include "project/project_document.h"
#include "support/analysed_sound.h"
#include "support/temp_dir.h"

namespace generation_fixture {

constexpr int64_t kFixedClock = 1700000000;

inline std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

inline Event MakeEvent(int shape, float time, float duration, const char* keywords, float intensity) {
    Event event;
    InitEvent(event);
    event.shape = shape;
    event.time = time;
    event.duration = duration;
    event.syncOffset = 0.0f;
    event.spread = 0.0f;
    FillCurve(event.weight, 0.5f);
    FillCurve(event.intensity, intensity);
    std::snprintf(event.keywords, sizeof event.keywords, "%s", keywords);
    return event;
}

// A layer of an event that the build must leave or rebuild; its id tells which happened.
inline Layer MakeLayer(int eventIdx, float start, float duration) {
    Layer layer;
    layer.eventIdx = eventIdx;
    layer.startTime = start;
    layer.duration = duration;
    layer.name = "kept";
    return layer;
}

class GenerationFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetGenerationClock([] { return kFixedClock; });
        ClearSourceProbeCaches();
        document_ = std::make_unique<ProjectDocument>();
        InitProjectDocument(*document_);
        library_ = std::make_unique<SoundLibrary>();
    }
    void TearDown() override {
        SetGenerationClock({});
        ClearSourceProbeCaches();
    }

    // Writes the sound, analyses it into a row and adds it to the palette.
    void AddSound(LibraryPalette& palette, const std::string& stem, float seconds, float tilt, float decay) {
        LibraryFile row;
        ASSERT_TRUE(qvtest::WriteAnalysedSound(dir_.File(stem + ".wav"), stem, {seconds, tilt, decay}, row));
        palette.files.push_back(row);
    }

    // The fixture library: the first fileCount of nine sounds (four door slams, four glass breaks,
    // a gust of wind), written, saved as a library file named "Fixture" and read back as a build
    // reads it.
    void LoadFixtureLibrary(int fileCount = 9) {
        struct Sound {
            const char* stem;
            float seconds;
            float tilt;
            float decay;
        };
        static constexpr Sound kSounds[] = {
            {"DOORWood_Door Slam Heavy_01", 1.2f, 0.0f, 4.0f},   {"DOORWood_Door Slam Oak_02", 0.9f, 0.3f, 5.0f},
            {"DOORMetl_Door Slam Steel_03", 1.0f, -0.3f, 3.0f},  {"DOORWood_Door Slam Barn_04", 1.5f, 0.15f, 2.5f},
            {"GLASBrk_Glass Break Bottle_01", 1.1f, 0.1f, 3.0f}, {"GLASBrk_Glass Break Window_02", 1.4f, -0.2f, 2.0f},
            {"GLASBrk_Glass Break Jar_03", 0.8f, 0.25f, 4.0f},   {"GLASBrk_Glass Break Pane_04", 1.3f, -0.1f, 2.5f},
            {"AMBWind_Wind Gust_01", 2.0f, 0.05f, 0.5f},
        };
        LibraryPalette palette = InitLibraryPalette();
        palette.name = "Fixture";
        for (int i = 0; i < fileCount && i < static_cast<int>(std::size(kSounds)); ++i) {
            AddSound(palette, kSounds[i].stem, kSounds[i].seconds, kSounds[i].tilt, kSounds[i].decay);
        }
        const std::string libraryPath = dir_.File("Fixture.qvlib");
        ASSERT_TRUE(SaveLibraryFile(palette, libraryPath));
        LibraryPalette loaded = InitLibraryPalette();
        ASSERT_TRUE(LoadLibraryFile(libraryPath, loaded));
        ASSERT_EQ(loaded.files.size(), palette.files.size());
        library_->palettes.push_back(std::move(loaded));
        RebuildKeywordIndex(*library_);
    }

    // Bans every sound of the library by its path.
    void BanWholeLibrary() {
        for (const LibraryPalette& palette : library_->palettes) {
            for (const LibraryFile& file : palette.files) {
                document_->bannedFiles.push_back(file.path);
                document_->bannedFileIds.push_back(file.fileId);
            }
        }
    }

    void Build(int eventIndex = -1, float rangeStart = -1.0f, float rangeEnd = -1.0f, uint32_t seed = 0) {
        BuildEventLayers(*document_, *library_, eventIndex, rangeStart, rangeEnd, false, false, seed);
    }

    std::vector<const Layer*> LayersOf(int eventIdx) const {
        std::vector<const Layer*> found;
        for (const Layer& layer : document_->layers) {
            if (layer.eventIdx == eventIdx) found.push_back(&layer);
        }
        return found;
    }

    qvtest::TempDir dir_;
    std::unique_ptr<ProjectDocument> document_;
    std::unique_ptr<SoundLibrary> library_;
};

}  // namespace generation_fixture

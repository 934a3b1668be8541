// Which sounds the words of an event bring, on a small library named the way sound-effects
// libraries name their files (a UCS CatID, then a title), scanned as the program scans a folder:
// the ranking a Spot layer starts from, and the layers a build makes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "library/generate/candidate_ranking.h"
#include "library/generate/layer_generation.h"
#include "library/records/generation_random.h"
#include "library/records/keyword_split.h"
#include "library/scan/folder_scan.h"
#include "library/scan/scan_merge.h"
#include "library/words/keyword_index.h"
#include "project/event_curves.h"
#include "project/project_document.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"

namespace {

// Levels of one partial in each of the five analysis bands (90 Hz to 9.1 kHz).
struct Spectrum {
    float level[5];
};
constexpr Spectrum kDark{{1.0f, 0.45f, 0.15f, 0.05f, 0.02f}};
constexpr Spectrum kLowMid{{0.6f, 1.0f, 0.5f, 0.15f, 0.05f}};
constexpr Spectrum kMid{{0.2f, 0.6f, 1.0f, 0.5f, 0.2f}};
constexpr Spectrum kMidBright{{0.1f, 0.3f, 0.8f, 1.0f, 0.4f}};
constexpr Spectrum kBright{{0.03f, 0.1f, 0.35f, 0.8f, 1.0f}};
constexpr Spectrum kBroad{{0.7f, 0.8f, 0.9f, 0.8f, 0.7f}};

struct LibrarySound {
    const char* stem;
    Spectrum spectrum;
    float seconds;
    float decay;  // per second
};

// A library as a sound designer's own: most titles do not repeat the category's words.
constexpr LibrarySound kLibrary[] = {
    {"GLASBrk_Bottle Smash_01", kBright, 1.2f, 3.0f},
    {"GLASBrk_Window Pane Shatter", kBright, 1.6f, 2.0f},
    {"DOORWood_Heavy Slam Close", kDark, 1.0f, 4.0f},
    {"DOORWood_Creak_01", kMid, 2.0f, 0.8f},
    {"DOORMetl_Latch Click", kMidBright, 0.4f, 8.0f},
    {"WOODBrk_Snap_01", kMid, 0.6f, 6.0f},
    {"WOODBrk_Branch Snap Dry", kMid, 0.8f, 5.0f},
    {"WATRPour_Glass Fill", kMid, 3.0f, 0.3f},
    {"WATRSplsh_Small Splash_01", kMidBright, 1.0f, 3.0f},
    {"DSGNWhsh_Laser Sweep Up", kMid, 1.5f, 1.5f},
    {"AIRBlow_Gust_01", kBroad, 2.0f, 0.8f},
    {"WINDGust_Strong Gust", kLowMid, 3.0f, 0.5f},
    {"ANMLDog_Bark Big Dog", kLowMid, 0.5f, 5.0f},
    {"METLImpt_Pipe Hit", kMidBright, 1.0f, 3.0f},
    {"EXPLReal_Distant Boom", kDark, 3.0f, 1.0f},
    {"FEETHmn_Boots Concrete Walk", kMid, 2.0f, 0.5f},
    {"FIREBurn_Campfire Crackle", kBroad, 4.0f, 0.2f},
    {"BELLDoor_Ding Dong", kMidBright, 1.5f, 1.5f},
    {"RAINWood_Roof Patter", kBroad, 4.0f, 0.2f},
    {"CERMBrk_Plate Smash", kBright, 1.0f, 3.0f},
};

// Writes the sound: a decaying sum of one partial per band, with a little noise so that no two
// files are alike.
bool WriteLibrarySound(const std::string& path, const LibrarySound& sound, std::uint32_t seed) {
    static constexpr float kPartialHz[5] = {90.0f, 420.0f, 1150.0f, 3400.0f, 9100.0f};
    constexpr int kRate = 48000;
    qvtest::SoundFileShape shape;
    shape.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    shape.rate = kRate;
    shape.frames = static_cast<std::int64_t>(sound.seconds * kRate);
    std::uint32_t noise = seed * 2654435761u + 1u;
    return qvtest::WriteSoundFile(path, shape, [&](std::int64_t frame, int) {
        const float t = static_cast<float>(frame) / kRate;
        float sum = 0.0f;
        for (int k = 0; k < 5; ++k) sum += sound.spectrum.level[k] * std::sin(6.2831853f * kPartialHz[k] * t);
        noise = noise * 1103515245u + 12345u;
        const float hiss = (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f) * 0.02f;
        return 0.25f * std::exp(-sound.decay * t) * sum + hiss;
    });
}

class SoundChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetGenerationClock([] { return int64_t{1700000000}; });
        document_ = std::make_unique<ProjectDocument>();
        InitProjectDocument(*document_);
        library_ = std::make_unique<SoundLibrary>();
        library_->dataFolder = data_.path().string();
        const std::string folder = tree_.File("My Library");
        std::filesystem::create_directories(folder);
        std::uint32_t seed = 1;
        for (const LibrarySound& sound : kLibrary) {
            ASSERT_TRUE(WriteLibrarySound(folder + "/" + sound.stem + ".wav", sound, seed++));
        }
        // Scanned and merged as the Library tab's Add Folder does.
        ScanFolderAsync(*library_, folder, true, -1, false);
        if (library_->scanThread.joinable()) library_->scanThread.join();
        MergeFinishedScans(*library_, 0);
        ASSERT_EQ(library_->palettes.size(), 1u);
        ASSERT_EQ(library_->palettes[0].files.size(), std::size(kLibrary));
        if (library_->keywordIndexDirty) RebuildKeywordIndex(*library_);
    }
    void TearDown() override {
        StopLibraryScan(*library_);
        SetGenerationClock({});
    }

    static std::string StemOf(const std::string& path) { return std::filesystem::path(path).stem().string(); }

    // The ranking the first Spot layer of a one-second event starts from: its words, the event's
    // weight and intensity, nothing chosen yet.
    std::vector<std::string> Ranking(const char* words) {
        CandidateList pool;
        for (const LibraryFile& file : library_->palettes[0].files) pool.push_back(&file);
        document_->candidateCacheValid = false;
        const std::vector<ScoredCandidate> ranked =
            ScoreCandidateSources(*document_, pool, 0.5f, 1.0f, kShapeSpot, SplitKeywords(words), 12, 0.6f, nullptr,
                                  -1.0f, 0, CurrentSearchIndex(*library_));
        std::vector<std::string> stems;
        for (const ScoredCandidate& candidate : ranked) stems.push_back(StemOf(candidate.file->path));
        return stems;
    }

    qvtest::TempDir tree_;
    qvtest::TempDir data_;
    std::unique_ptr<ProjectDocument> document_;
    std::unique_ptr<SoundLibrary> library_;
};

struct WordsCase {
    const char* words;
    std::vector<const char*> expected;  // what a user would look for among the first choices
};

const WordsCase kCases[] = {
    {"glass breaks", {"GLASBrk_Bottle Smash_01", "GLASBrk_Window Pane Shatter"}},
    {"door slam", {"DOORWood_Heavy Slam Close"}},
    {"door creak", {"DOORWood_Creak_01"}},
    {"wood snap", {"WOODBrk_Snap_01", "WOODBrk_Branch Snap Dry"}},
    {"water pour", {"WATRPour_Glass Fill"}},
    {"splash", {"WATRSplsh_Small Splash_01"}},
    {"wind gust", {"WINDGust_Strong Gust", "AIRBlow_Gust_01"}},
    {"dog barks", {"ANMLDog_Bark Big Dog"}},
    {"metal hit", {"METLImpt_Pipe Hit"}},
    {"laser whoosh", {"DSGNWhsh_Laser Sweep Up"}},
    {"explosion", {"EXPLReal_Distant Boom"}},
    {"footsteps", {"FEETHmn_Boots Concrete Walk"}},
    {"plate smash", {"CERMBrk_Plate Smash"}},
    {"doorbell", {"BELLDoor_Ding Dong"}},
};

TEST_F(SoundChoiceTest, TheWordsBringTheFilesTheirCategoryAndTitleName) {
    for (const WordsCase& c : kCases) {
        SCOPED_TRACE(c.words);
        const std::vector<std::string> ranked = Ranking(c.words);
        ASSERT_FALSE(ranked.empty());
        // The first choice is one of them, and all of them come before anything else.
        const std::size_t room = std::max<std::size_t>(3, c.expected.size());
        EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), ranked[0]), c.expected.end()) << ranked[0];
        for (const char* stem : c.expected) {
            const auto at = std::find(ranked.begin(), ranked.end(), stem);
            ASSERT_NE(at, ranked.end()) << stem;
            EXPECT_LT(static_cast<std::size_t>(at - ranked.begin()), room) << stem;
        }
    }
}

TEST_F(SoundChoiceTest, ABuildLayersEachEventWithTheFilesItsWordsName) {
    float time = 1.0f;
    for (const WordsCase& c : kCases) {
        Event event;
        InitEvent(event);
        event.shape = kShapeSpot;
        event.time = time;
        event.duration = 1.0f;
        FillCurve(event.weight, 0.5f);
        FillCurve(event.intensity, 0.6f);
        std::snprintf(event.keywords, sizeof event.keywords, "%s", c.words);
        document_->events.push_back(event);
        time += 20.0f;  // far apart: no event's choice weighs on another's
    }
    BuildEventLayers(*document_, *library_, -1, -1.0f, -1.0f, false, false, 0);

    for (std::size_t e = 0; e < std::size(kCases); ++e) {
        const WordsCase& c = kCases[e];
        SCOPED_TRACE(c.words);
        std::vector<std::string> built;
        for (const Layer& layer : document_->layers) {
            if (layer.eventIdx == static_cast<int>(e)) built.push_back(StemOf(layer.filepath));
        }
        ASSERT_FALSE(built.empty());
        const bool named = std::any_of(built.begin(), built.end(), [&](const std::string& stem) {
            return std::find(c.expected.begin(), c.expected.end(), stem) != c.expected.end();
        });
        EXPECT_TRUE(named) << ::testing::PrintToString(built);
    }
}

}  // namespace

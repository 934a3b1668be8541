// The demo content the build writes beside the program: small, playable, UCS-named sounds and a
// demo project that reads back and asks for them; installed, it reaches the library and the
// recent list.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/busy_task_control.h"
#include "app/prefs/demo_content.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/file_id_job.h"
#include "foundation/fixed_text.h"
#include "foundation/json_lookup.h"
#include "foundation/json_reader.h"
#include "foundation/text_helpers.h"
#include "library/generate/layer_generation.h"
#include "library/records/generation_random.h"
#include "library/records/sound_library.h"
#include "library/scan/folder_scan.h"
#include "library/scan/scan_merge.h"
#include "library/words/keyword_index.h"
#include "prefs_environment.h"
#include "project/project_document.h"
#include "project/project_file_reader.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The path is a macro given at compile time, so the tests examine the folder the build wrote.
const fs::path kDemo = QV_DEMO_CONTENT_DIR;

// Walks all levels and returns regular files only. Directory iteration has no fixed order, so the
// sort keeps the results the same from run to run. A missing folder makes the iterator throw.
std::vector<fs::path> FilesUnder(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Peak of a sound file; -1 when it cannot be read.
float PeakOf(const fs::path& path, SF_INFO& info) {
    // libsndfile fills info from the file's header. The caller passes it zeroed, as the library
    // expects when opening for reading.
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return -1.0f;
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    // This call counts frames, not single samples, while the buffer holds frames times channels:
    // 100 stereo frames need 200 floats.
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    float peak = 0.0f;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    return peak;
}

// "CatID" + "Title" words in UCS style: 4 to 6 capitals run into a capitalised word, then
// "_Words_NN.wav", as in DOORWood_Slam_01.wav.
bool IsUcsStyleName(const std::string& name) {
    // Plain ASCII ranges, so the result does not depend on the locale.
    const auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // The index i moves through the name once, part by part. In DOORWood_Slam_01.wav the capitals
    // end at 5, "ood" at 8 and "Slam" at 13, which leaves i at 14 after the second underscore.
    std::size_t i = 0;
    while (i < name.size() && isUpper(name[i])) ++i;
    // The run includes the capital that opens the title word: DOORW counts as five.
    if (i < 4 || i > 6) return false;
    const std::size_t lowerStart = i;
    while (i < name.size() && isLower(name[i])) ++i;
    // The length is tested before name[i++] reads, and the increment steps over the underscore.
    if (i == lowerStart || i >= name.size() || name[i++] != '_') return false;
    const std::size_t wordStart = i;
    while (i < name.size() && (isUpper(name[i]) || isLower(name[i]))) ++i;
    if (i == wordStart || i >= name.size() || name[i++] != '_') return false;
    // Exactly six characters must remain, two digits and ".wav". For the example 14 + 6 is 20, the
    // whole length. Testing this first keeps the digit reads inside the name.
    return name.size() == i + 6 && isDigit(name[i]) && isDigit(name[i + 1]) && name.compare(i + 2, 4, ".wav") == 0;
}

TEST(DemoContentBuild, TheLibraryHoldsSmallPlayableUcsNamedSounds) {
    uintmax_t total = 0;
    for (const fs::path& file : FilesUnder(kDemo)) total += fs::file_size(file);
    // The limit of 1 MiB covers everything in the demo folder, projects included.
    EXPECT_LT(total, 1024u * 1024u);

    const std::vector<fs::path> sounds = FilesUnder(kDemo / "Libraries");
    ASSERT_GE(sounds.size(), 4u);
    for (const fs::path& sound : sounds) {
        EXPECT_TRUE(IsUcsStyleName(sound.filename().string())) << sound;
        SF_INFO info{};
        const float peak = PeakOf(sound, info);
        // The lower bound rejects near silence and also an unreadable file, for which PeakOf
        // returns -1.
        EXPECT_GT(peak, 0.3f) << sound;
        EXPECT_LE(peak, 1.0f) << sound;
        EXPECT_EQ(info.samplerate, 48000) << sound;
        // The rate stays 0 when the file could not be opened, so the divisor is held at 1 or more.
        const double seconds = double(info.frames) / std::max(info.samplerate, 1);
        EXPECT_GT(seconds, 0.2) << sound;
        EXPECT_LT(seconds, 3.0) << sound;
    }
}

TEST(DemoContentBuild, TheDemoProjectReadsBackAndAsksForTheDemoSounds) {
    std::vector<fs::path> projects;
    for (const fs::path& file : FilesUnder(kDemo / "Projects")) {
        if (file.extension() == ".qvproj") projects.push_back(file);
    }
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].stem(), projects[0].parent_path().filename());  // <name>/<name>.qvproj

    const std::string text = qvtest::ReadFileBytes(projects[0].string());
    JsonValue root;
    const char* cursor = text.c_str();
    // The parser moves the cursor past the value it read. Only white space may follow, so reaching
    // the terminator shows that the whole text was one document.
    ParseJsonValue(root, cursor, 0);
    SkipJsonWhitespace(cursor);
    EXPECT_EQ(*cursor, '\0') << "text after the document";
    EXPECT_EQ(ReadJsonText(root, "format"), "Quorvane");
    EXPECT_EQ(ReadJsonInt(root, "version", 0), 9);
    EXPECT_EQ(ReadJsonInt(root, "minReaderVersion", 0), 1);
    EXPECT_EQ(root.GetMember("results").elements().size(), 0u);

    std::string soundNames;
    // The space after each name keeps a keyword from matching across the end of one name and the
    // start of the next.
    for (const fs::path& sound : FilesUnder(kDemo / "Libraries")) soundNames += sound.filename().string() + " ";
    soundNames = ToLowerString(soundNames);
    const auto events = root.GetMember("events").elements();
    ASSERT_GE(events.size(), 3u);
    for (const JsonValue& event : events) {
        const std::string keywords(ReadJsonText(event, "keywords"));
        bool found = false;
        // Splits the keywords at spaces; one word found in a sound name is enough for the event.
        // With "door slam" the words start at 0 and 5, and for the last one find returns npos,
        // which the minimum turns into the length. The names were lowered but the keywords are
        // not, so a keyword must be in lower case to match.
        for (size_t start = 0; start < keywords.size();) {
            const size_t end = std::min(keywords.find(' ', start), keywords.size());
            found = found || soundNames.find(keywords.substr(start, end - start)) != std::string::npos;
            start = end + 1;
        }
        EXPECT_TRUE(found) << "no demo sound for " << keywords;
    }
}

class DemoContentInstall : public qvtest::PrefsTest {};

TEST_F(DemoContentInstall, TheBuiltContentReachesTheLibraryAndTheRecentList) {
    Restart();
    // Points the program folder at the parent of the demo folder, so that the content lies beside
    // the program as it does after a build.
    gApp.exeDir = kDemo.parent_path().string();
    InstallDemoContent(false);
    ASSERT_EQ(pendingLibraryFolders.size(), 1u);
    EXPECT_TRUE(fs::is_directory(pendingLibraryFolders[0].folder));
    // rfind with position 0 tests for a prefix: the queued folder must lie under the content
    // folder, not in the build's own output.
    EXPECT_EQ(pendingLibraryFolders[0].folder.rfind(ContentDir() + "/Libraries/", 0), 0u);
    ASSERT_EQ(gApp.recentProjects.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(gApp.recentProjects[0]));
}

// The demo library scanned as the program scans it, and the demo project read and built with it.
class DemoContentBuilt : public ::testing::Test {
protected:
    // The steps depend on each other: the scan thread must end before its results are merged, and
    // the keyword index is built from the merged files. The document is initialised before the
    // project is read into it.
    void SetUp() override {
        library_ = std::make_unique<SoundLibrary>();
        library_->dataFolder = data_.path().string();
        // As the demo installation queues it: in the project, no bus.
        ScanFolderAsync(*library_, (kDemo / "Libraries").string(), true, -1, false);
        if (library_->scanThread.joinable()) library_->scanThread.join();
        MergeFinishedScans(*library_, 0);
        RebuildKeywordIndex(*library_);
        document_ = std::make_unique<ProjectDocument>();
        InitProjectDocument(*document_);
        for (const fs::path& file : FilesUnder(kDemo / "Projects")) {
            if (file.extension() == ".qvproj") {
                ASSERT_TRUE(ReadProjectFile(file.string(), *document_).ok);
            }
        }
    }
    // The empty clock removes the one set by the test. The scan and the file id job are stopped
    // while the library they work on still exists.
    void TearDown() override {
        SetGenerationClock({});
        StopLibraryScan(*library_);
        StopFileIdJob(library_->fileIdJob);
    }

    qvtest::TempDir data_;
    std::unique_ptr<SoundLibrary> library_;
    std::unique_ptr<ProjectDocument> document_;
};

// Whether the layer plays the file, as its region or as a source of an alloy.
bool LayerUses(const Layer& layer, const std::string& path) {
    return layer.filepath == path || layer.alloyMid.filepath == path || layer.alloyHigh.filepath == path ||
           layer.alloyEnv.filepath == path;
}

TEST_F(DemoContentBuilt, EveryEventFindsItsSoundsAndEachSoundServesTheEventNamedAfterIt) {
    ASSERT_EQ(library_->palettes.size(), 1u);
    const std::vector<LibraryFile>& files = library_->palettes[0].files;
    ASSERT_EQ(files.size(), 6u);
    ASSERT_EQ(document_->events.size(), 6u);
    // The generator draws from the clock: twenty different clocks, each building the whole project.
    for (int64_t seconds = 1000; seconds < 1000 + 20 * 7919; seconds += 7919) {
        // The clock is fixed for each round, so a failure can be repeated from the value in its
        // message. The rounds run from 1000 to 151461 in steps of 7919.
        SetGenerationClock([seconds] { return seconds; });
        BuildEventLayers(*document_, *library_, -1, -1.0f, -1.0f, false, false, 0);
        for (const Layer& layer : document_->layers) {
            // A placeholder layer is one left without a sound.
            EXPECT_FALSE(layer.placeholder) << "clock " << seconds << ": event " << layer.eventIdx << " " << layer.name;
        }
        for (const LibraryFile& file : files) {
            // DOORWood_Slam_01 serves the event whose keywords say "slam".
            const std::string stem = fs::path(file.path).stem().string();
            // Takes the word between the first two underscores: in DOORWood_Slam_01 they are at 8
            // and 13, so four characters are cut, "Slam", then lowered to "slam".
            const size_t first = stem.find('_');
            const std::string word = ToLowerString(stem.substr(first + 1, stem.find('_', first + 1) - first - 1));
            int named = -1;
            for (size_t e = 0; e < document_->events.size(); ++e) {
                const std::string keywords = ToLowerString(std::string(FixedTextView(document_->events[e].keywords)));
                if (keywords.find(word) != std::string::npos) named = static_cast<int>(e);
            }
            // Stops the test here because named is used as an index into the events below.
            ASSERT_GE(named, 0) << "no event named after " << stem;
            // The sound must be used in a layer of its own event; use by another event does not
            // count.
            const bool used = std::any_of(document_->layers.begin(), document_->layers.end(), [&](const Layer& layer) {
                return layer.eventIdx == named && LayerUses(layer, file.path);
            });
            EXPECT_TRUE(used) << "clock " << seconds << ": " << stem << " is not used by event " << named << " ("
                              << FixedTextView(document_->events[named].keywords) << ")";
        }
    }
    // The end of the build has nothing to warn about.
    auto app = std::make_unique<AppState>();
    // Runs on a fresh AppState, so a toast found afterwards can only come from this call.
    FinishBusyTask(*app, *document_, *library_);
    EXPECT_EQ(app->statusToast.text, "");
}

}  // namespace

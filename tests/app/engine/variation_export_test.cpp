// The variation export: takes of the chosen events regenerated with other seeds into their own files,
// named by the chosen style, each with its print and ledger record, while the project's layers stay
// as they were; a cancel lets the running take finish.

#include "app/engine/variation_export.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/engine/built_session.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/fixed_text.h"
#include "project/project_document.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Flattens the layers, the stable layer count and the built flag into one string, so that a before
// and after comparison catches a change in any of the listed fields. Times and gains go through
// std::to_string, which prints six decimals, so smaller differences do not show.
std::string DescribeLayers() {
    std::string text;
    for (const Layer& l : gDoc.layers) {
        text += std::to_string(l.id) + ":" + std::to_string(l.eventIdx) + l.name + l.filepath + l.fileId +
                std::to_string(l.startTime) + "/" + std::to_string(l.duration) + "/" + std::to_string(l.layerGain) + "/" +
                std::to_string(l.group) + "/" + std::to_string(l.track) + (l.muted ? "M" : "") + ";";
    }
    return text + std::to_string(gDoc.stableLayerCount.load()) + (gDoc.built ? "built" : "");
}

// The source paths the ledger lists for each print.
std::map<std::string, std::set<std::string>> SourcesByPrint(const std::string& printsFolder) {
    // Rows are grouped by their first column, the print, and the seventh gives the source path.
    // Blank lines, # lines and rows with fewer than seven columns are passed over, and a path
    // repeated for one print counts once.
    std::map<std::string, std::set<std::string>> sources;
    std::istringstream lines(qvtest::ReadFileBytes(printsFolder + "/sources.tsv"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream row(line);
        std::string field;
        while (std::getline(row, field, '\t')) fields.push_back(field);
        if (fields.size() >= 7) sources[fields[0]].insert(fields[6]);
    }
    return sources;
}

// Builds a door session with its own sound, output and user folders, then sets the export options
// to a plain baseline: four normalized stereo takes, 48 kHz, 24 bit, simple names, no reverb and
// no token. Each test changes only the options it is about.
class VariationExportTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(qvtest::BuildDoorSession(sounds_.path().string(), 3));
        output_ = out_.File("Variations/door");
        fs::create_directories(output_);
        gApp.variationEvents = {0, 1};
        gApp.variationFolder = output_;
        CopyFixedText(gApp.variationName, "Door Hit");
        gApp.varCount = 4;
        gApp.varChannels = 2;
        gApp.varSampleRate = 48000;
        gApp.varBitDepth = 24;
        gApp.varReverb = false;
        gApp.varNameStyle = 0;
        gApp.varNormalize = true;
        gApp.varNormalizeDb = -1;
        gApp.embedPrintToken = false;
    }
    void TearDown() override {
        // The hook is set outside the fixture's own members, so one left in place would fire in
        // the next test's run.
        SetVariationTakeHook({});
        qvtest::EndDoorSession();
    }

    // Runs the export on the test's own thread, so the results can be checked as soon as it
    // returns. The done flag is cleared first and must be set afterwards, also when the run was
    // cancelled, stopped by an exception or had nothing to do.
    static void Run() {
        gApp.busyTask.done.store(false);
        ExportVariations();
        EXPECT_TRUE(gApp.busyTask.done.load());
    }

    qvtest::TempDir sounds_;
    qvtest::TempDir out_;
    qvtest::UserFoldersInTemp folders_;
    std::string output_;
};

TEST_F(VariationExportTest, TakesAreWrittenWithTheirPrintsAndTheProjectStaysAsItWas) {
    const std::string layers = DescribeLayers();
    Run();
    EXPECT_EQ(DescribeLayers(), layers);

    const std::vector<std::string> files = qvtest::NamesIn(output_);
    EXPECT_EQ(files, (std::vector<std::string>{"Door Hit_01.wav", "Door Hit_02.wav", "Door Hit_03.wav",
                                               "Door Hit_04.wav"}));
    EXPECT_EQ(gApp.variationsWritten, 4);
    // Despite its name, this holds the full path of the first take written, not a folder.
    EXPECT_EQ(gApp.variationsFolder, output_ + "/Door Hit_01.wav");

    SF_INFO info{};
    SNDFILE* file = sf_open((output_ + "/Door Hit_01.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    sf_close(file);
    // Opening the file filled in info, so it can still be read after the file is closed.
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    const std::string bytes = qvtest::ReadFileBytes(output_ + "/Door Hit_02.wav");
    for (const char* part : {"Quorvane variation", "<QUORVANE_RECIPE>", "<QUORVANE_MANIFEST", "variation"}) {
        EXPECT_NE(bytes.find(part), std::string::npos) << part;
    }

    // One print per take, each with its own record and sources; the takes did not all use the same files.
    const std::map<std::string, std::set<std::string>> sources = SourcesByPrint(folders_.PrintsFolder());
    ASSERT_EQ(sources.size(), 4u);
    std::set<std::set<std::string>> distinct;
    // A set of sets keeps one entry per different choice of sources. Asking for two rather than
    // four allows some takes to land on the same files.
    for (const auto& [print, paths] : sources) distinct.insert(paths);
    std::string listing;
    for (const auto& [print, paths] : sources) {
        for (const std::string& path : paths) listing += path + " ";
        listing += "\n";
    }
    EXPECT_GE(distinct.size(), 2u) << listing;
    const std::string index = qvtest::ReadFileBytes(folders_.PrintsFolder() + "/index.tsv");
    size_t rows = 0;
    // Searching with the tabs on both sides counts only whole cells that read variation, not the
    // word inside a name or path.
    for (size_t at = index.find("\tvariation\t"); at != std::string::npos; at = index.find("\tvariation\t", at + 1)) {
        ++rows;
    }
    EXPECT_EQ(rows, 4u);
}

// A 16-bit take says so in its coding history, one CR LF ended row, and its ledger row gives the
// take's own length, not the timeline's.
TEST_F(VariationExportTest, ASixteenBitTakeIsDescribedAsItIsWritten) {
    gApp.varCount = 1;
    gApp.varBitDepth = 16;
    Run();
    const std::string path = output_ + "/Door Hit_01.wav";
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    // The macro declares the broadcast chunk with room for 4096 bytes of coding history.
    SF_BROADCAST_INFO_VAR(4096) bext{};
    ASSERT_EQ(sf_command(file, SFC_GET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
    sf_close(file);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // The length is bounded by the stored size, since the history need not end in a zero byte.
    const std::string history(bext.coding_history, strnlen(bext.coding_history, bext.coding_history_size));
    EXPECT_EQ(history.rfind("A=PCM,F=48000,W=16,M=stereo,T=Quorvane ", 0), 0u) << history;
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(history.substr(history.size() - 2), "\r\n");
    // The first line feed is also the last character, so there is exactly one row.
    EXPECT_EQ(history.find('\n'), history.size() - 1) << "one row";

    std::istringstream lines(qvtest::ReadFileBytes(folders_.PrintsFolder() + "/index.tsv"));
    std::string line, row;
    while (std::getline(lines, line)) {
        if (line.find("\tvariation\t") != std::string::npos) row = line;
    }
    ASSERT_FALSE(row.empty());
    std::vector<std::string> fields;
    std::istringstream cells(row);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    ASSERT_GE(fields.size(), 7u);
    // The expected length is divided in double and rounded to float once, so the ledger's text
    // must carry enough digits to parse back to that same float.
    EXPECT_EQ(std::stof(fields[6]), static_cast<float>(static_cast<double>(info.frames) / 48000.0)) << row;
}

TEST_F(VariationExportTest, FileNamesFollowTheStyle) {
    // With two takes the numbers are 01 and 02, so a prefix ending in _0 fits both. In the UCS
    // style the suffix stops at the first digit of the take number, so it is searched for inside
    // the name instead of compared with its end.
    const struct {
        const char* label;
        int style;
        bool reverb;
        bool token;
        const char* name;
        const char* prefix;  // the file names start with it
        const char* suffix;  // and end with it, after the take number when `token` is off
    } cases[] = {
        {"Simple", 0, false, false, "Hit", "Hit_0", ".wav"},
        {"Simple with reverb", 0, true, false, "Hit", "Hit_reverb_0", ".wav"},
        {"Simple name cleaned to stay in the folder", 0, false, false, "../..\\x:y", "xy_0", ".wav"},
        {"UCS-tagged", 1, false, false, "Hit", "DOORWood_", "_QV_0"},
        {"UCS-tagged with reverb", 1, true, false, "Hit", "DOORWood_", "_Reverb_QV_0"},
        {"print token before the extension", 0, false, true, "Hit", "Hit_0", ".wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The folder is emptied for each row, otherwise files from the row before would be counted
        // too.
        fs::remove_all(output_);
        fs::create_directories(output_);
        gApp.varCount = 2;
        gApp.varNameStyle = c.style;
        gApp.varReverb = c.reverb;
        gApp.embedPrintToken = c.token;
        CopyFixedText(gApp.variationName, c.name);
        Run();
        const std::vector<std::string> files = qvtest::NamesIn(output_);
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(gApp.variationsWritten, 2);
        for (const std::string& name : files) {
            EXPECT_EQ(name.rfind(c.prefix, 0), 0u) << name;
            if (c.token) {
                // The token goes between the take number and the extension, so the name must still
                // end in .wav.
                EXPECT_NE(name.find(" ~QV"), std::string::npos) << name;
                EXPECT_EQ(name.substr(name.size() - 4), ".wav");
            } else if (c.style == 1) {
                EXPECT_NE(name.find(c.suffix), std::string::npos) << name;
            } else {
                EXPECT_EQ(name.substr(name.size() - 4), c.suffix) << name;
            }
        }
    }
}

TEST_F(VariationExportTest, CancelLetsTheRunningTakeFinish) {
    gApp.varCount = 10;
    // Takes are counted from zero, so the cancel arrives during the third. That take is still
    // written, which makes three files out of the ten asked for.
    SetVariationTakeHook([](int take) {
        if (take == 2) gApp.busyTask.cancelRequested.store(true);
    });
    Run();
    EXPECT_EQ(qvtest::NamesIn(output_).size(), 3u);
    EXPECT_EQ(gApp.variationsWritten, 3);
    // The flag lives in the shared app state and is put back for whatever runs next.
    gApp.busyTask.cancelRequested.store(false);
}

// What a take throws ends the run at the worker's edge: the takes written and recorded stay, the
// project's layers are as they were, and the finished run says why it stopped.
TEST_F(VariationExportTest, ATakeThatThrowsEndsTheRunWithItsReason) {
    gApp.varCount = 4;
    const std::string layers = DescribeLayers();
    // The hook throws in the third take before its file exists, so exactly two files, two prints
    // and a count of two remain.
    SetVariationTakeHook([](int take) {
        if (take == 2) throw std::bad_alloc();
    });
    // The reason is checked in two places, the log line on standard output and the failure text in
    // the app state.
    testing::internal::CaptureStdout();
    Run();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[Audio] variations stopped after 2: out of memory"), std::string::npos) << log;
    EXPECT_EQ(DescribeLayers(), layers);
    EXPECT_EQ(qvtest::NamesIn(output_), (std::vector<std::string>{"Door Hit_01.wav", "Door Hit_02.wav"}));
    EXPECT_EQ(SourcesByPrint(folders_.PrintsFolder()).size(), 2u);
    EXPECT_EQ(gApp.variationsWritten, 2);
    EXPECT_EQ(gApp.variationsFailure, "out of memory");
}

// A take whose file cannot be written is neither counted nor recorded, and the run goes on.
TEST_F(VariationExportTest, TakeThatCannotBeWrittenIsSkipped) {
    gApp.varCount = 3;
    CopyFixedText(gApp.variationName, "Hit");
    fs::create_directories(output_ + "/Hit_01.wav");  // a folder where the first take's file would go
    Run();
    EXPECT_EQ(gApp.variationsWritten, 2);
    // A skipped take keeps its number: the second take is still 02 and becomes the first one
    // written.
    EXPECT_EQ(gApp.variationsFolder, output_ + "/Hit_02.wav");
    // Hit_01.wav in this list is the folder made above, as the next check confirms.
    EXPECT_EQ(qvtest::NamesIn(output_), (std::vector<std::string>{"Hit_01.wav", "Hit_02.wav", "Hit_03.wav"}));
    EXPECT_TRUE(fs::is_directory(output_ + "/Hit_01.wav"));
    EXPECT_EQ(SourcesByPrint(folders_.PrintsFolder()).size(), 2u);
}

TEST_F(VariationExportTest, NothingToDoOrNoWayToWriteWritesNothing) {
    // Each row takes away one thing the export needs: events to render, a base name, or a path
    // that fits.
    const struct {
        const char* label;
        std::set<int> events;
        bool emptyName;
        bool longFolder;
    } cases[] = {
        {"no events", {}, false, false},
        {"only removed events", {8, 9}, false, false},
        {"no base name", {0}, true, false},
        {"a path over 511 characters is refused, not cut", {0}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        gApp.varCount = 2;
        gApp.variationEvents = c.events;
        CopyFixedText(gApp.variationName, c.emptyName ? "" : "Hit");
        std::string folder = output_;
        if (c.longFolder) {
            // Five folders of 100 characters plus a slash add 505, and the output folder and file
            // name push the path past 511. It is split up because file systems commonly limit a
            // single name to 255.
            for (int i = 0; i < 5; ++i) folder += "/" + std::string(100, 'f');
            fs::create_directories(folder);
        }
        gApp.variationFolder = folder;
        Run();
        EXPECT_EQ(gApp.variationsWritten, 0);
        EXPECT_TRUE(gApp.variationsFolder.empty());
        // In the long row the output folder holds the nested folders, so the innermost one is
        // checked instead.
        EXPECT_TRUE(qvtest::NamesIn(output_).empty() || c.longFolder);
        if (c.longFolder) {
            EXPECT_TRUE(qvtest::NamesIn(folder).empty());
        }
    }
}

TEST(VariationNamesTest, NumbersAndPaths) {
    // The width is at least two digits and grows with the count, so 99 still takes two and 100
    // takes three.
    const std::pair<int, int> widths[] = {{1, 2}, {12, 2}, {99, 2}, {100, 3}, {999, 3}};
    for (const auto& [count, width] : widths) EXPECT_EQ(VariationNumberWidth(count), width) << count;
    // The index counts from zero and the name from one, so index 99 becomes 100.
    EXPECT_EQ(VariationTakePath("/v", "Hit", 3, 99, ""), "/v/Hit_100.wav");
    EXPECT_EQ(VariationTakePath("/v", "Hit", 2, 0, " ~QV12345678"), "/v/Hit_01 ~QV12345678.wav");
    // The folder is 501 characters and /Hit_01.wav adds 11, which makes 512, one over the limit.
    // The answer is an empty path, not a shortened one.
    EXPECT_EQ(VariationTakePath("/" + std::string(500, 'v'), "Hit", 2, 0, ""), "");
    // Separators, colons and bars are dropped, as are dots and spaces at the ends. A name with
    // nothing left, such as two dots, falls back to variation so the file still has a base name.
    const std::pair<const char*, const char*> names[] = {
        {"Hit", "Hit"}, {"../../etc/x", "etcx"}, {"..", "variation"}, {" .hidden ", "hidden"}, {"a:b|c", "abc"}};
    for (const auto& [raw, clean] : names) EXPECT_EQ(CleanVariationBaseName(raw), clean) << raw;
}

}  // namespace

// Folder scans of trees written by the test: listing, analysis, reuse on a rescan, names, errors.

#include "library/scan/folder_scan.h"
#include "library/scan/scan_workers.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/file_helpers.h"
#include "foundation/fixed_text.h"
#include "library/records/library_file_reader.h"
#include "library/records/library_file_writer.h"
#include "library/scan/library_folders.h"
#include "library/scan/scan_merge.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A short tone; `seed` changes its pitch, so files differ in content.
bool WriteTone(const std::string& path, int format, double seconds, int seed = 0, int rate = 48000) {
    // Every pitch step is 37 Hz, so seed 1 gives 257 Hz. Two tones of the same format, rate and
    // length differ in their samples, not in their number of frames.
    qvtest::SoundFileShape shape;
    shape.format = format;
    shape.rate = rate;
    // The cast drops a part frame: 0.5 seconds at 48000 gives 24000 frames.
    shape.frames = static_cast<std::int64_t>(seconds * rate);
    const double hz = 220.0 + 37.0 * seed;
    return qvtest::WriteSoundFile(path, shape, [&](std::int64_t i, int) {
        return static_cast<float>(0.3 * std::sin(2.0 * 3.14159265358979 * hz * static_cast<double>(i) / rate));
    });
}

// Creates missing parents as well, and an existing folder is no error, so callers can name the
// deepest folder directly.
void MakeDirs(const std::string& path) { fs::create_directories(fs::path(path)); }

// Gives each test its own library, a folder to scan and a separate data folder. Keeping the two
// apart means that library files written by a scan don't land in the tree being scanned. Tests
// write sounds below root_, call Scan, then read the counters on library_ or fetch the resulting
// palette with Merged.
class FolderScanTest : public ::testing::Test {
protected:
    // The dot in the folder name matters: the palette is called Foley, while scanFolderName keeps
    // Foley.2024.
    void SetUp() override {
        library_.dataFolder = data_.path().string();
        root_ = tree_.File("Foley.2024");
        MakeDirs(root_);
    }
    // Runs even when an assertion ends the test early, so no thread is left using library_ or the
    // folders once the fixture is destroyed.
    void TearDown() override {
        StopLibraryScan(library_);
        StopFileIdJob(library_.fileIdJob);
    }

    // Runs one scan to its end.
    void Scan(const std::string& folder, bool force = false, bool inProject = true, int group = -1) {
        // The call returns while the work goes on in scanThread, so the join is what makes the
        // results ready to read. The thread is not joinable when no scan was started. A failed
        // ASSERT here leaves only this helper, not the calling test.
        ScanFolderAsync(library_, folder, inProject, group, force);
        if (library_.scanThread.joinable()) library_.scanThread.join();
        ASSERT_FALSE(library_.scanning.load());
    }

    std::string Status() { return std::string(FixedTextView(library_.scanStatus)); }
    std::string Error() { return std::string(FixedTextView(library_.scanError)); }

    // The palette handed over by the last scans, merged into the library.
    const LibraryPalette* Merged(const std::string& name) {
        // Merging changes library_.palettes, and the pointer returned below points into that list.
        // A later call may move the palettes, so use the pointer before merging again.
        MergeFinishedScans(library_, 0);
        for (const LibraryPalette& palette : library_.palettes) {
            if (palette.name == name) return &palette;
        }
        return nullptr;
    }

    // A tree with nested folders, several formats, a multi-mono pair, a non-audio file, a file named
    // like audio that is not, and a file too short to analyse. Returns the number of audio files.
    int WriteTree() {
        MakeDirs(root_ + "/Doors/Wood");
        MakeDirs(root_ + "/Rain");
        EXPECT_TRUE(WriteTone(root_ + "/Doors/Wood/DOORWood_Slam.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, 1));
        EXPECT_TRUE(WriteTone(root_ + "/Doors/Creak.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 0.4, 2));
        // The upper-case extension checks that letter case doesn't matter when files are listed.
        EXPECT_TRUE(WriteTone(root_ + "/Doors/Knock.CAF", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 0.3, 3));
        EXPECT_TRUE(WriteTone(root_ + "/Hum.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 0.3, 4));
        EXPECT_TRUE(WriteTone(root_ + "/Beep.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 0.3, 5));
        EXPECT_TRUE(WriteTone(root_ + "/Rain/Rain_L.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, 6));
        EXPECT_TRUE(WriteTone(root_ + "/Rain/Rain_R.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, 7));
        // About 1000 frames: long enough to open as a sound file, too short to analyse.
        EXPECT_TRUE(WriteTone(root_ + "/Tick.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000.0 / 48000, 8));
        EXPECT_TRUE(qvtest::WriteFileBytes(root_ + "/Broken.wav", "RIFF not really"));
        EXPECT_TRUE(qvtest::WriteFileBytes(root_ + "/notes.txt", "not audio"));
        // Nine files count by extension; notes.txt does not. Tick.wav and Broken.wav are listed
        // but yield no row, which is why the tests expect audio - 2 rows.
        return 9;
    }

    // Both folders are declared before library_ and so outlive it, because members are destroyed
    // in reverse order.
    qvtest::TempDir tree_;
    qvtest::TempDir data_;
    std::string root_;
    SoundLibrary library_;
};

TEST_F(FolderScanTest, ScansATreeIntoAPaletteAndItsLibraryFile) {
    const int audio = WriteTree();
    Scan(root_);

    EXPECT_EQ(Status(), "Done! " + std::to_string(audio) + " files indexed.");
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(library_.scanTotal.load(), audio);
    // Processed counts every listed file, failures included, so it reaches 9 while the analysed
    // count below stops at 7.
    EXPECT_EQ(library_.scanProcessed.load(), audio);
    EXPECT_EQ(library_.scanProgress.load(), 1.0f);
    EXPECT_EQ(library_.scanAnalysed.load(), audio - 2);
    EXPECT_EQ(library_.scanReused.load(), 0);
    // Sorted in a copy, since the order in which workers report failures isn't fixed.
    std::vector<std::string> failed = library_.failedFiles;
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, (std::vector<std::string>{"Broken.wav", "Tick.wav"}));
    EXPECT_STREQ(library_.scanFolderName, "Foley.2024");

    const LibraryPalette* palette = Merged("Foley");
    ASSERT_NE(palette, nullptr) << "a dot in the folder's name ends the palette's name";
    EXPECT_EQ(palette->folder, root_);
    EXPECT_GT(palette->scanned, 0);
    ASSERT_EQ(palette->files.size(), static_cast<std::size_t>(audio - 2));
    for (std::size_t i = 1; i < palette->files.size(); ++i) {
        // The strict comparison also rules out two rows with the same path.
        EXPECT_LT(palette->files[i - 1].path, palette->files[i].path) << "rows in path order";
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The summary counts the 7 rows kept, whereas the status line counts all 9 files.
    EXPECT_EQ(palette->summary.rfind("7 files", 0), 0u) << palette->summary;
    int grouped = 0;
    for (const LibraryFile& row : palette->files) {
        EXPECT_EQ(row.path.find(".txt"), std::string::npos);
        if (row.groupHash != 0) ++grouped;
    }
    EXPECT_EQ(grouped, 2) << "Rain_L and Rain_R form one multi-mono recording";

    LibraryPalette stored = InitLibraryPalette();
    // Reads the palette back from disk, to show that the scan saved the same rows it handed over
    // in memory.
    ASSERT_TRUE(LoadLibraryFile(LibraryFilePath(library_.dataFolder, "Foley"), stored));
    EXPECT_EQ(stored.files.size(), palette->files.size());
    EXPECT_EQ(stored.schema, kLibraryFileSchema);
    EXPECT_EQ(stored.folder, root_);
}

TEST_F(FolderScanTest, RescanReusesUnchangedRowsAndAnalysesTouchedFiles) {
    const int audio = WriteTree();
    Scan(root_);
    MergeFinishedScans(library_, 0);

    // Same size, another modification time.
    const fs::path touched = root_ + "/Hum.w64";
    // Only the time moves, so a row is reused only when its modification time matches, not just
    // its size.
    fs::last_write_time(touched, fs::last_write_time(touched) - std::chrono::hours(3));
    Scan(root_);
    EXPECT_EQ(library_.scanAnalysed.load(), 1);
    // The nine files divide into one analysed again, six reused, and two failures that have no
    // earlier row to reuse.
    EXPECT_EQ(library_.scanReused.load(), audio - 3);
    EXPECT_EQ(Status(), "Done! " + std::to_string(audio) + " files indexed.");

    Scan(root_, /*force=*/true);
    EXPECT_EQ(library_.scanAnalysed.load(), audio - 2) << "a forced rescan analyses every file";
    EXPECT_EQ(library_.scanReused.load(), 0);
}

TEST_F(FolderScanTest, RescanKeepsInterpretationAndGroupingSwitchButDropsFormerNames) {
    ASSERT_TRUE(WriteTone(root_ + "/Rain_L.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, 1));
    ASSERT_TRUE(WriteTone(root_ + "/Rain_R.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, 2));
    Scan(root_);
    LibraryPalette stored = InitLibraryPalette();
    const std::string file = LibraryFilePath(library_.dataFolder, "Foley");
    ASSERT_TRUE(LoadLibraryFile(file, stored));
    // These settings are changed only in the stored file, so the rescan has to read them from
    // there. The former name and the saved mark are set as well, to show that a rescan doesn't
    // carry them over.
    stored.paletteInterpret = 2;
    stored.mmDisableGrouping = true;
    stored.previousName = {"Old"};
    stored.savedPalette = true;
    ASSERT_TRUE(SaveLibraryFile(stored, file));

    Scan(root_);
    const LibraryPalette* palette = Merged("Foley");
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->paletteInterpret, 2);
    EXPECT_TRUE(palette->mmDisableGrouping);
    EXPECT_TRUE(palette->previousName.empty());
    EXPECT_FALSE(palette->savedPalette);
    // The two names would pair up as left and right; the stored switch alone keeps them ungrouped.
    for (const LibraryFile& row : palette->files) EXPECT_EQ(row.groupHash, 0u) << row.path;
    // Changed palette settings are no reason to analyse again: both sound files are unchanged, so
    // both rows are reused.
    EXPECT_EQ(library_.scanReused.load(), 2);
}

TEST_F(FolderScanTest, OlderSchemaIsAnalysedAgainAndSaysSoOnce) {
    ASSERT_TRUE(WriteTone(root_ + "/a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, 1));
    Scan(root_);
    const std::string file = LibraryFilePath(library_.dataFolder, "Foley");
    std::string text = qvtest::ReadFileBytes(file);
    // The schema version stands as text in the library file, so rewriting v10 as v9 is enough to
    // make the file look older.
    const std::size_t version = text.find("v10");
    ASSERT_NE(version, std::string::npos);
    text.replace(version, 3, "v9");
    ASSERT_TRUE(qvtest::WriteFileBytes(file, text));

    // Capturing starts after the first scan, so the text holds the output of the rescan only.
    testing::internal::CaptureStdout();
    Scan(root_);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Library] Foley was written by schema v9 (current v10) - re-analysing every file."),
              std::string::npos)
        << out;
    // The sound file itself hasn't changed, so the older schema is the only reason for the fresh
    // analysis.
    EXPECT_EQ(library_.scanAnalysed.load(), 1);
    EXPECT_EQ(library_.scanReused.load(), 0);
}

TEST_F(FolderScanTest, EmptyAndUnreadableFoldersHandNothingOver) {
    Scan(root_);
    EXPECT_EQ(Status(), "No audio files found.");
    EXPECT_EQ(Error(), "");

    Scan(tree_.File("nowhere"));
    EXPECT_EQ(Status(), "No audio files found.");
    // The status is the same as for an empty folder; only the error text tells the two apart. Just
    // its beginning is compared, because the rest describes the particular failure.
    EXPECT_EQ(Error().rfind("Scan interrupted: ", 0), 0u) << Error();

    std::lock_guard<std::mutex> lock(library_.scanMutex);
    EXPECT_TRUE(library_.finishedScans.empty());
}

TEST_F(FolderScanTest, TrailingSeparatorStillNamesThePalette) {
    ASSERT_TRUE(WriteTone(root_ + "/a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, 1));
    Scan(root_ + "//");
    EXPECT_STREQ(library_.scanFolderName, "Foley.2024");
    const LibraryPalette* palette = Merged("Foley");
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->folder, root_);
    EXPECT_TRUE(fs::exists(LibraryFilePath(library_.dataFolder, "Foley")));
    // An untrimmed path would have an empty last component, and the library file would then be
    // named .qvlib.
    EXPECT_FALSE(fs::exists(data_.File(".qvlib")));
}

TEST_F(FolderScanTest, LinkedFolderLoopEnds) {
    MakeDirs(root_ + "/inner");
    ASSERT_TRUE(WriteTone(root_ + "/inner/a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, 1));
    // The link points back to the root, so entering it would list the same tree again and again.
    fs::create_directory_symlink(root_, root_ + "/inner/loop");
    fs::create_symlink(root_ + "/inner/a.wav", root_ + "/link.wav");
    Scan(root_);
    EXPECT_EQ(library_.scanTotal.load(), 2) << "the linked file counts, the linked folder is not entered";
}

TEST_F(FolderScanTest, SecondFolderWithTheSameLastNameGetsItsOwnPalette) {
    ASSERT_TRUE(WriteTone(root_ + "/a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, 1));
    Scan(root_);
    ASSERT_NE(Merged("Foley"), nullptr);

    // The folder is named plain Foley, yet it collides with the first one, because Foley.2024 is
    // also cut to Foley. The second palette therefore gets a number.
    const std::string other = tree_.File("elsewhere/Foley");
    MakeDirs(other);
    ASSERT_TRUE(WriteTone(other + "/b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, 2));
    ASSERT_TRUE(WriteTone(other + "/c.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, 3));
    Scan(other);
    const LibraryPalette* second = Merged("Foley 2");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->folder, other);
    EXPECT_EQ(second->files.size(), 2u);
    const LibraryPalette* first = Merged("Foley");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->folder, root_);
    EXPECT_EQ(first->files.size(), 1u);
    LibraryPalette stored = InitLibraryPalette();
    // Checked on disk as well as in memory, since a shared name would have made the second scan
    // overwrite this file.
    ASSERT_TRUE(LoadLibraryFile(LibraryFilePath(library_.dataFolder, "Foley"), stored));
    EXPECT_EQ(stored.folder, root_) << "the first folder's library file is untouched";

    // A rescan of either folder keeps its own palette.
    Scan(other);
    // Two reused rows show that the rescan found its earlier results under Foley 2, although the
    // folder name alone gives Foley.
    EXPECT_EQ(library_.scanReused.load(), 2);
    EXPECT_EQ(Merged("Foley 2")->files.size(), 2u);
    // Merging a rescan replaces the palette of that folder instead of adding a third.
    EXPECT_EQ(library_.palettes.size(), 2u);
}

TEST_F(FolderScanTest, StartingWhileAScanRunsChangesNothing) {
    // Raising the flag by hand stands in for a running scan; with no thread behind it, a joinable
    // scanThread afterwards could only come from the refused call.
    library_.scanning = true;
    CopyFixedText(library_.scanStatus, "busy");
    ScanFolderAsync(library_, root_, true, -1, false);
    EXPECT_FALSE(library_.scanThread.joinable());
    EXPECT_STREQ(library_.scanStatus, "busy");
    // No scan thread will lower the flag, so the test does it before the fixture is torn down.
    library_.scanning = false;
}

TEST_F(FolderScanTest, WorkersSaveACheckpointEveryIntervalAndStopWhenAsked) {
    // The context is filled by hand and the worker called directly, so everything runs on the
    // test's own thread and the counts are exact.
    ScanWorkContext context;
    context.library = &library_;
    for (int i = 0; i < 3; ++i) {
        context.paths.push_back(root_ + "/f" + std::to_string(i) + ".wav");
        ASSERT_TRUE(WriteTone(context.paths.back(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.2, i));
    }
    context.fileCount = 3;
    context.rows.assign(3, InitLibraryFile());
    // An array from make_unique, since atomics can't be copied into a vector. Its flags start
    // false, meaning no row is kept yet. paths, rows and rowKept share one index and must each
    // cover fileCount entries.
    context.rowKept = std::make_unique<std::atomic<bool>[]>(3);
    context.libraryFilePath = data_.File("Part.qvlib");
    context.folder = root_;
    context.name = "Part";
    context.checkpointInterval = 2;

    library_.scanning = false;
    AnalyseFilesWorker(context);
    EXPECT_EQ(context.processed.load(), 0) << "a cleared flag stops the worker before its first file";

    library_.scanning = true;
    // The same context serves again because the first call took no file from it.
    AnalyseFilesWorker(context);
    library_.scanning = false;
    EXPECT_EQ(context.processed.load(), 3);
    LibraryPalette checkpoint = InitLibraryPalette();
    ASSERT_TRUE(LoadLibraryFile(context.libraryFilePath, checkpoint));
    // With an interval of 2, the third file only brings the counter to 1, so the file on disk
    // still holds two rows.
    EXPECT_EQ(checkpoint.files.size(), 2u) << "saved after the second file, not after the third";
    EXPECT_EQ(checkpoint.folder, root_);
    // A checkpoint leaves scanned at 0, while a finished scan stores a value above 0, so the two
    // can be told apart.
    EXPECT_EQ(checkpoint.scanned, 0);
}

// Checkpoints format each row once and copy it afterwards; every file they write must still be
// byte for byte what the whole-file writer makes of the rows kept so far, in path order, whatever
// order the rows were kept in and however many checkpoints came before.
TEST(FolderScanCheckpoints, EachCheckpointIsTheWholeFileOfTheRowsKeptSoFar) {
    // SaveScanCheckpoint is called directly with made-up rows, so no sound files or workers are
    // needed.
    qvtest::TempDir data;
    ScanWorkContext context;
    constexpr int kRows = 9;
    context.fileCount = kRows;
    for (int i = 0; i < kRows; ++i) {
        LibraryFile row = InitLibraryFile();
        row.path = "/sounds/Take " + std::to_string(i) + ".wav";
        row.name = "Take " + std::to_string(i);
        // Odd rows carry a tab and a line break and even rows an empty text, so both awkward
        // characters and empty fields pass through the writer. The ids below vary in the same way,
        // with every third one empty.
        row.description = i % 2 ? "tab\tand line\nbreak" : "";
        row.tags = "take";
        row.duration = 0.1f * static_cast<float>(i + 1);
        row.rmsDb = -3.0f * static_cast<float>(i);
        row.fileId = i % 3 ? "00000000000000a" + std::to_string(i) : "";
        context.rows.push_back(row);
    }
    context.rowKept = std::make_unique<std::atomic<bool>[]>(kRows);
    context.libraryFilePath = data.File("Part.qvlib");
    context.folder = "/sounds";
    context.name = "Part";
    context.checkpointInterval = 2;
    // Rows are kept out of order, as workers finish them; every second call saves.
    for (const int index : {4, 0, 8, 1, 2, 7, 3, 5, 6}) {
        // The flag is raised before the call because a checkpoint takes only rows marked as kept.
        context.rowKept[index].store(true);
        SaveScanCheckpoint(context);
        // A save puts the counter back to 0, so any other value means this call wrote nothing.
        // Nine rows at an interval of 2 give four saves, and the first holds rows 0 and 4.
        if (context.checkpointCounter.load() != 0) continue;
        LibraryPalette expected = InitLibraryPalette();
        expected.folder = context.folder;
        expected.name = context.name;
        // The rows come back in path order whatever order they were kept in; here that is also
        // index order, as each name ends in a single digit.
        expected.files = KeptScanRows(context);
        std::string expectedText;
        ASSERT_TRUE(BuildLibraryFileText(expected, expectedText));
        std::string written;
        ASSERT_EQ(ReadWholeFile(context.libraryFilePath, 1u << 20, written), FileReadStatus::Ok);
        EXPECT_EQ(written, expectedText) << "after row " << index;
    }
}

// A long scan saves every interval files until its checkpoints hold many rows, then after an
// eighth of the rows saved last time, so rewriting them stays a fixed share of the work.
TEST(FolderScanCheckpoints, CheckpointsComeFurtherApartAsTheyGrow) {
    qvtest::TempDir data;
    ScanWorkContext context;
    constexpr int kRows = 600;
    context.fileCount = kRows;
    LibraryFile row = InitLibraryFile();
    row.path = "/sounds/a.wav";
    // Identical rows will do, since this test looks only at when saves happen.
    context.rows.assign(kRows, row);
    context.rowKept = std::make_unique<std::atomic<bool>[]>(kRows);
    context.libraryFilePath = data.File("Long.qvlib");
    context.checkpointInterval = 10;
    std::vector<int> saves;
    for (int i = 0; i < kRows; ++i) {
        context.rowKept[i].store(true);
        SaveScanCheckpoint(context);
        // Records how many rows were kept at each save, hence i + 1.
        if (context.checkpointCounter.load() == 0) saves.push_back(i + 1);
    }
    ASSERT_GE(saves.size(), 9u);
    // Up to 80 saved rows an eighth is at most 10, so the interval of 10 still sets the pace.
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(saves[k], 10 * static_cast<int>(k + 1));
    for (std::size_t k = 1; k < saves.size(); ++k) {
        // After 80 the next gap is still 10, giving 90. Then 90 / 8 rounds down to 11 and gives
        // 101, and 101 / 8 gives 12 and a save at 113.
        EXPECT_EQ(saves[k] - saves[k - 1], std::max(10, saves[k - 1] / kScanCheckpointShare)) << "save " << k;
    }
    // A fixed interval of 10 would have made 60 saves over the 600 rows.
    EXPECT_LT(saves.size(), 30u);
    // Holds the row count of the latest save, the figure from which the next gap is worked out.
    EXPECT_EQ(context.checkpointRowsSaved.load(), saves.back());
}

TEST(FolderScanRules, WorkerCountsExtensionsAndNames) {
    struct WorkerCase {
        int files, cap;
        unsigned hardware;
        int expected;
    };
    // The result is the smallest of files, cap and hardware threads. A cap of 0 means no cap, an
    // unknown thread count of 0 is taken as 4, and no files need no workers.
    for (const WorkerCase& c : {WorkerCase{2, 16, 16, 2}, WorkerCase{1, 16, 16, 1}, WorkerCase{100, 16, 8, 8},
                                WorkerCase{100, 4, 8, 4}, WorkerCase{100, 0, 8, 8}, WorkerCase{100, 16, 0, 4},
                                WorkerCase{0, 16, 8, 0}}) {
        EXPECT_EQ(ScanWorkerCount(c.files, c.cap, c.hardware), c.expected)
            << c.files << " files, cap " << c.cap << ", " << c.hardware << " threads";
    }
    // Extensions are given with their dot and match in any letter case; the list further down
    // shows that a missing dot or an extra letter is refused.
    for (const char* yes : {".wav", ".WAV", ".Aif", ".aiff", ".caf", ".w64", ".rf64", ".au", ".snd", ".raw", ".sd2",
                            ".paf", ".iff", ".svx"}) {
        EXPECT_TRUE(IsSupportedAudioExtension(yes)) << yes;
    }
    for (const char* no : {"", ".", "wav", ".flac", ".mp3", ".txt", ".wavx"}) {
        EXPECT_FALSE(IsSupportedAudioExtension(no)) << no;
    }
    struct NameCase {
        const char* folder;
        const char* component;
        const char* palette;
    };
    // The palette name is the last component cut at a dot. A leading dot is kept, since cutting
    // there would leave nothing, and a path without a usable name falls back to Library.
    // Backslashes separate components just as slashes do.
    const NameCase names[] = {
        {"/sfx/Foley.2024", "Foley.2024", "Foley"}, {"/sfx/Doors/", "Doors", "Doors"},
        {"C:\\sfx\\Rain\\", "Rain", "Rain"},       {"/sfx/.hidden", ".hidden", ".hidden"},
        {"/", "", "Library"},                       {"/sfx/..", "..", "Library"},
    };
    for (const NameCase& c : names) {
        EXPECT_EQ(LastFolderComponent(c.folder), c.component) << c.folder;
        EXPECT_EQ(PaletteNameForFolder(c.folder), c.palette) << c.folder;
    }
    EXPECT_EQ(TrimTrailingSeparators("/a/b//"), "/a/b");
    // The root keeps its slash, because trimming it would leave an empty path.
    EXPECT_EQ(TrimTrailingSeparators("/"), "/");
}

}  // namespace

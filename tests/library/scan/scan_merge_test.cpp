// Merging finished scans and file ids, the folder queue and the missing-folder check.

#include "library/scan/scan_merge.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "library/records/library_file_reader.h"
#include "library/records/library_file_writer.h"
#include "library/scan/folder_scan.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using qvtest::WriteSeededTone;

// The rows are named f0.wav, f1.wav and so on under the folder. No files are written, so these
// palettes suit tests that compare rows by path; a count of 0 gives a palette without rows.
LibraryPalette NamedPalette(const std::string& name, const std::string& folder, int rows) {
    LibraryPalette palette = InitLibraryPalette();
    palette.name = name;
    palette.folder = folder;
    for (int i = 0; i < rows; ++i) {
        LibraryFile row = InitLibraryFile();
        row.path = folder + "/f" + std::to_string(i) + ".wav";
        palette.files.push_back(row);
    }
    return palette;
}

// Scans are driven by hand here: a test starts or fakes background work, waits for it, and then
// calls MergeFinishedScans with a time of its own choosing, as the application would do
// repeatedly.
class ScanMergeTest : public ::testing::Test {
protected:
    void SetUp() override {
        library_.dataFolder = data_.path().string();
        // This queue is a global and not part of library_, so entries left by another test would
        // be scanned here. It is emptied before and after each test.
        pendingLibraryFolders.clear();
    }
    void TearDown() override {
        // Both background jobs work on library_ and the temporary folders, so they have to end
        // before the members are destroyed. Destroying a std::thread that is still joinable would
        // also end the program.
        StopLibraryScan(library_);
        StopFileIdJob(library_.fileIdJob);
        pendingLibraryFolders.clear();
    }
    void WaitForScan() {
        // Joins without asking the scan to stop, so that its result is complete when the next
        // merge looks for it.
        if (library_.scanThread.joinable()) library_.scanThread.join();
    }

    qvtest::TempDir data_;
    qvtest::TempDir tree_;
    SoundLibrary library_;
};

TEST_F(ScanMergeTest, FinishedScanReplacesItsPaletteInPlaceOrIsAppended) {
    library_.palettes = {NamedPalette("A", "/a", 1), NamedPalette("B", "/b", 1), NamedPalette("C", "/c", 1)};
    // The rescan has the name and folder of an existing palette but three rows instead of one, and
    // its own project flag and group, so each replaced value can be told from the old one.
    LibraryPalette rescan = NamedPalette("B", "/b", 3);
    rescan.inProject = false;
    rescan.group = 4;
    library_.keywordIndexDirty = false;
    library_.fileInfoDirty = false;
    {
        // finishedScans is shared with the scan thread and therefore filled under its mutex. The
        // inner block releases the lock before the merge runs on this same thread.
        std::lock_guard<std::mutex> lock(library_.scanMutex);
        library_.finishedScans = {rescan, NamedPalette("D", "/d", 2)};
    }
    MergeFinishedScans(library_, 0);
    ASSERT_EQ(library_.palettes.size(), 4u);
    // B keeps index 1, so the order of the list survives a rescan; D matches no palette and goes
    // to the end.
    EXPECT_EQ(library_.palettes[1].name, "B");
    EXPECT_EQ(library_.palettes[1].files.size(), 3u);
    EXPECT_FALSE(library_.palettes[1].inProject);
    EXPECT_EQ(library_.palettes[1].group, 4);
    EXPECT_EQ(library_.palettes[3].name, "D");
    EXPECT_TRUE(library_.fileInfoDirty);
    EXPECT_TRUE(library_.finishedScans.empty());
}

TEST_F(ScanMergeTest, PendingFoldersScanOneAndQueueTheRestForTheProject) {
    const std::string first = tree_.File("One");
    const std::string second = tree_.File("Two");
    const std::string known = tree_.File("Known");
    for (const std::string& folder : {first, second, known}) {
        fs::create_directories(folder);
        ASSERT_TRUE(WriteSeededTone(folder + "/a.wav", 1));
    }
    library_.palettes = {NamedPalette("Known", known, 1)};
    // Of five requests two survive. Known is already a palette despite its trailing slash, Missing
    // does not exist, One is scanned at once, Two has to wait, and the last entry is One again
    // with a slash.
    pendingLibraryFolders = {{known + "/", false, 2},
                             {tree_.File("Missing"), true, -1},
                             {first, false, 3},
                             {second, false, 5},
                             {first + "/", true, -1}};
    ProcessPendingLibraryFolders(library_);
    EXPECT_TRUE(pendingLibraryFolders.empty());
    // Only path and name are queued. The group 5 and the project flag requested for Two are not
    // kept, which explains the values expected for it at the end.
    EXPECT_EQ(library_.queuedFolders, std::vector<std::string>{second});
    EXPECT_EQ(library_.queuedFolderNames, std::vector<std::string>{"Two"});
    WaitForScan();

    MergeFinishedScans(library_, 0);  // merges One, then starts Two
    ASSERT_EQ(library_.palettes.size(), 2u);
    EXPECT_EQ(library_.palettes[1].name, "One");
    EXPECT_FALSE(library_.palettes[1].inProject);
    EXPECT_EQ(library_.palettes[1].group, 3);
    EXPECT_TRUE(library_.queuedFolders.empty() && library_.queuedFolderNames.empty());
    // The merge above started this scan, so it needs its own wait and a further merge before its
    // palette appears.
    WaitForScan();
    MergeFinishedScans(library_, 0);
    ASSERT_EQ(library_.palettes.size(), 3u);
    EXPECT_EQ(library_.palettes[2].name, "Two");
    EXPECT_TRUE(library_.palettes[2].inProject) << "a queued folder joins the project";
    EXPECT_EQ(library_.palettes[2].group, -1) << "and is open to every bus";
}

TEST_F(ScanMergeTest, VanishedFoldersAreMarkedEveryFiveSeconds) {
    const std::string folder = tree_.File("Gone");
    fs::create_directories(folder);
    library_.palettes = {NamedPalette("Gone", folder, 0), NamedPalette("Saved", "", 0)};
    // Keeps the id job from starting in these merges, so that the test concerns the folder check
    // alone.
    library_.fileIdJobStarted = true;  // nothing to hash here
    // Times are in seconds and passed in, so no real waiting is needed. The check runs at 10.0, is
    // skipped at 14.0 after 4 seconds, and runs again at 15.5 and 21.0, each 5.5 seconds after the
    // last.
    MergeFinishedScans(library_, 10.0);
    EXPECT_EQ(library_.lastMissingCheck, 10.0);
    fs::remove(folder);
    MergeFinishedScans(library_, 14.0);
    EXPECT_FALSE(library_.palettes[0].folderMissing) << "not yet 5 seconds";
    MergeFinishedScans(library_, 15.5);
    EXPECT_TRUE(library_.palettes[0].folderMissing);
    EXPECT_FALSE(library_.palettes[1].folderMissing) << "a saved palette has no folder to miss";
    fs::create_directories(folder);
    MergeFinishedScans(library_, 21.0);
    // The mark is not final: a folder that returns, such as one on a drive plugged in again, loses
    // it at the next check.
    EXPECT_FALSE(library_.palettes[0].folderMissing);
}

TEST_F(ScanMergeTest, FileIdsFillEmptyIdsAndAreSavedOnceTheJobHasEnded) {
    library_.palettes = {NamedPalette("P", "/p", 2), NamedPalette("Q", "/q", 1)};
    library_.palettes[0].files[1].fileId = "00000000000000aa";
    // Each result names its palette and row path, then the id, the hash and a further number. The
    // first fills an empty id, the second meets a row that has one, and the third belongs to a
    // palette no longer in the library and is dropped.
    library_.fileIdJob.results = {{"P", "/p/f0.wav", "00000000000000bb", 7, 8},
                                  {"P", "/p/f1.wav", "00000000000000cc", 9, 10},
                                  {"Removed", "/r/f0.wav", "00000000000000dd", 1, 2}};
    // Imitates a job still at work without starting a thread. Results are merged meanwhile, but
    // palettes are only noted for saving, which avoids rewriting the same file for each batch.
    library_.fileIdJob.running = true;
    MergeFinishedScans(library_, 0);
    EXPECT_EQ(library_.palettes[0].files[0].fileId, "00000000000000bb");
    EXPECT_EQ(library_.palettes[0].files[0].hash, 7u);
    EXPECT_EQ(library_.palettes[0].files[1].fileId, "00000000000000aa") << "an id once given is kept";
    EXPECT_EQ(library_.palettesToSave, std::vector<std::string>{"P"});
    EXPECT_FALSE(fs::exists(LibraryFilePath(library_.dataFolder, "P"))) << "saved only after the job";

    library_.fileIdJob.running = false;
    MergeFinishedScans(library_, 0);
    EXPECT_TRUE(library_.palettesToSave.empty());
    LibraryPalette stored = InitLibraryPalette();
    ASSERT_TRUE(LoadLibraryFile(LibraryFilePath(library_.dataFolder, "P"), stored));
    EXPECT_EQ(stored.files[0].fileId, "00000000000000bb");
    // Q received no id, so it is not written: a save is made for changed palettes, not for all of
    // them.
    EXPECT_FALSE(fs::exists(LibraryFilePath(library_.dataFolder, "Q")));
}

TEST_F(ScanMergeTest, FileIdJobStartsOnceAfterTheFirstCheckWithoutAScan) {
    const std::string path = tree_.File("a.wav");
    ASSERT_TRUE(WriteSeededTone(path, 2));
    LibraryPalette palette = NamedPalette("P", tree_.path().string(), 0);
    LibraryFile row = InitLibraryFile();
    // A real file is needed this time, as the job reads it to work out the hash and the id.
    row.path = path;
    palette.files.push_back(row);
    library_.palettes = {palette};
    MergeFinishedScans(library_, 1.0);
    MergeFinishedScans(library_, 7.0);
    EXPECT_TRUE(library_.fileIdJobStarted);
    // Waits for the job so that its result is there for the merge at 7.5, which both fills the row
    // and saves the palette.
    if (library_.fileIdJob.thread.joinable()) library_.fileIdJob.thread.join();
    MergeFinishedScans(library_, 7.5);
    EXPECT_EQ(library_.palettes[0].files[0].fileId.size(), 16u);
    EXPECT_NE(library_.palettes[0].files[0].hash, 0u);
    EXPECT_TRUE(fs::exists(LibraryFilePath(library_.dataFolder, "P")));
    // With no row lacking an id there is no work, so the start is refused and no thread is made.
    EXPECT_FALSE(StartFileIdJob(library_)) << "every row has an id now";
}

}  // namespace

// Threads meeting on a library scan: analysis workers saving checkpoints while others finish rows,
// and the UI reading the scan's progress and texts and merging while the scan runs, then stopping it.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/fixed_text.h"
#include "library/records/library_file_reader.h"
#include "library/records/sound_library.h"
#include "library/scan/folder_scan.h"
#include "library/scan/scan_workers.h"
#include "library/scan/scan_merge.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"

namespace {

// Scans folders of short sine files mixed with unreadable ones, at two levels. The first test
// fills a work context by hand and runs the analysis workers directly on it, then checks the
// counters and the checkpoint they left on disk. The second starts whole scans in the background
// and polls them from the calling thread, reading the report under its mutex and merging as it
// goes, before a final stop and merge.
std::vector<std::string> WriteTones(const qvtest::TempDir& dir, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        qvtest::SoundFileShape shape;
        shape.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        shape.frames = 6000;
        const std::string path = dir.File("tone" + std::to_string(100 + i) + ".wav");
        // Hits i = 3, 10, 17 and so on: six broken files out of 40, nine out of 60.
        const bool broken = i % 7 == 3;
        if (broken ? !qvtest::WriteFileBytes(path, "RIFF broken")
                   : !qvtest::WriteSoundFile(path, shape, [i](std::int64_t n, int) {
                         return static_cast<float>(0.2 * std::sin(0.002 * (i + 5) * static_cast<double>(n)));
                     })) {
            // A fatal assertion needs a function returning void, so a failed write is recorded
            // here and the loop goes on.
            ADD_FAILURE() << path;
        }
        paths.push_back(path);
    }
    return paths;
}

TEST(LibraryScanThreads, WorkersCheckpointWhileOthersFinishRows) {
    qvtest::TempDir tree;
    qvtest::TempDir data;
    SoundLibrary library;
    ScanWorkContext context;
    context.library = &library;
    context.paths = WriteTones(tree, 40);
    context.fileCount = 40;
    // Rows and flags get their full size before the workers start, so nothing has to grow these
    // arrays while threads use them.
    context.rows.assign(40, InitLibraryFile());
    context.rowKept = std::make_unique<std::atomic<bool>[]>(40);
    context.libraryFilePath = data.File("P.qvlib");
    context.folder = tree.path().string();
    context.name = "P";
    context.checkpointInterval = 3;
    library.scanning = true;
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) workers.emplace_back([&context] { AnalyseFilesWorker(context); });
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(context.processed.load(), 40);
    EXPECT_EQ(library.scanProcessed.load(), 40);
    // A file counts either as analysed or as failed, never both or neither: if just the six broken
    // ones fail, this is 34 + 6. The list is read without a lock because the workers have been
    // joined.
    EXPECT_EQ(library.scanAnalysed.load() + static_cast<int>(library.failedFiles.size()), 40);
    LibraryPalette checkpoint = InitLibraryPalette();
    ASSERT_TRUE(LoadLibraryFile(context.libraryFilePath, checkpoint));
    EXPECT_GT(checkpoint.files.size(), 0u);
}

TEST(LibraryScanThreads, UiReadsAndMergesWhileTheScanRunsThenStopsIt) {
    qvtest::TempDir tree;
    qvtest::TempDir data;
    WriteTones(tree, 60);
    SoundLibrary library;
    library.dataFolder = data.path().string();
    library.scanWorkerCap = 4;
    for (int round = 0; round < 2; ++round) {
        ScanFolderAsync(library, tree.path().string(), true, -1, true);
        int reads = 0;
        while (library.scanning.load()) {
            {
                // The failed list and the two texts are not atomic, so they are read under the
                // report mutex. The braces release it before the merge below; the counters after
                // them are atomic and need no lock.
                std::lock_guard<std::mutex> lock(library.scanReportMutex);
                reads += static_cast<int>(library.failedFiles.size() + FixedTextView(library.scanStatus).size() +
                                          FixedTextView(library.scanError).size());
            }
            reads += library.scanProcessed.load() + static_cast<int>(library.scanProgress.load());
            MergeFinishedScans(library, 0);
            // The second round is stopped part way, as quitting does.
            if (round == 1 && library.scanProcessed.load() > 10) StopLibraryScan(library);
        }
        // Reached in both rounds, whether the scan ended by itself or was already stopped in the
        // loop, so a repeated stop has to be harmless. The merge after it picks up a result that
        // finished after the loop's last merge.
        StopLibraryScan(library);
        MergeFinishedScans(library, 0);
        EXPECT_GE(reads, 0);
        // Both rounds scan the same folder, so the second must not leave a second palette beside
        // the first.
        ASSERT_EQ(library.palettes.size(), 1u);
    }
    // Only an upper bound, as the second round may have been stopped before reaching all 60 files.
    EXPECT_LE(library.palettes[0].files.size(), 60u);
    EXPECT_FALSE(library.scanThread.joinable());
}

}  // namespace

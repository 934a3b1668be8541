// Threads that cannot start (the system is out of threads or memory): the searches and scans that
// spread their work over threads do it on the calling thread instead, and a scan whose own thread
// cannot start ends at once and says why, so the next scan can start.

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/allowed_cpus.h"
#include "foundation/fixed_text.h"
#include "library/scan/folder_scan.h"
#include "library/scan/scan_workers.h"
#include "library/words/keyword_index.h"
#include "library/words/keyword_search.h"
#include "library/scan/scan_merge.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"
#include "support/thread_start_failure.h"
#include "library/words/text_rows.h"

namespace {

// The three divisors vary the words at different rates, so names and folders combine in many ways
// yet stay the same on each run. For i = 10 the name is "metal_slam" (10 % 8 = 2, 10 / 8 = 1) and
// the folder word is "hit" (10 / 3 = 3).
std::vector<LibraryFile> FallbackRows(int n) {
    const char* words[] = {"door", "slam", "metal", "hit", "glass", "wood", "whoosh", "hits"};
    std::vector<LibraryFile> rows;
    for (int i = 0; i < n; ++i) {
        rows.push_back(TextRow(std::string(words[i % 8]) + "_" + words[(i / 8) % 8],
                               "/lib/" + std::string(words[(i / 3) % 8]) + "/x.wav"));
    }
    return rows;
}

// Tests the helper the other tests rely on. Threads fail to start while the object lives and start
// again once its block ends; if either were untrue, the results below would mean nothing.
TEST(ThreadStartFallback, NoThreadStartsWhileTheFailureLasts) {
    {
        qvtest::ThreadStartFailure failure;
        ASSERT_TRUE(failure.active());
        // The constructor itself throws, so join is not reached. If a thread did start, join would
        // keep its destructor from ending the program before the failure is reported.
        EXPECT_THROW(std::thread([] {}).join(), std::system_error);
    }
    std::thread afterwards([] {});
    afterwards.join();
}

TEST(ThreadStartFallback, CandidatesAreScoredOnTheCallingThread) {
    const std::vector<LibraryFile> rows = FallbackRows(9000);
    CandidateList candidates;
    // The candidates are pointers into rows, so that vector must neither change nor go away while
    // they are in use.
    for (const LibraryFile& row : rows) candidates.push_back(&row);
    auto score = [&](int hardwareThreads, int* started) {
        // Filled with -1 so that candidates left unscored are noticeable when the two results are
        // compared.
        std::vector<float> scores(candidates.size(), -1.0f);
        CandidateSearchJob job;
        job.candidates = &candidates;
        job.scores = &scores;
        for (const char* term : {"metal", "hit*"}) job.patterns.push_back(CompileKeywordPattern({term, 0}));
        CandidatePoolOptions options;
        options.hardwareThreads = hardwareThreads;
        *started = ScoreCandidatesOnThreads(job, options);
        return scores;
    };
    // Starts at -1 so that the later 0 must have been written by the call and is not just the
    // initial value.
    int started = -1;
    // The reference result is made with one hardware thread, before thread starts are made to
    // fail.
    const std::vector<float> expected = score(1, &started);
    qvtest::ThreadStartFailure failure;
    ASSERT_TRUE(failure.active());
    // Eight threads are asked for and none starts, yet the scores must match exactly: falling back
    // changes where the work is done, not its outcome.
    EXPECT_EQ(score(8, &started), expected);
    EXPECT_EQ(started, 0);
}

TEST(ThreadStartFallback, TheKeywordIndexBuildsItsSearchIndexOnTheCallingThread) {
    SoundLibrary library;
    LibraryPalette palette = InitLibraryPalette();
    palette.name = "P";
    palette.files = FallbackRows(300);
    library.palettes.push_back(std::move(palette));
    qvtest::ThreadStartFailure failure;
    ASSERT_TRUE(failure.active());
    RebuildKeywordIndex(library);
    // The rebuild must end with an index that counts as current and covers all 300 rows, not one
    // left out because its workers could not start.
    ASSERT_NE(CurrentSearchIndex(library), nullptr);
    EXPECT_EQ(library.searchIndex.rowCount, 300u);
    EXPECT_FALSE(library.keywordIndex.empty());
}

// Gives each test a folder of four real sound files, since these tests run the actual analysis.
// The sounds and the data folder are kept in separate directories.
class ThreadStartFallbackScan : public ::testing::Test {
protected:
    void SetUp() override {
        library_.dataFolder = data_.path().string();
        root_ = tree_.File("Hits");
        ASSERT_TRUE(std::filesystem::create_directories(root_));
        for (int i = 0; i < 4; ++i) {
            paths_.push_back(root_ + "/tone" + std::to_string(i) + ".wav");
            ASSERT_TRUE(qvtest::WriteSeededTone(paths_.back(), i));
        }
    }
    void TearDown() override {
        // Ends a scan that a failed assertion may have left running, before the library and the
        // folders it uses are destroyed.
        StopLibraryScan(library_);
        StopFileIdJob(library_.fileIdJob);
    }

    qvtest::TempDir tree_;
    qvtest::TempDir data_;
    SoundLibrary library_;
    std::string root_;
    std::vector<std::string> paths_;
};

TEST_F(ThreadStartFallbackScan, TheScanThreadAnalysesEveryFileWhenNoWorkerStarts) {
    ScanWorkContext context;
    context.library = &library_;
    context.paths = paths_;
    context.fileCount = static_cast<int>(paths_.size());
    // More than one worker is asked for, so the workers are started.
    ASSERT_GT(ScanWorkerCount(context.fileCount, 16, static_cast<unsigned>(AllowedCpuCount())), 1);
    // Set by hand because AnalyseScanFiles is called directly here, without ScanFolderAsync around
    // it.
    library_.scanning = true;
    // Outcomes are stored and checked after the capture has ended. An ASSERT inside the block
    // would return from the test with standard output still captured.
    bool active = false;
    bool threw = false;
    testing::internal::CaptureStdout();
    {
        qvtest::ThreadStartFailure failure;
        active = failure.active();
        // Caught here so that the captured output is given back either way.
        try {
            AnalyseScanFiles(context, 16);
        } catch (const std::exception&) {
            threw = true;
        }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    library_.scanning = false;
    ASSERT_TRUE(active);
    ASSERT_FALSE(threw) << "a worker that could not start stopped the scan";
    EXPECT_NE(out.find("[Library] Could not start every scan worker: "), std::string::npos) << out;
    // Four files processed and four rows kept: the calling thread did all the work, and no file
    // was skipped or analysed twice.
    EXPECT_EQ(context.processed.load(), 4);
    EXPECT_EQ(KeptScanRows(context).size(), 4u);
}

TEST_F(ThreadStartFallbackScan, AScanWhoseThreadCannotStartEndsAndSaysWhy) {
    {
        qvtest::ThreadStartFailure failure;
        ASSERT_TRUE(failure.active());
        // Called with no thread available: the failure must be taken in here and reported through
        // scanError, not thrown at the caller.
        ScanFolderAsync(library_, root_, true, -1, false);
    }
    // No thread was made, so there is nothing to join, and the scanning flag must be down again or
    // it would hold up later scans.
    EXPECT_FALSE(library_.scanThread.joinable());
    EXPECT_FALSE(library_.scanning.load());
    {
        std::lock_guard<std::mutex> lock(library_.scanReportMutex);
        const std::string error(FixedTextView(library_.scanError));
        // Checks the start of the message only, because the rest is the system's own wording and
        // differs between platforms.
        EXPECT_EQ(error.rfind("Scan interrupted: ", 0), 0u) << error;
    }

    // The next scan is not blocked by the one that never ran.
    ScanFolderAsync(library_, root_, true, -1, false);
    ASSERT_TRUE(library_.scanThread.joinable());
    library_.scanThread.join();
    // The scan thread only leaves its result for the merge, so the palette appears in the library
    // after this call and not after the join.
    MergeFinishedScans(library_, 0);
    ASSERT_EQ(library_.palettes.size(), 1u);
    EXPECT_EQ(library_.palettes[0].files.size(), 4u);
}

}  // namespace

/*
 * Checks what an export reports and leaves on disk when it fails. The failure reason is state
 * shared by the whole process, so a test that reads it clears it first. Two text builders take a
 * byte count and are checked at their limits; the functions around them ask a real volume, here
 * that of a temporary folder. The rollback object does its work when its scope ends, so those
 * checks stand after the closing brace and compare the folder with what it held before.
 */
#include "export/wav/export_failure.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "export/wav/export_rollback.h"
#include "support/riff_walker.h"
#include "support/temp_dir.h"

namespace {

constexpr uint64_t kMiB = 1048576;

// The first reason of a run wins and is logged once; an empty reason is never stored.
TEST(SetExportFailureReason, FirstReasonWins) {
    ClearExportFailureReason();
    testing::internal::CaptureStdout();
    // The empty reason goes first on purpose: were it stored, it would count as the first one and
    // block "first".
    SetExportFailureReason("");
    SetExportFailureReason("first");
    SetExportFailureReason("second");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Export] failure reason: first\n");
    EXPECT_EQ(ExportFailureReason(), "first");
    ClearExportFailureReason();
    EXPECT_EQ(ExportFailureReason(), "");
}

TEST(DiskSpaceRefusal, BelowSixtyFourMegabytes) {
    struct Case {
        uint64_t available;
        const char* what;
        std::string text;
    };
    // An empty text means the export may go on. The free space is rounded, not cut off: 64 MiB
    // less one byte is still refused, yet prints as 64 MB.
    const Case cases[] = {
        {0, "WAV export", "disk full (0 MB free) - WAV export refused before writing anything"},
        {63 * kMiB, "AAF export", "disk full (63 MB free) - AAF export refused before writing anything"},
        {64 * kMiB - 1, "WAV export", "disk full (64 MB free) - WAV export refused before writing anything"},
        {64 * kMiB, "WAV export", ""},
        {500000 * kMiB, "AAF export", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DiskSpaceRefusal(c.available, c.what), c.text) << c.available;
}

TEST(WriteFailureText, DiskFullBelowTwoHundredFiftySixMegabytes) {
    // With false as first argument the byte count is unknown, so the 0 must not read as a full
    // disk.
    EXPECT_EQ(WriteFailureText(false, 0, "a stereo file could not be created"), "a stereo file could not be created");
    EXPECT_EQ(WriteFailureText(true, 100 * kMiB, "fallback"), "disk full (100 MB free)");
    EXPECT_EQ(WriteFailureText(true, 256 * kMiB - 1, "fallback"), "disk full (256 MB free)");
    EXPECT_EQ(WriteFailureText(true, 256 * kMiB, "fallback"), "fallback");
}

// On a volume with room the check passes; when the space cannot be asked for, the export goes on.
TEST(CheckExportDiskSpace, QueryFailureLetsTheExportGoOn) {
    qvtest::TempDir dir;
    ClearExportFailureReason();
    uint64_t available = 0;
    ASSERT_TRUE(QueryAvailableBytes(dir.path().string(), available));
    // Below 256 MiB the first DescribeWriteFailure call further down would rightly answer "disk
    // full" instead of the fallback.
    ASSERT_GE(available, 256 * kMiB) << "the test volume is nearly full";
    EXPECT_TRUE(CheckExportDiskSpace(dir.path().string(), "WAV export"));
    EXPECT_FALSE(QueryAvailableBytes(dir.File("missing/deeper"), available));
    EXPECT_TRUE(CheckExportDiskSpace(dir.File("missing/deeper"), "AAF export"));
    // Neither the passed check nor the failed query may leave a reason behind.
    EXPECT_EQ(ExportFailureReason(), "");
    EXPECT_EQ(DescribeWriteFailure(dir.File("a.wav"), "fallback"), "fallback");
    EXPECT_EQ(DescribeWriteFailure("relative.wav", "fallback"), "fallback");
    EXPECT_EQ(DescribeWriteFailure(dir.File("missing/a.wav"), "fallback"), "fallback");
}

// A committed run keeps everything; an uncommitted one removes its files, then its folders in
// reverse order while they are empty, and leaves a folder that holds anything else.
TEST(ExportRollback, CommittedKeepsUncommittedRemovesInReverse) {
    qvtest::TempDir dir;
    const std::string clips = dir.File("Clips");
    const std::string inner = clips + "/Inner";
    const std::string other = dir.File("Tracks");
    {
        ExportRollback rollback;
        ASSERT_EQ(::mkdir(clips.c_str(), 0755), 0);
        rollback.createdFolders.push_back(clips);
        rollback.writtenFiles.push_back(qvtest::PutFile(dir, "Clips/a.wav", "a"));
        rollback.committed = true;
        // Capturing starts last in the scope, so it holds just what the destructor prints: nothing
        // after a commit.
        testing::internal::CaptureStdout();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(qvtest::ReadFileBytes(clips + "/a.wav"), "a");

    // Clips and a.wav belong to this snapshot; the next run creates Inner inside Clips but does
    // not record Clips, which must therefore survive.
    const std::vector<std::string> before = qvtest::SortedListing(dir.path().string());
    testing::internal::CaptureStdout();
    {
        ExportRollback rollback;
        ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
        rollback.createdFolders.push_back(other);
        ASSERT_EQ(::mkdir(inner.c_str(), 0755), 0);
        rollback.createdFolders.push_back(inner);
        rollback.writtenFiles.push_back(qvtest::PutFile(dir, "Clips/Inner/b.wav", "b"));
        rollback.writtenFiles.push_back(qvtest::PutFile(dir, "Tracks/c.wav", "c"));
        // A recorded path that never came to exist is no obstacle and still counts: b.wav, c.wav
        // and this one make the 3 in the log.
        rollback.writtenFiles.push_back(dir.File("never-written.wav"));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Export] Rollback: removed 3 files\n");
    EXPECT_EQ(qvtest::SortedListing(dir.path().string()), before);

    // A created folder that came to hold someone else's file stays with it.
    testing::internal::CaptureStdout();
    {
        ExportRollback rollback;
        // This succeeds only because the rollback before it removed Tracks.
        ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
        rollback.createdFolders.push_back(other);
        // The path is not recorded in writtenFiles, so the rollback finds Tracks not empty and
        // keeps it.
        qvtest::PutFile(dir, "Tracks/user.wav", "u");
    }
    // The text is not checked, but the capture has to be ended, as GoogleTest allows one at a
    // time.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(qvtest::ReadFileBytes(other + "/user.wav"), "u");
}

}  // namespace

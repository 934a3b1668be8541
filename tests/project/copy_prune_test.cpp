// The prune removes a copy only when it can tell that nothing names it: a name it cannot match to a
// file stops it, and a copy's journal line counts only while the name is the file recorded.
#include "project/audio_collection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "project/copy_journal.h"
#include "project/linked_audio_marks.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qvtest::PutFile;
using qvtest::TempDir;

TEST(CopyPrune, ANameThatMatchesNoFileKeepsEveryCopy) {
    // The saved state names a spelling of the copy's name that is not on disk (a name that is not
    // UTF-8 written back changed): the copy it meant must not go as unnamed.
    const TempDir dir;
    const std::string copy = PutFile(dir, "P/Audio/caf\xe9.wav", "sound");
    CopyPrune prune;
    prune.projectFolder = dir.File("P");
    prune.candidates = {copy};
    prune.writtenNames = {dir.File("P/Audio/caf\xef\xbf\xbd.wav")};
    testing::internal::CaptureStdout();
    const CopyPruneReport report = PruneUnnamedCopies(prune);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_NE(out.find("names no file"), std::string::npos) << out;
    EXPECT_TRUE(report.removed.empty());

    // With every name matched, the unnamed copy goes.
    prune.writtenNames = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(PruneUnnamedCopies(prune).removed.size(), 1u);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(copy));
}

TEST(CopyPrune, JournalLinesSurviveEveryByteOfAName) {
    const TempDir dir;
    const std::string name = "50%\nmix\r\xff.wav";
    const std::string copy = PutFile(dir, "P/Audio/" + name, "sound");
    FileStamp stamp;
    ASSERT_TRUE(ReadFileStamp(copy, stamp));
    std::string journal;
    ASSERT_TRUE(AppendCopyJournal(dir.File("P"), journal, JournaledCopy{name, stamp}));
    const std::vector<CopyJournalFile> read = ReadSettleableCopyJournals(dir.File("P"));
    ASSERT_EQ(read.size(), 1u);
    ASSERT_EQ(read[0].copies.size(), 1u);
    EXPECT_EQ(read[0].copies[0].name, name);
    EXPECT_TRUE(read[0].copies[0].stamp == stamp);
}

// The audio folder `link` of another project leads to P's, and marks it as the program does.
void LinkToSharedAudio(const TempDir& dir, const std::string& link) {
    fs::create_directories(fs::path(dir.File(link)).parent_path());
    fs::create_directory_symlink(dir.File("P/Audio"), dir.File(link));
    ASSERT_TRUE(MarkLinkedAudioFolder(dir.File(link)));
}

TEST(CopyPrune, MarksOfLinksFromOtherProjectsKeepCopiesWhileTheyMayCount) {
    struct Case {
        const char* name;
        // The other project's link and the mark in "P/Audio" of dir.
        void (*arrange)(const TempDir& dir);
        bool kept;
    };
    const Case cases[] = {
        {"a link of a backup folder", [](const TempDir& dir) { LinkToSharedAudio(dir, "Q/Backups/Audio"); }, true},
        {"a link through another link",
         [](const TempDir& dir) {
             fs::create_directory_symlink(dir.File("P"), dir.File("Via"));
             fs::create_directories(dir.File("Q"));
             fs::create_directory_symlink(dir.File("Via/Audio"), dir.File("Q/Audio"));
             ASSERT_TRUE(MarkLinkedAudioFolder(dir.File("Q/Audio")));
         },
         true},
        {"a link that now leads elsewhere",
         [](const TempDir& dir) {
             LinkToSharedAudio(dir, "Q/Audio");
             fs::remove(dir.File("Q/Audio"));
             fs::create_directories(dir.File("R/Audio"));
             fs::create_directory_symlink(dir.File("R/Audio"), dir.File("Q/Audio"));
         },
         false},
        {"a link replaced by a folder",
         [](const TempDir& dir) {
             LinkToSharedAudio(dir, "Q/Audio");
             fs::remove(dir.File("Q/Audio"));
             fs::create_directories(dir.File("Q/Audio"));
         },
         false},
        {"a mark that is a link",
         [](const TempDir& dir) {
             PutFile(dir, "elsewhere", dir.File("Q/Audio"));
             fs::create_symlink(dir.File("elsewhere"), dir.File("P/Audio/.qv-linked-from.0123456789abcdef"));
         },
         true},
        {"a mark that names no absolute path",
         [](const TempDir& dir) { PutFile(dir, "P/Audio/.qv-linked-from.0123456789abcdef", "Q/Audio"); }, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const TempDir dir;
        const std::string copy = PutFile(dir, "P/Audio/hit.wav", "sound");
        test.arrange(dir);
        CopyPrune prune;
        prune.projectFolder = dir.File("P");
        prune.candidates = {copy};
        testing::internal::CaptureStdout();
        const CopyPruneReport report = PruneUnnamedCopies(prune);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(fs::exists(copy), test.kept) << out;
        EXPECT_EQ(report.shared, test.kept) << out;
        EXPECT_EQ(report.keptBecause.empty(), !test.kept) << out;
    }
}

}  // namespace

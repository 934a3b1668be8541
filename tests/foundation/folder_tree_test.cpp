// Copying and moving folder trees without replacing anything the destination holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "foundation/folder_tree.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ReadFileBytes;
using qvtest::WriteFileBytes;

// Every test gets a new fixture and with it an empty temporary folder, so the same relative names
// can be used again without clashes.
class FolderTree : public ::testing::Test {
protected:
    std::string Path(const std::string& relative) const { return dir_.File(relative); }
    // Parent folders are made as needed. A failed ASSERT leaves only this helper, not the test
    // that called it.
    void Make(const std::string& relative, const std::string& content) const {
        fs::create_directories(fs::path(Path(relative)).parent_path());
        ASSERT_TRUE(WriteFileBytes(Path(relative), content));
    }
    qvtest::TempDir dir_;
};

TEST_F(FolderTree, CopyAddsWhatIsMissingAndNeverReplaces) {
    Make("src/recipe.qvrecipe", "demo");
    Make("src/Demo1/Demo1.qvproj", "demo project");
    Make("src/Demo1/Audio/a.wav", "a");
    Make("src/Deep/x/y/z.txt", "deep");
    Make("dst/recipe.qvrecipe", "mine");
    Make("dst/Demo1/Demo1.qvproj", "my project");

    std::error_code ec;
    // What is missing is decided by the top-level names. The folder Demo1 exists in the
    // destination, so it is skipped whole and its Audio folder is not added, while Deep is copied
    // with all its levels.
    CopyDirectoryTree(ec, Path("src"), Path("dst"));
    // Passing over a name that is already taken does not count as an error.
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(ReadFileBytes(Path("dst/recipe.qvrecipe")), "mine");
    EXPECT_EQ(ReadFileBytes(Path("dst/Demo1/Demo1.qvproj")), "my project");
    EXPECT_FALSE(fs::exists(Path("dst/Demo1/Audio"))) << "an existing folder was merged into";
    EXPECT_EQ(ReadFileBytes(Path("dst/Deep/x/y/z.txt")), "deep");
}

TEST_F(FolderTree, CopyNeverFollowsLinksOrOpensSpecialFiles) {
    Make("outside/secret.txt", "secret");
    Make("outside/folder/inner.txt", "inner");
    Make("src/real.txt", "real");
    fs::create_symlink(Path("outside/secret.txt"), Path("src/link.txt"));
    fs::create_directory_symlink(Path("outside/folder"), Path("src/linkdir"));
    ASSERT_EQ(mkfifo(Path("src/pipe").c_str(), 0600), 0);  // copying it would block forever
    // A dangling link in the destination is a taken name: nothing is written through it.
    fs::create_directories(Path("dst"));
    fs::create_symlink(Path("outside/written-through.txt"), Path("dst/real.txt"));

    std::error_code ec;
    CopyDirectoryTree(ec, Path("src"), Path("dst"));
    // symlink_status looks at the entry itself. A plain exists follows links and would also say no
    // for a dangling one, hiding a link that had been copied.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("dst/link.txt"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("dst/linkdir"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("dst/pipe"))));
    EXPECT_FALSE(fs::exists(Path("outside/written-through.txt")));

    // A source that is itself a link copies nothing.
    fs::create_directory_symlink(Path("outside"), Path("linked-src"));
    CopyDirectoryTree(ec, Path("linked-src"), Path("dst2"));
    EXPECT_FALSE(fs::exists(Path("dst2")));
    CopyDirectoryTree(ec, Path("missing"), Path("dst3"));
    EXPECT_FALSE(fs::exists(Path("dst3")));
}

TEST_F(FolderTree, CopyIntoItsOwnSubfolderEnds) {
    Make("tree/a.txt", "a");
    Make("tree/sub/b.txt", "b");
    std::error_code ec;
    // The destination lies inside the tree being read, so the copy must not take its own output as
    // input, or it would go on without end.
    CopyDirectoryTree(ec, Path("tree"), Path("tree/copy"));
    EXPECT_EQ(ReadFileBytes(Path("tree/copy/a.txt")), "a");
    EXPECT_EQ(ReadFileBytes(Path("tree/copy/sub/b.txt")), "b");
    EXPECT_FALSE(fs::exists(Path("tree/copy/copy")));
}

TEST_F(FolderTree, AFailedEntryIsReportedAndTheOthersAreStillCopied) {
    // A destination so deep that only the long name does not fit under the path limit.
    std::string destination = Path("deep");
    // Each level adds 201 characters, 3819 in all, with every name below the usual limit of 255.
    for (int level = 0; level < 19; ++level) destination += "/" + std::string(200, 'd');
    // Leaves room for the ten characters of "/sub/x.txt", so that only the 250-character name can
    // go over the limit of 4096 on Linux.
    ASSERT_LT(destination.size() + 10, 4000u);
    const std::string longName(250, 'n');
    Make("src/" + longName, "too long once copied");
    Make("src/ok.txt", "ok");
    Make("src/sub/x.txt", "x");

    std::error_code ec;
    CopyDirectoryTree(ec, Path("src"), destination);
    // The error of the long name has to be kept even though other entries succeed, whatever order
    // they are copied in.
    EXPECT_TRUE(ec);
    EXPECT_EQ(ReadFileBytes(destination + "/ok.txt"), "ok");
    EXPECT_EQ(ReadFileBytes(destination + "/sub/x.txt"), "x");

    // A destination that cannot be made at all.
    Make("a-file", "x");
    std::error_code blocked;
    // The parent is a regular file, so no folder can be created under it.
    CopyDirectoryTree(blocked, Path("src"), Path("a-file/dst"));
    EXPECT_TRUE(blocked);
}

TEST_F(FolderTree, MoveTakesWhatTheDestinationLacksAndKeepsTheRest) {
    Make("old/a.txt", "a");
    Make("old/b.txt", "b old");
    Make("old/sub/c.txt", "c");
    Make("new/b.txt", "b new");
    std::error_code ec;
    // Works entry by entry: a.txt and sub are moved, and b.txt stays behind because its name is
    // taken. As with copying, that is not an error.
    MoveDirectoryContents(ec, Path("old"), Path("new"));
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(ReadFileBytes(Path("new/a.txt")), "a");
    EXPECT_EQ(ReadFileBytes(Path("new/sub/c.txt")), "c");
    EXPECT_EQ(ReadFileBytes(Path("new/b.txt")), "b new");
    EXPECT_EQ(ReadFileBytes(Path("old/b.txt")), "b old");  // not moved, so the source stays

    // Removes the one conflict, so the next move can empty the source folder completely.
    fs::remove(Path("old/b.txt"));
    Make("old/d.txt", "d");
    MoveDirectoryContents(ec, Path("old"), Path("new"));
    EXPECT_FALSE(fs::exists(Path("old")));  // emptied, so removed
    EXPECT_EQ(ReadFileBytes(Path("new/d.txt")), "d");

    // An empty or missing source is left at that, and no destination folder is created for it.
    MoveDirectoryContents(ec, "", Path("new"));
    MoveDirectoryContents(ec, Path("missing"), Path("new2"));
    EXPECT_FALSE(fs::exists(Path("new2")));
}

TEST_F(FolderTree, MoveAcrossFileSystemsCopiesThenRemoves) {
    const fs::path shm = "/dev/shm";
    struct stat here {}, there {};
    // The test needs two different devices, since within one file system a rename would do the job
    // and the copying would not be reached.
    if (stat(dir_.path().c_str(), &here) != 0 || stat(shm.c_str(), &there) != 0 || here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second file system to move across";
    }
    // The process id keeps runs at the same time from sharing this folder, which lies outside the
    // temporary one.
    const fs::path other = shm / ("qvtest-move-" + std::to_string(getpid()));
    Make("old/a.txt", "a");
    Make("old/sub/b.txt", "b");
    // The target is relative, so the link still leads to its neighbour after the move. Moving
    // keeps links as links, whereas CopyDirectoryTree leaves them out.
    fs::create_symlink("a.txt", Path("old/link"));
    std::error_code ec;
    MoveDirectoryContents(ec, Path("old"), other.string());
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(ReadFileBytes((other / "a.txt").string()), "a");
    EXPECT_EQ(ReadFileBytes((other / "sub/b.txt").string()), "b");
    EXPECT_TRUE(fs::is_symlink(other / "link"));
    // The source goes only after its contents have arrived, which the checks above have shown.
    EXPECT_FALSE(fs::exists(Path("old")));
    // The fixture cleans up its own folder only, so this one is removed by hand.
    fs::remove_all(other);
}

}  // namespace

/*
 * Checks path helpers that work on plain strings. Those that take a path apart or join one are
 * held to the answers of std::filesystem, while those that touch the disk must report failure
 * through their result instead of throwing. The disk tests build files, folders and symbolic links
 * in a temporary folder.
 */
#include "foundation/path_parts.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The string forms answer as std::filesystem does, edge cases of separators and dots included.
TEST(PathPartsTest, PartsMatchTheStandardLibrary) {
    // A leading dot starts a name, not an extension, so ".hidden" is all stem. A backslash is an
    // ordinary character on POSIX, so the last path is one file name.
    const char* const paths[] = {"",          "/",          "a",          "a/",          "/a/b.wav",
                                 "/a/b.c.d",  ".hidden",    "/a/.hidden", "a/b/..",      "/a//b.x",
                                 "name.",     "/a/b/",      ".",          "..",          "C:\\x\\y.wav"};
    for (const std::string path : paths) {
        const fs::path standard(path);
        EXPECT_EQ(PathFileName(path), standard.filename().string()) << path;
        EXPECT_EQ(PathStem(path), standard.stem().string()) << path;
        EXPECT_EQ(PathExtension(path), standard.extension().string()) << path;
        EXPECT_EQ(PathParent(path), standard.parent_path().string()) << path;
        EXPECT_EQ(JoinPath(path, "n.wav"), (standard / "n.wav").string()) << path;
        // An absolute second part replaces the first instead of being appended to it.
        EXPECT_EQ(JoinPath(path, "/abs"), (standard / "/abs").string()) << path;
    }
}

TEST(PathPartsTest, QuestionsAboutFilesNeverThrow) {
    qvtest::TempDir dir;
    const std::string file = qvtest::PutFile(dir, "sound.wav", "12345");
    const std::string folder = dir.File("folder");
    const std::string link = dir.File("link.wav");
    const std::string dangling = dir.File("dangling.wav");
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    // Nothing creates "gone", so this link has no target.
    ASSERT_EQ(symlink(dir.File("gone").c_str(), dangling.c_str()), 0);
    const std::string missing = dir.File("missing/deeper.wav");
    const std::string throughFile = file + "/inside";  // a file used as a folder: an error, not a throw

    EXPECT_TRUE(CreateFolders(folder + "/a/b"));
    EXPECT_TRUE(CreateFolders(folder + "/a/b")) << "an existing folder is no error";
    EXPECT_FALSE(CreateFolders(throughFile));

    struct Case {
        std::string path;
        bool exists, directory, regular;
    };
    // The questions follow links: a link to a file counts as a regular file, and one without a
    // target as not existing, although the link itself is there.
    const Case cases[] = {
        {file, true, false, true},      {folder, true, true, false},       {link, true, false, true},
        {dangling, false, false, false}, {missing, false, false, false},   {throughFile, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathExists(c.path), c.exists) << c.path;
        EXPECT_EQ(IsDirectoryPath(c.path), c.directory) << c.path;
        EXPECT_EQ(IsRegularFilePath(c.path), c.regular) << c.path;
    }

    // 99 is a marker no file here has as its size, so it shows whether a call wrote to the
    // variable. A folder counts as a failure, like a missing path.
    std::uint64_t size = 99;
    EXPECT_TRUE(GetFileSize(file, size));
    EXPECT_EQ(size, 5u);
    size = 99;
    EXPECT_FALSE(GetFileSize(missing, size));
    EXPECT_FALSE(GetFileSize(folder, size));
    EXPECT_EQ(size, 99u) << "a failed size leaves the value alone";

    EXPECT_FALSE(RemovePath(folder + "/a")) << "a folder that is not empty stays";
    EXPECT_TRUE(PathExists(folder + "/a/b"));
    // The link goes before its file, while the target is still there to be checked afterwards.
    EXPECT_TRUE(RemovePath(link));
    EXPECT_TRUE(PathExists(file)) << "removing a link leaves its target";
    EXPECT_TRUE(RemovePath(file));
    // Removing what is already gone reports false, so a caller can tell that nothing was deleted.
    EXPECT_FALSE(RemovePath(file));
    // The file was removed above, so this path now lies under a parent that does not exist.
    EXPECT_FALSE(RemovePath(throughFile));
}

// Every entry by its name alone, links (dangling too) and folders included, none of what is inside
// a subfolder; nothing from a path that is not a folder.
TEST(PathPartsTest, FolderListingNamesEveryEntry) {
    qvtest::TempDir dir;
    const std::string file = qvtest::PutFile(dir, "sound.wav", "12345");
    // Puts a file one level down, whose name must not appear in the listing while its folder's
    // name must.
    qvtest::PutFile(dir, "folder/inner.wav", "1");
    ASSERT_EQ(symlink(file.c_str(), dir.File("link.wav").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("gone").c_str(), dir.File("dangling.wav").c_str()), 0);

    std::vector<std::string> names = ListFolderEntries(dir.path().string());
    // The order in which a file system returns entries is unspecified, so the names are sorted
    // before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dangling.wav", "folder", "link.wav", "sound.wav"}));
    EXPECT_TRUE(ListFolderEntries(file).empty());
    EXPECT_TRUE(ListFolderEntries(dir.File("missing")).empty());
}

}  // namespace

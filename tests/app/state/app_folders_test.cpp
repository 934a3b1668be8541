// The application folders computed from the environment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/prefs/prefs_environment.h"
#include "app/state/app_folders.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"

namespace {

using qvtest::PrefsTest;
using qvtest::SetVariable;

// One environment and the two folders expected from it. An empty optional means the variable is
// not set, which differs from one set to an empty string.
struct FolderCase {
    std::optional<std::string> appData, profile, xdgData, home;
    std::string stateFolder, contentFolder;
};

// The state folder tries APPDATA, USERPROFILE, XDG_DATA_HOME and HOME in that order, while the
// content folder looks only at USERPROFILE and then HOME. That is why the third case takes its two
// folders from different variables.
TEST_F(PrefsTest, FoldersComeFromTheFirstAbsoluteVariable) {
    const FolderCase cases[] = {
        {"/r/app", "/u/a", "/x/data", "/h", "/r/app/Quorvane", "/u/a/Documents/Quorvane"},
        {std::nullopt, "/u/a", "/x/data", "/h", "/u/a/AppData/Roaming/Quorvane", "/u/a/Documents/Quorvane"},
        {std::nullopt, std::nullopt, "/x/data", "/h", "/x/data/Quorvane", "/h/Documents/Quorvane"},
        {std::nullopt, std::nullopt, std::nullopt, "/h", "/h/.local/share/Quorvane", "/h/Documents/Quorvane"},
        // Relative or empty values never make a folder that depends on the working directory.
        {"rel", "", "data", "/h", "/h/.local/share/Quorvane", "/h/Documents/Quorvane"},
        {std::nullopt, std::nullopt, std::nullopt, "home", "", ""},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "", ""},
    };
    // Each pass sets all four variables, so no value is left over from the case before.
    for (const FolderCase& c : cases) {
        SetVariable("APPDATA", c.appData);
        SetVariable("USERPROFILE", c.profile);
        SetVariable("XDG_DATA_HOME", c.xdgData);
        SetVariable("HOME", c.home);
        EXPECT_EQ(GetAppDataDir(), c.stateFolder) << c.stateFolder;
        EXPECT_EQ(GetDocumentsDir(), c.contentFolder) << c.contentFolder;
        // Without a content folder the result must be empty too, not "/Recipes" at the root of the
        // disk.
        const std::string expectRecipes = c.contentFolder.empty() ? "" : c.contentFolder + "/Recipes";
        EXPECT_EQ(GetRecipesDir(), expectRecipes);
        EXPECT_EQ(GetChainsDir(), c.contentFolder.empty() ? "" : c.contentFolder + "/Chains");
    }
}

// The getters create the folder they return, so each path is asked for before its directory is
// looked up.
TEST_F(PrefsTest, BouncesAndVariationsAreCreatedOnRequest) {
    EXPECT_EQ(GetBouncesDir(), ContentDir() + "/Bounces");
    EXPECT_TRUE(std::filesystem::is_directory(ContentDir() + "/Bounces"));

    EXPECT_EQ(GetVariationsDir("Take 2"), ContentDir() + "/Variations/Take 2");
    // An open project moves the variations beside its own file. The test makes no films/x folder
    // itself.
    gApp.projectPath = dir_.File("films/x/x.qvproj");
    const std::string beside = dir_.File("films/x") + "/Variations/Take 2";
    EXPECT_EQ(GetVariationsDir("Take 2"), beside);
    EXPECT_TRUE(std::filesystem::is_directory(beside));

    SetVariable("USERPROFILE", std::nullopt);
    SetVariable("HOME", std::nullopt);
    EXPECT_EQ(GetBouncesDir(), "");
    // A set project path would still give variations a place, so it is cleared before the empty
    // result is expected.
    gApp.projectPath.clear();
    EXPECT_EQ(GetVariationsDir("Take 2"), "");
}

// The name has to remain a single path component: each slash becomes an underscore, and a name
// that is only "." or ".." becomes "_". Dots within a longer name are kept, as in ".._.._escape".
TEST_F(PrefsTest, AVariationNameStaysInsideTheVariationsFolder) {
    const std::string base = ContentDir() + "/Variations/";
    EXPECT_EQ(GetVariationsDir("../../escape"), base + ".._.._escape");
    EXPECT_EQ(GetVariationsDir(".."), base + "_");
    EXPECT_EQ(GetVariationsDir("."), base + "_");
    EXPECT_EQ(GetVariationsDir("a/b"), base + "a_b");
    EXPECT_FALSE(std::filesystem::exists(ContentDir() + "/escape"));
}

TEST(AppFolders, TheExecutableFolderHoldsTheRunningProgram) {
    char self[4096] = {};
    // readlink writes no terminator, so one byte of the zeroed buffer is held back for it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string folder = GetExeDirUtf8();
    EXPECT_EQ(folder, std::filesystem::path(self).parent_path().string());
    EXPECT_NE(folder.back(), '/');
    // Widening byte by byte matches UTF-16 only while the path is plain ASCII.
    EXPECT_EQ(GetExeDirWide(), std::u16string(folder.begin(), folder.end()));
}

TEST_F(PrefsTest, AToastNamesAFolderInShort) {
    // The trailing slash must not prevent a match: "/home/ann", which has none, still becomes "~".
    SetVariable("HOME", std::string("/home/ann/"));
    const std::pair<const char*, const char*> cases[] = {
        {"/home/ann/Documents/Quorvane/Bounces", "~/Documents/Quorvane/Bounces"},
        {"/home/ann", "~"},
        {"/home/anna/Exports", "/home/anna/Exports"},  // another user's home is not ours
        {"/mnt/media/Exports/Reel 2/", "/mnt/media/Exports/Reel 2"},
        {"/home/ann/Documents/Quorvane/Projects/Demo Door Scene/Variations/Glass Breaks",
         "\u2026/Variations/Glass Breaks"},
        {"/a-very-long-single-folder-name-that-will-not-fit-in-forty-eight-bytes",
         "/a-very-long-single-folder-name-that-will-not-fit-in-forty-eight-bytes"},
    };
    // The long project path is still 69 bytes after "~" replaces the home folder, so only its last
    // two parts are shown behind an ellipsis. A path with a single part has nothing to drop and
    // stays whole.
    for (const auto& [folder, shown] : cases) EXPECT_EQ(ShortFolderText(folder), shown) << folder;
}

}  // namespace

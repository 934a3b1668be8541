// Installing the demo content from beside the executable into the user content folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/prefs/demo_content.h"
#include "app/prefs/preferences_write.h"
#include "app/prefs/recent_projects.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "library/records/sound_library.h"
#include "prefs_environment.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ReadFileBytes;

// Runs InstallDemoContent against a small demo tree that the fixture writes beside a pretend
// executable, then checks the user content folder, the queue of library folders and the recent
// projects. The results sit in globals, so the tests read gApp and pendingLibraryFolders directly.
// The executable folder is set after Restart, and a run before it is set has no source to copy
// from. A marker file in the content folder decides whether an unforced run does anything, and a
// forced run passes over it.
class DemoContentTest : public qvtest::PrefsTest {
protected:
    // Notes holds no .qvproj, so it must not turn up among the recent projects. Each file contains
    // "demo " and its own relative path, which lets a test tell a copied file from one it wrote
    // itself.
    DemoContentTest() {
        for (const char* file : {"Recipes/Hit.qvrecipe", "Chains/Door.qvchain", "Projects/Demo1/Demo1.qvproj",
                                 "Projects/Demo1/Audio/x.wav", "Projects/Demo2/Demo2.qvproj",
                                 "Projects/Notes/readme.txt", "Libraries/LibA/a.wav", "Libraries/LibB/b.wav"}) {
            MakeFile(Demo(file), std::string("demo ") + file);
        }
    }

    std::string ExeDir() const { return dir_.File("exe"); }
    std::string Demo(const std::string& relative) const { return ExeDir() + "/DemoContent/" + relative; }
    std::string Content(const std::string& relative) const { return ContentDir() + "/" + relative; }
    // GoogleTest's fatal assertions need a function that returns void. A failed write ends only
    // this helper and marks the test as failed; the caller carries on.
    static void MakeFile(const std::string& path, const std::string& content) {
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(qvtest::WriteFileBytes(path, content));
    }
    // What the first frame does: the preferences, then the demo content.
    void Start() const {
        Restart();
        gApp.exeDir = ExeDir();
        InstallDemoContent(false);
    }
    std::vector<std::string> PendingFolders() const {
        std::vector<std::string> folders;
        for (const PendingLibraryFolder& pending : pendingLibraryFolders) folders.push_back(pending.folder);
        return folders;
    }
};

TEST_F(DemoContentTest, FirstStartInstallsAndSecondStartReadsBackWithoutInstallingAgain) {
    Start();
    EXPECT_EQ(ReadFileBytes(Content("Recipes/Hit.qvrecipe")), "demo Recipes/Hit.qvrecipe");
    EXPECT_EQ(ReadFileBytes(Content("Chains/Door.qvchain")), "demo Chains/Door.qvchain");
    EXPECT_TRUE(fs::exists(Content("Projects/Demo1/Audio/x.wav")));
    EXPECT_EQ(ReadFileBytes(Content(".demo_version")), "installed\n");
    EXPECT_EQ(PendingFolders(),
              (std::vector<std::string>{Content("Libraries/LibA"), Content("Libraries/LibB")}));
    // Demo folders get the same values as a plain library line in the preferences: in the project,
    // with -1 as the group.
    for (const PendingLibraryFolder& pending : pendingLibraryFolders) {
        EXPECT_TRUE(pending.inProject);
        EXPECT_EQ(pending.group, -1);
    }
    // The order is part of the check: Demo2 stands before Demo1.
    const std::vector<std::string> demoProjects = {Content("Projects/Demo2/Demo2.qvproj"),
                                                   Content("Projects/Demo1/Demo1.qvproj")};
    EXPECT_EQ(gApp.recentProjects, demoProjects);
    // The test has not called SavePrefs yet, so finding the line here shows that the start itself
    // wrote the list to disk.
    const std::string saved = ReadPrefsFile();
    EXPECT_NE(saved.find("recentProject=" + demoProjects[0] + "\n"), std::string::npos) << saved;

    // The user sets values beyond what a file may hold; they are saved as they are.
    gApp.exportSwitches.handleDuration = 100.0f;
    gApp.varCount = 5000;
    gApp.theme = 3;
    SavePrefs();
    std::string expected = ReadPrefsFile();
    // Takes away one installed file so that a second installation would show: the file would be
    // back.
    fs::remove(Content("Recipes/Hit.qvrecipe"));

    Start();
    EXPECT_FALSE(fs::exists(Content("Recipes/Hit.qvrecipe"))) << "installed again";
    EXPECT_TRUE(pendingLibraryFolders.empty());
    EXPECT_EQ(gApp.recentProjects, demoProjects);
    // The limits apply on reading, not on saving: 100 comes back as 60 and 5000 as 999, while
    // theme 3 is in range and stays.
    EXPECT_EQ(gApp.exportSwitches.handleDuration, 60.0f);
    EXPECT_EQ(gApp.varCount, 999);
    EXPECT_EQ(gApp.theme, 3);
    for (auto [from, to] : {std::pair{"handleDuration=100.00", "handleDuration=60.00"},
                            std::pair{"varCount=5000", "varCount=999"}}) {
        // If the saved text lacked one of these entries, find would return npos and replace would
        // throw, so this also proves that the unclamped values were in the file.
        expected.replace(expected.find(from), std::string(from).size(), to);
    }
    // Compares the whole text, so every other stored value must survive the save and the load
    // unchanged.
    EXPECT_EQ(BuildPrefsText(), expected);
}

TEST_F(DemoContentTest, AForcedRunAddsOnlyWhatIsMissing) {
    MakeFile(Content("Recipes/Hit.qvrecipe"), "mine");
    MakeFile(Content("Projects/Demo1/Demo1.qvproj"), "my project");
    MakeFile(Content(".demo_version"), "installed\n");
    const std::string userProject = dir_.File("mine/mine.qvproj");
    MakeFile(userProject, "{}");
    Restart();
    gApp.exeDir = ExeDir();
    AddRecentProject(gApp, userProject);
    // LibA already belongs to a palette, which leaves LibB as the one folder for the forced run to
    // queue.
    gLibrary.palettes.resize(1);
    gLibrary.palettes[0].folder = Content("Libraries/LibA");

    InstallDemoContent(false);
    EXPECT_FALSE(fs::exists(Content("Chains"))) << "ran without force although the marker exists";

    InstallDemoContent(true);
    EXPECT_EQ(ReadFileBytes(Content("Recipes/Hit.qvrecipe")), "mine");
    EXPECT_EQ(ReadFileBytes(Content("Projects/Demo1/Demo1.qvproj")), "my project");
    // A project is taken as a whole: Demo1 already exists, so its Audio folder is not added
    // although it is missing.
    EXPECT_FALSE(fs::exists(Content("Projects/Demo1/Audio")));
    EXPECT_TRUE(fs::exists(Content("Chains/Door.qvchain")));
    EXPECT_EQ(PendingFolders(), (std::vector<std::string>{Content("Libraries/LibB")}));
    // The list already held the user's project, and the forced run puts no demo project into it.
    EXPECT_EQ(gApp.recentProjects, (std::vector<std::string>{userProject}));

    InstallDemoContent(true);  // queued folders are not queued twice
    EXPECT_EQ(PendingFolders().size(), 1u);
}

TEST_F(DemoContentTest, NothingHappensWithoutASourceOrAContentFolder) {
    Restart();
    InstallDemoContent(true);  // no executable folder
    EXPECT_FALSE(fs::exists(ContentDir()));

    const std::string linked = dir_.File("linked-exe");
    fs::create_directories(linked);
    // The link leads to a complete demo tree, so only the check for a link can keep the content
    // folder from appearing.
    fs::create_directory_symlink(ExeDir() + "/DemoContent", linked + "/DemoContent");
    gApp.exeDir = linked;
    InstallDemoContent(true);
    EXPECT_FALSE(fs::exists(ContentDir())) << "followed a linked demo folder";

    gApp.exeDir = ExeDir();
    // The source is valid again here; with both variables gone it is the destination that cannot
    // be found.
    qvtest::SetVariable("USERPROFILE", std::nullopt);
    qvtest::SetVariable("HOME", std::nullopt);
    InstallDemoContent(true);
    EXPECT_FALSE(fs::exists(ContentDir()));
}

TEST_F(DemoContentTest, AFailedCopyIsReportedAndTheRestIsInstalled) {
    // A plain file under the name Chains keeps the folder from being created, which makes this one
    // part of the copy fail.
    MakeFile(Content("Chains"), "a file where the folder would go");
    testing::internal::CaptureStdout();
    Start();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("[Demo] Could not copy all of Chains"), std::string::npos) << output;
    EXPECT_TRUE(fs::exists(Content("Recipes/Hit.qvrecipe")));
    EXPECT_TRUE(fs::exists(Content("Projects/Demo2/Demo2.qvproj")));
    EXPECT_TRUE(fs::exists(Content("Libraries/LibB/b.wav")));
    // The marker is written despite the failed part, so later unforced starts do not try again; a
    // forced run still can.
    EXPECT_EQ(ReadFileBytes(Content(".demo_version")), "installed\n");
}

}  // namespace

/*
 * Runs project saves against real files in the fixture's folders and checks both sides of each
 * result: what is on disk and what the global application state says. The tests call SaveProject,
 * then compare gApp with the project file, its lock and the collected audio; one also reads the
 * file back through the project reader. Because gApp carries over from one save to the next,
 * several checks depend on the save made before them. The failure test breaks the target on
 * purpose and expects file, lock, audio copy and state to survive.
 */
#include "app/project/project_save.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "app/project/autosave.h"
#include "app/project/project_lock.h"
#include "app/state/globals.h"
#include "lifecycle_fixture.h"
#include "project/project_file_reader.h"
#include "support/wav_fixture.h"

namespace {

namespace fs = std::filesystem;
using qvtest::CaptureOutput;
using qvtest::ReadFileBytes;

class ProjectSaveTest : public qvtest::LifecycleTest {};

// The text a lock held by this process must contain, compared byte for byte, so the trailing
// newline counts.
std::string OwnLockText() { return "pid=" + std::to_string(::getpid()) + "\n"; }

TEST_F(ProjectSaveTest, PlacesEachProjectInAFolderOfItsName) {
    // The given path may name a folder, a file already inside its own folder, or a bare file. Only
    // the second is kept as it is; "Work/Chase.qvproj" gains a "Chase" folder instead of landing
    // directly in Work.
    struct Case {
        const char* given;
        const char* written;
    } cases[] = {
        {"Work/Chase", "Work/Chase/Chase.qvproj"},
        {"Work/Chase/Chase.qvproj", "Work/Chase/Chase.qvproj"},
        {"Work/Chase.qvproj", "Work/Chase/Chase.qvproj"},
        {"Work/Chase.QVPROJ", "Work/Chase.QVPROJ/Chase.QVPROJ.qvproj"},  // the extension is matched exactly
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SaveProject(File(c.given))) << c.given;
        EXPECT_EQ(gApp.projectPath, File(c.written)) << c.given;
        EXPECT_TRUE(fs::is_regular_file(File(c.written))) << c.given;
    }
    // An empty path is refused and must not disturb the current project, so projectPath still
    // names the file of the last case.
    EXPECT_FALSE(SaveProject(""));
    EXPECT_EQ(gApp.projectPath, File(cases[3].written));
}

TEST_F(ProjectSaveTest, SaveWritesTheProjectItsAudioLockThumbnailRequestAndRecentList) {
    BuildOpenProject();
    const std::string path = File("Work/Chase/Chase.qvproj");
    bool saved = false;
    // CaptureOutput returns the printed text, so the result of the save leaves the lambda through
    // a captured variable.
    const std::string out = CaptureOutput([&] { saved = SaveProject(File("Work/Chase")); });
    ASSERT_TRUE(saved);

    EXPECT_NE(out.find("[Project] Saved " + path + " - 2 audio files collected\n"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_regular_file(File("Work/Chase/Audio/hit.wav")));
    EXPECT_TRUE(fs::is_regular_file(File("Work/Chase/Audio/clip.wav")));
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_EQ(ReadFileBytes(path + ".lock"), OwnLockText());
    EXPECT_EQ(gApp.crashLockPath, path + ".lock");
    EXPECT_FALSE(fs::exists(File("Work/Chase/Backups")));  // a save writes no backup

    // The state keeps the full path of the written file, not the shorter "Work/Chase" that was
    // passed in.
    EXPECT_EQ(gApp.projectPath, path);
    EXPECT_FALSE(gApp.projectDirty);
    EXPECT_EQ(gApp.autoSaveElapsed, 0.0);
    EXPECT_EQ(gApp.statusToast.text, "Project saved");
    EXPECT_FLOAT_EQ(gApp.statusToast.secondsLeft, 3.0f);
    EXPECT_EQ(gApp.pendingThumbnailPath, File("Work/Chase/Chase.thumb.png"));
    ASSERT_FALSE(gApp.recentProjects.empty());
    EXPECT_EQ(gApp.recentProjects.front(), path);
    // The recent list must also have reached the preferences file on disk, not just memory.
    EXPECT_NE(ReadFileBytes(PrefsFile()).find(path), std::string::npos);

    // The file holds the state of the application and the engine beside the document.
    ProjectDocument document;
    ProjectFileSettings settings;
    const ProjectLoadResult read = ReadProjectFileAndSettings(path, document, settings);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(document.events.size(), 2u);
    EXPECT_EQ(document.layers.size(), 1u);
    // The stored layer points at the collected copy in the project's Audio folder.
    EXPECT_EQ(document.layers[0].filepath, File("Work/Chase/Audio/hit.wav"));
    EXPECT_EQ(read.projectDescription, "a chase");
    EXPECT_EQ(read.projectSampleRate, 96000);
    EXPECT_EQ(read.linkedGroups.count("doors"), 1u);
    EXPECT_FLOAT_EQ(settings.exportSwitches.handleDuration, 2.5f);
    EXPECT_TRUE(settings.exportSwitches.exportWavStems);
    EXPECT_FLOAT_EQ(settings.workAreaOut, 9.0f);
    EXPECT_FLOAT_EQ(settings.masterGain, 0.5f);
    EXPECT_FLOAT_EQ(settings.groupGains[1], 0.25f);
    EXPECT_FLOAT_EQ(settings.reverb.size, 0.9f);
    ASSERT_EQ(settings.scenes.size(), 1u);
    EXPECT_STREQ(settings.scenes[0].name, "Intro");
}

TEST_F(ProjectSaveTest, SaveAsMovesTheLockToTheNewPath) {
    BuildOpenProject();
    ASSERT_TRUE(SaveProject(File("A/A.qvproj")));
    ASSERT_TRUE(fs::exists(File("A/A.qvproj.lock")));
    ASSERT_TRUE(SaveProject(File("B/B.qvproj")));
    EXPECT_FALSE(fs::exists(File("A/A.qvproj.lock")));
    EXPECT_EQ(ReadFileBytes(File("B/B.qvproj.lock")), OwnLockText());
    EXPECT_EQ(gApp.projectPath, File("B/B.qvproj"));
    EXPECT_TRUE(fs::is_regular_file(File("A/A.qvproj")));  // the old file stays
    // Stops the test here if the list is too short, since the next lines index its first two
    // entries.
    ASSERT_GE(gApp.recentProjects.size(), 2u);
    EXPECT_EQ(gApp.recentProjects[0], File("B/B.qvproj"));
    EXPECT_EQ(gApp.recentProjects[1], File("A/A.qvproj"));
}

// A target that cannot take the file: the writer fails before anything replaces the old file.
struct FailingTarget {
    const char* name;
    std::function<void(const std::string& path)> arrange;
    std::function<void()> restore;
};

TEST_F(ProjectSaveTest, AFailedSaveLeavesThePreviousFileAndTheStateAsTheyWere) {
    const FailingTarget targets[] = {
        {"project folder replaced by a file",
         [](const std::string& path) {
             const fs::path folder = fs::path(path).parent_path();
             // Moves the whole project aside, for example T0/P to T0/P.away, so a plain file can
             // take the folder's name and no path below it can be opened.
             fs::rename(folder, folder.string() + ".away");
             qvtest::WriteFileBytes(folder.string(), "not a folder");
         },
         [] {}},
        {"disk full (file size limit)",
         [](const std::string&) {
             // Exceeding the file size limit raises SIGXFSZ, which ends the process by default.
             // Ignored, it lets the write return an error that the save can report.
             std::signal(SIGXFSZ, SIG_IGN);
             // Only the soft limit drops to 64 bytes; the hard limit stays unlimited so that
             // restore can raise the soft one again.
             rlimit limit{64, RLIM_INFINITY};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         [] {
             rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
             ::setrlimit(RLIMIT_FSIZE, &limit);
             std::signal(SIGXFSZ, SIG_DFL);
         }},
    };
    for (const FailingTarget& target : targets) {
        SCOPED_TRACE(target.name);
        // Both targets run inside one test, so the fixture's own setup does not come between them
        // and the globals are reset by hand.
        qvtest::ResetLifecycleGlobals();
        BuildOpenProject();
        // The index of the target gives each one its own tree, T0 and T1.
        const std::string path = File(std::string("T") + std::to_string(&target - targets) + "/P/P.qvproj");
        const std::string copy = File(std::string("T") + std::to_string(&target - targets) + "/P/Audio/hit.wav");
        ASSERT_TRUE(SaveProject(path));
        const std::string before = ReadFileBytes(path);
        const std::string lockBefore = ReadFileBytes(path + ".lock");
        const std::string copyBefore = ReadFileBytes(copy);
        // The source changed since: the save must copy it again, and the text differs.
        const std::string source = ReadFileBytes(LibraryWav("hit.wav"));
        ASSERT_TRUE(qvtest::WriteTestWav(LibraryWav("hit.wav"), 0.3, 48000, 1));
        gApp.projectDescription = "changed";
        gApp.projectDirty = true;
        // The first, successful save left a thumbnail request behind; clearing it means a request
        // found later can only come from the failed save.
        gApp.pendingThumbnailPath.clear();

        target.arrange(path);
        const bool saved = SaveProject(path);
        // Undone before any check, because the size limit applies to every file this process
        // writes.
        target.restore();
        // True only for the first target, whose folder is now a file. That file has to go first,
        // as a directory cannot be renamed onto a regular file.
        if (fs::is_regular_file(fs::path(path).parent_path())) {
            fs::remove(fs::path(path).parent_path());
            fs::rename(fs::path(path).parent_path().string() + ".away", fs::path(path).parent_path());
        }

        EXPECT_FALSE(saved);
        EXPECT_EQ(gApp.statusToast.text, "Save failed");
        EXPECT_FLOAT_EQ(gApp.statusToast.secondsLeft, 3.0f);
        EXPECT_EQ(ReadFileBytes(path), before);
        EXPECT_EQ(ReadFileBytes(path + ".lock"), lockBefore);
        EXPECT_TRUE(gApp.projectDirty);
        EXPECT_EQ(gApp.projectPath, path);
        EXPECT_TRUE(gApp.pendingThumbnailPath.empty());
        // The collected copy the old file names is untouched, and nothing temporary is left.
        EXPECT_EQ(ReadFileBytes(copy), copyBefore);
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(path).parent_path()))
            EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
        // Puts the original source back, so the next target does not start from the altered one.
        ASSERT_TRUE(qvtest::WriteFileBytes(LibraryWav("hit.wav"), source));
    }
}

TEST_F(ProjectSaveTest, ThumbnailPathReplacesTheLastExtension) {
    EXPECT_EQ(MakeThumbnailPath("/w/Chase/Chase.qvproj"), "/w/Chase/Chase.thumb.png");
    // Only the file name's extension is replaced: the same text inside a folder name stays, and a
    // name without an extension just gains the suffix.
    EXPECT_EQ(MakeThumbnailPath("/w/a.qvproj.x/a.qvproj"), "/w/a.qvproj.x/a.thumb.png");
    EXPECT_EQ(MakeThumbnailPath("/w/a"), "/w/a.thumb.png");
}

}  // namespace

#include "app/project/autosave.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/edit/event_commands.h"
#include "app/project/crash_recovery.h"
#include "app/project/project_new.h"
#include "app/project/project_open.h"
#include "app/project/project_save.h"
#include "app/project/project_lock.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/file_helpers.h"
#include "foundation/file_times.h"
#include "lifecycle_fixture.h"
#include "project/project_file_reader.h"
#include "support/file_size_limit.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using qvtest::CaptureOutput;
using qvtest::ReadFileBytes;
using qvtest::WriteFileBytes;

std::string LockText(int pid) { return "pid=" + std::to_string(pid) + "\n"; }

// A process id that no process has: a child that ended and was reaped.
int DeadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return static_cast<int>(child);
}

// A running process, stopped with SIGKILL and reaped when the object goes.
struct RunningProcess {
    pid_t pid = -1;
    ~RunningProcess() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// Another instance of this program: a copy of the test process that waits to be killed.
void StartOurselves(RunningProcess& process) {
    process.pid = ::fork();
    if (process.pid == 0) {
        for (;;) ::pause();
    }
}

void StartOtherProgram(RunningProcess& process) {
    char name[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {name, seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&process.pid, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
}

class AutoSaveTest : public qvtest::LifecycleTest {
protected:
    // A saved project of two events with one more event added since, and unsaved.
    std::string SavedProjectWithAnEdit(const std::string& name) {
        BuildOpenProject();
        const std::string path = File(name + "/" + name + ".qvproj");
        EXPECT_TRUE(SaveProject(path));
        AddEvent(gDoc, 5.0f, kShapeSpot, 0.5f);
        gApp.exportSwitches.handleDuration = 4.0f;
        gApp.projectDirty = true;
        return path;
    }

    // The program ends without leaving the project in order; the lock names pid.
    void Crash(const std::string& path, int pid) {
        gApp.crashLockPath.clear();
        ASSERT_TRUE(WriteFileBytes(MakeCrashLockPath(path), LockText(pid)));
        NewProject();
    }
};

TEST_F(AutoSaveTest, PathsOfTheBackupsAndTheLock) {
    EXPECT_EQ(MakeBackupPath("Work/Chase.qvproj", 1), "Work/Backups/Chase.backup1.qvproj");
    EXPECT_EQ(MakeBackupPath("/w/Chase/Chase.qvproj", 12), "/w/Chase/Backups/Chase.backup12.qvproj");
    EXPECT_EQ(MakeCrashLockPath("Work/Chase.qvproj"), "Work/Chase.qvproj.lock");

    // A long name loses bytes of the project name, never the slot or the extension.
    const std::string stem(250, 'x');
    const std::string first = fs::path(MakeBackupPath("/w/" + stem + ".qvproj", 1)).filename().string();
    const std::string second = fs::path(MakeBackupPath("/w/" + stem + ".qvproj", 2)).filename().string();
    EXPECT_EQ(first.size(), 255u);
    EXPECT_TRUE(first.ends_with(".backup1.qvproj"));
    EXPECT_TRUE(second.ends_with(".backup2.qvproj"));
}

TEST_F(AutoSaveTest, LockTextGivesItsProcessId) {
    struct Case {
        const char* text;
        int pid;
    } cases[] = {
        {"pid=123\n", 123}, {"pid=123\r\n", 123}, {"pid=123", 123}, {"pid=\n", 0},         {"pid=12a\n", 0},
        {"xpid=1\n", 0},    {"pid=-5\n", 0},      {"", 0},          {"pid=99999999999\n", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseCrashLockPid(c.text), c.pid) << c.text;
}

TEST_F(AutoSaveTest, WritesWithinOneClockTickKeepTheirOrder) {
    const std::string earlier = File("earlier"), later = File("later");
    ASSERT_TRUE(WriteFileBytes(earlier, "a"));
    ASSERT_TRUE(WriteFileBytes(later, "b"));
    const timespec tick[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, earlier.c_str(), tick, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, later.c_str(), tick, 0), 0);
    EXPECT_FALSE(IsModifiedAfter(later, earlier));
    KeepModifiedAfter(later, earlier);
    EXPECT_TRUE(IsModifiedAfter(later, earlier));
    EXPECT_FALSE(IsModifiedAfter(earlier, later));

    // Already later: left as it is.
    const timespec after[2] = {{1700000005, 0}, {1700000005, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, later.c_str(), after, 0), 0);
    KeepModifiedAfter(later, earlier);
    struct stat status {};
    ASSERT_EQ(::stat(later.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1700000005);
    EXPECT_FALSE(IsModifiedAfter(later, File("missing")));
}

TEST_F(AutoSaveTest, ABackupRotatesTheSlotsAndWritesSlotOneWithItsAudio) {
    const std::string path = SavedProjectWithAnEdit("Chase");
    const std::string projectBytes = ReadFileBytes(path);
    fs::create_directories(File("Chase/Backups"));
    for (int slot = 1; slot <= 5; ++slot) ASSERT_TRUE(WriteFileBytes(MakeBackupPath(path, slot), std::to_string(slot)));
    ASSERT_TRUE(WriteFileBytes(MakeBackupPath(path, 7), "7"));  // left from a larger setting
    const std::vector<std::string> recent = gApp.recentProjects;
    gApp.autoSaveElapsed = 12;

    bool written = false;
    const std::string out = CaptureOutput([&] { written = AutoSave(path); });
    ASSERT_TRUE(written);
    const std::string backup = MakeBackupPath(path, 1);
    EXPECT_NE(out.find("[AutoSave] Backed up to slot 1 (" + backup + ")\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[Project] Saved " + backup + " - 2 audio files collected\n"), std::string::npos) << out;

    ProjectDocument document;
    const ProjectLoadResult read = ReadProjectFile(backup, document);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(document.events.size(), 3u);
    EXPECT_EQ(document.layers[0].filepath, File("Chase/Backups/Audio/hit.wav"));
    for (int slot = 2; slot <= 5; ++slot) EXPECT_EQ(ReadFileBytes(MakeBackupPath(path, slot)), std::to_string(slot - 1));
    EXPECT_EQ(ReadFileBytes(MakeBackupPath(path, 7)), "7");
    EXPECT_FALSE(fs::exists(MakeBackupPath(path, 6)));
    EXPECT_TRUE(IsModifiedAfter(backup, path));

    // The project file, the save state and the recent list are not the backup's business.
    EXPECT_EQ(ReadFileBytes(path), projectBytes);
    EXPECT_TRUE(gApp.projectDirty);
    EXPECT_EQ(gApp.recentProjects, recent);
    EXPECT_EQ(gApp.autoSaveElapsed, 0.0);
    EXPECT_EQ(ReadFileBytes(path + ".lock"), LockText(::getpid()));
    EXPECT_FALSE(AutoSave(""));
}

// Slot 1 stays where it is until a finished write replaces it: a crash, or a failed write, between
// the rotation and the new backup still leaves the last backup in slot 1.
TEST_F(AutoSaveTest, RotationLeavesSlotOneInPlaceUntilTheNewBackupReplacesIt) {
    const std::string path = File("Keep/Keep.qvproj");
    fs::create_directories(File("Keep/Backups"));
    const std::string one = MakeBackupPath(path, 1);
    ASSERT_TRUE(WriteFileBytes(one, "one"));
    ASSERT_TRUE(WriteFileBytes(MakeBackupPath(path, 2), "two"));

    RotateAutoSaveBackups(path, 3);
    EXPECT_EQ(ReadFileBytes(one), "one") << "slot 1 was moved away before its successor was written";
    EXPECT_EQ(ReadFileBytes(MakeBackupPath(path, 2)), "one");
    EXPECT_EQ(ReadFileBytes(MakeBackupPath(path, 3)), "two");

    // The new backup replaces slot 1 whole; slot 2 keeps the backup it was given.
    ASSERT_TRUE(WriteFileAtomic(one, "three"));
    EXPECT_EQ(ReadFileBytes(one), "three");
    EXPECT_EQ(ReadFileBytes(MakeBackupPath(path, 2)), "one");

    // A backup whose write fails (the disk is full) leaves slot 1 as it was.
    gApp.maxBackups = 3;
    bool written = true;
    {
        qvtest::FileSizeLimit diskFull(16);
        ASSERT_TRUE(diskFull.active());
        CaptureOutput([&] { written = AutoSave(path); });
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFileBytes(one), "three");
    EXPECT_EQ(ReadFileBytes(MakeBackupPath(path, 2)), "three");
    EXPECT_EQ(ReadFileBytes(MakeBackupPath(path, 3)), "one");
}

TEST_F(AutoSaveTest, FewerSlotsThanTheLimitAndASingleSlot) {
    const std::string path = SavedProjectWithAnEdit("Few");
    fs::create_directories(File("Few/Backups"));
    ASSERT_TRUE(WriteFileBytes(MakeBackupPath(path, 1), "1"));
    std::string out = CaptureOutput([&] { ASSERT_TRUE(AutoSave(path)); });
    EXPECT_EQ(ReadFileBytes(MakeBackupPath(path, 2)), "1");
    EXPECT_FALSE(fs::exists(MakeBackupPath(path, 3)));
    EXPECT_EQ(out.find("[AutoSave]"), out.rfind("[AutoSave]"));  // the missing slots say nothing

    gApp.maxBackups = 1;
    const std::string before = ReadFileBytes(MakeBackupPath(path, 2));
    AddEvent(gDoc, 9.0f, kShapeSpot, 0.5f);
    CaptureOutput([&] { ASSERT_TRUE(AutoSave(path)); });
    ProjectDocument document;
    ASSERT_TRUE(ReadProjectFile(MakeBackupPath(path, 1), document).ok);
    EXPECT_EQ(document.events.size(), 4u);
    EXPECT_EQ(ReadFileBytes(MakeBackupPath(path, 2)), before);  // untouched with one slot
}

TEST_F(AutoSaveTest, TheTimerRunsOnlyForADirtySavedProjectWhileNothingIsBusy) {
    const std::string path = SavedProjectWithAnEdit("Timer");
    struct Case {
        const char* name;
        std::function<void()> arrange;
    } stops[] = {
        {"autosave off", [] { gApp.autoSaveEnabled = false; }},
        {"clean", [] { gApp.projectDirty = false; }},
        {"never saved", [] { gApp.projectPath.clear(); }},
        {"busy", [] { gApp.busyTask.busy.store(true); }},
    };
    for (const Case& c : stops) {
        gApp.autoSaveEnabled = true;
        gApp.projectDirty = true;
        gApp.projectPath = path;
        gApp.busyTask.busy.store(false);
        gApp.autoSaveElapsed = 100;
        c.arrange();
        RunAutoSaveCheck(1000);
        EXPECT_EQ(gApp.autoSaveElapsed, 100.0) << c.name;
        EXPECT_FALSE(BackupExists(path)) << c.name;
    }
    gApp.autoSaveEnabled = true;
    gApp.projectDirty = true;
    gApp.projectPath = path;
    gApp.busyTask.busy.store(false);
    gApp.statusToast = {};

    gApp.autoSaveElapsed = 0;
    RunAutoSaveCheck(250);
    EXPECT_EQ(gApp.autoSaveElapsed, 250.0);
    EXPECT_FALSE(BackupExists(path));
    CaptureOutput([] { RunAutoSaveCheck(50); });
    EXPECT_TRUE(BackupExists(path));
    EXPECT_EQ(gApp.autoSaveElapsed, 0.0);
    EXPECT_EQ(gApp.statusToast.text, "Auto-saved (backup)");
    EXPECT_FLOAT_EQ(gApp.statusToast.secondsLeft, 2.0f);

    // A backup that cannot be written is said once, then retried each whole interval in silence
    // until one succeeds.
    const fs::path backups = fs::path(MakeBackupPath(path, 1)).parent_path();
    fs::rename(backups, backups.string() + ".away");
    ASSERT_TRUE(WriteFileBytes(backups.string(), "a file where the folder should be"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        gApp.statusToast = {};
        gApp.autoSaveElapsed = 299;
        CaptureOutput([] { RunAutoSaveCheck(1); });
        EXPECT_EQ(gApp.autoSaveElapsed, 0.0);
        EXPECT_EQ(gApp.statusToast.text, attempt == 0 ? "Auto-save failed - Not a directory" : "") << attempt;
    }
    fs::remove(backups);
    fs::rename(backups.string() + ".away", backups);
    gApp.autoSaveElapsed = 299;
    CaptureOutput([] { RunAutoSaveCheck(1); });
    EXPECT_EQ(gApp.statusToast.text, "Auto-saved (backup)");

    // A Backups folder that is a link out of the project folder takes no backup.
    const std::string outside = File("outside");
    fs::create_directories(outside);
    fs::rename(backups, backups.string() + ".away");
    fs::create_directory_symlink(outside, backups);
    gApp.statusToast = {};
    gApp.autoSaveElapsed = 299;
    CaptureOutput([] { RunAutoSaveCheck(1); });
    EXPECT_EQ(gApp.statusToast.text, "Auto-save failed - the Backups folder is a link out of the project folder");
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(AutoSaveTest, AfterACrashTheNewerBackupIsOpenedUnderTheProjectsOwnPath) {
    const std::string path = SavedProjectWithAnEdit("Crash");
    CaptureOutput([&] { ASSERT_TRUE(AutoSave(path)); });
    Crash(path, DeadPid());

    bool opened = false;
    const std::string out = CaptureOutput([&] { opened = OpenProject(path); });
    ASSERT_TRUE(opened);
    EXPECT_NE(out.find("[Recovery] Crash lock detected - loading backup: " + MakeBackupPath(path, 1) + "\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(gDoc.events.size(), 3u);
    EXPECT_FLOAT_EQ(gApp.exportSwitches.handleDuration, 4.0f);  // the settings come from the backup as well
    EXPECT_EQ(gDoc.layers[0].filepath, File("Crash/Backups/Audio/hit.wav"));
    EXPECT_EQ(gApp.projectPath, path);
    EXPECT_EQ(gApp.statusToast.text, "Recovered from backup");
    EXPECT_FLOAT_EQ(gApp.statusToast.secondsLeft, 4.0f);
    EXPECT_TRUE(gApp.projectDirty);  // the project file does not hold these changes yet
    EXPECT_EQ(ReadFileBytes(path + ".lock"), LockText(::getpid()));

    // Saving puts the recovered state into the project file; the next open reads it.
    CaptureOutput([&] { ASSERT_TRUE(SaveProject(path)); });
    ProjectDocument document;
    ASSERT_TRUE(ReadProjectFile(path, document).ok);
    EXPECT_EQ(document.events.size(), 3u);
    EXPECT_NE(ReadFileBytes(path).find("\"Audio/hit.wav\""), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(File("Crash/Audio/hit.wav")));
}

// A received folder may hold a Backups folder, or a backup, that links out of the project folder:
// recovery never reads through it and the project file is opened.
TEST_F(AutoSaveTest, ABackupReachedThroughALinkOutOfTheProjectFolderIsNotRead) {
    const struct {
        const char* name;
        bool folderLink;  // the Backups folder is the link, else the backup file itself
    } cases[] = {{"Folder", true}, {"Slot", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = SavedProjectWithAnEdit(c.name);
        const std::size_t saved = gDoc.events.size() - 1;  // the file's, without the edit the backup holds
        CaptureOutput([&] { ASSERT_TRUE(AutoSave(path)); });
        const std::string outside = File(std::string("Outside ") + c.name);
        const std::string backup = MakeBackupPath(path, 1);
        if (c.folderLink) {
            fs::rename(fs::path(backup).parent_path(), outside);
            fs::create_directory_symlink(outside, fs::path(backup).parent_path());
        } else {
            fs::create_directories(outside);
            fs::rename(backup, outside + "/backup.qvproj");
            fs::create_symlink(outside + "/backup.qvproj", backup);
        }
        ASSERT_TRUE(IsModifiedAfter(backup, path));
        Crash(path, DeadPid());
        const std::string out = CaptureOutput([&] { ASSERT_TRUE(OpenProject(path)); });
        EXPECT_NE(out.find("[Recovery] Crash lock detected - the backup links out of the project folder, not read\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("loading backup"), std::string::npos) << out;
        EXPECT_EQ(gDoc.events.size(), saved);  // the project file's, not the backup's
        EXPECT_EQ(gApp.statusToast.text, "Project opened");
    }
}

TEST_F(AutoSaveTest, ABackupOlderThanTheProjectFileOrNoBackupLeavesTheFileToBeRead) {
    const std::string path = SavedProjectWithAnEdit("Older");
    CaptureOutput([&] { ASSERT_TRUE(AutoSave(path)); });
    AddEvent(gDoc, 7.0f, kShapeSpot, 0.5f);
    ASSERT_TRUE(SaveProject(path));  // saved after the backup: four events
    ASSERT_TRUE(IsModifiedAfter(path, MakeBackupPath(path, 1)));
    Crash(path, DeadPid());

    const std::string out = CaptureOutput([&] { ASSERT_TRUE(OpenProject(path)); });
    EXPECT_NE(out.find("[Recovery] Crash lock detected - the project file is newer than its backup"), std::string::npos);
    EXPECT_EQ(gDoc.events.size(), 4u);
    EXPECT_EQ(gApp.statusToast.text, "Project opened");
    EXPECT_FALSE(gApp.projectDirty);

    fs::remove_all(File("Older/Backups"));
    Crash(path, DeadPid());
    ASSERT_TRUE(OpenProject(path));
    EXPECT_EQ(gDoc.events.size(), 4u);
    EXPECT_EQ(ReadFileBytes(path + ".lock"), LockText(::getpid()));  // the stale lock was replaced
}

TEST_F(AutoSaveTest, ALockOfALiveInstanceIsNoCrashAStaleOrForeignOneIs) {
    const std::string path = SavedProjectWithAnEdit("Live");
    CaptureOutput([&] { ASSERT_TRUE(AutoSave(path)); });
    const std::string lock = MakeCrashLockPath(path);

    // Our own lock, written by this run: not a crash.
    EXPECT_TRUE(IsCrashLockHeldByLiveInstance(path));
    // The same id in a lock this run did not write: an earlier run that crashed.
    gApp.crashLockPath.clear();
    EXPECT_FALSE(IsCrashLockHeldByLiveInstance(path));

    RunningProcess other;
    StartOtherProgram(other);
    ASSERT_TRUE(WriteFileBytes(lock, LockText(other.pid)));
    EXPECT_FALSE(IsCrashLockHeldByLiveInstance(path));  // a recycled id of another program

    RunningProcess instance;
    StartOurselves(instance);
    Crash(path, instance.pid);
    std::string out = CaptureOutput([&] { ASSERT_TRUE(OpenProject(path)); });
    EXPECT_NE(out.find("is open in a running instance - not a crash"), std::string::npos) << out;
    EXPECT_EQ(gDoc.events.size(), 2u);  // the project file
    // The other instance keeps its lock; this one warns.
    EXPECT_EQ(gApp.statusToast.text, "Also open in another instance - saving here may overwrite its work");
    EXPECT_EQ(ReadFileBytes(lock), LockText(instance.pid));
    EXPECT_TRUE(gApp.crashLockPath.empty());
    // A save or backup after it leaves the other instance's lock alone too.
    EXPECT_EQ(WriteCrashLock(path), CrashLockWrite::HeldElsewhere);
    EXPECT_EQ(ReadFileBytes(lock), LockText(instance.pid));

    // Once that instance is gone its lock is a crash's.
    ::kill(instance.pid, SIGKILL);
    ::waitpid(instance.pid, nullptr, 0);
    const int gone = instance.pid;
    instance.pid = -1;
    Crash(path, gone);
    CaptureOutput([&] { ASSERT_TRUE(OpenProject(path)); });
    EXPECT_EQ(gDoc.events.size(), 3u);
    EXPECT_EQ(gApp.statusToast.text, "Recovered from backup");
}

TEST_F(AutoSaveTest, OpeningAnotherProjectLeavesTheFirstInOrder) {
    const std::string a = SavedProjectWithAnEdit("A");
    CaptureOutput([&] { ASSERT_TRUE(AutoSave(a)); });
    NewProject();
    BuildOpenProject();
    const std::string b = File("B/B.qvproj");
    ASSERT_TRUE(SaveProject(b));
    ASSERT_TRUE(OpenProject(a));  // A's backup is newer, but A's lock went with the New above
    ASSERT_TRUE(fs::exists(a + ".lock"));
    EXPECT_EQ(gDoc.events.size(), 2u);

    ASSERT_TRUE(OpenProject(b));
    EXPECT_FALSE(fs::exists(a + ".lock"));
    EXPECT_TRUE(fs::exists(b + ".lock"));
    ASSERT_TRUE(OpenProject(a));
    EXPECT_EQ(gDoc.events.size(), 2u);  // A's file, not its backup
    EXPECT_EQ(gApp.statusToast.text, "Project opened");
}

}  // namespace

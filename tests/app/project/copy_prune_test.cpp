// What a save, a backup, an open and a recovery may delete or overwrite: a copy goes only when no
// saved file, backup, undo step or clipboard names it; copies that killed saves left go at the next
// open; a document read from a damaged file never replaces the project file without keeping it.
#include "app/project/unnamed_copies.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/edit/event_clipboard.h"
#include "app/edit/event_commands.h"
#include "app/project/autosave.h"
#include "app/project/project_new.h"
#include "app/project/project_open.h"
#include "app/project/project_save.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "foundation/file_helpers.h"
#include "foundation/file_times.h"
#include "lifecycle_fixture.h"
#include "project/audio_collection.h"
#include "project/project_file_reader.h"
#include "support/wav_fixture.h"

namespace {

namespace fs = std::filesystem;
using qvtest::CaptureOutput;
using qvtest::ReadFileBytes;
using qvtest::WriteFileBytes;

int EndedProcessId() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return static_cast<int>(child);
}

std::string JournalLineFor(const std::string& path) {
    FileStamp stamp;
    EXPECT_TRUE(ReadFileStamp(path, stamp)) << path;
    return std::to_string(stamp.device) + " " + std::to_string(stamp.inode) + " " + std::to_string(stamp.size) + " " +
           std::to_string(stamp.modifiedNs) + " " + fs::path(path).filename().string() + "\n";
}

class CopyPruneTest : public qvtest::LifecycleTest {
protected:
    // A saved project reopened, so that its layers play the copies in its "Audio" folder.
    std::string SavedAndReopened(const std::string& name) {
        BuildOpenProject();
        const std::string path = File(name + "/" + name + ".qvproj");
        CaptureOutput([&] { EXPECT_TRUE(SaveProject(path)); });
        CaptureOutput([&] {
            NewProject();
            EXPECT_TRUE(OpenProject(path));
        });
        return path;
    }
    // The last run crashed holding the project: its lock names a process that has ended.
    void CrashWith(const std::string& path) {
        gApp.crashLockPath.clear();
        ASSERT_TRUE(WriteFileBytes(path + ".lock", "pid=" + std::to_string(EndedProcessId()) + "\n"));
    }
};

TEST_F(CopyPruneTest, AnUndoAfterASaveFindsTheSoundOfTheLayerItBringsBack) {
    const std::string path = SavedAndReopened("Undo");
    const std::string copy = File("Undo/Audio/hit.wav");
    ASSERT_EQ(gDoc.layers[0].filepath, copy);
    const std::string sound = ReadFileBytes(copy);

    ASSERT_EQ(DeleteEventsCommand({0}), 1);
    CaptureOutput([&] { ASSERT_TRUE(SaveProject(path)); });
    EXPECT_EQ(ReadFileBytes(path).find("Audio/hit.wav"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(copy), sound);  // an undo step names it

    Undo();
    ASSERT_EQ(gDoc.layers.size(), 1u);
    EXPECT_EQ(ReadFileBytes(gDoc.layers[0].filepath), sound);
    Redo();
    CaptureOutput([&] { ASSERT_TRUE(SaveProject(path)); });
    EXPECT_TRUE(fs::exists(copy));

    // Once the session is left, nothing names it any more.
    const std::string out = CaptureOutput([] { NewProject(); });
    EXPECT_FALSE(fs::exists(copy)) << out;
    EXPECT_TRUE(fs::exists(File("Undo/Audio/clip.wav")));
}

TEST_F(CopyPruneTest, TheClipboardAndARecoveryAfterACrashKeepWhatTheyName) {
    const std::string path = SavedAndReopened("Clip");
    const std::string copy = File("Clip/Audio/hit.wav");
    gApp.selectedEvents = {0};
    gApp.selectedEvent = 0;
    CutSelectedEvents();
    UndoStack.clear();  // only the clipboard names the cut layer now
    CaptureOutput([&] { ASSERT_TRUE(SaveProject(path)); });
    EXPECT_TRUE(fs::exists(copy));

    // A crash leaves the copy recorded for this (now ended) session; the next open removes it.
    ASSERT_FALSE(fs::is_empty(File("Clip")));
    bool journaled = false;
    for (const auto& entry : fs::directory_iterator(File("Clip")))
        journaled |= entry.path().filename().string().starts_with(".qv-unnamed-copies.");
    ASSERT_TRUE(journaled);
    const std::string pid = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator(File("Clip"))) {
        std::string name = entry.path().filename().string();
        if (!name.starts_with(".qv-unnamed-copies.")) continue;
        name.replace(name.find(pid), pid.size(), std::to_string(EndedProcessId()));
        fs::rename(entry.path(), File("Clip/" + name));
    }
    CrashWith(path);
    qvtest::ResetLifecycleGlobals();
    UndoStack.clear();
    RedoStack.clear();
    const std::string out = CaptureOutput([&] { ASSERT_TRUE(OpenProject(path)); });
    EXPECT_FALSE(fs::exists(copy)) << out;
    EXPECT_TRUE(fs::exists(File("Clip/Audio/clip.wav")));
}

TEST_F(CopyPruneTest, CopiesThatEndedSessionsRecordedGoAtTheNextOpenAndNothingElse) {
    const std::string path = SavedAndReopened("Orphans");
    NewProject();
    ASSERT_TRUE(qvtest::WriteTestWav(File("Orphans/Audio/orphan.wav"), 0.2, 48000, 1));
    fs::create_directories(File("Orphans/Backups/Audio"));
    ASSERT_TRUE(qvtest::WriteTestWav(File("Orphans/Backups/Audio/orphan.wav"), 0.2, 48000, 1));
    ASSERT_TRUE(qvtest::WriteTestWav(File("Orphans/Audio/renamed.wav"), 0.2, 48000, 1));
    ASSERT_TRUE(WriteFileBytes(File("Orphans/Audio/notes.wav"), "the user's own file"));
    // The journal of an ended process: its copies, one whose name another file took since, and the
    // copy the saved file names.
    const std::string ended = std::to_string(EndedProcessId());
    const std::string renamedLine = JournalLineFor(File("Orphans/Audio/renamed.wav"));
    fs::remove(File("Orphans/Audio/renamed.wav"));
    ASSERT_TRUE(qvtest::WriteTestWav(File("Orphans/Audio/renamed.wav"), 0.3, 48000, 1));
    ASSERT_TRUE(WriteFileBytes(File("Orphans/.qv-unnamed-copies." + ended + "-0.journal"),
                               JournalLineFor(File("Orphans/Audio/orphan.wav")) + renamedLine +
                                   JournalLineFor(File("Orphans/Audio/hit.wav")) + "12 34 cut-by-the-kill"));
    ASSERT_TRUE(WriteFileBytes(File("Orphans/Backups/.qv-unnamed-copies." + ended + "-1.journal"),
                               JournalLineFor(File("Orphans/Backups/Audio/orphan.wav"))));
    // A live process's journal is its own.
    ASSERT_TRUE(qvtest::WriteTestWav(File("Orphans/Audio/live.wav"), 0.2, 48000, 1));
    ASSERT_TRUE(WriteFileBytes(File("Orphans/.qv-unnamed-copies.1-0.journal"), JournalLineFor(File("Orphans/Audio/live.wav"))));

    const std::string out = CaptureOutput([&] { ASSERT_TRUE(OpenProject(path)); });
    EXPECT_FALSE(fs::exists(File("Orphans/Audio/orphan.wav"))) << out;
    EXPECT_FALSE(fs::exists(File("Orphans/Backups/Audio/orphan.wav")));
    EXPECT_TRUE(fs::exists(File("Orphans/Audio/renamed.wav")));
    EXPECT_TRUE(fs::exists(File("Orphans/Audio/hit.wav")));
    EXPECT_TRUE(fs::exists(File("Orphans/Audio/live.wav")));
    EXPECT_EQ(ReadFileBytes(File("Orphans/Audio/notes.wav")), "the user's own file");
    EXPECT_FALSE(fs::exists(File("Orphans/.qv-unnamed-copies." + ended + "-0.journal")));
    EXPECT_TRUE(fs::exists(File("Orphans/.qv-unnamed-copies.1-0.journal")));
}

TEST_F(CopyPruneTest, ADamagedNewerBackupOffersTheProjectFileAndNeverCostsIt) {
    const std::string path = SavedAndReopened("Damaged");
    const std::string saved = ReadFileBytes(path);
    AddEventCommand(5.0f, kShapeSpot, 0.5f);
    CaptureOutput([&] { ASSERT_TRUE(AutoSave(path)); });
    const std::string backup = MakeBackupPath(path, 1);
    const std::string backupText = ReadFileBytes(backup);
    ASSERT_TRUE(WriteFileBytes(backup, backupText.substr(0, backupText.size() / 2)));
    KeepModifiedAfter(backup, path);

    // The healthy project file is offered.
    CrashWith(path);
    NewProject();
    CaptureOutput([&] { ASSERT_TRUE(OpenProject(path)); });
    EXPECT_EQ(gApp.statusToast.text, "Newest backup damaged - opened the saved project file");
    EXPECT_EQ(gDoc.events.size(), 2u);
    EXPECT_FALSE(gApp.projectDirty);
    CaptureOutput([&] { ASSERT_TRUE(SaveProject(path)); });
    EXPECT_FALSE(fs::exists(path + ".kept"));

    // Both damaged: the backup is read as far as it goes, and the project file is kept aside.
    const std::string damagedFile = saved.substr(0, saved.size() - 40);
    ASSERT_TRUE(WriteFileBytes(path, damagedFile));
    KeepModifiedAfter(backup, path);
    CrashWith(path);
    NewProject();
    CaptureOutput([&] { ASSERT_TRUE(OpenProject(path)); });
    EXPECT_EQ(gApp.statusToast.text, "Backup damaged - opened what could be read; the project file is kept");
    CaptureOutput([&] { ASSERT_TRUE(SaveProject(path)); });
    EXPECT_EQ(ReadFileBytes(path + ".kept"), damagedFile);
    EXPECT_NE(ReadFileBytes(path), damagedFile);
}

TEST_F(CopyPruneTest, ASaveThatLeavesEveryCopyNamedReadsNoBackupSlot) {
    gApp.maxBackups = 4;
    const std::string path = SavedAndReopened("Slots");
    for (int i = 0; i < 4; ++i) {
        AddEventCommand(5.0f + float(i), kShapeSpot, 0.5f);
        CaptureOutput([&] { ASSERT_TRUE(AutoSave(path)); });
    }
    // Access times in 1970: any read of a slot moves them (relatime updates a time older than the
    // write time).
    const timespec old[2] = {{1, 0}, {0, UTIME_OMIT}};
    for (int slot = 1; slot <= 4; ++slot) ASSERT_EQ(::utimensat(AT_FDCWD, MakeBackupPath(path, slot).c_str(), old, 0), 0);
    AddEventCommand(10.0f, kShapeSpot, 0.5f);
    CaptureOutput([&] { ASSERT_TRUE(SaveProject(path)); });
    for (int slot = 1; slot <= 4; ++slot) {
        struct stat info {};
        ASSERT_EQ(::stat(MakeBackupPath(path, slot).c_str(), &info), 0);
        EXPECT_EQ(info.st_atim.tv_sec, 1) << "slot " << slot << " was read";
    }
}

TEST_F(CopyPruneTest, ASparseRecordingStaysSparseInTheProject) {
    BuildOpenProject();
    // A WAV header for 256 MiB of silence with one block of sound at its end: a hole in between.
    const std::string source = File("lib/long.wav");
    const std::uint32_t dataBytes = 256u << 20;
    ASSERT_TRUE(qvtest::WriteTestWav(source, 0.01, 48000, 1));
    std::string header = ReadFileBytes(source).substr(0, 44);
    for (int i = 0; i < 4; ++i) header[40 + i] = static_cast<char>((dataBytes >> (8 * i)) & 0xFF);
    const std::uint32_t riff = dataBytes + 36;
    for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xFF);
    ASSERT_TRUE(WriteFileBytes(source, header));
    ASSERT_EQ(::truncate(source.c_str(), 44 + dataBytes), 0);
    {
        const int fd = ::open(source.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string tail(4096, '\x11');
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), 44 + dataBytes - 4096), 4096);
        ::close(fd);
    }
    Layer layer;
    layer.eventIdx = 0;
    layer.filepath = source;
    gDoc.layers.push_back(layer);
    const std::string path = File("Sparse/Sparse.qvproj");
    CaptureOutput([&] { ASSERT_TRUE(SaveProject(path)); });
    struct stat copy {};
    ASSERT_EQ(::stat(File("Sparse/Audio/long.wav").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_size, 44 + dataBytes);
    EXPECT_LT(copy.st_blocks * 512, 8 << 20);
    EXPECT_TRUE(FilesHaveSameContent(source, File("Sparse/Audio/long.wav")));
}

TEST_F(CopyPruneTest, ASavedFileThatCannotBeReadWholeKeepsEveryCopy) {
    const std::string path = SavedAndReopened("Unreadable");
    const std::string copy = File("Unreadable/Audio/hit.wav");
    // An old slot too large to read that names the copy: it must count although it cannot be read.
    const std::string slot = MakeBackupPath(path, 9);
    fs::create_directories(fs::path(slot).parent_path());
    ASSERT_TRUE(WriteFileBytes(slot, "{\"results\": [{\"filepath\": \"" + copy + "\"}]}"));
    ASSERT_EQ(::truncate(slot.c_str(), std::int64_t(300) << 20), 0);
    ChangeSource(0.3);
    const std::string out = CaptureOutput([&] { ASSERT_TRUE(SaveProject(path)); });
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_NE(out.find("[Project] Unused copies kept: " + slot + " could not be read: it is too large to read"),
              std::string::npos)
        << out;
    // Once it can be read, its name keeps the copy; without it, the copy goes.
    ASSERT_EQ(::truncate(slot.c_str(), 0), 0);
    ASSERT_TRUE(WriteFileBytes(slot, "{\"results\": [{\"filepath\": \"" + copy + "\"}]}"));
    CaptureOutput([] { NewProject(); });
    EXPECT_TRUE(fs::exists(copy));
}

TEST_F(CopyPruneTest, SavedFilesThatVanishMoveOrAppearWhileThePruneReadsKeepEveryCopy) {
    struct Change {
        const char* name;
        void (*apply)(const std::string& slot, const std::string& naming);
    };
    // As another instance's rotation or backup would, between the listing and the reading.
    const Change changes[] = {
        {"vanishes", [](const std::string& slot, const std::string&) { fs::remove(slot); }},
        {"moves", [](const std::string& slot, const std::string&) {
             fs::rename(slot, slot.substr(0, slot.size() - 14) + "backup8.qvproj");
         }},
        {"appears", [](const std::string& slot, const std::string& naming) {
             WriteFileBytes(slot.substr(0, slot.size() - 14) + "backup1.qvproj", naming);
         }},
    };
    int round = 0;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const std::string name = "Changing" + std::to_string(round++);
        const std::string copy = File(name + "/Audio/extra.wav");
        fs::create_directories(File(name + "/Audio"));
        ASSERT_TRUE(qvtest::WriteTestWav(copy, 0.2, 48000, 1));
        const std::string naming = "{\"results\": [{\"filepath\": \"" + copy + "\"}]}";
        const std::string slot = MakeBackupPath(File(name + "/" + name + ".qvproj"), 7);
        fs::create_directories(fs::path(slot).parent_path());
        ASSERT_TRUE(WriteFileBytes(slot, change.apply == changes[2].apply ? std::string("{}") : naming));
        CopyPrune prune;
        prune.projectFolder = File(name);
        prune.candidates = {copy};
        prune.afterSavedFilesListed = [&] { change.apply(slot, naming); };
        CopyPruneReport report;
        const std::string out = CaptureOutput([&] { report = PruneUnnamedCopies(prune); });
        EXPECT_TRUE(fs::exists(copy)) << out;
        EXPECT_NE(out.find("[Project] Unused copies kept: "), std::string::npos) << out;
    }
}

TEST_F(CopyPruneTest, ProjectsSharingAnAudioFolderThroughALinkDeleteNothing) {
    const std::string first = SavedAndReopened("First");
    NewProject();
    const std::string second = SavedAndReopened("Second");
    // The second project's copies now come from the first's folder, through a link.
    fs::remove_all(File("Second/Audio"));
    fs::create_directory_symlink(File("First/Audio"), File("Second/Audio"));
    ChangeSource(0.3);
    const std::string out = CaptureOutput([&] { ASSERT_TRUE(SaveProject(second)); });
    EXPECT_TRUE(fs::exists(File("First/Audio/hit.wav")));
    EXPECT_NE(out.find("[Project] Unused copies kept: " + File("Second/Audio") + " is a link: another project may share it"),
              std::string::npos)
        << out;
    CaptureOutput([] { NewProject(); });
    EXPECT_TRUE(fs::exists(File("First/Audio/hit.wav")));
    CaptureOutput([&] { ASSERT_TRUE(OpenProject(first)); });
    EXPECT_EQ(ReadFileBytes(gDoc.layers[0].filepath).empty(), false);
}

TEST_F(CopyPruneTest, TheOwnerOfAnAudioFolderAnotherProjectLinksToKeepsWhatOnlyThatProjectNames) {
    const std::string first = SavedAndReopened("First");
    NewProject();
    const std::string second = SavedAndReopened("Second");
    // The second project plays the first's copies through a link, and is opened once so.
    fs::remove_all(File("Second/Audio"));
    fs::create_directory_symlink(File("First/Audio"), File("Second/Audio"));
    CaptureOutput([&] {
        NewProject();
        ASSERT_TRUE(OpenProject(second));
        NewProject();
    });
    const std::string shared = File("First/Audio/hit.wav");
    const std::string sound = ReadFileBytes(shared);
    ASSERT_FALSE(sound.empty());

    // The owner's save drops its last name of the copy that the second project still plays.
    CaptureOutput([&] { ASSERT_TRUE(OpenProject(first)); });
    ChangeSource(0.3);
    std::string out = CaptureOutput([&] { ASSERT_TRUE(SaveProject(first)); });
    EXPECT_EQ(ReadFileBytes(first).find("Audio/hit.wav\""), std::string::npos);
    EXPECT_TRUE(ReadFileBytes(shared) == sound) << out;
    const std::string why = File("First/Audio") + " is shared through a link with the project in " + File("Second");
    EXPECT_NE(out.find("[Project] Unused copies kept: " + why), std::string::npos) << out;
    EXPECT_EQ(gApp.statusToast.text, "Project saved - unused copies kept: " + why);

    // Out of reach (a drive taken away), the other project still counts.
    fs::rename(File("Second"), File("Away"));
    out = CaptureOutput([] { NewProject(); });
    EXPECT_TRUE(ReadFileBytes(shared) == sound) << out;
    EXPECT_NE(out.find("cannot be reached"), std::string::npos) << out;
    fs::rename(File("Away"), File("Second"));

    // A link elsewhere marks nothing there: only a folder a prune could remove from is marked.
    fs::remove(File("Second/Audio"));
    fs::create_directory_symlink(File("lib"), File("Second/Audio"));
    CaptureOutput([&] {
        ASSERT_TRUE(OpenProject(second));
        NewProject();
    });
    for (const auto& entry : fs::directory_iterator(File("lib")))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".qv-")) << entry.path();

    // Once the second project links to it no more, the copy nothing names goes.
    CaptureOutput([&] { ASSERT_TRUE(OpenProject(first)); });
    out = CaptureOutput([] { NewProject(); });
    EXPECT_FALSE(fs::exists(shared)) << out;
    EXPECT_TRUE(fs::exists(File("First/Audio/hit_2.wav")));
}

}  // namespace

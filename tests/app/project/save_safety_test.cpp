// Saving never loses, mixes up or leaks a user's files: collected copies are never replaced while a
// saved file or backup may name them, only sound is collected, links planted in a project folder
// send nothing elsewhere, damaged files are not taken for healthy ones, and what a save cannot do is
// said once.
#include "app/project/project_new.h"
#include "app/project/project_open.h"
#include "app/project/project_save.h"
#include "app/project/project_save_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/project/autosave.h"
#include "app/project/project_lock.h"
#include "app/state/globals.h"
#include "foundation/fixed_text.h"
#include "foundation/json_reader.h"
#include "lifecycle_fixture.h"
#include "picture/video/video_reference.h"
#include "project/project_file_format.h"
#include "project/project_file_reader.h"
#include "support/busy_task_runner.h"
#include "support/wav_fixture.h"

namespace {

namespace fs = std::filesystem;
using qvtest::CaptureOutput;
using qvtest::ReadFileBytes;
using qvtest::WriteFileBytes;

// The names of the entries of a folder, sorted; empty when it does not exist.
std::vector<std::string> Names(const std::string& folder) {
    // The error_code overloads keep the walk from throwing: a missing folder sets error, so the
    // loop body does not run and the list stays empty. Sorting is needed because a directory
    // iterator gives no fixed order, while the tests compare whole lists.
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The result of the load is not checked, so a test sees a failed load only through the members it
// reads from the returned value.
JsonValue ReadJson(const std::string& path) {
    JsonValue root;
    LoadProjectJson(path, root);
    return root;
}

// The bytes of the first layer's sound as a fresh program reading the file would find them.
std::string FirstLayerSound(const std::string& projectFile) {
    // Document and registry are local and start empty, so nothing held in gDoc can help to find
    // the sound. A failed read or an empty layer list gives a marker text that equals no WAV
    // bytes, so a comparison with a real sound fails.
    ProjectDocument document;
    FileIdRegistry registry;
    const ProjectLoadResult result = ReadProjectFile(projectFile, document, registry);
    if (!result.ok || document.layers.empty()) return "(unreadable)";
    return ReadFileBytes(document.layers[0].filepath);
}

// The fixture's project has one layer, which plays hit.wav, and also brings in clip.wav, so a
// healthy save collects two files.
class SaveSafetyTest : public qvtest::LifecycleTest {
protected:
    // Saves the fixture's project as name/name.qvproj and leaves it open. EXPECT stands here
    // because ASSERT returns without a value and cannot be used in a function that returns a
    // string.
    std::string Saved(const std::string& name) {
        BuildOpenProject();
        const std::string path = File(name + "/" + name + ".qvproj");
        EXPECT_TRUE(SaveProject(path));
        return path;
    }
};

TEST_F(SaveSafetyTest, EveryBackupSlotKeepsItsOwnSound) {
    // With two slots the third backup pushes the oldest out, which the last part of the test
    // relies on.
    gApp.maxBackups = 2;
    const std::string path = Saved("Slots");
    const std::string first = ReadFileBytes(LibraryWav("hit.wav"));
    // A failed ASSERT in here leaves only the lambda, not the test; the failure is still recorded
    // and the later checks run.
    CaptureOutput([&] { ASSERT_TRUE(AutoSave(path)); });
    // From here on hit.wav in the library is another sound under the same name. A backup that
    // overwrote its earlier copy by name would change what the older slot plays, so the new bytes
    // are read again for comparison.
    ChangeSource(0.3);
    const std::string second = ReadFileBytes(LibraryWav("hit.wav"));
    CaptureOutput([&] { ASSERT_TRUE(AutoSave(path)); });

    // Slot 1 is the newest: the second backup moved the first one to slot 2, and both must still
    // find the bytes that were current when they were made.
    EXPECT_EQ(FirstLayerSound(MakeBackupPath(path, 2)), first);
    EXPECT_EQ(FirstLayerSound(MakeBackupPath(path, 1)), second);
    EXPECT_EQ(FirstLayerSound(path), first);  // the project file was not saved since

    // Once no slot names the first sound, its copy goes; the others stay.
    ChangeSource(0.4);
    CaptureOutput([&] { ASSERT_TRUE(AutoSave(path)); });
    EXPECT_EQ(FirstLayerSound(MakeBackupPath(path, 2)), second);
    EXPECT_EQ(FirstLayerSound(MakeBackupPath(path, 1)), ReadFileBytes(LibraryWav("hit.wav")));
    // The three versions of the sound were copied as hit.wav, hit_2.wav and hit_3.wav. The third
    // backup pushed the one naming hit.wav out of slot 2, so that copy is gone, while the
    // unchanged clip.wav is still in use.
    EXPECT_EQ(Names(File("Slots/Backups/Audio")), (std::vector<std::string>{"clip.wav", "hit_2.wav", "hit_3.wav"}));
}

TEST_F(SaveSafetyTest, ASaveRemovesOnlyCopiesThatNoSavedFileNamesAnyMore) {
    const std::string path = Saved("Prune");
    // This file lies among the collected copies, but no project file ever names it. Pruning must
    // therefore go by what an earlier save named, not by what is merely unused in the folder.
    ASSERT_TRUE(WriteFileBytes(File("Prune/Audio/notes.wav"), "the user's own file"));
    // The backup keeps its sounds in Backups/Audio, so its hold on the old sound does not keep the
    // copy in Prune/Audio alive.
    CaptureOutput([&] { ASSERT_TRUE(AutoSave(path)); });
    ChangeSource(0.3);
    CaptureOutput([&] { ASSERT_TRUE(SaveProject(path)); });

    EXPECT_EQ(FirstLayerSound(path), ReadFileBytes(LibraryWav("hit.wav")));
    // The old copy went with the old file; the user's file, never named, stays.
    EXPECT_EQ(Names(File("Prune/Audio")), (std::vector<std::string>{"clip.wav", "hit_2.wav", "notes.wav"}));
    EXPECT_EQ(ReadFileBytes(File("Prune/Audio/notes.wav")), "the user's own file");
    // Saving again copies nothing and keeps the names.
    const std::string text = ReadFileBytes(path);
    CaptureOutput([&] { ASSERT_TRUE(SaveProject(path)); });
    // Equal text means that an unchanged project is written byte for byte the same, with no new
    // copy names such as hit_3.wav.
    EXPECT_EQ(ReadFileBytes(path), text);
    EXPECT_EQ(Names(File("Prune/Audio")), (std::vector<std::string>{"clip.wav", "hit_2.wav", "notes.wav"}));
}

TEST_F(SaveSafetyTest, OnlySoundIsCollectedAndTheToastSaysWhatWasNot) {
    BuildOpenProject();
    const std::string fifo = File("lib/pipe.wav");
    fs::create_directories(File("lib"));
    // Opening a pipe for reading normally blocks until something writes to it, and nothing here
    // does, so a save that simply opened each source would hang. Likewise /dev/zero never reaches
    // an end, so copying it would not finish.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(WriteFileBytes(File("lib/secret.wav"), "not a sound at all, a private text"));
    // Each source fails in its own way: an endless device, a pipe, a system file holding the
    // process's environment, and an ordinary file that has only the name of a sound.
    for (const std::string& source : {std::string("/dev/zero"), fifo, std::string("/proc/self/environ"), File("lib/secret.wav")}) {
        Layer layer;
        layer.filepath = source;
        gDoc.layers.push_back(layer);
    }
    const std::string path = File("Only/Only.qvproj");
    const std::string out = CaptureOutput([&] { ASSERT_TRUE(SaveProject(path)); });

    // The save itself still succeeds; the count of 4 is the four added layers, and the fixture's
    // own two files are collected as usual.
    EXPECT_EQ(gApp.statusToast.text, "Project saved - 4 audio files could not be collected");
    EXPECT_EQ(Names(File("Only/Audio")), (std::vector<std::string>{"clip.wav", "hit.wav"}));
    EXPECT_NE(out.find("[Project] Failed to collect /dev/zero: not an audio file"), std::string::npos) << out;
    const JsonValue root = ReadJson(path);
    // The fixture's layer is element 0 and the added ones are 1 to 4, so element 4 is secret.wav.
    // A file that was not collected keeps its original path, so the layer does not lose its
    // reference.
    EXPECT_EQ(root.GetMember("results").GetElement(4).GetMember("filepath").text(), File("lib/secret.wav"));
}

TEST_F(SaveSafetyTest, ALinkedAudioFolderTakesNoCopies) {
    const std::string outside = File("outside");
    fs::create_directories(outside);
    fs::create_directories(File("Linked"));
    // The link is in place before the first save, so the save finds an Audio folder that exists
    // but leads out of Linked.
    fs::create_directory_symlink(outside, File("Linked/Audio"));
    BuildOpenProject();
    const std::string path = File("Linked/Linked.qvproj");
    const std::string out = CaptureOutput([&] { ASSERT_TRUE(SaveProject(path)); });
    EXPECT_TRUE(fs::is_empty(outside));
    // Both of the fixture's files, hit.wav and clip.wav, are left where they are rather than
    // written through the link.
    EXPECT_EQ(gApp.statusToast.text, "Project saved - 2 audio files could not be collected");
    EXPECT_NE(out.find("is a link out of the project folder"), std::string::npos) << out;

    // A link inside the project folder is only another name for part of it.
    fs::remove(File("Linked/Audio"));
    fs::create_directories(File("Linked/Sounds"));
    fs::create_directory_symlink(File("Linked/Sounds"), File("Linked/Audio"));
    CaptureOutput([&] { ASSERT_TRUE(SaveProject(path)); });
    EXPECT_EQ(gApp.statusToast.text, "Project saved");
    EXPECT_EQ(Names(File("Linked/Sounds")), (std::vector<std::string>{"clip.wav", "hit.wav"}));
}

TEST_F(SaveSafetyTest, RecoveryThenBackupWritesNothingOutsideTheProjectFolder) {
    const std::string path = Saved("Planted");
    CaptureOutput([&] { ASSERT_TRUE(AutoSave(path)); });
    // A received folder: its backups' audio is a link to somewhere else, and the last run crashed.
    const std::string outside = File("outside");
    // The real copies move outside and the link takes their place, so the backup's relative audio
    // paths still lead to sounds, but through a folder beyond the project.
    fs::rename(File("Planted/Backups/Audio"), outside);
    fs::create_directory_symlink(outside, File("Planted/Backups/Audio"));
    // The number is far above the highest process id Linux gives out, so the lock names a program
    // that cannot be running.
    ASSERT_TRUE(WriteFileBytes(path + ".lock", "pid=999999999\n"));
    gApp.crashLockPath.clear();
    NewProject();
    // Taken before the project is opened, so that a file added or removed by recovery, backup or
    // save shows up in the comparison at the end.
    const std::vector<std::string> before = Names(outside);

    CaptureOutput([&] { ASSERT_TRUE(OpenProject(path)); });
    // The rest of the test means something only if the backup was really used, so a failure here
    // ends it.
    ASSERT_EQ(gApp.statusToast.text, "Recovered from backup");
    // With a changed source neither the backup nor the save can reuse the copies already made;
    // both have to find a place for a new one.
    ChangeSource(0.3);
    CaptureOutput([&] { ASSERT_TRUE(AutoSave(path)); });
    CaptureOutput([&] { ASSERT_TRUE(SaveProject(path)); });
    EXPECT_EQ(Names(outside), before);
    EXPECT_EQ(FirstLayerSound(path), ReadFileBytes(LibraryWav("hit.wav")));
}

// One way to spoil a healthy project file: name labels the failures, and make turns the healthy
// text into the damaged one. Being a plain function pointer, make takes only lambdas without
// captures.
struct Damage {
    const char* name;
    std::string (*make)(const std::string& text);
};

TEST_F(SaveSafetyTest, ADamagedFileOpensAsDamagedAndASaveKeepsIt) {
    const Damage damages[] = {
        {"cut short", [](const std::string& text) { return text.substr(0, text.size() / 2); }},
        {"NaN", [](const std::string& text) {
             std::string damaged = text;
             // The key with its quotes is 15 characters, and the colon and one space make 17, so
             // the offset lands on the first digit of the value, and two characters of it are
             // replaced. NaN is no JSON number. The text must be written with exactly one space
             // there.
             damaged.replace(damaged.find("\"totalDuration\": ") + 17, 2, "NaN");
             return damaged;
         }},
        {"1e999", [](const std::string& text) {
             std::string damaged = text;
             // This value is spelled like a number but lies beyond the largest double, about
             // 1.8e308, so it cannot be held as a finite one.
             damaged.replace(damaged.find("\"totalDuration\": ") + 17, 2, "1e999");
             return damaged;
         }},
        {"zeros after the end", [](const std::string& text) { return text + std::string(64, '\0'); }},
    };
    const std::string path = Saved("Damaged");
    const std::string healthy = ReadFileBytes(path);
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        const std::string damaged = damage.make(healthy);
        ASSERT_TRUE(WriteFileBytes(path, damaged));
        // Takes away the copy kept in the round before, so that this round's copy gets the same
        // name again. On the first round there is nothing to remove, which is no error.
        fs::remove(path + ".damaged");
        CaptureOutput([&] { ASSERT_TRUE(OpenProject(path)); });
        EXPECT_EQ(gApp.statusToast.text, "Project file damaged - opened what could be read");
        CaptureOutput([&] { ASSERT_TRUE(SaveProject(path)); });
        // The kept copy must equal the damaged bytes exactly, including the part that could not be
        // read.
        EXPECT_EQ(ReadFileBytes(path + ".damaged"), damaged);
        // Starts as true so that the check below passes only if the loader clears it.
        bool damagedAgain = true;
        JsonValue root;
        LoadProjectJson(path, root, &damagedAgain);
        EXPECT_FALSE(damagedAgain);
        // The next save has nothing more to keep.
        CaptureOutput([&] { ASSERT_TRUE(SaveProject(path)); });
        // A second kept copy would mean that the project still counted as damaged after a save had
        // already written a healthy file.
        EXPECT_FALSE(fs::exists(path + ".damaged2"));
    }
    ASSERT_TRUE(WriteFileBytes(path, healthy));
    CaptureOutput([&] { ASSERT_TRUE(OpenProject(path)); });
    // The state left by the damaged rounds must not carry over to a healthy file.
    EXPECT_EQ(gApp.statusToast.text, "Project opened");
}

TEST_F(SaveSafetyTest, RelativePathsAreMadeAbsoluteSoStoredPathsStayPut) {
    // The working folder belongs to the whole process, so it is put back before the final checks
    // for the tests that follow.
    const fs::path previous = fs::current_path();
    fs::create_directories(File("work/elsewhere"));
    fs::current_path(File("work"));
    BuildOpenProject();
    Layer missing;
    // This file does not exist, so it cannot be collected, and its absolute path has to survive
    // the saves.
    missing.filepath = File("lib/gone.wav");
    gDoc.layers.push_back(missing);
    ASSERT_TRUE(SaveProject("Rel/Rel.qvproj"));
    const std::string path = File("work/Rel/Rel.qvproj");
    EXPECT_EQ(gApp.projectPath, path);
    EXPECT_EQ(gApp.recentProjects.front(), path);
    NewProject();

    std::vector<std::string> stored;
    for (int round = 0; round < 3; ++round) {
        // The relative name resolves only from work, and the round before left the process in
        // work/elsewhere.
        fs::current_path(File("work"));
        ASSERT_TRUE(OpenProject("Rel/Rel.qvproj"));
        EXPECT_EQ(gApp.projectPath, path);
        fs::current_path(File("work/elsewhere"));  // a later change of folder changes nothing
        ASSERT_TRUE(SaveProject(gApp.projectPath));
        const JsonValue root = ReadJson(path);
        stored.emplace_back(root.GetMember("results").GetElement(0).GetMember("filepath").text());
        stored.emplace_back(root.GetMember("results").GetElement(1).GetMember("filepath").text());
        NewProject();
    }
    fs::current_path(previous);
    // A collected sound is stored relative to the project folder, a missing one by its absolute
    // path.
    EXPECT_EQ(stored[0], "Audio/hit.wav");
    EXPECT_EQ(stored[1], File("lib/gone.wav"));
    // Each round adds two paths, so even places hold the first layer's and odd ones the second's:
    // stored[4] is compared with stored[0], stored[5] with stored[1].
    for (std::size_t i = 2; i < stored.size(); ++i) EXPECT_EQ(stored[i], stored[i % 2]) << i;

}

TEST_F(SaveSafetyTest, OpenThenSaveKeepsOfflineLibraryFoldersAndPicture) {
    BuildOpenProject();
    LibraryPalette offline;
    offline.folder = File("gone/library");
    LibraryPalette selection;  // a saved selection: no folder
    gLibrary.palettes = {offline, selection};
    gApp.videoPath = File("gone/picture.mp4");
    shownVideo.videoStartTime = 2.5f;
    const std::string path = File("Kept/Kept.qvproj");
    ASSERT_TRUE(SaveProject(path));
    NewProject();
    // After this the folders and the picture can come back only from the project file.
    qvtest::ResetLifecycleGlobals();  // the library of this run knows neither folder

    ASSERT_TRUE(OpenProject(path));
    CaptureOutput([&] { ASSERT_TRUE(SaveProject(path)); });
    const JsonValue root = ReadJson(path);
    // The selection's empty entry must be kept too, or the entries would no longer match the
    // palettes one to one.
    ASSERT_EQ(root.GetMember("libraryPaths").elements().size(), 2u);
    EXPECT_EQ(root.GetMember("libraryPaths").GetElement(0).text(), File("gone/library"));
    EXPECT_EQ(root.GetMember("libraryPaths").GetElement(1).text(), "");
    EXPECT_EQ(root.GetMember("videoPath").text(), File("gone/picture.mp4"));
    EXPECT_EQ(root.GetMember("videoStartTime").number(), 2.5);
}

// A picture's place on the timeline is its project's: neither a new project nor one opened without
// a picture saves the place of the picture shown before it.
TEST_F(SaveSafetyTest, ThePictureStartStaysWithItsProject) {
    BuildOpenProject();
    gApp.videoPath = File("pics/cut.mp4");
    shownVideo.videoStartTime = 2.5f;
    ASSERT_TRUE(SaveProject(File("Pic/Pic.qvproj")));
    EXPECT_EQ(ReadJson(File("Pic/Pic.qvproj")).GetMember("videoStartTime").number(), 2.5);

    // The test does not touch videoStartTime here, so the 0 expected below has to come from
    // NewProject.
    NewProject();
    const std::string fresh = File("Fresh/Fresh.qvproj");
    CaptureOutput([&] { ASSERT_TRUE(SaveProject(fresh)); });
    EXPECT_EQ(ReadJson(fresh).GetMember("videoStartTime").number(), 0.0) << "a new project";

    NewProject();
    // Puts a picture and its start back without saving them, so that opening a project that has
    // none must clear the 2.5.
    gApp.videoPath = File("pics/cut.mp4");
    shownVideo.videoStartTime = 2.5f;
    ASSERT_TRUE(OpenProject(fresh));
    CaptureOutput([&] { ASSERT_TRUE(SaveProject(fresh)); });
    EXPECT_EQ(ReadJson(fresh).GetMember("videoStartTime").number(), 0.0) << "a project opened without a picture";
}

TEST_F(SaveSafetyTest, ALockThatCannotBeWrittenIsSaidOnce) {
    const std::string path = Saved("Locked");
    NewProject();
    // Something that is no file stands where the lock goes, as on a folder the program cannot write.
    fs::create_directories(path + ".lock/in the way");
    CaptureOutput([&] { ASSERT_TRUE(OpenProject(path)); });
    EXPECT_EQ(gApp.statusToast.text, "Project opened - no crash lock: the folder cannot be written");
    qvtest::RunBusyTaskToEnd();  // a backup waits while the audio loads
    gApp.projectDirty = true;
    CaptureOutput([&] { ASSERT_TRUE(AutoSave(path)); });
    // With the elapsed time at the interval a backup is due at once, so the check can run with a
    // step of 0.
    gApp.autoSaveElapsed = gApp.autoSaveInterval;
    CaptureOutput([] { RunAutoSaveCheck(0); });
    // The ordinary message shows that the lock's failure, told on opening, is not repeated by a
    // backup; the save below must not repeat it either.
    EXPECT_EQ(gApp.statusToast.text, "Auto-saved (backup)");
    CaptureOutput([&] { ASSERT_TRUE(SaveProject(path)); });
    EXPECT_EQ(gApp.statusToast.text, "Project saved");
}

TEST_F(SaveSafetyTest, TheWriterCountsTheRecordsAsTheReaderDoes) {
    BuildOpenProject();
    Event bounced;
    bounced.bounceSource.resize(2);
    // Bounced events nest: this one counts itself, its two sources and the one source inside the
    // first, 4 in all. With the fixture's two events that makes the 6 expected below.
    bounced.bounceSource[0].bounceSource.resize(1);
    gDoc.events.push_back(bounced);
    gDoc.userShapes.resize(3);
    gDoc.bannedFiles = {File("lib/hit.wav")};
    gDoc.bannedFileIds = {""};
    gApp.traceAnalysis.valid = true;
    gApp.traceAnalysis.frames.resize(7);
    gApp.traceAnalysis.events.resize(2);
    const std::string path = File("Counted/Counted.qvproj");
    ASSERT_TRUE(SaveProject(path));
    const ProjectSaveContext context = BuildProjectSaveContext();
    const ProjectRecordCounts written = CountProjectRecords(context);
    const ProjectRecordCounts read = CountStoredProjectRecords(ReadJson(path));
    // The fixed number matters: comparing only the two counts would also pass if both left out
    // nested events.
    EXPECT_EQ(written.events, 6u);
    EXPECT_EQ(written.events, read.events);
    EXPECT_EQ(written.layers, read.layers);
    EXPECT_EQ(written.userShapes, read.userShapes);
    EXPECT_EQ(written.texts, read.texts);
    EXPECT_EQ(written.linkedGroups, read.linkedGroups);
    EXPECT_EQ(written.traceFrames, read.traceFrames);
    EXPECT_EQ(written.traceEvents, read.traceEvents);
    EXPECT_EQ(EstimateProjectRecordBytes(written), EstimateProjectRecordBytes(read));
}

}  // namespace

/*
 * Checks what opening or starting a project does to the program's global state. Most tests fill
 * the globals, save, empty them through New and open the saved file, so that what they then find
 * must have come from disk; others write the project text by hand to reach a refusal or a special
 * read. Opening is followed through the document, engine, device, library, undo stack, lock file
 * and toast. A refused open must leave the project that was open untouched, and a built project's
 * audio has to be loaded by running the busy task before its voices are examined.
 */
#include "app/project/project_new.h"
#include "app/project/project_open.h"
#include "app/project/project_open_state.h"
#include "app/project/project_save.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/edit/event_clipboard.h"
#include "app/edit/event_commands.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/device/audio_device.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/render_preferences.h"
#include "audio/source/waveform_overview.h"
#include "foundation/file_identity.h"
#include "foundation/fixed_text.h"
#include "lifecycle_fixture.h"
#include "picture/video/video_reference.h"
#include "support/busy_task_runner.h"

namespace {

namespace fs = std::filesystem;
using qvtest::CaptureOutput;
using qvtest::ReadFileBytes;
using qvtest::WriteFileBytes;

class ProjectOpenTest : public qvtest::LifecycleTest {
protected:
    // Saves the open project to <name>/<name>.qvproj, then starts a new one; the saved path.
    std::string SaveAndLeave(const std::string& name) {
        const std::string path = File(name + "/" + name + ".qvproj");
        EXPECT_TRUE(SaveProject(path));
        // Without this step the checks after an open could pass on values left over from before
        // the save.
        NewProject();
        return path;
    }
};

// The previous names are what an event's old library filter is matched against when a project is
// opened.
LibraryPalette Palette(const std::string& name, const std::string& folder, std::vector<std::string> previous = {}) {
    LibraryPalette palette;
    palette.name = name;
    palette.folder = folder;
    palette.previousName = std::move(previous);
    return palette;
}

TEST_F(ProjectOpenTest, OpenRestoresTheDocumentTheSettingsTheEngineAndTheDevice) {
    BuildOpenProject();
    const std::string path = SaveAndLeave("Chase");
    // The saved project holds 96000, so setting all three rates to 48000 first proves that the
    // open changes each of them.
    gApp.projectSampleRate = 48000;
    gEngine.sampleRate.store(48000);
    gDevice.projectRate = 48000;
    // Undo, clipboard, selection and playhead belong to the project being left; each gets a value
    // here so that the checks below can see the open clear it.
    PushUndoSnapshot();
    gEventClipboard.events.resize(1);
    gApp.selectedEvents = {0};
    gApp.selectedEvent = 0;
    gApp.playhead = 7.0f;

    bool opened = false;
    const std::string out = CaptureOutput([&] { opened = OpenProject(path); });
    // Asserted outside the lambda, because a failing ASSERT inside it would return from the lambda
    // alone and let the test run on.
    ASSERT_TRUE(opened);
    // A built project loads its audio as the busy task.
    EXPECT_TRUE(gApp.busyTask.busy.load());
    EXPECT_STREQ(gApp.busyTask.message, "Loading audio…");
    // Must finish before the voices are examined, as the audio is loaded by this task and not by
    // OpenProject itself.
    ASSERT_TRUE(qvtest::RunBusyTaskToEnd());
    {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        // The old voice went with the old events; the opened project's layer has its own.
        ASSERT_EQ(gEngine.voices.size(), 1u);
        // Comparing ids shows that the voice was made for the layer just read; the index alone
        // would be 0 for the old voice as well.
        EXPECT_EQ(gEngine.voices[0].layerId, gDoc.layers[0].id);
        EXPECT_EQ(gEngine.voices[0].layerIndex, 0);
    }
    EXPECT_TRUE(gEngine.voicesReady.load());

    ASSERT_EQ(gDoc.events.size(), 2u);
    EXPECT_STREQ(gDoc.events[0].keywords, "one");
    ASSERT_EQ(gDoc.layers.size(), 1u);
    // The layer was built on lib/hit.wav. The save collected that sound into the project's Audio
    // folder, and the file names the copy.
    EXPECT_EQ(gDoc.layers[0].filepath, File("Chase/Audio/hit.wav"));
    EXPECT_TRUE(gDoc.built);
    EXPECT_FLOAT_EQ(gDoc.totalDuration, 42.0f);
    ASSERT_EQ(gDoc.scenes.size(), 1u);

    EXPECT_EQ(gApp.projectPath, path);
    EXPECT_EQ(gApp.projectDescription, "a chase");
    EXPECT_FALSE(gApp.projectDirty);
    EXPECT_EQ(gApp.autoSaveElapsed, 0.0);
    EXPECT_EQ(gApp.statusToast.text, "Project opened");
    EXPECT_FLOAT_EQ(gApp.statusToast.secondsLeft, 4.0f);
    EXPECT_EQ(ReadFileBytes(path + ".lock"), "pid=" + std::to_string(::getpid()) + "\n");
    EXPECT_EQ(gApp.recentProjects.front(), path);
    EXPECT_TRUE(UndoStack.empty());
    EXPECT_TRUE(gEventClipboard.events.empty());
    EXPECT_TRUE(gApp.selectedEvents.empty());
    EXPECT_EQ(gApp.selectedEvent, -1);
    EXPECT_EQ(gApp.playhead, 0.0f);
    // The view spans the whole opened project, whose duration is 42 s.
    EXPECT_FLOAT_EQ(gApp.viewSpan, 42.0f);

    EXPECT_FLOAT_EQ(gApp.exportSwitches.handleDuration, 2.5f);
    EXPECT_TRUE(gApp.exportSwitches.exportWavStems);
    EXPECT_FLOAT_EQ(gApp.workAreaIn, 1.0f);
    EXPECT_FLOAT_EQ(gApp.workAreaOut, 9.0f);
    EXPECT_EQ(gApp.linkedGroups.count("doors"), 1u);
    EXPECT_FLOAT_EQ(gEngine.masterGain.load(), 0.5f);
    EXPECT_FLOAT_EQ(gEngine.groupGain[1].load(), 0.25f);
    EXPECT_FLOAT_EQ(gEngine.reverbSettings.size, 0.9f);
    EXPECT_EQ(gApp.projectSampleRate, 96000);
    EXPECT_EQ(gEngine.sampleRate.load(), 96000);
    EXPECT_EQ(gDevice.projectRate, 96000);
    // The Clip has no layer, so its sound is looked up by the pinned path, taken from the opened
    // document because that is the path the overview is filed under.
    EXPECT_NE(FindWaveformOverview(std::string(FixedTextView(gDoc.events[1].pinnedFile))), nullptr);
}

TEST_F(ProjectOpenTest, OpenScansTheProjectsFoldersThatNoPaletteHoldsAndRenamesOldFilterNames) {
    fs::create_directories(File("sounds"));
    // These are the palettes at save time, and their three folders each take a different course on
    // reopening: lib is held by a palette, sounds is on disk but held by none, and gone was never
    // created.
    gLibrary.palettes = {Palette("Hits", File("lib")), Palette("Sounds", File("sounds")), Palette("Gone", File("gone"))};
    AddEvent(gDoc, 1.0f, kShapeSpot, 0.5f);
    // The space before the comma is deliberate: the name must still match "Old Hits" once trimmed.
    CopyFixedText(gDoc.events[0].libFilter, "Old Hits ,Current");
    const std::string path = SaveAndLeave("Lib");

    // The library changes between save and open. The lib folder now belongs to "Impacts", which
    // lists "Old Hits" as its second previous name, so the search has to go past the first one.
    gLibrary.palettes = {Palette("Impacts", File("lib"), {"Older", "Old Hits"}), Palette("Current", "")};
    CaptureOutput([&] { ASSERT_TRUE(OpenProject(path)); });
    // One scan starts, of the folder that is on disk and that no palette holds.
    ASSERT_TRUE(gLibrary.scanThread.joinable());
    // The join makes sure that the scan has ended before its name and status are read. The folder
    // was created empty, hence the status expected below.
    gLibrary.scanThread.join();
    EXPECT_STREQ(gLibrary.scanFolderName, "sounds");
    EXPECT_STREQ(gLibrary.scanStatus, "No audio files found.");
    EXPECT_STREQ(gDoc.events[0].libFilter, "Impacts,Current");
}

TEST_F(ProjectOpenTest, RemapRenamesOnlyFiltersThatNameAPreviousName) {
    // Two palettes claim "Old Hits"; the expected result is "Impacts", so the earlier palette
    // wins.
    const SoundLibrary library{{Palette("Impacts", "", {"Old Hits"}), Palette("Current", ""), Palette("Later", "", {"Old Hits"})}};
    struct Case {
        const char* filter;
        const char* result;
    } cases[] = {
        {"Old Hits ,Current", "Impacts,Current"},
        {" Current , Unknown", " Current , Unknown"},  // nothing renamed: left byte for byte
        {"Old Hits,,Nowhere ", "Impacts,,Nowhere"},
        {"", ""},
    };
    // In "Old Hits,,Nowhere " the first name matches, so the list is written anew: "Impacts", the
    // empty entry kept, and the unknown "Nowhere" kept without its trailing space. In the second
    // case no name matches, and the spaces stay.
    for (const Case& c : cases) {
        ProjectDocument document;
        document.events.resize(1);
        CopyFixedText(document.events[0].libFilter, c.filter);
        RemapEventLibFilters(library, document);
        EXPECT_STREQ(document.events[0].libFilter, c.result) << c.filter;
    }
}

TEST_F(ProjectOpenTest, ThePicturePassesToTheNextFrameAndAMissingOneIsAskedForOnce) {
    struct Case {
        const char* name;
        bool onDisk;
        std::string answer;  // the dialog's choice; empty is a cancel
        int asked;
        const char* toast;
    } cases[] = {
        {"present", true, "", 0, "Project opened"},
        {"missing, cancelled", false, "", 1, "Opened (some files missing)"},
        {"missing, located", false, "/elsewhere/cut.mp4", 1, "Opened (some files missing)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so each needs its own reset to lose the toast, picture and
        // dialog count effects of the one before.
        qvtest::ResetLifecycleGlobals();
        const std::string picture = File(std::string("pics/") + c.name + ".mp4");
        fs::create_directories(File("pics"));
        // Any bytes will do, because the open only passes the picture's path on and nothing here
        // decodes it.
        ASSERT_TRUE(WriteFileBytes(picture, "not really a picture"));
        gApp.videoPath = picture;
        shownVideo.videoStartTime = 2.5f;
        // The pointer difference is the case's index, giving the projects V0, V1 and V2.
        const std::string path = SaveAndLeave(std::string("V") + std::to_string(&c - cases));
        // Removed only after the save, so that the project file names a picture which is no longer
        // there.
        if (!c.onDisk) fs::remove(picture);

        int asked = 0;
        // Stands in for the file dialog and counts its calls; a present picture must not bring it
        // up at all.
        gApp.openFileDialog = [&](const char* title, const char*) {
            ++asked;
            EXPECT_STREQ(title, "Select a video file for reference");
            return c.answer;
        };
        // Pretends that another picture is on screen, which the open must ask to unload and whose
        // path it must drop.
        shownVideo.loaded = true;
        gApp.videoPath = "/shown/before.mp4";
        ASSERT_TRUE(OpenProject(path));
        EXPECT_EQ(asked, c.asked);
        EXPECT_TRUE(gApp.videoUnloadRequested);
        EXPECT_TRUE(gApp.videoPath.empty());
        // A cancelled dialog keeps the saved path although the file is missing, while a choice
        // replaces it. The start time of 2.5 s is kept in all three cases.
        EXPECT_EQ(gApp.projectVideoPath, c.answer.empty() ? picture : c.answer);
        EXPECT_FLOAT_EQ(gApp.projectVideoStart, 2.5f);
        EXPECT_EQ(gApp.statusToast.text, c.toast);
    }
}

TEST_F(ProjectOpenTest, AFileThatIsNotAProjectLeavesTheOpenProjectAsItWas) {
    BuildOpenProject();
    const std::string open = File("Open/Open.qvproj");
    ASSERT_TRUE(SaveProject(open));
    // Saving leaves nothing unsaved, so the flag is raised again to show that a refused open does
    // not clear it.
    gApp.projectDirty = true;
    fs::create_directories(File("bad/folder.qvproj"));
    // The cases cover a path with no regular file, text that is not JSON, and JSON that does not
    // name the format. The name is matched by case: "quorvane" is refused here, while the next
    // test opens a file that says "Quorvane". An upper-case .TXT still gets the advice to import.
    struct Case {
        const char* name;
        const char* text;  // null: nothing written
        const char* toast;
        float seconds;
    } cases[] = {
        {"bad/missing.qvproj", nullptr, "File not found - missing.qvproj", 3.0f},
        {"bad/folder.qvproj", nullptr, "File not found - folder.qvproj", 3.0f},
        {"bad/other.qvproj", "{\"format\": \"quorvane\", \"version\": 9}",
         "Error: Not a Quorvane project file - other.qvproj is not a Quorvane project", 4.0f},
        {"bad/array.qvproj", "[1, 2]", "Error: Invalid JSON - array.qvproj is not a Quorvane project", 4.0f},
        {"bad/empty.qvproj", "", "Error: Empty file", 4.0f},
        // What File > Open is given by mistake: a delivery or a session's text, which the import reads.
        {"bad/Reel 2.aaf", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1",
         "Error: Invalid JSON - Reel 2.aaf is not a project: bring it in with File > Reconform from AAF or Session "
         "Info", 4.0f},
        {"bad/Reel 2.TXT", "SESSION NAME:\tReel 2\n",
         "Error: Invalid JSON - Reel 2.TXT is not a project: bring it in with File > Reconform from AAF or Session "
         "Info", 4.0f},
    };
    const std::string openLock = ReadFileBytes(open + ".lock");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = File(c.name);
        if (c.text) {
            ASSERT_TRUE(WriteFileBytes(path, c.text));
            // A lock left beside a file that is about to be refused, naming a process other than
            // this one.
            ASSERT_TRUE(WriteFileBytes(path + ".lock", "pid=1\n"));
        }
        EXPECT_FALSE(OpenProject(path));
        EXPECT_EQ(gApp.statusToast.text, c.toast);
        EXPECT_EQ(gApp.statusToast.tone, ToastTone::Failed);  // never in the colour of success
        EXPECT_FLOAT_EQ(gApp.statusToast.secondsLeft, c.seconds);
        EXPECT_FALSE(fs::exists(path + ".lock"));  // a lock beside the refused file is gone
        EXPECT_EQ(gApp.projectPath, open);
        EXPECT_TRUE(gApp.projectDirty);
        EXPECT_EQ(gDoc.events.size(), 2u);
        // The voice that BuildOpenProject put in the engine is still there, so a refusal comes
        // before anything is swapped.
        EXPECT_EQ(gEngine.voices.size(), 1u);
        EXPECT_EQ(ReadFileBytes(open + ".lock"), openLock);
        EXPECT_EQ(gApp.recentProjects.front(), open);
    }

    // The open project's own file spoilt on disk: reopening it fails and it keeps its lock.
    ASSERT_TRUE(WriteFileBytes(open, "{}"));
    // Here the refused file and the open project share one path, so the removal of a refused
    // file's lock, seen in the loop above, must not apply. "{}" is valid JSON but names no format.
    EXPECT_FALSE(OpenProject(open));
    EXPECT_EQ(gApp.statusToast.text, "Error: Not a Quorvane project file - Open.qvproj is not a Quorvane project");
    EXPECT_EQ(ReadFileBytes(open + ".lock"), openLock);
    EXPECT_EQ(gDoc.events.size(), 2u);
}

TEST_F(ProjectOpenTest, TheFileIsReadWithoutTheEngineLockWhichIsTakenOnlyForTheSwap) {
    BuildOpenProject();
    // A file whose read makes a new file id: the random source is asked while the file is parsed,
    // and from there another thread (the player) tries the engine lock.
    fs::create_directories(File("Parse"));
    const std::string banned = File("Parse/banned-" + std::to_string(::getpid()) + ".bin");
    // The text includes the path, which holds the process id, so no earlier run or test can have
    // registered the same content and the registry has to make a new id.
    ASSERT_TRUE(WriteFileBytes(banned, "content seen by no registry before " + banned));
    const std::string path = File("Parse/Parse.qvproj");
    ASSERT_TRUE(WriteFileBytes(path, "{\"format\": \"Quorvane\", \"version\": 9, \"bannedFiles\": [\"" + banned + "\"]}"));

    FileIdRegistry& registry = GetFileIdRegistry();
    int asked = 0;
    bool engineFreeWhileParsing = false;
    registry.randomSource = [&](void* out, std::size_t count) {
        ++asked;
        // The attempt needs a thread of its own: calling try_lock on a std::mutex that the calling
        // thread already holds is undefined. If the open held the lock during the parse, the
        // attempt would fail and the flag stay false.
        std::thread player([&] {
            engineFreeWhileParsing = gEngine.mutex.try_lock();
            // Given back at once, or the open would wait for ever when it takes the lock for the
            // swap.
            if (engineFreeWhileParsing) gEngine.mutex.unlock();
        });
        player.join();
        // Fixed bytes make the id predictable: eight bytes of 0x5a read as the sixteen hex digits
        // expected below.
        std::memset(out, 0x5a, count);
        return true;
    };
    const bool opened = OpenProject(path);
    // Cleared before the first ASSERT, which could leave the test early: the lambda refers to
    // local variables and the registry outlives them.
    registry.randomSource = nullptr;
    ASSERT_TRUE(opened);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(engineFreeWhileParsing);
    ASSERT_EQ(gDoc.bannedFileIds.size(), 1u);
    EXPECT_EQ(gDoc.bannedFileIds[0], "5a5a5a5a5a5a5a5a");
    EXPECT_TRUE(gEngine.voices.empty());
}

TEST_F(ProjectOpenTest, ANewerFileOpensWithTheReadersWarning) {
    const std::string path = SaveAndLeave("Newer");
    std::string text = ReadFileBytes(path);
    const std::string key = "\"minReaderVersion\": 1";
    // Raising the minimum reader version from 1 to 10 is the one change made. The key must appear
    // in the file exactly as spelled, since replace throws when find has no match.
    text.replace(text.find(key), key.size(), "\"minReaderVersion\": 10");
    ASSERT_TRUE(WriteFileBytes(path, text));
    ASSERT_TRUE(OpenProject(path));
    // A result of 0 from rfind with position 0 means that the text starts with the phrase. The
    // version between the two checked parts is left open.
    EXPECT_EQ(gApp.statusToast.text.rfind("Newer version project (saved by v", 0), 0u) << gApp.statusToast.text;
    EXPECT_NE(gApp.statusToast.text.find(") - some data may be lost if you save"), std::string::npos);
}

TEST_F(ProjectOpenTest, NewProjectEmptiesTheProjectAndKeepsTheGenerationSettings) {
    BuildOpenProject();
    const std::string path = File("Old/Old.qvproj");
    // The save gives the project a path and a lock file, both of which New has to let go.
    ASSERT_TRUE(SaveProject(path));
    gApp.projectDirty = true;
    PushUndoSnapshot();
    gEventClipboard.events.resize(2);
    // Scale type and alloy algorithm are generation settings, given values here that New must
    // carry over, unlike the events and scenes.
    gDoc.scaleType = 3;
    gDoc.alloyAlgorithm = 1;
    // Two groups are changed because New treats them differently: group 0 returns to 1.0, while
    // group 5 keeps its 0.3.
    gEngine.groupGain[0].store(0.1f);
    gEngine.groupGain[5].store(0.3f);
    gEngine.refGain.store(0.2f);
    // The path alone stands for a picture in use; New must answer it with a request to unload.
    gApp.videoPath = File("pics/cut.mp4");
    gApp.selectedEvent = 1;
    gApp.viewSpan = 10.0f;

    NewProject();
    EXPECT_TRUE(gDoc.events.empty());
    EXPECT_TRUE(gDoc.layers.empty());
    EXPECT_TRUE(gDoc.scenes.empty());
    EXPECT_FALSE(gDoc.built);
    EXPECT_FLOAT_EQ(gDoc.totalDuration, 30.0f);
    EXPECT_FLOAT_EQ(gDoc.fps, 24.0f);
    EXPECT_EQ(gDoc.trackLayout.busCount, 3);
    EXPECT_EQ(gDoc.scaleType, 3);
    EXPECT_EQ(gDoc.alloyAlgorithm, 1);
    EXPECT_TRUE(gEngine.voices.empty());
    EXPECT_TRUE(gEngine.attackTimes.empty());
    EXPECT_FLOAT_EQ(gEngine.groupGain[0].load(), 1.0f);
    EXPECT_FLOAT_EQ(gEngine.groupGain[5].load(), 0.3f);
    EXPECT_FLOAT_EQ(gEngine.refGain.load(), 1.0f);
    EXPECT_FLOAT_EQ(gEngine.masterGain.load(), 1.0f);
    EXPECT_TRUE(UndoStack.empty());
    EXPECT_TRUE(gEventClipboard.events.empty());
    EXPECT_FALSE(fs::exists(path + ".lock"));
    EXPECT_TRUE(gApp.crashLockPath.empty());
    EXPECT_TRUE(gApp.projectPath.empty());
    EXPECT_TRUE(gApp.projectDescription.empty());
    EXPECT_FALSE(gApp.projectDirty);
    EXPECT_TRUE(gApp.videoUnloadRequested);
    EXPECT_EQ(gApp.selectedEvent, -1);
    // The view goes from 10 s to the new project's full duration of 30 s.
    EXPECT_FLOAT_EQ(gApp.viewSpan, 30.0f);
    EXPECT_FLOAT_EQ(gApp.workAreaIn, -1.0f);
    EXPECT_EQ(gApp.statusToast.text, "New project");
    EXPECT_FLOAT_EQ(gApp.statusToast.secondsLeft, 2.0f);
    EXPECT_TRUE(fs::is_regular_file(path));  // the file itself stays
}

}  // namespace

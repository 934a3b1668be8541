/*
 * Follows an export from the click to the result toast. A fake save dialog supplies the typed
 * path, StartExportWith runs a recording job body on the worker thread, and the tests read back
 * the settings it was handed. Other tests run the real job through StartExport on a small mixdown
 * session and look at the files, the question about existing files and the print ledger. Job,
 * document and library are globals, so they are reset around the tests, and a finished job has to
 * be released before the next start. The last tests check the Export button's rules and the
 * channel lines.
 */
#include "app/frame/export_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/frame/export_tab_rules.h"
#include "app/frame/pending_work.h"
#include "app/state/app_folders.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "foundation/fixed_text.h"
#include "foundation/json_lookup.h"
#include "library/records/sound_library.h"
#include "picture/video/video_reference.h"
#include "provenance/ledger/index_rebuild.h"
#include "provenance/ledger/ledger_recovery.h"
#include "provenance/ledger/print_lookup.h"
#include "project/project_document.h"
#include "support/delivery_session.h"
#include "support/document_globals.h"
#include "support/temp_dir.h"

namespace {

// The settings the worker received, handed back to the test thread.
struct ReceivedSettings {
    // Held by the worker while it stores the settings and by the test thread while it reads them.
    std::mutex mutex;
    // Empty until a recorder body has run; a later run overwrites it.
    std::optional<ExportJobSettings> settings;
    // Lets a test prove that a refused start never reached the job body.
    int runs = 0;
};

// Points APPDATA, which holds the ledger, at a folder of the test's until it goes.
class AppDataFolder {
public:
    // The old value is copied into a string before Point runs, because setenv may invalidate the
    // pointer that getenv returned.
    explicit AppDataFolder(const std::string& folder) {
        const char* saved = std::getenv("APPDATA");
        had_ = saved != nullptr;
        if (had_) saved_ = saved;
        Point(folder);
    }
    // A variable that was not set before is removed again, which is not the same as leaving it set
    // to an empty text.
    ~AppDataFolder() {
        if (had_) ::setenv("APPDATA", saved_.c_str(), 1);
        else ::unsetenv("APPDATA");
    }
    // A copy would put the old value back when it goes, while the original is still meant to hold
    // the test's folder.
    AppDataFolder(const AppDataFolder&) = delete;
    AppDataFolder& operator=(const AppDataFolder&) = delete;
    // Can be called again to move to another folder: the saved value stays the one from before
    // construction, so the destructor still restores that.
    void Point(const std::string& folder) const { ::setenv("APPDATA", folder.c_str(), 1); }

private:
    bool had_ = false;
    std::string saved_;
};

class ExportStartTest : public ::testing::Test {
protected:
    // The dialog is a closure on this fixture that counts its calls and answers with typedPath_.
    // An empty answer stands for a cancelled dialog. The library and the video's start time are
    // cleared by hand beside the reset.
    void SetUp() override {
        ResetDocumentGlobals();
        gLibrary.palettes.clear();
        shownVideo.videoStartTime = 0;
        gApp.exportSaveDialog = [this] {
            ++dialogCalls_;
            return typedPath_;
        };
    }
    void TearDown() override {
        // The join comes first, because the job body writes to received_ and to the global job.
        // Resetting the globals or destroying the fixture while it runs would pull both from under
        // it. This also runs after tests that started no worker or have joined it already.
        JoinExportThread(gApp.exportJob);
        gLibrary.palettes.clear();
        shownVideo.videoStartTime = 0;
        ResetDocumentGlobals();
    }

    // A job body that notes the settings it was given and ends the job with `failed`.
    ExportJobBody Recorder(bool failed = false) {
        // The closure keeps the fixture's address and its own copy of `failed`, as it runs on the
        // worker after this method has returned.
        return [this, failed](const ExportJobSettings& settings, ExportJob&, ExportJobInputs&) {
            {
                std::lock_guard<std::mutex> lock(received_.mutex);
                received_.settings = settings;
                ++received_.runs;
            }
            // Finishing comes after the settings are stored and the lock is released. The test
            // thread waits for the done flag and then reads the settings, so the other order could
            // let it read too early.
            FinishExportJob(gApp.exportJob, failed);
        };
    }

    // Starts an export through the fake dialog and waits for the worker to end.
    ExportJobSettings Export(const std::string& typed) {
        typedPath_ = typed;
        // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
        // method has to return the settings.
        EXPECT_TRUE(StartExportWith(Recorder()));
        while (!gApp.exportJob.done.load()) std::this_thread::yield();
        JoinExportThread(gApp.exportJob);
        std::lock_guard<std::mutex> lock(received_.mutex);
        // If no body ran, default settings are returned, so the caller's checks fail instead of
        // reading an empty optional.
        return received_.settings.value_or(ExportJobSettings());
    }

    // What the fake dialog answers; it is read at the call, so a test sets it before starting the
    // export.
    std::string typedPath_;
    int dialogCalls_ = 0;
    ReceivedSettings received_;
};

// The cut is at the last slash. For "/Mix" nothing stands before it, so the folder is the root
// itself and not an empty text. For "/tmp/Out/" nothing stands after it, so the program's own name
// serves as the base name.
TEST(ExportPathTest, TheTypedPathSplitsIntoFolderAndBaseName) {
    struct Case {
        const char* typed;
        const char* outDir;
        const char* baseName;
    } cases[] = {
        {"/tmp/Out/Mix", "/tmp/Out", "Mix"},
        {"/tmp/Out/Mix.wav", "/tmp/Out", "Mix.wav"},  // as typed: no extension is taken off
        {"Mix", "Mix", "Mix"},                        // no folder part: the path itself
        {"/tmp/Out/", "/tmp/Out", "Quorvane"},        // no name
        {"/Mix", "/", "Mix"},
    };
    for (const Case& c : cases) {
        std::string outDir, baseName;
        SplitExportPath(c.typed, outDir, baseName);
        EXPECT_EQ(outDir, c.outDir) << c.typed;
        EXPECT_EQ(baseName, c.baseName) << c.typed;
    }
}

// Each case changes the globals, exports through the fake dialog and checks the copy of the
// settings that the job body received. The first case pins the defaults, and the others change
// what they name.
TEST_F(ExportStartTest, TheJobReceivesEverySettingAsItWasAtTheClick) {
    struct Case {
        const char* name;
        const char* typed;
        // Runs after the reset and before the click, so it describes the state the snapshot is
        // taken from.
        std::function<void()> setup;
        std::function<void(const ExportJobSettings&)> check;
    };
    const std::vector<Case> cases = {
        {"defaults", "/out/Reel1", [] {},
         [](const ExportJobSettings& s) {
             EXPECT_EQ(s.outDir, "/out");
             EXPECT_EQ(s.baseName, "Reel1");
             EXPECT_TRUE(s.formatAAF);
             EXPECT_FALSE(s.formatWAV);
             // The mixdown switch is on although the WAV format is off: the kinds are handed over
             // as they stand, whatever the format switches say.
             EXPECT_TRUE(s.wavMixdown);
             EXPECT_FALSE(s.wavStems || s.wavTracks || s.wavClips);
             EXPECT_TRUE(s.reverbStem);
             EXPECT_TRUE(s.aafHandles);
             EXPECT_FLOAT_EQ(s.handles, -1.0f);  // full source by default
             EXPECT_FALSE(s.aafSnapToFrames);
             EXPECT_TRUE(s.aafFillVirtual);
             EXPECT_TRUE(s.aafVolAuto);
             EXPECT_FALSE(s.aafMarkers);
             EXPECT_FALSE(s.aafSourceChannels);
             EXPECT_TRUE(s.aafMultichannelTracks);
             // A work area of -1 to -1 means that none is set.
             EXPECT_FLOAT_EQ(s.workIn, -1.0f);
             EXPECT_FLOAT_EQ(s.workOut, -1.0f);
             EXPECT_EQ(s.sampleRate, 48000);
             EXPECT_EQ(s.busNames.size(), 3u);
             EXPECT_EQ(s.exportWavLayout, 0);
             EXPECT_EQ(s.exportWavLUFSIndex, 0);
             EXPECT_FALSE(s.embedPrintToken);
             EXPECT_TRUE(s.projectPath.empty());
             EXPECT_TRUE(s.videoPath.empty());
             EXPECT_TRUE(s.libraryRoots.empty());
             EXPECT_FALSE(s.userFolder.empty());
         }},
        {"every switch turned", "/out/Mix.wav",
         [] {
             // Turns the switches away from the defaults checked above, so a setting copied from
             // the wrong switch, or not copied at all, shows.
             ExportSwitches& sw = gApp.exportSwitches;
             sw.exportFormatAAF = false;
             sw.exportFormatWAV = true;
             sw.exportWavMixdown = false;
             sw.exportWavStems = sw.exportWavTracks = sw.exportWavClips = true;
             sw.exportReverbStem = false;
             sw.handleFullSource = false;
             // The duration counts only while the full source switch is off: here it gives handles
             // of 2.5, while the project case below has the switch on with 4.0 and still gets -1.
             sw.handleDuration = 2.5f;
             sw.fadeInDuration = 0.02f;
             sw.fadeOutDuration = 0.3f;
             sw.snapToFrames = true;        // never reaches the AAF
             sw.exportFillVirtual = false;  // neither does this
             sw.exportAAFMarkers = true;
             sw.exportAAFVolAuto = false;
             sw.exportAAFSourceChannels = true;
             gApp.exportAAFMultichannelTracks = false;
             gApp.projectSampleRate = 96000;
             gApp.exportWavLayout = 2;
             gApp.exportWavLUFSIndex = 4;
             gApp.embedPrintToken = true;
         },
         [](const ExportJobSettings& s) {
             EXPECT_EQ(s.baseName, "Mix.wav");
             EXPECT_FALSE(s.formatAAF);
             EXPECT_TRUE(s.formatWAV);
             EXPECT_FALSE(s.wavMixdown);
             EXPECT_TRUE(s.wavStems && s.wavTracks && s.wavClips);
             EXPECT_FALSE(s.reverbStem);
             EXPECT_FLOAT_EQ(s.handles, 2.5f);
             EXPECT_FLOAT_EQ(s.fadeIn, 0.02f);
             EXPECT_FLOAT_EQ(s.fadeOut, 0.3f);
             EXPECT_FALSE(s.aafSnapToFrames);
             EXPECT_TRUE(s.aafFillVirtual);
             // Stays on with either way of measuring the handles: the full source above and a
             // fixed length here.
             EXPECT_TRUE(s.aafHandles);
             EXPECT_TRUE(s.aafMarkers);
             EXPECT_FALSE(s.aafVolAuto);
             EXPECT_TRUE(s.aafSourceChannels);
             EXPECT_FALSE(s.aafMultichannelTracks);
             EXPECT_EQ(s.sampleRate, 96000);
             EXPECT_EQ(s.exportWavLayout, 2);
             EXPECT_EQ(s.exportWavLUFSIndex, 4);
             EXPECT_TRUE(s.embedPrintToken);
         }},
        {"a work area of no length", "/out/A", [] { gApp.workAreaIn = gApp.workAreaOut = 10; },
         [](const ExportJobSettings& s) {
             // An out point equal to the in point spans nothing, so 10 to 10 is handed over as no
             // work area rather than as an empty one.
             EXPECT_FLOAT_EQ(s.workIn, -1.0f);
             EXPECT_FLOAT_EQ(s.workOut, -1.0f);
         }},
        {"a work area backwards", "/out/A",
         [] {
             // In at 12 and out at 10: the two are not swapped into a usable range, the area
             // counts as unset.
             gApp.workAreaIn = 12;
             gApp.workAreaOut = 10;
         },
         [](const ExportJobSettings& s) { EXPECT_FLOAT_EQ(s.workIn, -1.0f); }},
        {"a work area", "/out/A",
         [] {
             gApp.workAreaIn = 10;
             gApp.workAreaOut = 12;
         },
         [](const ExportJobSettings& s) {
             EXPECT_FLOAT_EQ(s.workIn, 10.0f);
             EXPECT_FLOAT_EQ(s.workOut, 12.0f);
         }},
        {"the project", "Mix",
         [] {
             gDoc.fps = 29.97f;
             gDoc.totalDuration = 95.5f;
             // Just below a whole number, to tell cutting off the fraction from rounding: 3599.9
             // has to arrive as 3599, not 3600.
             gDoc.startTC = 3599.9f;
             gDoc.trackLayout.busCount = 3;
             CopyFixedText(gDoc.trackLayout.buses[0].name, "DX");
             CopyFixedText(gDoc.trackLayout.buses[1].name, "FX");
             CopyFixedText(gDoc.trackLayout.buses[2].name, "BG");
             // With a bus count of 3 the live buses are 0 to 2. This fourth name lies past the
             // count and must not reach the job.
             CopyFixedText(gDoc.trackLayout.buses[3].name, "Not live");
             gApp.exportSwitches.handleFullSource = true;
             gApp.exportSwitches.handleDuration = 4.0f;
             gApp.projectPath = "/films/reel.qvproj";
             gApp.videoPath = "/films/reel.mov";
             shownVideo.videoStartTime = 3.5f;
             LibraryPalette a, b;
             a.folder = "/sounds/doors";
             b.folder = "/sounds/rain";
             gLibrary.palettes = {a, b};
         },
         [](const ExportJobSettings& s) {
             // The typed path has no folder part, so it serves as both folder and base name.
             EXPECT_EQ(s.outDir, "Mix");
             EXPECT_EQ(s.baseName, "Mix");
             EXPECT_FLOAT_EQ(s.fps, 29.97f);
             EXPECT_FLOAT_EQ(s.duration, 95.5f);
             EXPECT_EQ(s.startTC, 3599);
             EXPECT_EQ(s.busNames, (std::vector<std::string>{"DX", "FX", "BG"}));
             EXPECT_FLOAT_EQ(s.handles, -1.0f);
             EXPECT_EQ(s.projectPath, "/films/reel.qvproj");
             EXPECT_EQ(s.videoPath, "/films/reel.mov");
             EXPECT_FLOAT_EQ(s.videoStartTime, 3.5f);
             // The job gets the folders of the palettes, in palette order.
             EXPECT_EQ(s.libraryRoots, (std::vector<std::string>{"/sounds/doors", "/sounds/rain"}));
         }},
        {"a negative start", "/out/A", [] { gDoc.startTC = -2.7f; },
         [](const ExportJobSettings& s) { EXPECT_EQ(s.startTC, -2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDocumentGlobals();
        gLibrary.palettes.clear();
        // Installed again after the reset, this time without the counter, which this test does not
        // read.
        gApp.exportSaveDialog = [this] { return typedPath_; };
        c.setup();
        c.check(Export(c.typed));
        // The job was reset for the run, and a later edit reaches no snapshot already taken.
        EXPECT_TRUE(gApp.exportJob.running.load());
        EXPECT_EQ(ExportStatusText(gApp.exportJob), "Exporting…");
        // The recorder reports no progress, so this is still the value from the start of the job.
        EXPECT_FLOAT_EQ(gApp.exportJob.progress.load(), -1.0f);
        EXPECT_TRUE(static_cast<bool>(gApp.exportJob.onFinished));
        gApp.exportJob.running.store(false);
        gApp.exportJob.done.store(false);
    }
}

TEST_F(ExportStartTest, ACancelledDialogOrARunningExportStartsNothing) {
    // Leaves the traces of an earlier export, a status text and a failure flag, to show that a
    // cancelled dialog touches neither. The job may be reset only once a path is known.
    SetExportStatusText(gApp.exportJob, "Export complete - 2 files");
    gApp.exportJob.failed.store(true);
    typedPath_.clear();
    EXPECT_FALSE(StartExportWith(Recorder()));
    EXPECT_EQ(dialogCalls_, 1);
    EXPECT_FALSE(gApp.exportJob.running.load());
    EXPECT_TRUE(gApp.exportJob.failed.load());
    EXPECT_EQ(ExportStatusText(gApp.exportJob), "Export complete - 2 files");
    EXPECT_FALSE(static_cast<bool>(gApp.exportJob.onFinished));
    EXPECT_FALSE(gApp.exportJob.threadJoinable);

    typedPath_ = "/out/Mix";
    gApp.exportJob.running.store(true);
    // The running job is checked before the dialog is opened, so the user is not asked for a path
    // that could not be used.
    EXPECT_FALSE(StartExportWith(Recorder()));
    EXPECT_EQ(dialogCalls_, 1);  // not even asked
    EXPECT_FALSE(gApp.exportJob.threadJoinable);
    gApp.exportJob.running.store(false);

    // Without a dialog the start has to refuse: calling an empty std::function would throw.
    gApp.exportSaveDialog = nullptr;
    EXPECT_FALSE(StartExportWith(Recorder()));
    // Covers all three refused starts above.
    EXPECT_EQ(received_.runs, 0);
}

TEST_F(ExportStartTest, AWorkerThatCannotStartLeavesTheJobIdleAndSaysSoAtOnce) {
    typedPath_ = "/out/Mix";
    bool finishedCalled = false;
    // A callback left on the job beforehand. The failed start has to drop it without calling it,
    // since no export finished.
    gApp.exportJob.onFinished = [&] { finishedCalled = true; };
    // No address space holds this stack: the thread cannot be created.
    EXPECT_FALSE(StartExportWith(Recorder(), std::size_t{1} << 62));
    ExportJob& job = gApp.exportJob;
    EXPECT_FALSE(job.running.load());
    // Done stays false, as no worker ran to set it and no completion is waiting to be taken.
    EXPECT_FALSE(job.done.load());
    EXPECT_TRUE(job.failed.load());
    EXPECT_FALSE(job.threadJoinable);
    EXPECT_FALSE(static_cast<bool>(job.onFinished));
    EXPECT_FALSE(finishedCalled);
    // The toast is set within the failed call itself, because no worker is left to bring a
    // completion that a later frame could announce.
    EXPECT_EQ(gApp.statusToast.text, "Export failed");
    EXPECT_FLOAT_EQ(gApp.statusToast.secondsLeft, 5.0f);
    EXPECT_EQ(received_.runs, 0);
    EXPECT_EQ(ExportButtonRefusal(gApp, true, true), nullptr);  // the button is usable again
    // The frame's completion handling finds nothing left to do.
    gApp.statusToast.text.clear();
    // With the text emptied and the clock moved on, a second announcement of the same failure
    // would show up here.
    gApp.uiClock = 100;
    TakeExportCompletion();
    EXPECT_TRUE(gApp.statusToast.text.empty());
}

// Plays the frame loop by hand after the worker has ended and counts the frames that bring a
// toast. The clock starts at 50 and moves by a sixtieth of a second a frame.
TEST_F(ExportStartTest, TheResultToastAppearsOnceAfterTheJobHasEndedAndSaysWhereTheFilesWent) {
    struct Case {
        bool failed;
        bool aaf;
        const char* text;
    };
    // With the AAF the whole export lands in its session folder; WAVs alone go where the dialog pointed.
    const Case cases[] = {{false, false, "Export complete - in /out"},
                          {false, true, "Export complete - in /out/Mix"},
                          {true, true, "Export failed"}};
    for (const auto& [failed, aaf, text] : cases) {
        SCOPED_TRACE(text);
        // Exactly one format is on in each case, since the folder named in the toast depends on
        // the AAF: /out/Mix with it, /out without.
        gApp.exportSwitches.exportFormatAAF = aaf;
        gApp.exportSwitches.exportFormatWAV = !aaf;
        typedPath_ = "/out/Mix";
        gApp.statusToast = StatusToast();
        gApp.uiClock = 50;
        ASSERT_TRUE(StartExportWith(Recorder(failed)));
        while (!gApp.exportJob.done.load()) std::this_thread::yield();
        int shown = 0;
        for (int frame = 0; frame < 120; ++frame) {  // two seconds of frames
            gApp.uiClock += 1.0 / 60;
            TakeExportCompletion();
            if (!gApp.statusToast.text.empty()) {
                ++shown;
                EXPECT_EQ(gApp.statusToast.text, text);
                EXPECT_EQ(gApp.statusToast.tone, failed ? ToastTone::Failed : ToastTone::Success);
                EXPECT_FLOAT_EQ(gApp.statusToast.secondsLeft, 5.0f);
                // The frame that shows the toast has also released the job, so the next case can
                // start without clearing any flags.
                EXPECT_FALSE(gApp.exportJob.running.load());
                // Emptied after it has been counted, so a toast still standing from an earlier
                // frame is not counted twice and a second announcement would make the count 2.
                gApp.statusToast = StatusToast();
            }
        }
        EXPECT_EQ(shown, 1);
    }
}

// An export through the button into a folder that holds a file of its mixdown's name: the job asks
// once, through the Export tab's question, before it writes anything, and each answer does what it
// says: Replace puts the new mixdown in the file's place, Keep both writes it beside the old file,
// Cancel writes nothing. The old file is changed only after Replace.
TEST_F(ExportStartTest, AFileOfTheExportsNamesIsReplacedOnlyWhenTheUserSaysSo) {
    // Declared before the APPDATA guard, so it is destroyed after it: the variable points back to
    // its old value before the folder is removed.
    qvtest::TempDir folders;
    const AppDataFolder appData(folders.File("appdata"));
    const std::string out = folders.File("Out");
    struct Case {
        ExportReplaceChoice choice;
        const char* name;
        // Listed in sorted order: "Reel 2.wav" comes before "Reel.qvprints.json" because a space
        // sorts before a dot.
        std::vector<std::string> entries;  // of the export folder afterwards
        bool oldKept;
        const char* status;
    };
    const Case cases[] = {
        {ExportReplaceChoice::Replace, "replace", {"Reel.qvprints.json", "Reel.wav"}, false, "Export complete - 1 file"},
        {ExportReplaceChoice::KeepBoth, "keep both", {"Reel 2.wav", "Reel.qvprints.json", "Reel.wav"}, true,
         "Export complete - 1 file"},
        {ExportReplaceChoice::Cancel, "cancel", {"Reel.wav"}, true, "Export cancelled - nothing was written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        // Known bytes that no export would write, so a comparison tells whether the old file is
        // still there.
        ASSERT_TRUE(qvtest::WriteFileBytes(out + "/Reel.wav", "another program's sound"));
        qvtest::BuildMixdownSessionInGlobals();
        typedPath_ = out + "/Reel";
        testing::internal::CaptureStdout();
        ASSERT_TRUE(StartExport());
        // Filled by the worker's question. The wait below also ends when the job is done, so a job
        // that never asks fails the next check instead of hanging the test.
        std::vector<std::string> asked;
        while (!PendingExportReplaceFiles(asked) && !gApp.exportJob.done.load()) std::this_thread::yield();
        EXPECT_EQ(asked, std::vector<std::string>{out + "/Reel.wav"});
        // The worker is waiting for the answer at this point, so the folder is still as the test
        // left it.
        EXPECT_EQ(qvtest::ReadFileBytes(out + "/Reel.wav"), "another program's sound") << "nothing written yet";
        // The answer lets the worker go on; a second wait for the end of the job follows.
        AnswerExportReplace(c.choice);
        while (!gApp.exportJob.done.load()) std::this_thread::yield();
        JoinExportThread(gApp.exportJob);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ExportStatusText(gApp.exportJob), c.status);
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(out)) entries.push_back(entry.path().filename());
        // A directory iterator gives its entries in no fixed order, so they are sorted before the
        // comparison.
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(qvtest::ReadFileBytes(out + "/Reel.wav") == "another program's sound", c.oldKept);
        // No frame takes the completion in this test, so the flags are cleared by hand for the
        // next case.
        gApp.exportJob.running.store(false);
        gApp.exportJob.done.store(false);
    }
}

// An export through the button whose provenance sidecar cannot be written (its name taken, as a full
// disk refuses it): the files stand and the result toast says the sidecar is missing, not in the
// colour of success.
TEST_F(ExportStartTest, ASidecarThatCannotBeWrittenIsSaidInTheResultToast) {
    qvtest::TempDir folders;
    const AppDataFolder appData(folders.File("appdata"));
    const std::string out = folders.File("Out");
    // A folder takes the sidecar's name, so no file can be written there, while the mixdown beside
    // it still can be.
    std::filesystem::create_directories(out + "/Reel.qvprints.json");
    qvtest::BuildMixdownSessionInGlobals();
    typedPath_ = out + "/Reel";
    gApp.statusToast = StatusToast();
    gApp.uiClock = 50;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(StartExport());
    std::vector<std::string> asked;
    while (!gApp.exportJob.done.load() && !PendingExportReplaceFiles(asked)) std::this_thread::yield();
    // A question is not expected here. If one comes it is answered, so that the job ends and the
    // check below reports it instead of the test waiting forever.
    if (!asked.empty()) AnswerExportReplace(ExportReplaceChoice::Cancel);
    EXPECT_EQ(asked, std::vector<std::string>{}) << "nothing of the export's is in its folder";
    while (!gApp.exportJob.done.load()) std::this_thread::yield();
    // Stops at the first toast, or after 120 frames, which are two seconds, when none comes.
    for (int frame = 0; frame < 120 && gApp.statusToast.text.empty(); ++frame) {
        gApp.uiClock += 1.0 / 60;
        TakeExportCompletion();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(gApp.statusToast.text, "Export complete - in " + ShortFolderText(out) +
                                         " - provenance sidecar not written: Reel.qvprints.json");
    // The job did not fail, since the sound file stands, but the missing sidecar takes the success
    // tone away. This is a third outcome beside complete and failed.
    EXPECT_EQ(gApp.statusToast.tone, ToastTone::Refused);
    EXPECT_FALSE(gApp.exportJob.failed.load());
    EXPECT_TRUE(std::filesystem::is_regular_file(out + "/Reel.wav"));
}

// The mixdown rows of the ledger whose file is `path`, in the order they were recorded.
std::vector<PrintIndexRow> MixdownRowsAt(const std::string& path) {
    std::vector<PrintIndexRow> rows;
    std::vector<PrintIndexRow> found;
    EXPECT_TRUE(LoadPrintIndex(GetAppDataDir(), rows));
    // The matching rows are moved out, which is fine because the loaded list is dropped at the
    // end.
    for (PrintIndexRow& row : rows) {
        if (row.operation == "export_mixdown" && row.outputPath == path) found.push_back(std::move(row));
    }
    return found;
}

// Two exports of one session into one folder through the button, the second answered Replace or Keep
// both. After Replace the first print's ledger row and record say the second print superseded it,
// also once the index is rebuilt from the records, and a lookup of the file by the first print's stamp
// gives the second print, whose audio the file now holds. After Keep both nothing is superseded and
// the first print still names its own file.
TEST_F(ExportStartTest, AReplacedFilesEarlierPrintIsMarkedSupersededByTheNewOne) {
    qvtest::TempDir folders;
    AppDataFolder appData(folders.File("appdata"));
    const std::string out = folders.File("Out");
    const std::string reel = out + "/Reel.wav";
    struct Case {
        ExportReplaceChoice choice;
        const char* name;
        const char* secondFile;
    };
    const Case cases[] = {
        {ExportReplaceChoice::Replace, "replace", "Reel.wav"},
        {ExportReplaceChoice::KeepBoth, "keep both", "Reel 2.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a ledger of its own. With a shared one the second case would find the
        // first case's prints at the same path, and the check for exactly one row would fail.
        appData.Point(folders.File(std::string("appdata ") + c.name));
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        qvtest::BuildMixdownSessionInGlobals();
        typedPath_ = out + "/Reel";
        // Exports once and releases the job again, so it can be called twice in a row. A failed
        // ASSERT inside leaves this lambda only, not the test.
        auto exportOnce = [&](ExportReplaceChoice answer) {
            testing::internal::CaptureStdout();
            ASSERT_TRUE(StartExport());
            std::vector<std::string> asked;
            while (!PendingExportReplaceFiles(asked) && !gApp.exportJob.done.load()) std::this_thread::yield();
            if (!asked.empty()) AnswerExportReplace(answer);
            while (!gApp.exportJob.done.load()) std::this_thread::yield();
            JoinExportThread(gApp.exportJob);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(ExportStatusText(gApp.exportJob), "Export complete - 1 file");
            gApp.exportJob.running.store(false);
            gApp.exportJob.done.store(false);
        };
        // The folder is empty, so no question comes and this answer is not used.
        exportOnce(ExportReplaceChoice::None);
        const std::vector<PrintIndexRow> first = MixdownRowsAt(reel);
        ASSERT_EQ(first.size(), 1u);
        exportOnce(c.choice);
        // After Replace both prints were made at Reel.wav, so the newer one is the last row there.
        // After Keep both the second file has a path of its own.
        const std::vector<PrintIndexRow> second = MixdownRowsAt(out + "/" + c.secondFile);
        ASSERT_FALSE(second.empty());
        const PrintIndexRow& newPrint = second.back();
        // Guards the checks below: if the second export had recorded nothing, the last row at
        // Reel.wav would be the first print again.
        ASSERT_NE(newPrint.printId, first[0].printId);
        const std::string userFolder = GetAppDataDir();
        const bool replaced = c.choice == ExportReplaceChoice::Replace;

        // The first pass reads the index as the exports left it, the second after it was rebuilt
        // from the records. The mark has to stand in both places, or a rebuild would lose it.
        for (const bool rebuilt : {false, true}) {
            SCOPED_TRACE(rebuilt ? "after a rebuild" : "as recorded");
            if (rebuilt) {
                testing::internal::CaptureStdout();
                ASSERT_GT(RebuildPrintIndex(userFolder), 0);
                testing::internal::GetCapturedStdout();
            }
            std::vector<PrintIndexRow> rows;
            ASSERT_TRUE(LoadPrintIndex(userFolder, rows));
            for (const PrintIndexRow& row : rows) {
                SCOPED_TRACE(row.operation);
                const bool old = row.printId == first[0].printId;
                // The mark belongs to the first print's rows alone, and only after Replace. The
                // new print's own rows must stay unmarked in both cases.
                EXPECT_EQ(row.supersededBy, old && replaced ? newPrint.printId : "");
                EXPECT_EQ(row.supersededUTC.empty(), !(old && replaced));
            }
            JsonValue record;
            ASSERT_TRUE(ReadPrintRecord(userFolder, first[0], record));
            EXPECT_EQ(ReadJsonText(record, "supersededBy"), replaced ? newPrint.printId : "");
            EXPECT_EQ(ReadJsonText(record, "printId"), first[0].printId);
            // The same variable now takes the second print's record, so the checks on the first
            // one have to come before this.
            ASSERT_TRUE(ReadPrintRecord(userFolder, newPrint, record));
            EXPECT_EQ(ReadJsonText(record, "supersededBy"), "");

            // The file at the first print's path, looked up by the first print's stamp.
            ProvenanceInfo info;
            testing::internal::CaptureStdout();
            // The stamp carries the first print's token while the path is the one both exports
            // were typed with. After Replace the lookup has to follow the mark to the second
            // print; after Keep both it stays with the first.
            const bool found = RecoverFromLedger(userFolder, reel, info, "Reel" + first[0].printToken);
            testing::internal::GetCapturedStdout();
            EXPECT_TRUE(found);
            EXPECT_EQ(info.printId, replaced ? newPrint.printId : first[0].printId);
        }
    }
}

// The conditions rank in this order: a running export, then missing layers or a missing dialog,
// then no format, then WAV without a kind, then an audio cache that is not ready. The table mixes
// several failures in one case to pin that order. The cache matters for WAV alone, so the default
// AAF export is enabled without it.
TEST(ExportTabRulesTest, TheButtonExplainsItselfByTheFirstFailingCondition) {
    struct Case {
        const char* name;
        std::function<void(AppState&)> setup;
        bool hasLayers;
        bool cacheReady;
        const char* refusal;  // null: enabled
        // Follows the format switches and the running job, not the refusal: a disabled button
        // still names the formats chosen.
        const char* label;
    };
    const std::vector<Case> cases = {
        {"defaults", [](AppState&) {}, true, false, nullptr, " Export AAF"},
        {"running", [](AppState& a) { a.exportJob.running.store(true); }, false, false, "Export in progress…", " Exporting…"},
        {"no layers", [](AppState&) {}, false, true, "Build the timeline first", " Export AAF"},
        {"no dialog", [](AppState& a) { a.exportSaveDialog = nullptr; }, true, true, "Build the timeline first", " Export AAF"},
        {"no format", [](AppState& a) { a.exportSwitches.exportFormatAAF = false; }, true, true,
         "Select at least one format", " Export"},
        {"no format before no layers wins", [](AppState& a) { a.exportSwitches.exportFormatAAF = false; }, false, true,
         "Build the timeline first", " Export"},
        {"WAV without a kind",
         [](AppState& a) {
             a.exportSwitches.exportFormatWAV = true;
             // The cache is not ready in this case either, so the refusal shows that the missing
             // kind is reported first, and that the AAF being on does not excuse it.
             a.exportSwitches.exportWavMixdown = false;
         },
         true, false, "Select at least one WAV output type", " Export AAF + WAV"},
        {"WAV before the cache", [](AppState& a) { a.exportSwitches.exportFormatWAV = true; }, true, false,
         "Waiting for audio cache…", " Export AAF + WAV"},
        {"WAV only, cache ready",
         [](AppState& a) {
             a.exportSwitches.exportFormatWAV = true;
             a.exportSwitches.exportFormatAAF = false;
             a.exportSwitches.exportWavMixdown = false;
             // One kind is enough: the clips alone enable the button with the mixdown off.
             a.exportSwitches.exportWavClips = true;
         },
         true, true, nullptr, " Export WAV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = std::make_unique<AppState>();
        // A dialog has to be present or the button would be refused for that reason. It is set
        // before the case's setup, which may take it away again.
        app->exportSaveDialog = [] { return std::string(); };
        c.setup(*app);
        // EXPECT_STREQ takes a null pointer as equal to another null only, so an empty text would
        // not pass for an enabled button.
        EXPECT_STREQ(ExportButtonRefusal(*app, c.hasLayers, c.cacheReady), c.refusal);
        EXPECT_STREQ(ExportButtonText(*app), c.label);
    }
}

// Layout 0 has no line of its own; the others name 6, 12 and 4 channels in order.
TEST(ExportTabRulesTest, ChannelLinesNameEachLayoutsChannels) {
    EXPECT_EQ(ExportWavChannelLine(0), "");
    EXPECT_EQ(ExportWavChannelLine(1), "L R C LFE Ls Rs");
    EXPECT_EQ(ExportWavChannelLine(2), "L R C LFE Ls Rs Lrs Rrs Ltf Rtf Ltr Rtr");
    EXPECT_EQ(ExportWavChannelLine(3), "W Y Z X (ACN / SN3D)");
}

}  // namespace

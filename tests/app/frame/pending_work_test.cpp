// The frame's pending-work consumers on a small project: each branch of a drop, scene links,
// deletion, finished variations and exports, the playback clock with its audition end, and the
// picture and trace requests.

#include "app/frame/pending_work.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/edit/clip_bed_commands.h"
#include "app/edit/command_fixture.h"
#include "app/engine/playback_clock.h"
#include "app/picture/video_load.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/device/audio_device.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "picture/trace/trace_file.h"
#include "picture/video/video_reference.h"
#include "support/document_globals.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace {

// The WAV files are written once for the suite, and the tests only hand over their paths. The
// document and the application state are rebuilt around each test, because the consumers take no
// arguments apart from the clock's frame time and the document of the scene links: their input
// lies in gApp, gDoc and gEngine.
class PendingWorkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<qvtest::TempDir>();
        // Lengths differ so that each file has its own identity.
        const std::pair<const char*, double> kFiles[] = {{"a.wav", 2.0}, {"b.wav", 2.5}, {"c.wav", 3.0}};
        for (const auto& [name, seconds] : kFiles) {
            const std::string path = folder_->File(name);
            ASSERT_TRUE(qvtest::WriteTestWav(path, seconds, 48000, 1));
            files_.push_back(path);
        }
    }
    static void TearDownTestSuite() {
        files_.clear();
        folder_.reset();
    }
    void SetUp() override {
        ResetDocumentGlobals();
        qvtest::BuildCommandDocument();
    }
    void TearDown() override {
        // The load thread is joined before the globals are reset, so that a test which ended early
        // cannot leave it running beside the reset.
        JoinVideoLoadThread();
        ResetDocumentGlobals();
    }
    // Replaces the whole list, so a second call discards files that were not yet taken. Where the
    // files go is decided by the other drop fields of gApp, which a test sets itself.
    void Drop(const std::vector<std::string>& files) { gApp.droppedAudioFiles = files; }

    static std::unique_ptr<qvtest::TempDir> folder_;
    static std::vector<std::string> files_;
};

std::unique_ptr<qvtest::TempDir> PendingWorkTest::folder_;
std::vector<std::string> PendingWorkTest::files_;

// ---- Dropped audio ----

TEST_F(PendingWorkTest, DroppedFilesWaitForARunningExportThenBecomeSelectedClips) {
    gApp.playhead = 3.0f;
    Drop({files_[0], files_[1]});
    // The flag alone holds the drop back; no export worker is needed. The list has to survive the
    // call, otherwise files dropped during an export would be lost.
    gApp.exportJob.running.store(true);
    TakeDroppedAudio();
    EXPECT_EQ(gDoc.events.size(), 3u);
    EXPECT_EQ(gApp.droppedAudioFiles.size(), 2u);

    gApp.exportJob.running.store(false);
    // Both files together must cost one undo step, so that a single undo takes back the whole
    // drop.
    const std::size_t undoBefore = UndoStack.size();
    TakeDroppedAudio();
    ASSERT_EQ(gDoc.events.size(), 5u);
    EXPECT_TRUE(gApp.droppedAudioFiles.empty());
    EXPECT_EQ(UndoStack.size(), undoBefore + 1);
    // The command document has three events at indices 0 to 2, so the new clips are 3 and 4, and i
    // - 3 gives the index of the file each one came from.
    for (int i : {3, 4}) {
        const Event& clip = gDoc.events[i];
        EXPECT_EQ(clip.shape, kShapeClip);
        EXPECT_EQ(std::string(clip.pinnedFile), files_[i - 3]);
        EXPECT_TRUE(clip.pinned && clip.locked);
        EXPECT_FLOAT_EQ(clip.time, 3.0f);
        EXPECT_GE(clip.duration, 0.1f);
    }
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{3, 4}));
    // All new clips are selected, but the last one is the primary selection.
    EXPECT_EQ(gApp.selectedEvent, 4);
    EXPECT_TRUE(gApp.projectDirty);
    EXPECT_EQ(gApp.dropScene, -1);
}

TEST_F(PendingWorkTest, AnOverlongDroppedPathIsRefusedWithAToast) {
    // The path has 605 characters: the slash, 600 letters and the extension. It comes first in the
    // drop, so the test also shows that a refused file does not stop the ones after it.
    const std::string overlong = "/" + std::string(600, 'x') + ".wav";
    Drop({overlong, files_[0]});
    TakeDroppedAudio();
    ASSERT_EQ(gDoc.events.size(), 4u);  // only the file whose path fits
    EXPECT_EQ(std::string(gDoc.events[3].pinnedFile), files_[0]);
    EXPECT_EQ(gApp.statusToast.text, kPathTooLongToast);
    EXPECT_GT(gApp.statusToast.secondsLeft, 0);
}

TEST_F(PendingWorkTest, EachDropBranchFillsItsBed) {
    // A plain function pointer is enough for prepare because its lambdas capture nothing and set
    // only globals. It must run after the reset, which would otherwise wipe out what it set.
    struct Case {
        const char* name;
        void (*prepare)();
        int expectedBed;         // -1: a new Bed at the end
        std::size_t eventCount;  // afterwards
    };
    const Case cases[] = {
        {"OnScene", [] { gApp.dropScene = 1; }, -1, 4},
        {"OnThePrimaryBed",
         [] {
             // This branch goes by the primary selection alone, so the case leaves selectedEvents
             // as the command document set it. Event 2 is that document's Bed.
             gApp.dropOnBed = true;
             gApp.selectedEvent = 2;
         },
         2, 3},
        {"AltWithTheBedSelected",
         [] {
             // With Alt held, the selected Bed is filled again instead of a new one being made, so
             // the number of events stays at 3.
             gApp.dropAltHeld = true;
             gApp.selectedEvents = {2};
             gApp.selectedEvent = 2;
         },
         2, 3},
        {"AltWithoutABedSelected",
         [] {
             // The selected event 0 is no Bed, so Alt makes a new one and the count rises from 3
             // to 4. The playhead is set to 6 for the check after the loop.
             gApp.dropAltHeld = true;
             gApp.selectedEvents = {0};
             gApp.playhead = 6.0f;
         },
         -1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh document, since the one before it may have added a Bed and has
        // changed the selection and the undo stack.
        ResetDocumentGlobals();
        qvtest::BuildCommandDocument();
        c.prepare();
        Drop({files_[0], files_[1], files_[2]});
        const std::size_t undoBefore = UndoStack.size();
        TakeDroppedAudio();
        ASSERT_EQ(gDoc.events.size(), c.eventCount);
        // A new Bed is appended, so with 4 events afterwards its index is 3.
        const int bed = c.expectedBed >= 0 ? c.expectedBed : static_cast<int>(gDoc.events.size()) - 1;
        EXPECT_EQ(gDoc.events[bed].shape, kShapeBed);
        if (c.expectedBed < 0) {
            EXPECT_TRUE(gDoc.events[bed].locked);  // a new Bed is locked at once
        }
        // The whole list is compared, so the order of the drop counts, and an existing Bed must
        // end up with exactly the dropped files.
        EXPECT_EQ(gDoc.events[bed].pinnedFiles, files_);
        EXPECT_EQ(gApp.selectedEvents, (std::set<int>{bed}));
        EXPECT_EQ(gApp.selectedEvent, bed);
        EXPECT_EQ(gApp.busyTask.pendingBedEvent, bed);
        EXPECT_EQ(UndoStack.size(), undoBefore + 1);
        EXPECT_TRUE(gApp.projectDirty);
        EXPECT_FALSE(gApp.dropAltHeld);
        EXPECT_EQ(gApp.dropScene, -1);
    }
    // The Bed made without a selected Bed lies at the playhead.
    EXPECT_FLOAT_EQ(gDoc.events.back().time, 6.0f);
}

TEST_F(PendingWorkTest, ADropOnAMissingSceneFallsThroughToClips) {
    gApp.dropScene = 2;  // only scenes 0 and 1 exist
    Drop({files_[0]});
    TakeDroppedAudio();
    ASSERT_EQ(gDoc.events.size(), 4u);
    // A scene index out of range does not lose the drop: the file becomes an ordinary clip. The
    // target is cleared as well, so that the next drop does not inherit it.
    EXPECT_EQ(gDoc.events[3].shape, kShapeClip);
    EXPECT_EQ(gApp.dropScene, -1);
}

// ---- Scene links, deletion ----

TEST_F(PendingWorkTest, SceneLinksTakeTheSceneTimesAndALinkPastTheLastSceneIsDropped) {
    gDoc.events[0].sceneLink = 1;
    gDoc.events[0].syncOffset = 0.5f;
    gDoc.events[1].sceneLink = 2;  // == the number of scenes
    const float time1 = gDoc.events[1].time;
    const float duration1 = gDoc.events[1].duration;
    // A negative link refers to no scene. It is passed over without being normalised to -1, unlike
    // the link that is too large.
    gDoc.events[2].sceneLink = -3;
    ApplySceneLinks(gDoc);
    // Scene 1 starts at 4 s and lasts 8 s. The event takes both values, and its sync offset of 0.5
    // is cleared so that it starts exactly with the scene.
    EXPECT_FLOAT_EQ(gDoc.events[0].time, 4.0f);
    EXPECT_FLOAT_EQ(gDoc.events[0].syncOffset, 0.0f);
    EXPECT_FLOAT_EQ(gDoc.events[0].duration, 8.0f);
    EXPECT_EQ(gDoc.events[1].sceneLink, -1);
    EXPECT_FLOAT_EQ(gDoc.events[1].time, time1);
    EXPECT_FLOAT_EQ(gDoc.events[1].duration, duration1);
    EXPECT_EQ(gDoc.events[2].sceneLink, -3);
}

TEST_F(PendingWorkTest, APendingDeletionRemovesTheEventInOneUndoStep) {
    // An index out of range still uses up the request, but changes nothing and leaves no undo step
    // behind.
    gApp.pendingDeleteEvent = 7;  // no such event
    TakePendingDeletion();
    EXPECT_EQ(gApp.pendingDeleteEvent, -1);
    EXPECT_EQ(gDoc.events.size(), 3u);
    EXPECT_TRUE(UndoStack.empty());

    gApp.pendingDeleteEvent = 1;
    TakePendingDeletion();
    EXPECT_EQ(gApp.pendingDeleteEvent, -1);
    ASSERT_EQ(gDoc.events.size(), 2u);
    // The Bed was event 2 and moves down to 1 when event 1 goes, so every stored index above the
    // deleted one has to shift too.
    EXPECT_EQ(gDoc.events[1].shape, kShapeBed);
    EXPECT_EQ(UndoStack.size(), 1u);
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{1}));  // {1, 2} without 1, shifted
    EXPECT_TRUE(gApp.busyTask.rebuildRequested.load());
    EXPECT_TRUE(gApp.projectDirty);
    // Two events remain, so a voice that still pointed at index 2 would refer to an event that is
    // gone.
    for (const Voice& voice : gEngine.voices) EXPECT_LT(voice.eventIdx, 2);
}

// ---- Variations and exports ----

TEST_F(PendingWorkTest, FinishedVariationsRevealTheFolderAndSayHowManyOnceNothingIsBusy) {
    std::vector<std::string> revealed;
    gApp.revealInExplorer = [&](const std::string& path) { revealed.push_back(path); };
    // The task leaves the path of the first file written; the toast names the folder it lies in.
    const std::pair<int, const char*> cases[] = {{1, "Exported 1 variation to /takes"},
                                                 {3, "Exported 3 variations to /takes"}};
    for (const auto& [written, text] : cases) {
        gApp.variationsFolder = "/takes/Door 1.wav";
        gApp.variationsWritten = written;
        // While the task is busy the path must stay as it is. The first call after that consumes
        // it, which is why each case reveals the folder just once.
        gApp.busyTask.busy.store(true);
        TakeFinishedVariations();
        EXPECT_EQ(gApp.variationsFolder, "/takes/Door 1.wav");
        gApp.busyTask.busy.store(false);
        TakeFinishedVariations();
        EXPECT_TRUE(gApp.variationsFolder.empty());
        EXPECT_EQ(gApp.statusToast.text, text);
        EXPECT_EQ(gApp.statusToast.tone, ToastTone::Success);
        EXPECT_FLOAT_EQ(gApp.statusToast.secondsLeft, 6.0f);
    }
    // The callback receives the path of the file, whereas the toast shows only the folder part of
    // it.
    EXPECT_EQ(revealed, (std::vector<std::string>{"/takes/Door 1.wav", "/takes/Door 1.wav"}));

    // A run that stopped on an error says so, with what it wrote; with nothing written there is no
    // folder to reveal.
    const struct {
        const char* folder;
        int written;
        const char* text;
    } stopped[] = {{"/takes/Door 1.wav", 2, "Variations FAILED after 2 - out of memory"},
                   {"", 0, "Variations FAILED after 0 - out of memory"}};
    for (const auto& c : stopped) {
        revealed.clear();
        gApp.variationsFolder = c.folder;
        gApp.variationsWritten = c.written;
        // A failure text selects the other toast. It must be cleared with the rest, or the next
        // successful run would be reported as failed.
        gApp.variationsFailure = "out of memory";
        TakeFinishedVariations();
        EXPECT_EQ(gApp.statusToast.text, c.text);
        EXPECT_EQ(gApp.statusToast.tone, ToastTone::Failed);
        EXPECT_TRUE(gApp.variationsFailure.empty());
        EXPECT_EQ(revealed.size(), c.folder[0] != '\0' ? 1u : 0u);
    }
}

TEST_F(PendingWorkTest, AFinishedExportIsJoinedAtOnceAndEndsEightTenthsOfASecondLater) {
    ExportJob& job = gApp.exportJob;
    int finished = 0;
    job.onFinished = [&] { ++finished; };
    job.running.store(true);
    job.progress.store(0.5f);
    // The worker only raises done. The release store pairs with the load in the loop below, so
    // what the worker wrote before it is visible afterwards.
    ASSERT_TRUE(StartExportWorker(job, [&job] { job.done.store(true, std::memory_order_release); }));
    while (!job.done.load()) std::this_thread::yield();

    // The clock is set by hand, so the hold of 0.8 s is tested without waiting. The first call
    // notes 10.0 as the end; 10.5 is only 0.5 s later and too early, while 10.81 is past the hold.
    gApp.uiClock = 10.0;
    TakeExportCompletion();
    EXPECT_FALSE(job.threadJoinable);
    EXPECT_FLOAT_EQ(job.progress.load(), 1.0f);
    EXPECT_DOUBLE_EQ(gApp.exportDoneTime, 10.0);
    // The job counts as running during the hold, although its thread is already joined, so dropped
    // audio keeps waiting too.
    EXPECT_TRUE(job.running.load());
    gApp.uiClock = 10.5;
    TakeExportCompletion();
    EXPECT_EQ(finished, 0);
    gApp.uiClock = 10.81;
    TakeExportCompletion();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(job.running.load());
    EXPECT_FALSE(job.done.load());
    // The noted time goes back to zero and the handler is released, so that the next export starts
    // its own hold and cannot call this one's handler.
    EXPECT_DOUBLE_EQ(gApp.exportDoneTime, 0.0);
    EXPECT_FALSE(static_cast<bool>(job.onFinished));
}

TEST_F(PendingWorkTest, AnExportWithoutABarKeepsNoProgress) {
    ExportJob& job = gApp.exportJob;
    job.running.store(true);
    job.done.store(true);
    // A negative progress means that no bar is shown, so completion must not raise it to 1 as it
    // does for the export above.
    job.progress.store(-1.0f);
    gApp.uiClock = 1.0;
    TakeExportCompletion();
    EXPECT_FLOAT_EQ(job.progress.load(), -1.0f);
}

// ---- Playback clock ----

TEST_F(PendingWorkTest, WithoutReadyVoicesThePlayheadRunsOnTheFrameClockAndStopsAtTheEnd) {
    gDoc.totalDuration = 2.0f;
    gApp.playing = true;
    gApp.playhead = 1.0f;
    AdvancePlaybackClock(0.5f);
    EXPECT_FLOAT_EQ(gApp.playhead, 1.5f);
    EXPECT_TRUE(gApp.playing);
    // 1.5 + 0.5 reaches the total of 2.0 exactly, and that is enough to stop. The playhead then
    // returns to the start.
    AdvancePlaybackClock(0.5f);
    EXPECT_FLOAT_EQ(gApp.playhead, 0.0f);
    EXPECT_FALSE(gApp.playing);
    EXPECT_FALSE(gEngine.playing.load());
}

TEST_F(PendingWorkTest, WithReadyVoicesThePlayheadFollowsTheEngineAndAStoppedEngineFollowsThePlayhead) {
    gEngine.voicesReady.store(true);
    gEngine.playing.store(true);
    gApp.playing = true;
    // The picture is shown ahead of the engine by the offset and the device's latency.
    const int latencyWas = gDevice.latencyFrames;
    const int rateWas = gDevice.deviceRate;
    gDevice.latencyFrames = 960;
    gDevice.deviceRate = 48000;
    gApp.avSyncOffsetMs = 10.0f;
    SeekEngine(gEngine, 4.25);
    AdvancePlaybackClock(0.02f);
    gDevice.latencyFrames = latencyWas;
    gDevice.deviceRate = rateWas;
    gApp.avSyncOffsetMs = 0.0f;
    // The latency is 960 / 48000 = 0.02 s and the offset 0.01 s, so the playhead is 4.25 - 0.03 =
    // 4.22. The frame time passed in is not added when the engine leads.
    EXPECT_NEAR(gApp.playhead, 4.22f, 1e-4f);

    gApp.playing = false;
    gEngine.playing.store(false);
    // Once playback is stopped the direction turns round: moving the playhead seeks the engine.
    gApp.playhead = 7.0f;
    AdvancePlaybackClock(0.02f);
    EXPECT_NEAR(GetPlayheadSeconds(gEngine), 7.0, 1e-4);
}

TEST_F(PendingWorkTest, AnAuditionStopsAfterItsLayerAndItsSoloEndsOnceStopped) {
    const Layer& layer = gDoc.layers[0];
    const float end = layer.startTime + layer.duration;
    gApp.auditionLayer = 0;
    gEngine.isolatedVoice.store(0);
    gEngine.voicesReady.store(true);
    gEngine.playing.store(true);
    gApp.playing = true;
    // The project ends well after the layer, so the stop below can only come from the audition and
    // not from the end of the project.
    gDoc.totalDuration = end + 10;
    SeekEngine(gEngine, end + 0.05);
    AdvancePlaybackClock(0.02f);
    EXPECT_TRUE(gApp.playing);
    // The audition runs on a little past its layer: 0.05 s after the end it still plays, 0.15 s
    // after it has stopped.
    SeekEngine(gEngine, end + 0.15);
    AdvancePlaybackClock(0.02f);
    EXPECT_FALSE(gApp.playing);
    EXPECT_FALSE(gEngine.playing.load());
    EXPECT_EQ(gApp.auditionLayer, 0);  // until the next frame
    // This call finds the audition still set with playback stopped, and only then are the layer
    // and the solo voice released.
    AdvancePlaybackClock(0.02f);
    EXPECT_EQ(gApp.auditionLayer, -1);
    EXPECT_EQ(gEngine.isolatedVoice.load(), -1);
}

// ---- Picture and trace requests ----

TEST_F(PendingWorkTest, AVideoLoadRunsOnItsThreadAndAFailedOneSaysSo) {
    gApp.pendingVideoPath = "/nowhere/cut.mp4";
    TakeVideoLoadRequest();
    // The path moves from the request to videoLoadPath, which frees the request for a newer file
    // while this one loads.
    EXPECT_TRUE(gApp.pendingVideoPath.empty());
    EXPECT_EQ(gApp.videoLoadPath, "/nowhere/cut.mp4");
    EXPECT_EQ(gApp.statusToast.text, "Loading video...");
    gApp.pendingVideoPath = "/nowhere/newer.mp4";
    // The newer path waits while the load runs.
    while (gApp.videoLoadState.load() == 1) {
        // The load may end between the loop's check and this call, so the request must also wait
        // while a finished load has not been taken yet.
        TakeVideoLoadRequest();
        std::this_thread::yield();
    }
    EXPECT_EQ(gApp.pendingVideoPath, "/nowhere/newer.mp4");
    ASSERT_EQ(gApp.videoLoadState.load(), 3);  // there is no such file
    TakeVideoLoadResult();
    EXPECT_EQ(gApp.videoLoadState.load(), 0);
    EXPECT_EQ(gApp.statusToast.text, "Couldn't decode this video - use an H.264 .mp4 proxy.");
    EXPECT_FALSE(shownVideo.loaded);
}

TEST_F(PendingWorkTest, AnUnreadableProjectVideoIsKeptWithoutAMessage) {
    gApp.projectVideoPath = "/nowhere/reel.mp4";
    gApp.projectVideoStart = 2.0f;
    TakePictureHandOver();
    EXPECT_TRUE(gApp.projectVideoPath.empty());
    // The path is kept although nothing could be opened, and no toast appears, unlike a load that
    // was asked for through pendingVideoPath.
    EXPECT_EQ(gApp.videoPath, "/nowhere/reel.mp4");
    EXPECT_FLOAT_EQ(gApp.projectVideoStart, 0.0f);
    EXPECT_TRUE(gApp.statusToast.text.empty());
}

TEST_F(PendingWorkTest, AnUnreadableTraceFileLeavesTheTabAndSaysSo) {
    gApp.activeTab = 0;
    gApp.pendingTracePath = "/nowhere/cut.qvtrace";
    TakeTraceImport();
    // The request is used up even though reading failed, so the same file is not tried again on
    // every frame.
    EXPECT_TRUE(gApp.pendingTracePath.empty());
    EXPECT_EQ(gApp.activeTab, 0);
    EXPECT_EQ(gApp.statusToast.text, "Couldn't read this .qvtrace file.");
    EXPECT_FLOAT_EQ(gApp.statusToast.secondsLeft, 6.0f);
}

TEST_F(PendingWorkTest, ADroppedTraceFileReplacesTheTraceAndOpensTheTraceTab) {
    TraceAnalysisHead written;
    written.analysisFps = 10;
    written.frames.resize(3);
    for (int i = 0; i < 3; ++i) written.frames[i].time = 0.1f * static_cast<float>(i);
    written.events.resize(2);
    written.events[1].time = 0.2f;
    const std::string path = folder_->File("cut.qvtrace");
    ASSERT_TRUE(WriteTraceFile(path, written, TraceParams{}, TraceSource{}));
    gApp.activeTab = 0;
    // The old trace has 7 events with 5 and 6 selected. Those indices would lie outside the new
    // trace of 2 events, so the import has to clear the selection.
    gApp.traceAnalysis.events.resize(7);
    gApp.selectedTraceEvents = {5, 6};
    gApp.pendingTracePath = path;
    TakeTraceImport();
    EXPECT_TRUE(gApp.pendingTracePath.empty());
    EXPECT_EQ(gApp.activeTab, 1);
    EXPECT_TRUE(gApp.traceAnalysis.valid);
    EXPECT_EQ(gApp.traceAnalysis.events.size(), 2u);
    EXPECT_EQ(gApp.traceAnalysis.frames.size(), 3u);
    EXPECT_TRUE(gApp.selectedTraceEvents.empty());
    EXPECT_EQ(gApp.statusToast.text, "Imported trace data - 2 events.");
    EXPECT_FLOAT_EQ(gApp.statusToast.secondsLeft, 5.0f);
}

TEST_F(PendingWorkTest, AnUnloadEmptiesThePictureSelectionAndLeavesAnEmptyTraceTab) {
    gApp.videoPath = "/cut.mp4";
    // Tab 1 is the trace tab. The trace is empty here, so the unload goes back to tab 0.
    gApp.activeTab = 1;
    gApp.selectedTraceEvents = {1, 2};
    gApp.traceImportSource = 0;
    gApp.videoUnloadRequested = true;
    TakePictureHandOver();
    EXPECT_FALSE(gApp.videoUnloadRequested);
    EXPECT_TRUE(gApp.videoPath.empty());
    EXPECT_TRUE(gApp.selectedTraceEvents.empty());
    EXPECT_EQ(gApp.traceImportSource, -1);
    EXPECT_EQ(gApp.activeTab, 0);
}

}  // namespace

// The frame's command step on a small open project: which command runs (keys over posts, the export
// and busy masks), and each command's effect on the document, the selection, the view, the undo
// stack and the engine.

#include "app/frame/command_run.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/edit/command_fixture.h"
#include "app/frame/timeline_commands.h"
#include "app/project/unsaved_prompt.h"
#include "app/state/app_folders.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "foundation/fixed_text.h"
#include "project/chain_file.h"
#include "project/project_document.h"
#include "support/document_globals.h"
#include "support/temp_dir.h"

namespace {

class UiCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        qvtest::BuildCommandDocument();
        gApp.projectDirty = false;
    }
    void TearDown() override { ResetDocumentGlobals(); }

    // Posts the command as the menu does and runs one command step.
    static void Post(UICommand command) { PostCode(CommandCode(command)); }
    static void PostCode(int code) {
        gApp.pendingCommand.store(code);
        RunCommandStep(0);
    }
};

TEST_F(UiCommandTest, AKeyCommandWinsOverAPostedOneWhichIsLost) {
    gApp.pendingCommand.store(CommandCode(UICommand::ToggleEventLane));
    RunCommandStep(CommandCode(UICommand::SelectAll));
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{0, 1, 2}));
    EXPECT_FALSE(gApp.eventLaneExpanded);
    EXPECT_EQ(gApp.pendingCommand.load(), 0);
    RunCommandStep(0);
    EXPECT_FALSE(gApp.eventLaneExpanded);
}

TEST_F(UiCommandTest, TheMasksHoldEditingBackDuringAnExportOrABusyTask) {
    struct Case {
        int code;
        bool exporting;
        bool busy;
        bool runs;
        bool toast;
    };
    const Case cases[] = {
        {CommandCode(UICommand::Undo), true, false, false, true},
        {CommandCode(UICommand::ShowExport), true, false, false, true},
        {CommandCode(UICommand::ShowProject), true, false, true, false},
        {CommandCode(UICommand::ShowExportTab), true, false, true, false},
        {CommandCode(UICommand::Copy), true, false, true, false},
        {CommandCode(UICommand::PlaceRecipeBase), true, false, false, true},
        {CommandCode(UICommand::Undo), false, true, false, false},
        {CommandCode(UICommand::ToggleDrawMode), false, true, true, false},
        {CommandCode(UICommand::ShowProject), false, true, true, false},
        {CommandCode(UICommand::Copy), false, true, false, false},
        {CommandCode(UICommand::OpenRecentBase), false, true, false, false},
        {0, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        gApp.exportJob.running.store(c.exporting);
        gApp.busyTask.busy.store(c.busy);
        gApp.statusToast = StatusToast{};
        gApp.pendingCommand.store(c.code);
        EXPECT_EQ(TakeFrameCommand(gApp, 0), c.runs ? c.code : 0);
        EXPECT_EQ(gApp.statusToast.text, c.toast ? "Editing resumes when the export finishes" : "");
        // The toast stays up long enough to be read.
        if (c.toast) {
            EXPECT_GE(gApp.statusToast.secondsLeft, 2.0f);
        }
    }
    gApp.exportJob.running.store(false);
    gApp.busyTask.busy.store(false);
}

TEST_F(UiCommandTest, CodesOutsideTheDefinedOnesAndRecentIndicesBeyondTheListDoNothing) {
    gApp.recentProjects = {"/p/a.qvproj"};
    gApp.openFileDialog = [](const char*, const char*) {
        ADD_FAILURE() << "no dialog expected";
        return std::string();
    };
    const std::string before = qvtest::DescribeDocument();
    const int activeTab = gApp.activeTab;
    for (int code : {-7, 58, 59, 60, 65, 999, 1001, 1100, 1999, 4000, 123456}) {
        SCOPED_TRACE(code);
        PostCode(code);
        EXPECT_EQ(qvtest::DescribeDocument(), before);
        EXPECT_EQ(gApp.activeTab, activeTab);
        EXPECT_TRUE(UndoStack.empty());
        EXPECT_EQ(gApp.unsavedPrompt, 0);
    }
}

TEST_F(UiCommandTest, SelectionCommands) {
    Post(UICommand::Escape);
    EXPECT_TRUE(gApp.selectedEvents.empty());
    EXPECT_EQ(gApp.selectedEvent, -1);

    Post(UICommand::SelectAll);
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(gApp.selectedEvent, 0);

    // Up without a primary event selects the last in time, Down the first; the playhead follows.
    gApp.selectedEvent = -1;
    gApp.viewStart = 0;
    gApp.viewSpan = 4;
    Post(UICommand::PreviousEvent);
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{2}));
    EXPECT_FLOAT_EQ(gApp.playhead, 10.0f);
    EXPECT_TRUE(gApp.selectionChanged);
    // The Bed at 10 s does not fit [0, 4]: the view centres on it, held within the project.
    EXPECT_FLOAT_EQ(gApp.viewStart, 8.0f);
    Post(UICommand::PreviousEvent);
    EXPECT_EQ(gApp.selectedEvent, 1);
    gApp.selectedEvent = -1;
    Post(UICommand::NextEvent);
    EXPECT_EQ(gApp.selectedEvent, 0);
    Post(UICommand::PreviousEvent);  // already first: stays
    EXPECT_EQ(gApp.selectedEvent, 0);
    EXPECT_EQ(gEngine.playhead.load(), static_cast<int64_t>(1.0 * gEngine.sampleRate.load()));
}

TEST_F(UiCommandTest, EscapeCancelsOneThingAtATimeInOrder) {
    gApp.pannerOpen = true;
    gApp.eventLaneExpanded = true;
    gApp.unsavedPrompt = 1;
    gApp.heldOpenPath = "/p/held.qvproj";
    gApp.drawMode = true;
    gApp.selectedScene = 1;
    gApp.workAreaIn = 4;
    gApp.workAreaOut = 12;
    Post(UICommand::Escape);
    EXPECT_FALSE(gApp.pannerOpen);
    EXPECT_TRUE(gApp.eventLaneExpanded);
    Post(UICommand::Escape);
    EXPECT_FALSE(gApp.eventLaneExpanded);
    EXPECT_EQ(gApp.unsavedPrompt, 1);
    Post(UICommand::Escape);
    EXPECT_EQ(gApp.unsavedPrompt, 0);
    EXPECT_TRUE(gApp.heldOpenPath.empty());  // the held action goes with the prompt
    Post(UICommand::Escape);
    EXPECT_FALSE(gApp.drawMode);
    EXPECT_EQ(gApp.selectedScene, 1);
    Post(UICommand::Escape);
    EXPECT_EQ(gApp.selectedScene, -1);
    EXPECT_EQ(gApp.workAreaIn, -1.0f);
    EXPECT_EQ(gApp.workAreaOut, -1.0f);
    EXPECT_FALSE(gApp.selectedEvents.empty());
    Post(UICommand::Escape);
    EXPECT_TRUE(gApp.selectedEvents.empty());
    Post(UICommand::Escape);  // nothing left to cancel
    EXPECT_TRUE(gApp.selectedEvents.empty());
}

TEST_F(UiCommandTest, MuteLockAndGroupTakeOneUndoStepEach) {
    gApp.selectedEvents = {0, 1};
    Post(UICommand::ToggleMute);
    EXPECT_TRUE(gDoc.events[0].muted && gDoc.events[1].muted);
    EXPECT_FALSE(gDoc.events[2].muted);
    EXPECT_TRUE(gEngine.voices[0].muted && gEngine.voices[1].muted && gEngine.voices[2].muted);
    EXPECT_FALSE(gEngine.voices[3].muted);
    EXPECT_EQ(UndoStack.size(), 1u);
    EXPECT_TRUE(gApp.projectDirty);

    // All muted: the lock changes nothing.
    Post(UICommand::ToggleLock);
    EXPECT_FALSE(gDoc.events[0].locked || gDoc.events[1].locked);
    // Mixed: the unmuted event locks, a muted one keeps its lock.
    gDoc.events[0].muted = false;
    Post(UICommand::ToggleLock);
    EXPECT_TRUE(gDoc.events[0].locked);
    EXPECT_FALSE(gDoc.events[1].locked);
    Post(UICommand::ToggleLock);
    EXPECT_FALSE(gDoc.events[0].locked);
    EXPECT_EQ(UndoStack.size(), 4u);

    gApp.collapsedGroups.insert("x");
    Post(UICommand::Group);
    const std::string name(FixedTextView(gDoc.events[0].folder));
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(FixedTextView(gDoc.events[1].folder), name);
    EXPECT_TRUE(gApp.linkedGroups.count(name));
    EXPECT_EQ(gApp.groupRenameName, name);
    EXPECT_EQ(FixedTextView(gApp.groupNameEdit), name);
    EXPECT_TRUE(gApp.groupNameFocus);
    Post(UICommand::Ungroup);
    EXPECT_EQ(FixedTextView(gDoc.events[0].folder), "");
    EXPECT_TRUE(gApp.linkedGroups.count(name));
    EXPECT_EQ(UndoStack.size(), 6u);
}

TEST_F(UiCommandTest, UndoAndRedoClearTheSelectionAndShowTheToast) {
    Post(UICommand::Delete);
    ASSERT_EQ(gDoc.events.size(), 1u);
    Post(UICommand::SelectAll);
    Post(UICommand::Undo);
    EXPECT_EQ(gDoc.events.size(), 3u);
    EXPECT_TRUE(gApp.selectedEvents.empty());
    EXPECT_EQ(gApp.selectedEvent, -1);
    EXPECT_EQ(gApp.statusToast.text, "Undo: Delete");  // the toast names the step it took back
    EXPECT_FLOAT_EQ(gApp.statusToast.secondsLeft, 1.5f);
    // The voices of the restored events were dropped with them: their layers are rendered again
    // (silent here, as the files do not exist), so every layer has a voice and no full re-render is
    // asked for; the kept voices point at their layers again.
    EXPECT_FALSE(gApp.busyTask.rebuildRequested.load());
    EXPECT_EQ(gEngine.voices.size(), gDoc.layers.size());
    for (const Voice& voice : gEngine.voices) {
        ASSERT_GE(voice.layerIndex, 0);
        EXPECT_EQ(gDoc.layers[voice.layerIndex].id, voice.layerId);
        if (voice.eventIntensity) {
            EXPECT_EQ(voice.eventIntensity, gDoc.events[voice.eventIdx].intensity);
        }
    }
    Post(UICommand::Redo);
    EXPECT_EQ(gDoc.events.size(), 1u);
    EXPECT_EQ(gApp.statusToast.text, "Redo: Delete");
    Post(UICommand::Redo);  // empty redo stack
    EXPECT_EQ(gDoc.events.size(), 1u);
}

TEST_F(UiCommandTest, CreatingEventsTakesAnUndoStepAndTheKeywordsForNewEvents) {
    gApp.playhead = 3.0f;
    CopyFixedText(gApp.newEventKeywords, "glass crash");
    gApp.lastIntensityMode = kIntensitySceneFill;
    const int codes[] = {30, 31, 32, 33};
    for (int i = 0; i < 4; ++i) {
        PostCode(codes[i]);
        ASSERT_EQ(gDoc.events.size(), 4u + i);
        const Event& event = gDoc.events.back();
        EXPECT_EQ(event.shape, i);
        EXPECT_FLOAT_EQ(event.time, 3.0f);
        EXPECT_FLOAT_EQ(event.weightCenter, 0.3f);
        EXPECT_EQ(FixedTextView(event.keywords), "glass crash");
        EXPECT_EQ(gApp.selectedEvents, (std::set<int>{3 + i}));
    }
    EXPECT_EQ(gDoc.events.back().intensityMode, kIntensitySceneFill);
    EXPECT_FLOAT_EQ(gDoc.events.back().intensity[100], 0.5f);
    EXPECT_EQ(UndoStack.size(), 4u);
    EXPECT_TRUE(gApp.projectDirty);
}

TEST_F(UiCommandTest, NudgesMoveEventsLayersAndVoicesByFramesAndFormOneUndoStepPerBurst) {
    gDoc.fps = 0;  // a damaged rate steps at 25 fps
    gApp.selectedEvents = {0};
    gApp.selectedEvent = 0;
    gApp.playing = true;
    gApp.uiClock = 100.0;
    Post(UICommand::NudgeForward);
    EXPECT_FALSE(gApp.playing);
    EXPECT_NEAR(gDoc.events[0].time, 1.04f, 1e-5);
    EXPECT_NEAR(gDoc.layers[0].startTime, 0.04f, 1e-5);
    EXPECT_NEAR(gEngine.voices[0].start, 0.04f, 1e-5);
    EXPECT_EQ(gEngine.voices[0].placedStart, 0.0f);
    EXPECT_NEAR(gApp.playhead, 1.04f, 1e-5);
    gApp.uiClock = 100.3;
    Post(UICommand::NudgeForward);
    EXPECT_EQ(UndoStack.size(), 1u);  // within 0.5 s: the same step
    gApp.uiClock = 101.0;
    Post(UICommand::NudgeBack);
    EXPECT_EQ(UndoStack.size(), 2u);
    EXPECT_NEAR(gDoc.events[0].time, 1.04f, 1e-5);

    // At the project's start the event stops, and its layer stays with it.
    gDoc.fps = 1;
    gApp.uiClock = 102.0;
    Post(UICommand::NudgeBack);
    Post(UICommand::NudgeBack);
    EXPECT_EQ(gDoc.events[0].time, 0.0f);
    EXPECT_NEAR(gDoc.layers[0].startTime, -1.0f, 1e-5);
    EXPECT_NEAR(gEngine.voices[0].start, -1.0f, 1e-5);
    EXPECT_EQ(gDoc.layers[1].startTime, 0.0f);  // other events' layers stay

    // Without a selection the playhead steps one frame.
    gApp.selectedEvents.clear();
    gApp.playhead = 0.25f;
    Post(UICommand::NudgeForward);
    EXPECT_FLOAT_EQ(gApp.playhead, std::min(1.25f, gDoc.totalDuration));
}

TEST_F(UiCommandTest, WorkAreaAndScenes) {
    gApp.playhead = 2.0f;
    Post(UICommand::SetInPoint);
    EXPECT_EQ(gApp.workAreaIn, 2.0f);
    Post(UICommand::SetInPoint);  // same time: cleared
    EXPECT_EQ(gApp.workAreaIn, -1.0f);
    Post(UICommand::SetOutPoint);
    gApp.playhead = 3.0f;
    Post(UICommand::SetInPoint);  // In after Out clears Out
    EXPECT_EQ(gApp.workAreaIn, 3.0f);
    EXPECT_EQ(gApp.workAreaOut, -1.0f);

    Post(UICommand::SaveScene);  // no work area: arms the scene lane
    EXPECT_TRUE(gApp.sceneDrawArmed);
    gApp.workAreaIn = 1.0f;
    gApp.workAreaOut = 2.5f;
    gDoc.events[1].sceneLink = 1;
    CopyFixedText(gApp.newEventKeywords, "rain");
    Post(UICommand::SaveScene);
    ASSERT_EQ(gDoc.scenes.size(), 3u);
    EXPECT_EQ(FixedTextView(gDoc.scenes[1].name), "Scene 3");
    EXPECT_EQ(FixedTextView(gDoc.scenes[1].keywords), "rain");
    EXPECT_EQ(gDoc.events[1].sceneLink, 2);  // "Chase" moved behind the new scene
    EXPECT_EQ(gApp.selectedScene, 1);
    EXPECT_EQ(gApp.renamingScene, 1);
    EXPECT_EQ(FixedTextView(gApp.sceneNameEdit), "Scene 3");
    EXPECT_TRUE(gApp.sceneNameFocus);
    EXPECT_TRUE(gApp.openBackgroundAfterRename);  // naming it opens the background chooser
    Post(UICommand::SaveScene);  // a scene is selected: nothing
    EXPECT_EQ(gDoc.scenes.size(), 3u);

    Post(UICommand::ClearWorkArea);
    EXPECT_EQ(gApp.workAreaIn, -1.0f);
    EXPECT_EQ(gApp.selectedScene, -1);
}

TEST_F(UiCommandTest, ZoomToSelectionFramesTheEventsWithAMargin) {
    gDoc.totalDuration = 60.0f;
    gApp.selectedEvents = {1};  // Bloom at 5 s, 4 s long, synced at its middle: 3..7
    ASSERT_TRUE(ZoomToSelection());
    EXPECT_NEAR(gApp.viewStart, 3.0f - 0.32f, 1e-5);
    EXPECT_NEAR(gApp.viewSpan, 4.0f + 0.64f, 1e-5);
    gApp.selectedEvents = {99};  // nothing valid: unchanged
    EXPECT_FALSE(ZoomToSelection());
    EXPECT_NEAR(gApp.viewSpan, 4.64f, 1e-5);
    // A short event gets at least 0.15 s either side and a span of at least 0.5 s.
    gDoc.events[1].duration = 0.1f;
    gDoc.events[1].syncOffset = 0;
    gApp.selectedEvents = {1};
    ASSERT_TRUE(ZoomToSelection());
    EXPECT_NEAR(gApp.viewStart, 4.85f, 1e-5);
    EXPECT_NEAR(gApp.viewSpan, 0.5f, 1e-5);
    gApp.selectedEvents.clear();  // every event
    ASSERT_TRUE(ZoomToSelection());
    EXPECT_EQ(gApp.viewStart, 0.0f);
}

TEST_F(UiCommandTest, AudioFocusZoomsRestoresAndFollowsTheSelection) {
    gDoc.totalDuration = 60.0f;
    gApp.viewStart = 0;
    gApp.viewSpan = 30;
    gApp.selectedEvents = {1};
    Post(UICommand::AudioFocus);
    EXPECT_TRUE(gApp.audioFocusActive);
    EXPECT_NEAR(gApp.viewSpan, 4.64f, 1e-5);
    Post(UICommand::AudioFocus);  // same selection: back to the view before
    EXPECT_FALSE(gApp.audioFocusActive);
    EXPECT_EQ(gApp.viewSpan, 30.0f);

    Post(UICommand::AudioFocus);
    gApp.selectedEvents = {2};  // not latched: a new selection restores the view
    RunCommandStep(0);
    EXPECT_FALSE(gApp.audioFocusActive);
    EXPECT_EQ(gApp.viewSpan, 30.0f);

    gApp.audioFocusLatched = true;
    gApp.selectedEvents = {1};
    Post(UICommand::AudioFocus);
    // A selection changed by a second-group command is taken up by the next frame's follow-up.
    gApp.selectedEvent = 1;
    Post(UICommand::PreviousEvent);
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{0}));
    EXPECT_NEAR(gApp.viewSpan, 4.64f, 1e-5);
    RunCommandStep(0);
    EXPECT_TRUE(gApp.audioFocusActive);
    EXPECT_EQ(gApp.audioFocusSelection, (std::set<int>{0}));
    EXPECT_EQ(gApp.audioFocusSavedView.span, 30.0f);
}

TEST_F(UiCommandTest, DrawModeFramesOneEventAndRestoresTheView) {
    gDoc.totalDuration = 60.0f;
    gApp.viewStart = 10;
    gApp.viewSpan = 20;
    gApp.curveLaneSize = 0;
    gApp.selectedEvents = {1, 2};
    Post(UICommand::ToggleDrawMode);  // two events: no draw mode
    EXPECT_FALSE(gApp.drawMode);
    gApp.selectedEvents = {0};
    gApp.selectedEvent = 0;  // a Spot
    Post(UICommand::ToggleDrawMode);
    EXPECT_FALSE(gApp.drawMode);
    gApp.selectedEvents = {1};
    gApp.selectedEvent = 1;
    Post(UICommand::ToggleDrawMode);
    EXPECT_TRUE(gApp.drawMode);
    EXPECT_EQ(gApp.curveLaneSize, 2);
    EXPECT_NEAR(gApp.viewStart, 2.8f, 1e-5);
    EXPECT_NEAR(gApp.viewSpan, 4.4f, 1e-5);
    Post(UICommand::ToggleDrawMode);
    EXPECT_FALSE(gApp.drawMode);
    EXPECT_EQ(gApp.viewStart, 10.0f);
    EXPECT_EQ(gApp.viewSpan, 20.0f);
    EXPECT_EQ(gApp.curveLaneSize, 0);
}

TEST_F(UiCommandTest, ViewTabAndOverlayCommands) {
    gDoc.totalDuration = 42.0f;
    // The zoom keeps the playhead where it is on screen.
    gApp.viewStart = 0.0f;
    gApp.viewSpan = 20.0f;
    gApp.playhead = 10.0f;
    Post(UICommand::ZoomIn);
    EXPECT_FLOAT_EQ(gApp.viewSpan, 14.0f);
    EXPECT_FLOAT_EQ(gApp.viewStart, 3.0f);
    Post(UICommand::ZoomOut);
    EXPECT_FLOAT_EQ(gApp.viewSpan, 19.6f);
    EXPECT_NEAR(gApp.viewStart, 0.2f, 1e-5f);
    Post(UICommand::ZoomToFit);
    EXPECT_EQ(gApp.viewStart, 0.0f);
    EXPECT_EQ(gApp.viewSpan, 42.0f);

    const std::pair<UICommand, int> tabs[] = {
        {UICommand::ShowExport, 4}, {UICommand::ShowExportTab, 4}, {UICommand::ShowSettings, 5},
        {UICommand::ShowSettingsTab, 5}, {UICommand::ShowEvents, 0}, {UICommand::ShowTrace, 1},
        {UICommand::ShowLibrary, 2}, {UICommand::ShowMixer, 3}, {UICommand::ShowProject, 6},
    };
    for (const auto& [command, tab] : tabs) {
        Post(command);
        EXPECT_EQ(gApp.activeTab, tab);
    }
    Post(UICommand::ToggleAbout);
    EXPECT_TRUE(gApp.aboutOpen);
    gApp.launcherDismissed = true;
    Post(UICommand::ShowLauncher);
    EXPECT_TRUE(gApp.launcherOpen);
    EXPECT_FALSE(gApp.launcherDismissed);
    Post(UICommand::ToggleEventLane);
    EXPECT_TRUE(gApp.eventLaneExpanded);
    Post(UICommand::TogglePanner);
    EXPECT_TRUE(gApp.pannerOpen);

    // Ctrl+F waits in the post until another command replaces it.
    Post(UICommand::CtrlF);
    EXPECT_EQ(gApp.pendingCommand.load(), CommandCode(UICommand::CtrlF));
    gApp.pendingCommand.store(0);

    // The user guide opens only when it is there; F1 says where it is either way.
    std::vector<std::string> opened;
    gApp.shellOpen = [&](const std::string& path) { opened.push_back(path); };
    gApp.exeDir = "/nonexistent-folder";
    Post(UICommand::OpenUserGuide);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(gApp.statusToast.text, "No user guide beside the program: see README.md in the Quorvane sources");
    EXPECT_EQ(gApp.statusToast.tone, ToastTone::Refused);

    // The README the build places beside the program, when no manual is installed.
    qvtest::TempDir exe;
    ASSERT_TRUE(qvtest::WriteFileBytes(exe.File("README.md"), "# Quorvane\n"));
    gApp.exeDir = exe.path().string();
    Post(UICommand::OpenUserGuide);
    EXPECT_EQ(opened, std::vector<std::string>{exe.File("README.md")});
    EXPECT_EQ(gApp.statusToast.text, "User guide: " + ShortFolderText(exe.File("README.md")));
    ASSERT_TRUE(qvtest::WriteFileBytes(exe.File("Quorvane User Guide.pdf"), "%PDF"));
    Post(UICommand::OpenUserGuide);
    EXPECT_EQ(opened.back(), exe.File("Quorvane User Guide.pdf"));
}

TEST_F(UiCommandTest, RenderRequestsABuildWithAnUndoStep) {
    Post(UICommand::Render);
    EXPECT_EQ(gApp.buildRequest.mode, 1);
    EXPECT_EQ(UndoStack.size(), 1u);
}

TEST_F(UiCommandTest, TraceModeCommands) {
    gApp.activeTab = 1;
    gApp.traceAnalysis.valid = true;
    gApp.traceAnalysis.events.resize(3);
    gApp.sessionMarkers.resize(2);
    EXPECT_TRUE(IsTraceMode(gApp));
    Post(UICommand::TraceSelectAll);
    EXPECT_EQ(gApp.selectedTraceEvents, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(gApp.selectedMarkers, (std::vector<int>{0, 1}));
    Post(UICommand::TraceReject);
    EXPECT_FALSE(gApp.traceAnalysis.events[2].accepted);
    EXPECT_FALSE(gApp.sessionMarkers[1].enabled);
    Post(UICommand::TraceAccept);
    EXPECT_TRUE(gApp.traceAnalysis.events[2].accepted);
    Post(UICommand::TraceHandOff);
    EXPECT_TRUE(gApp.traceImportSelectedRequested);
    EXPECT_EQ(gApp.traceHandoffMarkers, (std::vector<int>{0, 1}));
    Post(UICommand::Escape);
    EXPECT_TRUE(gApp.selectedTraceEvents.empty());
    EXPECT_EQ(gApp.activeTraceItem, -1);
    EXPECT_FALSE(gApp.selectedEvents.empty());  // the event selection stays for the next Esc
}

TEST_F(UiCommandTest, ImportCommandsGoThroughTheDialogs) {
    std::vector<std::string> titles;
    gApp.openFileDialog = [&](const char* title, const char*) {
        titles.emplace_back(title);
        return std::string("/x/session.txt");
    };
    Post(UICommand::ImportMarkers);
    EXPECT_EQ(gApp.markerSessionPath, "/x/session.txt");
    EXPECT_EQ(gApp.activeTab, 1);
    EXPECT_FALSE(gApp.statusToast.text.empty());  // the reader says it is not available
    Post(UICommand::ImportSession);
    EXPECT_EQ(gApp.pendingReconformPath, "/x/session.txt");
    Post(UICommand::ImportVideo);
    EXPECT_EQ(gApp.pendingVideoPath, "/x/session.txt");
    EXPECT_EQ(titles, (std::vector<std::string>{"Import Pro Tools Session Text", "Import AAF Session or Session Info",
                                                "Select a video file for reference"}));
}

TEST_F(UiCommandTest, NewOpenAndRecentAskFirstWhenWorkWouldBeLost) {
    gApp.projectDirty = true;
    gApp.recentProjects = {"/p/a.qvproj", "/p/b.qvproj"};
    Post(UICommand::NewProject);
    EXPECT_EQ(gApp.unsavedPrompt, 1);
    EXPECT_EQ(gDoc.events.size(), 3u);
    EXPECT_TRUE(gApp.heldOpenPath.empty());

    PostCode(CommandCode(UICommand::OpenRecentBase) + 1);
    EXPECT_EQ(gApp.heldOpenPath, "/p/b.qvproj");
    EXPECT_EQ(gDoc.events.size(), 3u);

    gApp.openFileDialog = [](const char* title, const char* extensions) {
        EXPECT_STREQ(title, "Open Quorvane Project");
        EXPECT_STREQ(extensions, "qvproj");
        return std::string("/p/c.qvproj");
    };
    Post(UICommand::OpenProject);
    EXPECT_EQ(gApp.heldOpenPath, "/p/c.qvproj");

    // Close with the prompt's Discard after a New: a new project, nothing held.
    Post(UICommand::CloseProject);
    EXPECT_TRUE(gApp.heldOpenPath.empty());
    gApp.statusToast = StatusToast{};
    testing::internal::CaptureStdout();
    ContinueAfterUnsavedPrompt();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(gApp.unsavedPrompt, 0);
    EXPECT_TRUE(gDoc.events.empty());
}

}  // namespace

/*
 * Drives whole frames of the main window through the fixture and checks what each frame leaves
 * behind in the global state. A test writes its input into globals such as gApp, gDoc, gLibrary or
 * gEngine, draws one or more frames, and reads the same globals back. Hooks and panel functions
 * are replaced by lambdas that record their calls, so a test can see what a frame called, in which
 * order and with which layout. Requests held in gApp are expected to be used up by the frame that
 * takes them, so the number of frames drawn matters.
 */
#include "ui/window/draw_ui.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "library/records/library_file_writer.h"
#include "library/records/sound_library.h"
#include "library/scan/folder_scan.h"
#include "main_window_fixture.h"
#include "project/project_document.h"
#include "support/wav_fixture.h"
#include "ui/window/main_tabs.h"

namespace {

class DrawUiTest : public MainWindowTest {
protected:
    void Frame() { ui_->FrameDrawUI(); }
};

TEST_F(DrawUiTest, QuitSavesStopsTheWorkersAndThenQuits) {
    // The steps are recorded from two threads, the worker's and the one drawing the frame, so the
    // list needs a lock.
    std::mutex mutex;
    std::vector<std::string> steps;
    auto record = [&](const char* step) {
        std::lock_guard<std::mutex> lock(mutex);
        steps.emplace_back(step);
    };
    // The picture read runs on the busy task's worker slot until it is asked to stop.
    gApp.pictureReadRunning.store(true);
    // The worker loops until cancelRequested is set. A frame that waited for it without setting
    // the flag first would hang here.
    gApp.busyTask.worker.Start([&] {
        while (!gApp.busyTask.cancelRequested.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The delay after the cancel gives a quit that did not wait for the worker time to be
        // recorded first, which would turn the order of the steps round.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        record("worker stopped");
    });
    gApp.titleBar.quitApp = [&] { record("quit"); };
    gApp.quitRequested = true;

    // Output printed during the frame is captured and dropped, to keep it out of the test log.
    testing::internal::CaptureStdout();
    Frame();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(gApp.quitRequested);
    EXPECT_FALSE(gApp.busyTask.worker.joinable());
    // The worker has finished by now, so the list can be read without the mutex.
    EXPECT_EQ(steps, (std::vector<std::string>{"worker stopped", "quit"}));

    Frame();  // the request is taken once
    EXPECT_EQ(steps.size(), 2u);
}

TEST_F(DrawUiTest, WithoutAQuitHookTheRequestIsOnlyCleared) {
    gApp.quitRequested = true;
    Frame();
    EXPECT_FALSE(gApp.quitRequested);
    // With no hook to call, the frame must not begin stopping work either: the cancel flag stays
    // down.
    EXPECT_FALSE(gApp.busyTask.cancelRequested.load());
}

TEST_F(DrawUiTest, TakesTheHandedOverProjectOnceAndOpensIt) {
    // The test never creates this file, so opening it fails. The path must be emptied all the
    // same, and the toast names the file without its folder.
    gApp.pendingOpenPath = folders_.File("films/a.qvproj");
    Frame();
    EXPECT_TRUE(gApp.pendingOpenPath.empty());
    EXPECT_EQ(gApp.statusToast.text, "File not found - a.qvproj");
}

TEST_F(DrawUiTest, TakesThePictureHandOverOfAnOpenedProject) {
    gApp.videoUnloadRequested = true;
    gApp.videoPath = "/shown/before.mp4";
    Frame();
    EXPECT_FALSE(gApp.videoUnloadRequested);
    EXPECT_TRUE(gApp.videoPath.empty());

    const std::string picture = folders_.File("cut.mp4");
    // The file has to exist, but its content is plain text and no real video.
    ASSERT_TRUE(qvtest::WriteFileBytes(picture, "frames"));
    gApp.projectVideoPath = picture;
    // A start other than zero, so that the reset to 0 after the hand-over can be seen.
    gApp.projectVideoStart = 3.0f;
    testing::internal::CaptureStdout();
    Frame();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(gApp.projectVideoPath.empty());
    EXPECT_EQ(gApp.projectVideoStart, 0.0f);
    EXPECT_EQ(gApp.videoPath, picture);  // kept for the project while pictures cannot load
}

TEST_F(DrawUiTest, ReportsTheCaptionBandAndCallsTheCaptionDrawers) {
    // Both start at -1, so a drawer that was never called fails the checks below: a button height
    // of -1 cannot equal a band height above 0.
    float menuX = -1;
    float buttonsHeight = -1;
    // The drawer gets x by reference and moves it past its button. This one makes the button as
    // wide as the band is high, which is why bandLeft is expected at menuX + bandHeight.
    gApp.titleBar.drawMenuButton = [&](float& x, float height) {
        menuX = x;
        x += height;
        return x;
    };
    gApp.titleBar.drawCaptionButtons = [&](float height) { buttonsHeight = height; };
    Frame();
    EXPECT_GT(menuX, gApp.titleBar.leftInset);  // after the caption text
    EXPECT_GT(gApp.titleBar.bandHeight, 0);
    EXPECT_FLOAT_EQ(gApp.titleBar.bandLeft, menuX + gApp.titleBar.bandHeight);
    // The band ends at the leftmost tab button, laid from the right edge less the reserved room.
    EXPECT_GT(gApp.titleBar.bandRight, gApp.titleBar.bandLeft);
    // The tab row ends at 1280 - 142 - 12 = 1126, and the band must stop short of that because the
    // tab buttons lie in between.
    EXPECT_LT(gApp.titleBar.bandRight, 1280 - 142 - 12);
    ImGuiWindow* title = qvtest::FindWindowContaining("##main/##title");
    ASSERT_NE(title, nullptr);
    EXPECT_FLOAT_EQ(gApp.titleBar.bandHeight, title->Size.y);
    EXPECT_FLOAT_EQ(buttonsHeight, gApp.titleBar.bandHeight);
}

TEST_F(DrawUiTest, CountsTheToastDown) {
    gApp.statusToast.text = "Saved";
    gApp.statusToast.secondsLeft = 0.05f;
    gApp.statusToast.framesDrawn = 2;  // already seen: it counts from here
    // Four frames use up the 0.05 s if they last 0.0125 s or more on average.
    Frame();
    Frame();
    Frame();
    Frame();
    EXPECT_LE(gApp.statusToast.secondsLeft, 0.0f);
}

// Records which panel functions a frame called.
struct PanelCalls {
    // -1 means that no tab was called, which 0 could not show because it is a real tab.
    int tab = -1;
    int tabCalls = 0;
    int timelineCalls = 0;
    UILayout layout;
};

// The installed functions keep a reference to calls, so it must outlive the frames drawn with
// them. The tab number is captured by value, since the loop variable changes.
void InstallRecordingPanels(PanelCalls& calls) {
    for (int tab = 0; tab < kMainTabCount; ++tab) {
        mainWindowPanels.tabs[tab] = [&calls, tab](ImDrawList* draw, const UILayout& layout) {
            EXPECT_NE(draw, nullptr);
            calls.tab = tab;
            ++calls.tabCalls;
            calls.layout = layout;
        };
    }
    mainWindowPanels.timeline = [&calls](ImDrawList*, const UILayout& layout) {
        ++calls.timelineCalls;
        // An empty item of the timeline's size moves ImGui's cursor on, so whatever follows in the
        // same window is laid out below it.
        ImGui::Dummy(ImVec2(layout.displayW, layout.timelineH));
    };
}

TEST_F(DrawUiTest, LaysOutTheWindowsOfTheMainScreen) {
    PanelCalls calls;
    InstallRecordingPanels(calls);
    Frame();
    EXPECT_EQ(calls.tabCalls, 1);
    EXPECT_EQ(calls.timelineCalls, 1);
    EXPECT_EQ(calls.tab, 0);
    EXPECT_FLOAT_EQ(calls.layout.fontSize, 17);
    EXPECT_FLOAT_EQ(calls.layout.titleH, 32);
    EXPECT_NEAR(calls.layout.videoW, 672.64f, 1e-3);

    // The rows stack from the top: the title ends at 32, the video area at 32 + 273.6 = 305.6,
    // where the transport begins, and the footer ends at 696 + 24 = 720.
    struct Place {
        const char* name;
        float x, y, w, h;
    } places[] = {
        {"##main/##title", 0, 0, 1280, 32},
        {"##main/##video_area", 0, 32, 672.64f, 273.6f},
        {"##main/##transport", 0, 305.6f, 1280, 40},
        {"##main/##footer", 0, 696, 1280, 24},
    };
    for (const Place& place : places) {
        ImGuiWindow* window = qvtest::FindWindowContaining(place.name);
        ASSERT_NE(window, nullptr) << place.name;
        EXPECT_TRUE(window->Active) << place.name;
        // Child windows lie on whole pixels.
        EXPECT_NEAR(window->Pos.x, place.x, 1) << place.name;
        EXPECT_NEAR(window->Pos.y, place.y, 1) << place.name;
        EXPECT_NEAR(window->Size.x, place.w, 1) << place.name;
        EXPECT_NEAR(window->Size.y, place.h, 1) << place.name;
    }
    // The theme's spacing gives way to one that follows the font size: round(8 x 17 / 18) = 8.
    EXPECT_FLOAT_EQ(ImGui::GetStyle().ItemSpacing.x, 8);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().ItemSpacing.y, 4);
}

TEST_F(DrawUiTest, CallsTheActiveTabAndEventsForAnyOtherValue) {
    PanelCalls calls;
    InstallRecordingPanels(calls);
    // 0 to 6 are real tabs and call their own panel. 7 is just past the end, and like -1 and 99 it
    // must fall back to panel 0.
    for (int active : {0, 1, 2, 3, 4, 5, 6, 7, -1, 99}) {
        gApp.activeTab = active;
        // Assigning in place clears the counts for this frame while the references held by the
        // panel functions stay valid.
        calls = PanelCalls();
        Frame();
        EXPECT_EQ(calls.tabCalls, 1) << active;
        EXPECT_EQ(calls.tab, active >= 0 && active <= 6 ? active : 0) << active;
    }
}

TEST_F(DrawUiTest, TabButtonsSwitchTabsAndTheActiveOneReturnsToEvents) {
    Frame();
    // Finds a tab's button by repeating the title bar's layout: starting from the right edge at
    // 1126, it steps left by each button's width until it reaches the wanted tab. A change to the
    // tab order, padding or reserved room has to be made here too.
    auto clickTab = [&](MainTab tab) {
        // The buttons are laid from the right with full labels: Settings is rightmost, then Export, ...
        float x = 1280 - 12 - 142;
        const MainTab order[] = {MainTab::Settings, MainTab::Export, MainTab::Library, MainTab::Mixer,
                                 MainTab::Trace,    MainTab::Project, MainTab::Events};
        const float pad = 0.9f * 17;
        for (MainTab each : order) {
            // With a padding of 0.9 x 17 = 15.3 on each side, a button is 30.6 wider than its
            // label, whose width is rounded up.
            const float width = 2 * pad + std::ceil(ImGui::CalcTextSize(MainTabLabel(each)).x);
            if (each == tab) {
                // Clicks the middle of the button; 16 is half the title's height of 32.
                ui_->Click(x - width / 2, 16, [] { DrawUI(); });
                return;
            }
            x -= width;
        }
    };
    // A selection is needed to tell the tabs apart: going to Mixer and back to Events must keep
    // it, while entering Trace must empty it.
    gApp.selectedEvents = {1};
    gApp.selectedEvent = 1;
    clickTab(MainTab::Mixer);
    EXPECT_EQ(gApp.activeTab, 3);
    clickTab(MainTab::Mixer);
    EXPECT_EQ(gApp.activeTab, 0);
    EXPECT_EQ(gApp.selectedEvents.size(), 1u);
    clickTab(MainTab::Events);
    EXPECT_EQ(gApp.activeTab, 0);
    clickTab(MainTab::Trace);  // entering the Trace tab empties the selection
    EXPECT_EQ(gApp.activeTab, 1);
    EXPECT_TRUE(gApp.selectedEvents.empty());
}

TEST_F(DrawUiTest, DraggedAudioLandsOnTheLibraryOrOnTheSelectedBed) {
    gDoc.events.resize(2);
    // Event 1 is the bed. Event 0 keeps its default shape and serves the "not a bed" case.
    gDoc.events[1].shape = kShapeBed;
    gApp.dragHasAudio = true;
    // The points follow the main screen's layout. The panel begins at about x = 673 and ends at
    // 1280, so its middle is near 976: 700 lies in the left half and 1000 in the right. y = 100 is
    // beside the video, and y = 400 is below it.
    struct Case {
        const char* name;
        int tab;
        int selected;
        float x, y;
        bool library, bed;
    } cases[] = {
        {"library panel", 2, -1, 900, 100, true, false},
        {"library, over the video", 2, -1, 300, 100, false, false},
        {"library, over the timeline", 2, -1, 900, 400, false, false},
        {"bed, left half of the panel", 0, 1, 700, 100, false, true},
        {"bed, right half", 0, 1, 1000, 100, false, false},
        {"not a bed", 0, 0, 700, 100, false, false},
    };
    for (const Case& c : cases) {
        gApp.activeTab = c.tab;
        gApp.selectedEvent = c.selected;
        gApp.dropPointX = c.x;
        gApp.dropPointY = c.y;
        Frame();
        EXPECT_EQ(gApp.dropOnLibrary, c.library) << c.name;
        EXPECT_EQ(gApp.dropOnBed, c.bed) << c.name;
    }
    gApp.dragHasAudio = false;
    Frame();
    EXPECT_FALSE(gApp.dropOnLibrary);
    EXPECT_FALSE(gApp.dropOnBed);
}

TEST_F(DrawUiTest, DroppedFoldersLastOneFrame) {
    gApp.droppedFolders = {"/sounds/doors"};
    Frame();
    EXPECT_TRUE(gApp.droppedFolders.empty());
}

TEST_F(DrawUiTest, FoldersWaitingAtStartAreScannedAndMergedIntoTheLibrary) {
    Frames(3);  // the first frames set up the library store
    // Set after the first frames, which set up the store, so that the library files are written
    // into the test's own folders.
    gLibrary.dataFolder = folders_.File("appdata/library");
    std::filesystem::create_directories(gLibrary.dataFolder);
    const std::string first = folders_.File("Libraries/Impacts");
    const std::string second = folders_.File("Libraries/Whooshes");
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    ASSERT_TRUE(qvtest::WriteTestWav(first + "/hit.wav", 0.2, 48000, 1));
    ASSERT_TRUE(qvtest::WriteTestWav(second + "/swish.wav", 0.3, 48000, 2));
    pendingLibraryFolders = {{first, true, -1}, {second, true, -1}};

    Frame();  // the first folder is scanned, the second queued
    EXPECT_TRUE(pendingLibraryFolders.empty());
    for (int i = 0; i < 2; ++i) {
        // Waiting for the scan makes the next frame certain to find it finished, whatever the
        // machine's speed. The first pass merges Impacts and starts Whooshes, the second merges
        // Whooshes.
        if (gLibrary.scanThread.joinable()) gLibrary.scanThread.join();
        Frame();  // merges the finished scan and starts the next queued folder
    }
    if (gLibrary.scanThread.joinable()) gLibrary.scanThread.join();
    Frame();
    ASSERT_EQ(gLibrary.palettes.size(), 2u);
    EXPECT_EQ(gLibrary.palettes[0].name, "Impacts");
    EXPECT_EQ(gLibrary.palettes[1].name, "Whooshes");
    // The status counts the last scan alone, one file in Whooshes, not the two files of both
    // folders.
    EXPECT_STREQ(gLibrary.scanStatus, "Done! 1 files indexed.");
    EXPECT_TRUE(std::filesystem::exists(LibraryFilePath(gLibrary.dataFolder, "Whooshes")));
}

TEST_F(DrawUiTest, EachFrameGivesBackTheAudioOfVoicesFarFromThePlayhead) {
    // One layer for each voice, as the voices below take layer indices 0 and 1.
    gDoc.layers.resize(2);
    gEngine.sampleRate.store(48000);
    gEngine.playhead.store(0);
    gEngine.voices.clear();  // an earlier test's build may have left voices
    for (const float start : {1.0f, 100.0f}) {
        Voice& voice = gEngine.voices.emplace_back();
        voice.start = start;
        voice.duration = 1.0f;
        // The voice is already in the list, so size - 1 is its own index.
        voice.layerIndex = static_cast<int>(gEngine.voices.size()) - 1;
        // 48000 samples at 48000 Hz make one second, matching the duration.
        voice.left.assign(48000, 0.1f);
        voice.frameCount = 48000;
    }
    // Set last, once both voices are complete.
    gEngine.voicesReady.store(true);
    Frame();
    EXPECT_FALSE(gEngine.voices[0].evicted);
    EXPECT_EQ(gEngine.voices[0].left.size(), 48000u);
    EXPECT_TRUE(gEngine.voices[1].evicted);  // 100 s away, outside the 30 s window
    // Eviction empties the samples but leaves the voice in the list, so its index still holds.
    EXPECT_TRUE(gEngine.voices[1].left.empty());
}

}  // namespace

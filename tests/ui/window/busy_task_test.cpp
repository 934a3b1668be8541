// The busy task through the frames of the main window: starting, refusing, the worker, the overlay
// and its hold, cancelling, and the requests that become tasks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/engine/busy_task_control.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "library/records/sound_library.h"
#include "main_window_fixture.h"
#include "project/project_document.h"
#include "ui/window/draw_ui.h"

namespace {

class BusyTaskTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ui_->SetDeltaTime(0.1f);
        Frames(1);  // the first frame's one-shot work is done before each test looks
    }
    // True when the last frame drew the main window (and not only the overlay).
    static bool MainWindowDrawn() {
        ImGuiWindow* main = qvtest::FindWindowContaining("##main");
        return main && main->Active;
    }
    static bool WindowShown(const char* name) {
        ImGuiWindow* window = qvtest::FindWindowContaining(name);
        return window && window->Active;
    }
    // A task that finishes when the test says so.
    std::function<void()> GatedTask() {
        return [gate = gate_] {
            while (!gate->load()) std::this_thread::yield();
            gApp.busyTask.done.store(true);
        };
    }
    void OpenGate() { gate_->store(true); }

    // Frames until the task has ended, waiting for the worker to finish whenever it runs.
    void RunTaskToTheEnd() {
        for (int i = 0; i < 100 && gApp.busyTask.busy.load(); ++i) {
            if (gApp.busyTask.workerStarted) {
                const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!gApp.busyTask.done.load() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
            }
            Frames(1);
        }
    }

    std::shared_ptr<std::atomic<bool>> gate_ = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(BusyTaskTest, RefusedWhileSomethingRunsAndTheTaskIsDestroyedUnrun) {
    struct Case {
        const char* name;
        std::atomic<bool>* flag;
    } cases[] = {
        {"busy task", &gApp.busyTask.busy},
        {"picture read", &gApp.pictureReadRunning},
        {"export", &gApp.exportJob.running},
    };
    for (const Case& c : cases) {
        c.flag->store(true);
        auto witness = std::make_shared<int>(0);
        bool ran = false;
        EXPECT_FALSE(BeginBusyTask("Loading audio…", [witness, &ran] { ran = true; }, false, -1)) << c.name;
        EXPECT_EQ(witness.use_count(), 1) << c.name;
        EXPECT_FALSE(ran);
        EXPECT_FALSE(gApp.busyTask.backdropPending) << c.name;
        c.flag->store(false);
    }
}

TEST_F(BusyTaskTest, TheMessageIsCutAt63BytesWithoutSplittingACharacter) {
    const std::string longMessage = std::string(61, 'x') + "…";  // the ellipsis would end at byte 64
    ASSERT_TRUE(BeginBusyTask(longMessage.c_str(), [] { gApp.busyTask.done.store(true); }, false, -1));
    EXPECT_EQ(std::string(gApp.busyTask.message), std::string(61, 'x'));
    EXPECT_TRUE(gApp.busyTask.busy.load());
    EXPECT_TRUE(gApp.busyTask.backdropPending);
    EXPECT_FALSE(gApp.busyTask.workerStarted);
}

TEST_F(BusyTaskTest, ATaskRunsAfterTheBackdropUnderTheOverlayAndIsHeldAfterItEnds) {
    ASSERT_TRUE(BeginBusyTask("Reading AAF…", GatedTask(), false, 0.0f));
    Frames(1);  // the frame that becomes the backdrop is drawn normally
    EXPECT_TRUE(MainWindowDrawn());
    EXPECT_FALSE(gApp.busyTask.workerStarted);
    Frames(1);
    EXPECT_TRUE(gApp.busyTask.workerStarted);
    EXPECT_FALSE(MainWindowDrawn());
    EXPECT_TRUE(WindowShown("##busy"));

    gApp.quitRequested = true;  // no command runs while the overlay shows
    OpenGate();
    while (!gApp.busyTask.done.load()) std::this_thread::yield();
    Frames(1);
    EXPECT_TRUE(gApp.busyTask.busy.load());
    EXPECT_FLOAT_EQ(gApp.busyTask.progress.load(), 1.0f);  // a full bar during the hold
    EXPECT_FALSE(gApp.busyTask.worker.joinable());
    int heldFrames = 1;
    while (gApp.busyTask.busy.load() && heldFrames < 20) {
        Frames(1);
        ++heldFrames;
    }
    EXPECT_GE(heldFrames, 8);  // 0.8 s at 0.1 s a frame
    EXPECT_LE(heldFrames, 9);
    EXPECT_TRUE(MainWindowDrawn());
    EXPECT_EQ(gApp.busyTask.backdrop, 0u);
    EXPECT_FALSE(gApp.busyTask.task);
    EXPECT_FALSE(gApp.quitRequested);  // taken by the first frame after the task
}

TEST_F(BusyTaskTest, EscapeCancelsOnlyACancellableTask) {
    for (bool cancellable : {false, true}) {
        gate_ = std::make_shared<std::atomic<bool>>(false);
        ASSERT_TRUE(BeginBusyTask("Changing sample rate…", GatedTask(), cancellable, -1));
        Frames(2);
        ui_->SetKey(ImGuiKey_Escape, true);
        Frames(1);
        ui_->SetKey(ImGuiKey_Escape, false);
        EXPECT_EQ(gApp.busyTask.cancelRequested.load(), cancellable);
        EXPECT_TRUE(gApp.busyTask.busy.load());  // the task decides when to stop
        OpenGate();
        RunTaskToTheEnd();
        EXPECT_FALSE(gApp.busyTask.busy.load());
        EXPECT_FALSE(gApp.busyTask.cancelRequested.load());
    }
}

TEST_F(BusyTaskTest, TheCancelButtonAsksTheTaskToStop) {
    ASSERT_TRUE(BeginBusyTask("Rendering 8 variations…", GatedTask(), true, 0.25f));
    Frames(6);  // the fade passes one half 0.35 s after the start
    // The button: 80 x 24 at (cx - 40, cy + 156) with a bar, cy = 720 / 2 - 24.
    ui_->Click(640, 336 + 156 + 12, [] { DrawUI(); });
    EXPECT_TRUE(gApp.busyTask.cancelRequested.load());
    OpenGate();
    RunTaskToTheEnd();
    EXPECT_FALSE(gApp.busyTask.busy.load());
}

TEST_F(BusyTaskTest, ATaskThatThrowsStillEnds) {
    ASSERT_TRUE(BeginBusyTask("Loading audio…", [] { throw std::runtime_error("disk gone"); }, false, -1));
    testing::internal::CaptureStderr();
    Frames(2);
    while (!gApp.busyTask.done.load()) std::this_thread::yield();
    RunTaskToTheEnd();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("[UI] The busy task \"Loading audio…\" failed: disk gone"), std::string::npos) << errors;
    EXPECT_FALSE(gApp.busyTask.busy.load());
}

TEST_F(BusyTaskTest, PlaceholderLayersAreReportedWhenATaskEnds) {
    gDoc.layers.resize(3);
    gDoc.layers[0].placeholder = true;
    gDoc.layers[2].placeholder = true;
    ASSERT_TRUE(BeginBusyTask("Loading audio…", [] { gApp.busyTask.done.store(true); }, false, -1));
    RunTaskToTheEnd();
    EXPECT_EQ(gApp.statusToast.text, "No palette - 2 placeholder clips");

    // With a palette: a placeholder with a file could not read it; one without found no sound
    // (a "(no match)" layer of a Fill), which is no unreadable file.
    gLibrary.palettes.resize(1);
    gDoc.layers[0].filepath = "/sounds/gone.wav";
    gDoc.layers[2].name = "(no match)";
    ASSERT_TRUE(BeginBusyTask("Loading audio…", [] { gApp.busyTask.done.store(true); }, false, -1));
    RunTaskToTheEnd();
    EXPECT_EQ(gApp.statusToast.text, "Some files unreadable - 1 placeholder clip");

    gDoc.layers[0].placeholder = false;
    gDoc.layers[1].placeholder = true;
    ASSERT_TRUE(BeginBusyTask("Loading audio…", [] { gApp.busyTask.done.store(true); }, false, -1));
    RunTaskToTheEnd();
    EXPECT_EQ(gApp.statusToast.text, "2 layers found no matching sound (kept as sketch layers)");
    gLibrary.palettes.clear();
}

TEST_F(BusyTaskTest, ABuildStartsInTheFrameOfItsRequestAndKeepsTheWindowLive) {
    gDoc.events.resize(3);
    gDoc.events[1].locked = true;
    gApp.activeTab = 1;
    gApp.buildRequest.mode = 2;
    gEngine.voicesRendered.store(7);
    gDoc.stableLayerCount.store(5);
    testing::internal::CaptureStderr();
    Frames(1);
    EXPECT_EQ(gApp.buildRequest.mode, 0);
    EXPECT_EQ(gApp.activeTab, 0);  // a build leaves the Trace tab
    EXPECT_STREQ(gApp.busyTask.message, "Rebuilding…");
    EXPECT_TRUE(gApp.busyTask.workerStarted);
    EXPECT_TRUE(MainWindowDrawn());
    if (gApp.busyTask.busy.load()) {
        EXPECT_TRUE(WindowShown("##liveblock"));
        EXPECT_FALSE(WindowShown("##busy"));
    }
    RunTaskToTheEnd();
    testing::internal::GetCapturedStderr();
    // Without a library every event gets its placeholder, and every layer has a voice.
    EXPECT_TRUE(gDoc.built);
    EXPECT_EQ(gDoc.layers.size(), 3u);
    EXPECT_EQ(gDoc.stableLayerCount.load(), 3);
    EXPECT_EQ(gEngine.voiceCount.load(), 3);
    EXPECT_FALSE(gApp.busyTask.busy.load());
    EXPECT_FALSE(gApp.busyTask.building);
    for (const Event& event : gDoc.events) EXPECT_TRUE(event.locked);  // every event after a build
    EXPECT_FALSE(gApp.buildRequest.lockWhenDone);
}

TEST_F(BusyTaskTest, TwoRequestsBeforeTheStepStartOneBuildWithTheLaterFields) {
    gDoc.events.resize(4);
    gApp.buildRequest.mode = 1;
    gApp.buildRequest.mode = 4;
    gApp.buildRequest.eventList = {0, 2};
    testing::internal::CaptureStderr();
    Frames(1);
    EXPECT_STREQ(gApp.busyTask.message, "Rebuilding…");
    EXPECT_EQ(gApp.busyTask.buildTotal.load(), 2);
    EXPECT_TRUE(gApp.buildRequest.eventList.empty());
    RunTaskToTheEnd();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("Building is not available"), errors.rfind("Building is not available"));
}

TEST_F(BusyTaskTest, ARefusedRequestWaitsUntilNothingRuns) {
    gDoc.events.resize(1);
    gApp.pictureReadRunning.store(true);
    gApp.buildRequest.mode = 3;
    gApp.buildRequest.eventIndex = 0;
    Frames(3);
    EXPECT_EQ(gApp.buildRequest.mode, 3);
    EXPECT_FALSE(gApp.busyTask.busy.load());
    gApp.pictureReadRunning.store(false);
    testing::internal::CaptureStderr();
    Frames(1);
    EXPECT_EQ(gApp.buildRequest.mode, 0);
    EXPECT_TRUE(gApp.busyTask.busy.load());
    EXPECT_FALSE(gApp.busyTask.building);  // one event rebuilds under the modal overlay
    RunTaskToTheEnd();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(gApp.busyTask.busy.load());
}

TEST_F(BusyTaskTest, TheBedLoadTakesItsRequestOnce) {
    gApp.busyTask.pendingBedEvent = 5;  // no such event: taken and dropped
    Frames(1);
    EXPECT_EQ(gApp.busyTask.pendingBedEvent, -1);
    EXPECT_FALSE(gApp.busyTask.busy.load());

    gDoc.events.resize(1);
    gDoc.events[0].shape = kShapeBed;
    gApp.busyTask.pendingBedEvent = 0;
    Frames(1);
    EXPECT_EQ(gApp.busyTask.pendingBedEvent, -1);
    EXPECT_STREQ(gApp.busyTask.message, "Loading bed…");
    EXPECT_FALSE(gApp.busyTask.cancellable);
    RunTaskToTheEnd();
    EXPECT_FALSE(gApp.busyTask.busy.load());
}

TEST_F(BusyTaskTest, TheVariationExportWaitsForThePictureRead) {
    gApp.varCount = 12;
    gApp.variationExportRequested = true;
    gApp.pictureReadRunning.store(true);
    Frames(2);
    EXPECT_TRUE(gApp.variationExportRequested);
    gApp.pictureReadRunning.store(false);
    testing::internal::CaptureStderr();
    Frames(1);
    EXPECT_FALSE(gApp.variationExportRequested);
    EXPECT_STREQ(gApp.busyTask.message, "Rendering 12 variations…");
    EXPECT_TRUE(gApp.busyTask.cancellable);
    RunTaskToTheEnd();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(gApp.busyTask.busy.load());
}

TEST_F(BusyTaskTest, JoiningTheWorkerFromItselfRaisesTheDeadlockError) {
    std::atomic<bool> assigned{false}, raised{false}, done{false};
    gApp.busyTask.worker.Start([&] {
        // The thread object must be in place before the worker looks at it.
        while (!assigned.load()) std::this_thread::yield();
        try {
            JoinBusyTaskThread(gApp);
        } catch (const std::system_error& error) {
            raised = error.code() == std::errc::resource_deadlock_would_occur;
        }
        done = true;
    });
    assigned = true;
    while (!done.load()) std::this_thread::yield();
    EXPECT_TRUE(raised.load());
    JoinBusyTaskThread(gApp);
    EXPECT_FALSE(gApp.busyTask.worker.joinable());
}

}  // namespace

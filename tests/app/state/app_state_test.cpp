/*
 * Pins the values a new AppState starts with and shows that InitAppState brings a used one back to
 * them. The first test only constructs the object, so construction alone must give the defaults.
 * The second changes some fields, leaves a worker running and then resets, which requires the
 * worker to be cancelled and joined before its flags are cleared. Both tests use an object of
 * their own, not the global one.
 */
#include "app/state/app_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

TEST(AppState, StartsWithTheDocumentedDefaults) {
    const auto app = std::make_unique<AppState>();
    // Transport, view, selection.
    EXPECT_EQ(app->playhead, 0);
    EXPECT_FALSE(app->playing);
    EXPECT_EQ(app->viewStart, 0);
    EXPECT_EQ(app->viewSpan, 30.0f);
    EXPECT_EQ(app->smoothViewSpan, 30.0f);
    // Zero is a valid event index, so "nothing selected" has to be -1.
    EXPECT_EQ(app->selectedEvent, -1);
    EXPECT_EQ(app->focusedEvent, -1);
    EXPECT_TRUE(app->selectedEvents.empty());
    // Fonts.
    EXPECT_EQ(app->fontBody, nullptr);
    EXPECT_EQ(app->fontSizePreset, 1);
    EXPECT_TRUE(app->fontSizeAuto);
    EXPECT_EQ(app->autoFontPreset, 1);
    EXPECT_TRUE(app->boldFonts);
    // The entries must be null rather than indeterminate, because ApplyFontSizePreset reads null
    // as a missing font and falls back.
    for (int preset = 0; preset < kFontPresetCount; ++preset) {
        for (int slot = 0; slot < kFontSlotCount; ++slot) {
            EXPECT_EQ(app->regularFontTable[preset][slot], nullptr);
            EXPECT_EQ(app->boldFontTable[preset][slot], nullptr);
        }
    }
    // Preferences: a sample from each table, the clamped ones at their defaults.
    EXPECT_EQ(app->projectSampleRate, 48000);
    EXPECT_EQ(app->exportSwitches.handleDuration, 1.0f);
    EXPECT_TRUE(app->exportSwitches.handleFullSource);
    EXPECT_EQ(app->exportSwitches.fadeInDuration, 0.01f);
    EXPECT_EQ(app->exportSwitches.fadeOutDuration, 0.05f);
    EXPECT_TRUE(app->exportSwitches.exportFormatAAF);
    EXPECT_FALSE(app->exportSwitches.exportFormatWAV);
    EXPECT_TRUE(app->exportSwitches.exportWavMixdown);
    EXPECT_TRUE(app->exportSwitches.exportReverbStem);
    EXPECT_EQ(app->varCount, 8);
    EXPECT_EQ(app->varChannels, 1);
    EXPECT_EQ(app->varSampleRate, 48000);
    EXPECT_EQ(app->varBitDepth, 24);
    EXPECT_TRUE(app->varNormalize);
    EXPECT_EQ(app->varNormalizeDb, -1);
    EXPECT_TRUE(app->protectSilence);
    EXPECT_TRUE(app->chainsImportAsGroup);
    EXPECT_TRUE(app->colorByWeight);
    EXPECT_TRUE(app->autoSaveEnabled);
    EXPECT_EQ(app->autoSaveInterval, 300.0f);
    EXPECT_EQ(app->maxBackups, 5);
    EXPECT_TRUE(app->showLauncherOnStartup);
    EXPECT_TRUE(app->updateCheckEnabled);
    EXPECT_EQ(app->lastUpdateCheck, 0);
    EXPECT_FALSE(app->updateAvailable);
    // Trace model defaults live with the picture read.
    EXPECT_FALSE(app->traceAnalysis.model.tm_valid);
    EXPECT_EQ(app->traceAnalysis.model.tm_w[0], 0.6f);
    EXPECT_EQ(app->traceAnalysis.model.tm_subtleScale, 0.45f);
    EXPECT_EQ(app->traceAnalysis.viewScale, 1.0f);
    EXPECT_EQ(app->traceAnalysis.viewScale2, 1.0f);
    // Work area, saved view, busy task, build request: -1 means none.
    EXPECT_EQ(app->workAreaIn, -1.0f);
    EXPECT_EQ(app->workAreaOut, -1.0f);
    EXPECT_EQ(app->preImportViewStart, -1.0f);
    EXPECT_EQ(app->preImportLength, -1.0f);
    EXPECT_FALSE(app->busyTask.busy.load());
    // Only the sign is pinned, so any negative start value passes.
    EXPECT_LT(app->busyTask.progress.load(), 0.0f);
    EXPECT_FALSE(app->busyTask.rebuildRequested.load());
    EXPECT_EQ(app->busyTask.pendingBedEvent, -1);
    EXPECT_EQ(app->busyTask.backdrop, 0u);
    EXPECT_EQ(app->buildRequest.mode, 0);
    EXPECT_EQ(app->buildRequest.eventIndex, -1);
    // Save state, pending work, hooks.
    EXPECT_FALSE(app->projectDirty);
    EXPECT_EQ(app->autoSaveElapsed, 0.0);
    // Starts set, unlike the other dirty flags here, so clearing every flag alike would break this
    // default.
    EXPECT_TRUE(app->recipeMenusDirty);
    EXPECT_FALSE(app->recentMenuDirty);
    EXPECT_FALSE(app->prefsDirty.load());
    EXPECT_EQ(app->pendingCommand.load(), 0);
    EXPECT_EQ(app->videoLoadState.load(), 0);
    EXPECT_FALSE(app->quitRequested);
    EXPECT_TRUE(app->pendingOpenPath.empty());
    EXPECT_TRUE(app->pendingThumbnailPath.empty());
    EXPECT_FALSE(app->titleBar.enabled);
    // For a hook this asks whether a function is stored. Calling an empty std::function throws, so
    // callers have to test it first.
    EXPECT_FALSE(app->titleBar.quitApp);
    EXPECT_FALSE(app->loadUiTexture);
    EXPECT_FALSE(app->openFileDialog);
    EXPECT_EQ(app->statusToast.secondsLeft, 0);
    EXPECT_TRUE(app->statusToast.text.empty());
}

// The reset must go in order: request the cancel, join the worker, then restore the fields.
TEST(AppState, InitPutsEverythingBackAndStopsARunningWorker) {
    const auto app = std::make_unique<AppState>();
    app->selectedEvent = 4;
    app->projectPath = "/p.qvproj";
    app->busyTask.busy = true;
    app->titleBar.quitApp = [] {};
    // Destroyed before app, which was declared earlier, so the worker that writes to it must have
    // been joined by the end of the test.
    std::atomic<bool> workerSawCancel{false};
    // The worker ends only when it sees the cancel flag. A reset that joined without raising the
    // flag first would hang here.
    app->busyTask.worker.Start([&] {
        while (!app->busyTask.cancelRequested.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        workerSawCancel = true;
    });

    InitAppState(*app);
    // The worker stores this as its last step, so finding it true straight after the call fits a
    // reset that waited for the thread.
    EXPECT_TRUE(workerSawCancel.load());
    EXPECT_FALSE(app->busyTask.worker.joinable());
    // Lowered again after the join, since a flag left up would cancel the next task as soon as it
    // looked.
    EXPECT_FALSE(app->busyTask.cancelRequested.load());
    EXPECT_EQ(app->selectedEvent, -1);
    EXPECT_TRUE(app->projectPath.empty());
    EXPECT_FALSE(app->busyTask.busy.load());
    EXPECT_FALSE(app->titleBar.quitApp);
}

}  // namespace

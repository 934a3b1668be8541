/*
 * Drives the per-frame delivery plan update by hand on the global document, app state and engine.
 * A test edits the declarations, calls UpdateDeliveryPlanIfChanged once per simulated frame, then
 * reads the plan, the summary figures and the preview voices installed in the engine. A hash of
 * the declarations decides whether a frame rebuilds; the mouse button, the layers' lock, the UI
 * clock and running jobs decide whether work has to wait. These globals outlive a test, so each
 * one first resets them or builds the folding session: two layers on bus 0, which declares a
 * single track.
 */
#include "app/engine/delivery_preview_plan.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "app/engine/delivery_preview_stop.h"
#include "app/engine/delivery_summary.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "export/plan/delivery_plan.h"
#include "foundation/fixed_text.h"
#include "project/project_document.h"
#include "support/delivery_session.h"
#include "support/document_globals.h"

namespace {

using qvtest::BuildFoldingSessionInGlobals;

// Counts the plan rebuilds that the frames in between make, by the stamp each rebuild gives its plan.
struct RebuildCounter {
    // Starts from the stamp found at construction, so build the session first; otherwise the
    // session's own reset could be counted as a rebuild.
    int seen = gCurrentDeliveryPlan.layoutHash;
    int count = 0;
    // Compares stamps, so it sees at most one rebuild per frame. The fold choice step below relies
    // on the stamp being new for each rebuild: there the declarations stay the same and a rebuild
    // must still be counted.
    void Frame() {
        UpdateDeliveryPlanIfChanged();
        if (gCurrentDeliveryPlan.layoutHash != seen) ++count;
        seen = gCurrentDeliveryPlan.layoutHash;
    }
};

// Gives 0 both when no preview is installed and when one is installed without comp voices;
// PreviewInstalled tells the two apart. Both helpers lock the engine's non-recursive mutex, so
// they must not be called while the caller holds it.
std::size_t PreviewVoiceCount() {
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    return gEngine.previewActive ? gEngine.previewVoices.size() : 0;
}

bool PreviewInstalled() {
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    return gEngine.previewActive;
}

// In the last case the two counters alone add up to 2500000000, above the 32-bit maximum of
// 2147483647. The expected hash there is negative, so a negative value does not by itself mean
// that there is no hash.
TEST(DeliveryDeclarationHash, SumsTheCountersAndSlotsWrappingAt32Bits) {
    struct Case {
        const char* name;
        int layoutGeneration;
        int layerGeneration;
        bool slots;     // bus 0: 2 stereo + 1 5.1, bus 1: 4 mono
        bool oneSlot;   // bus 0: 2 stereo only
        int expected;
    };
    const Case cases[] = {
        {"nothing declared", 0, 0, false, false, 0},
        {"slots of two busses", 5, 9, true, false, 41680},
        {"counters that overflow", 1000000000, 1500000000, false, true, -1988189216},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDocumentGlobals();
        gDoc.layoutGeneration.store(c.layoutGeneration);
        gDoc.layersEditGeneration.store(c.layerGeneration);
        Bus* buses = gDoc.trackLayout.buses;
        if (c.slots) {
            buses[0].slotCount = 2;
            buses[0].slots[0] = {2, kFormatStereo, {}};
            buses[0].slots[1] = {1, kFormat51, {}};
            buses[1].slotCount = 1;
            buses[1].slots[0] = {4, kFormatMono, {}};
        }
        if (c.oneSlot) {
            buses[0].slotCount = 1;
            buses[0].slots[0] = {2, kFormatStereo, {}};
        }
        EXPECT_EQ(DeliveryDeclarationHash(gDoc), c.expected);
    }
}

TEST(UpdateDeliveryPlanIfChanged, RebuildsWhenADeclarationOrAFoldChoiceChangesAndNotOtherwise) {
    BuildFoldingSessionInGlobals();
    RebuildCounter rebuilds;
    rebuilds.Frame();
    EXPECT_EQ(rebuilds.count, 1);
    EXPECT_TRUE(gDeliveryPlanValid);
    // Captureless lambdas convert to the plain function pointer. The steps build on each other,
    // since the session is not built anew between them: the slot that gets two tracks still has
    // them when its format changes.
    struct Step {
        const char* name;
        void (*change)();
        int rebuilds;
    };
    const Step steps[] = {
        {"an unchanged frame", [] {}, 0},
        {"a bus name", [] { CopyFixedText(gDoc.trackLayout.buses[0].name, "Renamed"); }, 0},
        {"a slot label", [] { CopyFixedText(gDoc.trackLayout.buses[0].slots[0].label, "Hits"); }, 0},
        {"a slot count", [] { gDoc.trackLayout.buses[0].slots[0].trackCount = 2; }, 1},
        {"a slot format", [] { gDoc.trackLayout.buses[0].slots[0].fmt = kFormatStereo; }, 1},
        {"a fold choice", [] { gApp.deliverySummary.hash = -1; }, 1},
        {"a layer edit", [] { gDoc.layersEditGeneration.fetch_add(1); }, 1},
        {"a repack that changed the layout", [] { gDoc.layoutGeneration.fetch_add(1); }, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The counter runs on over all the steps, so each step is judged by its difference.
        const int before = rebuilds.count;
        step.change();
        rebuilds.Frame();
        // The second frame shows that a change is consumed by one rebuild. If the new hash were
        // not kept, this frame would rebuild too and the difference would be 2.
        rebuilds.Frame();
        EXPECT_EQ(rebuilds.count - before, step.rebuilds);
        // Holds after the fold choice step as well: the -1 put there to force a rebuild has been
        // replaced by the real hash.
        EXPECT_EQ(gApp.deliverySummary.hash, DeliveryDeclarationHash(gDoc));
    }
}

TEST(UpdateDeliveryPlanIfChanged, WaitsForTheMouseReleaseBeforeRebuilding) {
    BuildFoldingSessionInGlobals();
    bool mouseDown = false;
    // The hook refers to a local variable, so it has to be removed before the test returns. The
    // checks in between are EXPECTs, which do not leave the function early.
    gApp.leftMouseDown = [&mouseDown] { return mouseDown; };
    RebuildCounter rebuilds;
    rebuilds.Frame();
    mouseDown = true;
    gDoc.trackLayout.buses[0].slots[0].trackCount = 2;  // a slider drag
    rebuilds.Frame();
    gDoc.trackLayout.buses[0].slots[0].trackCount = 3;
    rebuilds.Frame();
    // The one rebuild is the frame before the press. The plan still shows the old single track,
    // although the document has already gone through 2 and 3.
    EXPECT_EQ(rebuilds.count, 1);
    EXPECT_EQ(gCurrentDeliveryPlan.deliveredTracks, 1);
    mouseDown = false;
    rebuilds.Frame();
    // One rebuild covers the whole drag, and the intermediate value 2 never reaches the plan. The
    // delivered figure counts declared tracks: 3 here, with only two layers to fill them.
    EXPECT_EQ(rebuilds.count, 2);
    EXPECT_EQ(gCurrentDeliveryPlan.deliveredTracks, 3);
    gApp.leftMouseDown = nullptr;
}

TEST(UpdateDeliveryPlanIfChanged, SkipsTheFrameWhileAnotherThreadHoldsTheLayers) {
    BuildFoldingSessionInGlobals();
    RebuildCounter rebuilds;
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    bool release = false;
    // The lock has to be held by another thread: the mutex is recursive, so a lock taken on this
    // thread would not keep the update out.
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> layers(gDoc.layersMutex);
        std::unique_lock<std::mutex> lock(m);
        held = true;
        cv.notify_all();
        // Waiting gives up only m, so the main thread can go on while the layers stay locked.
        cv.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        // The predicate covers a notification sent before this wait began, as well as spurious
        // wakeups.
        cv.wait(lock, [&] { return held; });
    }
    // These frames must return without waiting for the layers. The holder is released only further
    // down, so an update that blocked here would hang the test.
    rebuilds.Frame();
    rebuilds.Frame();
    EXPECT_EQ(rebuilds.count, 0);
    EXPECT_FALSE(gDeliveryPlanValid);
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    // Joining guarantees that the layers' lock is free; setting the flag alone does not, as the
    // holder may not have woken yet.
    holder.join();
    // The skipped work is not lost: the first frame that gets the lock rebuilds.
    rebuilds.Frame();
    EXPECT_EQ(rebuilds.count, 1);
    EXPECT_TRUE(gDeliveryPlanValid);
}

TEST(UpdateDeliveryPlanIfChanged, RemovingTheLastDeclarationClearsTheSummaryAndStopsThePreview) {
    BuildFoldingSessionInGlobals();
    gApp.deliveryPreview = true;
    UpdateDeliveryPlanIfChanged();
    // Asserts that there is a preview and a fold to lose, without which the checks after the
    // removal would prove nothing.
    ASSERT_TRUE(PreviewInstalled());
    ASSERT_EQ(gApp.deliverySummary.folds, 1);
    // Bus 0 holds the session's only declaration, so this leaves nothing to plan for.
    gDoc.trackLayout.buses[0].slotCount = 0;
    UpdateDeliveryPlanIfChanged();
    EXPECT_FALSE(gDeliveryPlanValid);
    EXPECT_FALSE(gApp.deliveryPreview);
    EXPECT_FALSE(PreviewInstalled());
    EXPECT_EQ(gApp.deliverySummary.sourceTracks, 0);
    EXPECT_EQ(gApp.deliverySummary.deliveredTracks, 0);
    EXPECT_EQ(gApp.deliverySummary.folds, 0);
    EXPECT_EQ(gApp.deliverySummary.deferred, 0);
    // With the hash at -1 the summary reads as absent, not as a summary of zeros.
    EXPECT_EQ(gApp.deliverySummary.hash, -1);
    EXPECT_EQ(CurrentDeliverySummary(), std::nullopt);
    EXPECT_EQ(GetDeliveryPreviewPlan(), nullptr);
}

TEST(UpdateDeliveryPlanIfChanged, ThePreviewComesAfterItsDelayAndGoesWhenTurnedOff) {
    BuildFoldingSessionInGlobals();
    gApp.uiClock = 10.0;
    UpdateDeliveryPlanIfChanged();
    EXPECT_EQ(GetDeliveryPreviewPlan(), nullptr);  // the preview is off
    // Turned on as the footer does it.
    gApp.deliveryPreview = true;
    gApp.deliveryPreviewNotBefore = gApp.uiClock + 0.4;
    // The plan is offered as soon as the preview is on, and as the global object itself, not a
    // copy. The delay holds back only the voices in the engine.
    ASSERT_EQ(GetDeliveryPreviewPlan(), &gCurrentDeliveryPlan);
    for (const double clock : {10.0, 10.2, 10.39}) {
        gApp.uiClock = clock;
        UpdateDeliveryPlanIfChanged();
        EXPECT_EQ(PreviewVoiceCount(), 0u) << clock;
    }
    // The clock now reaches the limit of 10.0 + 0.4, and the frame that reaches it already
    // installs the voices.
    gApp.uiClock = 10.4;
    UpdateDeliveryPlanIfChanged();
    EXPECT_EQ(PreviewVoiceCount(), 1u);
    {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        ASSERT_EQ(gEngine.previewVoices.size(), 1u);
        const Voice& comp = gEngine.previewVoices[0];
        EXPECT_EQ(comp.layerIndex, 2);  // the comp follows the two session layers
        EXPECT_EQ(comp.azimuth, 0.0f);
        EXPECT_EQ(comp.spread, 0.0f);
        EXPECT_EQ(comp.placementAmount, 0.0f);
        EXPECT_TRUE(comp.manualPlacement);
        EXPECT_EQ(gEngine.previewAttackTimes.size(), 1u);
        EXPECT_EQ(gEngine.previewReleaseTimes.size(), 1u);
        // Both members are folded: their voices are hidden.
        EXPECT_EQ(gEngine.hiddenByPreview, (std::vector<uint8_t>{1, 1}));
    }
    EXPECT_EQ(gDeliveryPreviewHash, gApp.deliverySummary.hash);
    // The current plan itself renders nothing.
    EXPECT_TRUE(gCurrentDeliveryPlan.compVoices.empty());

    gApp.deliveryPreview = false;
    // Clearing the switch does nothing to the engine by itself; the next frame removes the voices.
    UpdateDeliveryPlanIfChanged();
    EXPECT_FALSE(PreviewInstalled());
    {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        EXPECT_TRUE(gEngine.previewVoices.empty());
        EXPECT_TRUE(gEngine.hiddenByPreview.empty());
    }
    // On again; StopDeliveryPreview ends it as the footer's click does.
    gApp.deliveryPreview = true;
    UpdateDeliveryPlanIfChanged();
    EXPECT_EQ(PreviewVoiceCount(), 1u);
    // Unlike the cleared switch, this takes the preview out at once, with no frame in between.
    StopDeliveryPreview();
    EXPECT_FALSE(gApp.deliveryPreview);
    EXPECT_FALSE(PreviewInstalled());
}

TEST(UpdateDeliveryPlanIfChanged, ThePreviewWaitsForReadyVoicesAndForBusyTasksAndExportsToEnd) {
    struct Case {
        const char* name;
        void (*block)();
        void (*unblock)();
    };
    const Case cases[] = {
        {"voices not ready", [] { gEngine.voicesReady.store(false); }, [] { gEngine.voicesReady.store(true); }},
        {"a busy task", [] { gApp.busyTask.busy.store(true); }, [] { gApp.busyTask.busy.store(false); }},
        {"an export", [] { gApp.exportJob.running.store(true); }, [] { gApp.exportJob.running.store(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildFoldingSessionInGlobals();
        gApp.deliveryPreview = true;
        c.block();
        UpdateDeliveryPlanIfChanged();
        UpdateDeliveryPlanIfChanged();
        // Only the preview is held back; the plan is built in spite of the block.
        EXPECT_TRUE(gDeliveryPlanValid);
        EXPECT_FALSE(PreviewInstalled());
        c.unblock();
        // Nothing was declared anew since the last frame, so a waiting preview must be installed
        // without a rebuild to trigger it.
        UpdateDeliveryPlanIfChanged();
        EXPECT_EQ(PreviewVoiceCount(), 1u);
    }
}

TEST(UpdateDeliveryPlanIfChanged, ADeclarationChangeReinstallsThePreview) {
    BuildFoldingSessionInGlobals();
    gApp.deliveryPreview = true;
    UpdateDeliveryPlanIfChanged();
    ASSERT_EQ(PreviewVoiceCount(), 1u);
    gDoc.trackLayout.buses[0].slots[0].trackCount = 2;  // room for both layers: nothing folds
    UpdateDeliveryPlanIfChanged();
    // A plan without folds still counts as an installed preview: it has no comp voices and hides
    // neither layer.
    EXPECT_TRUE(PreviewInstalled());
    EXPECT_EQ(PreviewVoiceCount(), 0u);
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    EXPECT_EQ(gEngine.hiddenByPreview, (std::vector<uint8_t>{0, 0}));
}

TEST(CountBusUsage, FiguresOfTheCurrentPlanPerBus) {
    BuildFoldingSessionInGlobals();
    // Whether a bus declares tracks is read from the layout, so it is known before the first plan;
    // the figures stay 0 until there is one.
    const BusUsage beforePlan = CountBusUsage(0);
    EXPECT_TRUE(beforePlan.declares);
    EXPECT_EQ(beforePlan.declared, 0);
    UpdateDeliveryPlanIfChanged();
    struct Case {
        int bus;
        bool declares;
        int declared, used, folds, deferred;
    };
    const Case cases[] = {
        {0, true, 1, 1, 1, 0},    // the comp's track; its members add none
        {1, false, 0, 0, 0, 0},   // no declaration, even with a plan
        {-1, false, 0, 0, 0, 0},
        {3, false, 0, 0, 0, 0},   // beyond the live busses
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bus);
        const BusUsage usage = CountBusUsage(c.bus);
        EXPECT_EQ(usage.declares, c.declares);
        EXPECT_EQ(usage.declared, c.declared);
        EXPECT_EQ(usage.used, c.used);
        EXPECT_EQ(usage.folds, c.folds);
        EXPECT_EQ(usage.deferred, c.deferred);
    }
    // A layer that may not fold fits nowhere: the comp is gone, one layer is deferred.
    gDoc.layers[1].foldPin = kFoldPinNever;
    gDoc.layers[0].foldPin = kFoldPinNever;
    // The pins touch neither a slot nor a generation counter, so the hash is set to -1 to make the
    // next frame rebuild.
    gApp.deliverySummary.hash = -1;
    UpdateDeliveryPlanIfChanged();
    const BusUsage pinned = CountBusUsage(0);
    // The single track takes one of the two layers, which leaves 2 - 1 = 1 deferred.
    EXPECT_EQ(pinned.used, 1);
    EXPECT_EQ(pinned.folds, 0);
    EXPECT_EQ(pinned.deferred, 1);
}

TEST(CurrentDeliverySummary, MatchesThePlanOfEachSession) {
    struct Case {
        const char* name;
        void (*shape)();
        int source, delivered, folds, deferred;
        const char* text;
    };
    const Case cases[] = {
        {"one fold", [] {}, 2, 1, 1, 0, "2 \u2192 1, 1 fold"},
        {"room for every layer", [] { gDoc.trackLayout.buses[0].slots[0].trackCount = 2; }, 2, 2, 0, 0,
         "2 \u2192 2"},
        {"a layer that fits nowhere",
         [] {
             gDoc.layers[0].foldPin = kFoldPinNever;
             gDoc.layers[1].foldPin = kFoldPinNever;
         },
         2, 1, 0, 1, "2 \u2192 1, 1 won't fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildFoldingSessionInGlobals();
        c.shape();
        UpdateDeliveryPlanIfChanged();
        const std::optional<DeliverySummary> summary = CurrentDeliverySummary();
        ASSERT_TRUE(summary.has_value());
        // Compared with the plan first and with fixed figures after, so a summary and a plan that
        // are wrong in the same way still fail.
        EXPECT_EQ(summary->sourceTracks, gCurrentDeliveryPlan.sourceTracks);
        EXPECT_EQ(summary->deliveredTracks, gCurrentDeliveryPlan.deliveredTracks);
        EXPECT_EQ(summary->folds, static_cast<int>(gCurrentDeliveryPlan.folds.size()));
        EXPECT_EQ(summary->deferred, gCurrentDeliveryPlan.deferred);
        EXPECT_EQ(summary->sourceTracks, c.source);
        EXPECT_EQ(summary->deliveredTracks, c.delivered);
        EXPECT_EQ(summary->folds, c.folds);
        EXPECT_EQ(summary->deferred, c.deferred);
        EXPECT_EQ(DeliverySummaryText(*summary, false), c.text);
    }
}

}  // namespace

/*
 * Turns the requests left in the app's fields into busy tasks, each once its own conditions allow.
 * A Take function returns with its request untouched while a condition fails, so that a later call
 * tries again; after that it clears the request first and then calls BeginBusyTask. What the
 * worker needs from the UI, such as the playhead, is copied into the lambda or the job beforehand.
 * A build also ends a running Clip drag and resets the progress counts.
 */
#include "app/frame/busy_task_requests.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "app/engine/busy_task_control.h"
#include "app/engine/clip_layers.h"
#include "app/engine/rebuild_cache.h"
#include "app/engine/render_changed_events.h"
#include "app/engine/variation_export.h"
#include "app/state/app_state.h"
#include "app/state/event_selection.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "project/project_document.h"

namespace {

// Room reserved in the layer list before a partial build: per listed event, and once.
constexpr std::size_t kLayersPerListedEvent = 48;
constexpr std::size_t kExtraLayers = 64;

}  // namespace

void TakeAudioUpdateRequest(AppState& app) {
    if (!app.busyTask.rebuildRequested.load() || app.busyTask.busy.load() || app.exportJob.running.load()) return;
    // Cleared before the start, so a request set while the update runs is kept and brings another
    // update.
    app.busyTask.rebuildRequested.store(false);
    RebuildCacheAsync("Updating audio…");
}

void TakeBedLoadRequest(AppState& app, const ProjectDocument& document) {
    if (app.busyTask.pendingBedEvent < 0 || app.busyTask.busy.load()) return;
    // Taken before the index is checked: index 7 in a document of 5 events is dropped for good,
    // not tried again at every call. Negative values have left above, so the cast to an unsigned
    // type keeps the number.
    const int eventIndex = std::exchange(app.busyTask.pendingBedEvent, -1);
    if (static_cast<std::size_t>(eventIndex) >= document.events.size()) return;
    // The playhead is taken here: the worker must not read the UI's fields.
    BeginBusyTask("Loading bed…", [eventIndex, playhead = app.playhead] { RunLoadBedTask(eventIndex, playhead); },
                  false, -1.0f);
}

void TakeVariationExportRequest(AppState& app) {
    if (!app.variationExportRequested || app.busyTask.busy.load() || app.pictureReadRunning.load()) return;
    app.variationExportRequested = false;
    char message[64];
    std::snprintf(message, sizeof message, "Rendering %d variations…", app.varCount);
    BeginBusyTask(message, RunExportVariationsTask, true, 0.0f);
}

void TakeBuildRequest(AppState& app, ProjectDocument& document, MixEngine& engine) {
    BuildRequest& request = app.buildRequest;
    if (request.mode <= kBuildNone || IsBusyTaskRefused(app)) return;
    BuildJob job;
    // The exchanges leave the request at its empty values, so no event index or list of this build
    // leaks into the next one.
    job.mode = std::exchange(request.mode, kBuildNone);
    job.eventIndex = std::exchange(request.eventIndex, -1);
    job.eventList = std::exchange(request.eventList, {});
    job.full = job.mode == kBuildAll || job.mode == kUnlockAndBuildAll;
    job.playhead = app.playhead;  // the worker must not read the UI's fields
    request.lockWhenDone = true;

    if (app.activeTab == kTraceTab) app.activeTab = kEventsTab;
    if (job.mode == kUnlockAndBuildAll) {
        for (Event& event : document.events) event.locked = false;
    }
    // Without a work area the job keeps the range it was constructed with.
    if (HasWorkArea(app)) {
        job.rangeIn = app.workAreaIn;
        job.rangeOut = app.workAreaOut;
    }

    // Read out now because the lambda below moves the job away, its event list included, while
    // both values are still needed after the start.
    const int mode = job.mode;
    const std::size_t listed = job.eventList.size();
    const char* message = mode == kBuildAll ? "Building…" : "Rebuilding…";
    if (!BeginBusyTask(message, [job = std::move(job)] { RenderChangedEvents(job); }, true, -1.0f)) return;

    // A build replaces the layers under a Clip's fade or edge drag: the drag ends here.
    app.clipFadeLayer = -1;
    app.clipTrimLayer = -1;
    BusyTask& busy = app.busyTask;
    if (mode == kBuildAll || mode == kUnlockAndBuildAll) {
        busy.building = true;
        engine.voicesReady.store(false);
        engine.voicesRendered.store(0);
        engine.voiceCount.store(0);
        document.stableLayerCount.store(0, std::memory_order_release);
        busy.buildDone.store(0);
        busy.buildTotal.store(0);
    } else if (mode == kBuildEventList) {
        // Unlike the full build above, a partial one leaves the engine's voice counts and the
        // stable layer count as they are.
        busy.building = true;
        busy.partialBuild = true;
        {
            std::lock_guard<std::recursive_mutex> lock(document.layersMutex);
            // Three listed events reserve room for 48 * 3 + 64 = 208 layers beyond the present
            // ones. The lock is needed because reserving may itself move the layers.
            document.layers.reserve(document.layers.size() + kLayersPerListedEvent * listed + kExtraLayers);
        }
        busy.buildDone.store(0);
        busy.buildTotal.store(static_cast<int>(listed));
    }
}

void RunLoadBedTask(int eventIndex, double playhead) {
    RefreshAfterEventEdit(eventIndex);
    SeekEngine(gEngine, playhead);
    // Stored last, so whoever sees it true finds the refresh and the seek finished.
    gApp.busyTask.done.store(true);
}

void RunExportVariationsTask() { ExportVariations(); }

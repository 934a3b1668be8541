#include "app/engine/render_changed_events.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/engine/clip_layers.h"
#include "app/engine/render_passes.h"
#include "app/engine/voice_refresh.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/gain_normalisation.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "audio/mix/voice_maps.h"
#include "library/generate/layer_generation.h"
#include "library/records/sound_library.h"
#include "project/project_document.h"

namespace {

void PostPass() { RunDeconflictionPostPass(gDoc, gApp.protectSilence, gApp.destructiveEQ); }

// Mode 3: one event generated and rendered again.
void RebuildOneEvent(const BuildJob& job) {
    if (job.eventIndex < 0 || job.eventIndex >= static_cast<int>(gDoc.events.size())) return;
    BuildEventLayers(gDoc, gLibrary, job.eventIndex, job.rangeIn, job.rangeOut, false, false, 0);
    PostPass();
    RefreshAfterEventEdit(job.eventIndex);
    CheckRenderCacheIntegrity();
    RemapVoicesAfterRender();
    NormalizeVoiceGains(gEngine, true);
}

// Mode 4 with events listed: each valid event generated and its voices rendered again; the other
// voices only follow the post-pass.
void RebuildListedEvents(const BuildJob& job) {
    const bool timing = std::getenv("QV_RENDER_TIMING") != nullptr;
    const double t0 = timing ? RenderClockMs() : 0.0;
    const int eventCount = static_cast<int>(gDoc.events.size());
    std::vector<int> valid;
    CandidateTables tables;  // the palettes stay as they are meanwhile
    for (const int index : job.eventList) {
        if (index < 0 || index >= eventCount) continue;
        // A listed event is built whether or not it is locked; the main window locks every event
        // when the task ends, so no event flag is written from this thread.
        BuildEventLayers(gDoc, gLibrary, index, -1.0f, -1.0f, false, !valid.empty(), 0, {}, &tables);
        valid.push_back(index);
        gApp.busyTask.buildDone.fetch_add(1, std::memory_order_release);
    }
    PostPass();
    SyncEngineLoudnessSettings(gEngine, gDoc);
    const std::vector<float> gains = EventGainList(gDoc);
    for (const int index : valid) {
        RerenderEventVoices(gEngine, index, gDoc.layers, gApp.projectSampleRate, gains.data(), eventCount,
                            gDoc.events.empty() ? nullptr : gDoc.events.data(), gDoc.scaleType, gDoc.scaleRoot);
    }
    RebindVoicesToLayers();
    CheckRenderCacheIntegrity();
    RemapVoicesAfterRender();
    NormalizeVoiceGains(gEngine, true);
    if (timing) {
        std::fprintf(stderr, "[RenderTiming] INCREMENTAL | %d event(s) re-rendered, %d total blocks, TOTAL=%.0fms\n",
                     static_cast<int>(job.eventList.size()), static_cast<int>(gDoc.layers.size()), RenderClockMs() - t0);
    }
}

}  // namespace

void RenderChangedEvents(const BuildJob& job) {
    if (job.full) {
        RenderAllEvents(job.rangeIn, job.rangeOut, job.playhead);
        gApp.busyTask.done.store(true);
        return;
    }
    if (job.mode == kRebuildOneEvent) {
        RebuildOneEvent(job);
    } else if (job.eventList.empty()) {
        BuildEventLayers(gDoc, gLibrary, -1, job.rangeIn, job.rangeOut, false, false, 0);
        PostPass();
        RenderAllLayers(false);
    } else {
        RebuildListedEvents(job);
    }
    SeekEngine(gEngine, job.playhead);
    gApp.busyTask.done.store(true);
}

#include "app/render_changed_events.h"

#include <mutex>
#include <vector>

#include "app/app_state.h"
#include "app/globals.h"
#include "audio/mix/gain_normalisation.h"
#include "audio/mix/layer_render.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/voice_maps.h"
#include "library/layer_generation.h"
#include "library/sound_library.h"
#include "project/project_document.h"

namespace {

bool CancelRequested() { return gApp.busyTask.cancelRequested.load(); }

// The generator's share of the job: every changed event, one event, or the listed events. A named
// event is built whether or not it is locked, so no event flag is written from this thread.
void GenerateJobLayers(const BuildJob& job) {
    const int eventCount = static_cast<int>(gDoc.events.size());
    if (job.mode == 3) {
        if (job.eventIndex < 0 || job.eventIndex >= eventCount) return;
        BuildEventLayers(gDoc, gLibrary, job.eventIndex, -1.0f, -1.0f, false, false, 0);
        return;
    }
    if (job.mode == 4) {
        bool first = true;
        for (const int index : job.eventList) {
            if (CancelRequested()) return;
            if (index >= 0 && index < eventCount) {
                // The probe caches are emptied once for the whole list.
                BuildEventLayers(gDoc, gLibrary, index, -1.0f, -1.0f, false, !first, 0);
                first = false;
            }
            gApp.busyTask.buildDone.fetch_add(1);
        }
        return;
    }
    BuildEventLayers(gDoc, gLibrary, -1, job.rangeIn, job.rangeOut, false, false, 0);
}

// Every layer rendered afresh into the emptied engine, in layer order.
void RenderEveryLayer() {
    const int rate = gEngine.sampleRate.load();
    std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
    std::vector<float> eventGains;
    eventGains.reserve(gDoc.events.size());
    for (const Event& event : gDoc.events) eventGains.push_back(event.gain);
    const int eventCount = static_cast<int>(gDoc.events.size());
    const Event* events = gDoc.events.empty() ? nullptr : gDoc.events.data();
    ResetEngine(gEngine, rate, static_cast<int>(gDoc.layers.size()));
    for (std::size_t i = 0; i < gDoc.layers.size(); ++i) {
        if (CancelRequested()) break;
        RenderLayer(gEngine, gDoc.layers[i], static_cast<int>(i), rate, eventGains.data(), eventCount, events,
                    gDoc.scaleType, gDoc.scaleRoot, false);
        gEngine.voicesRendered.fetch_add(1);
    }
    {
        std::lock_guard<std::mutex> engineLock(gEngine.mutex);
        RelinkVoiceEvents(gEngine, gDoc.events);
    }
    NormalizeVoiceGains(gEngine, false);
    RebindVoicesToLayers();
    gEngine.voicesReady.store(true);
}

}  // namespace

// Interim: layer generation followed by a render of every layer; the deconfliction passes, the
// incremental render and rendering each event as it is built come with the render passes.
void RenderChangedEvents(const BuildJob& job) {
    GenerateJobLayers(job);
    RenderEveryLayer();
    gApp.busyTask.done.store(true);
}

/*
 * Repairs the link between the engine's voices and the project's layers after the layer list has
 * changed. RemapVoicesAfterUndo keeps the voices that can be kept, finds the events with unvoiced
 * layers and renders either those or the whole project. CheckRenderCacheIntegrity then compares
 * both sides and, on a mismatch, only raises a request for a rebuild. Where both mutexes are held,
 * the layers mutex is taken first.
 */
#include "app/engine/voice_refresh.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <unordered_set>
#include <vector>

#include "app/engine/clip_layers.h"
#include "app/engine/render_passes.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/gain_normalisation.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "audio/mix/voice_maps.h"
#include "project/bus_layout.h"
#include "project/project_document.h"

void RemapVoicesAfterUndo() {
    std::vector<int> eventsWithoutVoices;
    {
        std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
        RefreshVoicesAfterUndo(gEngine, gDoc.layers, gDoc.events);
        // Collected after the refresh has dropped stale voices, and by layer id, since indices can
        // shift when layers come and go.
        std::unordered_set<int> voicedLayers;
        {
            std::lock_guard<std::mutex> lock(gEngine.mutex);
            for (const Voice& voice : gEngine.voices) voicedLayers.insert(voice.layerId);
        }
        // A set, so an event with several unvoiced layers is rendered once.
        std::set<int> collected;
        for (const Layer& layer : gDoc.layers) {
            if (layer.eventIdx >= 0 && !voicedLayers.count(layer.id)) collected.insert(layer.eventIdx);
        }
        eventsWithoutVoices.assign(collected.begin(), collected.end());
    }
    // With 100 events the limit is 25, so 26 unvoiced events lead to a full pass; with 20 events
    // the floor of 10 applies.
    const int threshold = std::max(10, static_cast<int>(gDoc.events.size()) / 4);
    if (static_cast<int>(eventsWithoutVoices.size()) > threshold) {
        // Cheaper as one pass over the whole project than as many single events.
        RenderAllLayers(false);
    } else {
        RefreshAfterEventsEdit(eventsWithoutVoices);
        {
            std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
            CountBusTracksUsed(gDoc.trackLayout, gDoc.layers);
        }
        // Runs after the new voices exist, so they are part of the normalisation.
        NormalizeVoiceGains(gEngine, true);
        CheckRenderCacheIntegrity();
    }
    SeekEngine(gEngine, gApp.playhead);
}

bool CheckRenderCacheIntegrity() {
    VoiceMappingCheck check;
    {
        std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        check = CheckVoiceMapping(gEngine, gDoc.layers, static_cast<int>(gDoc.events.size()));
    }
    // A broken voice is reported ahead of orphaned layers; either one leads to the same request.
    if (check.brokenVoice >= 0) {
        std::fprintf(stderr, "[Cache] Integrity check failed at block %d, deferring rebuild\n", check.brokenVoice);
    } else if (check.orphanedLayers > 0) {
        std::fprintf(stderr, "[Cache] %d orphaned results, deferring rebuild\n", check.orphanedLayers);
    } else {
        return true;
    }
    gApp.busyTask.rebuildRequested.store(true, std::memory_order_release);
    return false;
}

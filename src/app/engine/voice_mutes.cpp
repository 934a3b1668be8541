/*
 * Copies the mutes of layers and events to the engine's voices and then recomputes the gains, all
 * under one hold of both mutexes, so no one else holding the engine mutex sees new mutes with old
 * gains.
 */
#include "app/engine/voice_mutes.h"

#include <mutex>

#include "app/state/globals.h"
#include "audio/mix/gain_normalisation.h"
#include "audio/mix/mix_engine.h"
#include "project/project_document.h"

void ApplyProjectMutesToVoices() {
    std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    const int layerCount = static_cast<int>(gDoc.layers.size());
    const int eventCount = static_cast<int>(gDoc.events.size());
    for (Voice& voice : gEngine.voices) {
        // A voice without a valid layer index keeps its mute state. An invalid event index only
        // means that the layer's own mute decides.
        if (voice.layerIndex < 0 || voice.layerIndex >= layerCount) continue;
        const bool eventMuted = voice.eventIdx >= 0 && voice.eventIdx < eventCount && gDoc.events[voice.eventIdx].muted;
        voice.muted = gDoc.layers[voice.layerIndex].muted || eventMuted;
    }
    NormalizeVoiceGainsLocked(gEngine, true);
}

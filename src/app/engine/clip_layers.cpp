/*
 * Brings tracks, bus counts, engine loudness copies and voices back in step after edits to events.
 * The single-event form wraps its index in a list, so both entries share one path: filter the
 * indices, run the document-wide steps once, then render each event again and rebind.
 */
#include "app/engine/clip_layers.h"

#include <mutex>
#include <vector>

#include "app/engine/render_passes.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/voice_maps.h"
#include "audio/source/waveform_overview.h"
#include "project/bus_layout.h"
#include "project/project_document.h"
#include "project/track_packing.h"

void RefreshAfterEventEdit(int eventIndex) {
    RefreshAfterEventsEdit({eventIndex});
}

void RefreshAfterEventsEdit(const std::vector<int>& eventIndices) {
    // Callers are meant to pass valid indices; a stale one must not reach the render.
    std::vector<int> edited;
    // With 5 events, {-1, 2, 5} leaves {2}; a repeated index is kept and its event is rendered
    // once per mention.
    for (const int i : eventIndices) {
        if (i >= 0 && i < static_cast<int>(gDoc.events.size())) edited.push_back(i);
    }
    if (edited.empty()) return;
    for (const int i : edited) {
        const Event& event = gDoc.events[i];
        if (event.shape == kShapeClip && event.pinnedFile[0] != '\0') LoadWaveformOverview(event.pinnedFile);
    }
    RepackAllTracks(gDoc);
    {
        // The lock covers the recount alone and is released before the voices are rendered.
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        CountBusTracksUsed(gDoc.trackLayout, gDoc.layers);
    }
    SyncEngineLoudnessSettings(gEngine, gDoc);
    const std::vector<float> gains = EventGainList(gDoc);
    for (const int i : edited) {
        RerenderEventVoices(gEngine, i, gDoc.layers, gApp.projectSampleRate, gains.data(),
                            static_cast<int>(gDoc.events.size()),
                            gDoc.events.empty() ? nullptr : gDoc.events.data(), gDoc.scaleType,
                            gDoc.scaleRoot);
    }
    RebindVoicesToLayers();
}

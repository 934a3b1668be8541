// Paste of the event clipboard: the copies land at the playhead with new layer ids, and the copied
// voices follow those ids so that the pasted events sound without a render.
#include "app/edit/event_clipboard.h"
#include "app/edit/event_paste.h"
#include "app/state/globals.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/engine/voice_refresh.h"
#include "app/state/app_state.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "audio/mix/voice_maps.h"
#include "foundation/clamp.h"
#include "project/bus_layout.h"
#include "project/layer.h"
#include "project/project_document.h"
#include "project/track_packing.h"

namespace {

constexpr float kPastedAttackSeconds = 0.02f;   // a pasted voice whose layer has no fades
constexpr float kPastedReleaseSeconds = 0.04f;

// Appends one entry to a per-voice list that was aligned with the voices before the append; a
// shorter list stays as it is (the mix falls back to its defaults past its end).
template <class T>
void AppendParallelEntry(std::vector<T>& list, size_t voiceCountBefore, T value) {
    if (list.size() == voiceCountBefore) list.push_back(value);
}

}  // namespace

void PasteEvents() {
    const EventClipboard& clip = gEventClipboard;
    if (clip.events.empty()) return;
    PushUndoSnapshot("Paste");
    const float offset = gApp.playhead - clip.baseTime;
    const float lastTime = std::max(gDoc.totalDuration, 0.0f);
    const bool withLayers = !clip.layers.empty();
    gApp.selectedEvents.clear();

    // Old event index -> new index, for the events pasted now.
    std::unordered_map<int, int> newEventIndex;
    LockEngine();
    for (size_t k = 0; k < clip.events.size(); ++k) {
        Event event = clip.events[k];
        event.time = ClampFloat(event.time + offset, 0.0f, lastTime);
        event.sceneLink = -1;
        event.locked = withLayers;
        gDoc.events.push_back(event);
        gDoc.eventsEditGeneration.fetch_add(1);
        const int index = static_cast<int>(gDoc.events.size()) - 1;
        if (k < clip.eventIndices.size()) newEventIndex[clip.eventIndices[k]] = index;
        gApp.selectedEvents.insert(index);
        if (gApp.selectedEvent < 0) gApp.selectedEvent = index;
    }
    UnlockEngine();  // re-points the voices at the intensity curves of the moved events
    gApp.selectionChanged = true;
    if (!withLayers) return;

    // A pasted layer follows its event's time, which the clamp above may have moved by less than
    // the offset.
    std::unordered_map<int, int> newLayerId;   // old id -> new id
    std::unordered_map<int, float> layerShift;  // old id -> how far it moved
    std::unordered_map<int, float> fadeInById;
    std::unordered_map<int, float> fadeOutById;
    {
        std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
        for (const Layer& source : clip.layers) {
            const auto pasted = newEventIndex.find(source.eventIdx);
            if (pasted == newEventIndex.end()) continue;
            const int copyIndex = static_cast<int>(
                std::find(clip.eventIndices.begin(), clip.eventIndices.end(), source.eventIdx) -
                clip.eventIndices.begin());
            const float shift = gDoc.events[pasted->second].time - clip.events[copyIndex].time;
            Layer layer = source;
            layer.eventIdx = pasted->second;
            layer.startTime += shift;
            layer.deconOffset = 0.0f;
            layer.id = TakeLayerId();
            newLayerId[source.id] = layer.id;
            layerShift[source.id] = shift;
            fadeInById[source.id] = source.fadeIn;
            fadeOutById[source.id] = source.fadeOut;
            gDoc.layers.push_back(std::move(layer));
        }
        gDoc.layersEditGeneration.fetch_add(1);
    }

    if (!clip.voices.empty()) {
        LockEngine();
        for (const Voice& source : clip.voices) {
            const auto id = newLayerId.find(source.layerId);
            if (id == newLayerId.end()) continue;
            const size_t before = gEngine.voices.size();
            gEngine.voices.push_back(source);
            Voice& voice = gEngine.voices.back();
            voice.layerId = id->second;
            const float shift = layerShift[source.layerId];
            voice.start += shift;
            voice.placedStart += shift;
            const auto event = newEventIndex.find(source.eventIdx);
            if (event != newEventIndex.end()) {
                const Event& pasted = gDoc.events[event->second];
                voice.eventIdx = event->second;
                voice.eventGain = pasted.gain;
                voice.reverbSend = pasted.reverbSend;
                if (voice.eventIntensity) voice.eventIntensity = pasted.intensity;
            }
            const auto fadeIn = fadeInById.find(source.layerId);
            const auto fadeOut = fadeOutById.find(source.layerId);
            AppendParallelEntry(gEngine.attackTimes, before,
                                fadeIn != fadeInById.end() ? fadeIn->second : kPastedAttackSeconds);
            AppendParallelEntry(gEngine.releaseTimes, before,
                                fadeOut != fadeOutById.end() ? fadeOut->second : kPastedReleaseSeconds);
            AppendParallelEntry<uint8_t>(gEngine.hiddenByPreview, before, 0);
        }
        gEngine.voiceCount.store(static_cast<int>(gEngine.voices.size()), std::memory_order_release);
        UnlockEngine();
    }

    RebindVoicesToLayers();
    gEngine.voiceMapGeneration.fetch_add(1);
    RepackAllTracks(gDoc);
    {
        std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
        CountBusTracksUsed(gDoc.trackLayout, gDoc.layers);
    }
    CheckRenderCacheIntegrity();
    SeekEngine(gEngine, gApp.playhead);
}

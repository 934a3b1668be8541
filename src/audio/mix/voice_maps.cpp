/*
 * Keeps the voices matched to their layers and events after either list has been repacked, cut,
 * undone or rendered again. The layer id is the lasting link, and layerIndex is a position looked
 * up from it again after each change. Voices are dropped by compaction: survivors move down in
 * order together with their fade times and preview flags, then the tails are cut and the new count
 * is published. Where the layers mutex and the engine mutex are held together, the layers mutex is
 * taken first. Gains are normalised after the engine mutex has been released.
 */
#include "audio/mix/voice_maps.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "audio/mix/gain_normalisation.h"
#include "audio/mix/layer_gain.h"
#include "audio/mix/layer_render.h"
#include "audio/mix/mix_engine.h"
#include "project/bus_layout.h"
#include "project/project_document.h"
#include "project/sounding_time.h"

namespace {

// Moves entry `from` of a per-voice list down to `to`. A list too short to hold `from` ends
// before `to`, so no kept voice inherits the entry of a dropped one.
template <class T>
void MoveParallelEntry(std::vector<T>& list, size_t from, size_t to) {
    // Needs `to` below `from`, which makes list[to] valid whenever list[from] is.
    if (from < list.size()) {
        list[to] = list[from];
    } else if (to < list.size()) {
        // With 3 entries, moving voice 4 to slot 2 cuts the list to 2 entries, since entry 2
        // belonged to a voice that is gone. Later moves then find both positions past the end and
        // change nothing.
        list.resize(to);
    }
}

// Only cuts: a list shorter than the voices stays short rather than being padded with zero entries
// that would look like real values.
template <class T>
void ShrinkParallelList(std::vector<T>& list, size_t count) {
    if (list.size() > count) list.resize(count);
}

// Moves voice `from` with its per-voice entries down to `to` while the list is compacted.
void KeepVoice(MixEngine& engine, size_t from, size_t to) {
    // Until the first voice is dropped both positions are equal, and moving a voice onto itself
    // could lose its contents.
    if (from == to) return;
    engine.voices[to] = std::move(engine.voices[from]);
    MoveParallelEntry(engine.attackTimes, from, to);
    MoveParallelEntry(engine.releaseTimes, from, to);
    MoveParallelEntry(engine.hiddenByPreview, from, to);
}

// Ends a compaction at `kept` voices and publishes the count.
void ShrinkVoiceLists(MixEngine& engine, size_t kept) {
    engine.voices.resize(kept);
    ShrinkParallelList(engine.attackTimes, kept);
    ShrinkParallelList(engine.releaseTimes, kept);
    ShrinkParallelList(engine.hiddenByPreview, kept);
    // Stored last with release order, so a thread that reads this count with acquire also sees the
    // compacted lists behind it.
    engine.voiceCount.store(static_cast<int>(kept), std::memory_order_release);
}

}  // namespace

// If two layers share an id, emplace keeps the first one's index.
std::unordered_map<int, int> LayerIndexById(const std::vector<Layer>& layers) {
    std::unordered_map<int, int> indexById;
    indexById.reserve(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) indexById.emplace(layers[i].id, static_cast<int>(i));
    return indexById;
}

// The map holds ids and positions, not references, so the layers mutex can be released before the
// engine mutex is taken. A voice whose layer is gone is kept with index -1, which the eviction
// code skips.
void RebindVoicesToLayers() {
    std::unordered_map<int, int> indexById;
    {
        std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
        indexById = LayerIndexById(gDoc.layers);
    }
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    for (Voice& voice : gEngine.voices) {
        const auto found = indexById.find(voice.layerId);
        voice.layerIndex = found != indexById.end() ? found->second : -1;
    }
}

void RemapVoicesAfterRepack(MixEngine& engine, std::vector<Layer>& layers) {
    const std::unordered_map<int, int> indexById = LayerIndexById(layers);
    {
        std::lock_guard<std::mutex> lock(engine.mutex);
        // Busses moved: what the work buffers hold belongs to the old layout.
        ResetMixBuffers(engine);
        const int rate = engine.sampleRate.load();
        for (Voice& voice : engine.voices) {
            const auto found = indexById.find(voice.layerId);
            // A voice without a layer keeps its old index, group, track and gain; this remap drops
            // nothing.
            if (found == indexById.end()) continue;
            Layer& layer = layers[static_cast<size_t>(found->second)];
            voice.layerIndex = found->second;
            voice.group = layer.group;
            voice.track = layer.track;
            ComputeLayerGain(engine, voice, rate, &layer.normGain);
        }
    }
    NormalizeVoiceGains(engine, true);
}

// The caller holds the engine mutex and passes the events as they are after the removal, with the
// count from before it.
void DropVoicesOfRemovedEvents(MixEngine& engine, const std::vector<int>& removedIndices,
                               int oldEventCount, const std::vector<Event>& events) {
    // Old event index -> new index, -1 for a removed event.
    std::vector<int> newIndex(oldEventCount > 0 ? static_cast<size_t>(oldEventCount) : 0, 0);
    for (int removed : removedIndices) {
        if (removed >= 0 && removed < oldEventCount) newIndex[removed] = -1;
    }
    int surviving = 0;
    // With 5 old events and 1 and 3 removed, the entries become 0, -1, 1, -1, 2. Marking first and
    // numbering afterwards makes the order of the removed indices, and any repeats among them,
    // irrelevant.
    for (int& entry : newIndex) entry = entry < 0 ? -1 : surviving++;

    const int eventCount = static_cast<int>(events.size());
    size_t kept = 0;
    for (size_t i = 0; i < engine.voices.size(); ++i) {
        Voice& voice = engine.voices[i];
        const int oldIdx = voice.eventIdx;
        // A voice whose event index lies outside the old range is kept with that index unchanged.
        if (oldIdx >= 0 && oldIdx < oldEventCount) {
            if (newIndex[oldIdx] < 0) continue;
            voice.eventIdx = newIndex[oldIdx];
        }
        // Surviving events may have changed slots, so the curve is fetched again through the new
        // index, which must already be set. A voice that had no curve stays without one.
        if (voice.eventIntensity) {
            voice.eventIntensity = voice.eventIdx >= 0 && voice.eventIdx < eventCount
                                       ? events[voice.eventIdx].intensity
                                       : nullptr;
        }
        KeepVoice(engine, i, kept++);
    }
    ShrinkVoiceLists(engine, kept);
}

void FinishVoiceRemovalRemap() {
    RebindVoicesToLayers();
    {
        std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
        CountBusTracksUsed(gDoc.trackLayout, gDoc.layers);
    }
    NormalizeVoiceGains(gEngine, false);
}

// The inner scope has to end before the final step, because RebindVoicesToLayers locks the same
// non-recursive mutex and would otherwise deadlock.
void RemapVoicesAfterEventRemoval(const std::vector<int>& removedIndices, int oldEventCount) {
    {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        DropVoicesOfRemovedEvents(gEngine, removedIndices, oldEventCount, gDoc.events);
    }
    FinishVoiceRemovalRemap();
}

// Voices whose layer no longer exists are dropped here, unlike in RebindVoicesToLayers. No audio
// is rendered and no voice is added for a layer that has none.
void RefreshVoicesAfterUndo(MixEngine& engine, const std::vector<Layer>& layers, const std::vector<Event>& events) {
    const std::unordered_map<int, int> indexById = LayerIndexById(layers);
    const int eventCount = static_cast<int>(events.size());
    std::lock_guard<std::mutex> lock(engine.mutex);
    size_t kept = 0;
    for (size_t i = 0; i < engine.voices.size(); ++i) {
        Voice& voice = engine.voices[i];
        const auto found = indexById.find(voice.layerId);
        if (found == indexById.end()) continue;
        const Layer& layer = layers[static_cast<size_t>(found->second)];
        voice.layerIndex = found->second;
        CopyLayerFieldsToVoice(voice, layer);
        // Taken after the layer fields are copied, so that it records the gain the voice has from
        // then on.
        voice.baseGain = voice.gain;
        voice.muted = layer.muted;
        if (layer.eventIdx >= 0 && layer.eventIdx < eventCount) {
            const Event& event = events[static_cast<size_t>(layer.eventIdx)];
            // The event's mute is added to the layer's, so either one silences the voice.
            voice.muted = voice.muted || event.muted;
            voice.eventGain = event.gain;
            voice.reverbSend = event.reverbSend;
            if (voice.eventIntensityCount > 1) voice.eventIntensity = event.intensity;
        } else {
            voice.eventIntensity = nullptr;
        }
        KeepVoice(engine, i, kept++);
    }
    ShrinkVoiceLists(engine, kept);
}

// Takes no lock itself. The first broken voice ends the check before any layer is counted, so the
// orphan count is only worked out when every voice is sound. Several voices on one layer mark it
// once: 4 layers with voices on 0, 0 and 2 give 2 orphans.
VoiceMappingCheck CheckVoiceMapping(const MixEngine& engine, const std::vector<Layer>& layers, int eventCount) {
    VoiceMappingCheck result;
    std::vector<bool> pointedAt(layers.size(), false);
    const int layerCount = static_cast<int>(layers.size());
    for (size_t i = 0; i < engine.voices.size(); ++i) {
        const Voice& voice = engine.voices[i];
        const bool layerOk = voice.layerIndex >= 0 && voice.layerIndex < layerCount &&
                             layers[static_cast<size_t>(voice.layerIndex)].id == voice.layerId;
        if (!layerOk || voice.eventIdx < 0 || voice.eventIdx >= eventCount) {
            result.brokenVoice = static_cast<int>(i);
            return result;
        }
        pointedAt[static_cast<size_t>(voice.layerIndex)] = true;
    }
    for (bool marked : pointedAt) {
        if (!marked) ++result.orphanedLayers;
    }
    return result;
}

void RerenderEventVoices(MixEngine& engine, int eventIndex, std::vector<Layer>& layers,
                         int sampleRate, const float* eventGains, int eventCount,
                         const Event* events, int scaleType, int scaleRoot) {
    // Not ready until the event's voices are back and renormalised.
    engine.voicesReady.store(false);
    {
        std::lock_guard<std::mutex> lock(engine.mutex);
        SetEngineSampleRate(engine, sampleRate);
        size_t kept = 0;
        for (size_t i = 0; i < engine.voices.size(); ++i) {
            if (engine.voices[i].eventIdx == eventIndex) continue;
            KeepVoice(engine, i, kept++);
        }
        ShrinkVoiceLists(engine, kept);
    }
    // The engine mutex is free again by now, so these renders do not hold up whoever else needs
    // it.
    for (size_t j = 0; j < layers.size(); ++j) {
        if (layers[j].eventIdx != eventIndex) continue;
        // Rendered on a copy and written back under the layers mutex: the timeline may be drawing
        // this layer meanwhile.
        Layer copy = layers[j];
        RenderedLayerVoice rendered = RenderLayerVoice(engine, copy, static_cast<int>(j), sampleRate, eventGains,
                                                       eventCount, events, scaleType, scaleRoot, false);
        {
            std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
            layers[j] = std::move(copy);
        }
        AppendLayerVoice(engine, std::move(rendered));
    }
    NormalizeVoiceGains(engine, false);
}

// Both mutexes stay held through the loop, since it reads the layers while writing the voices.
// Voices without a layer are left as they are.
void RemapVoicesAfterRender() {
    std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
    const std::unordered_map<int, int> indexById = LayerIndexById(gDoc.layers);
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    for (Voice& voice : gEngine.voices) {
        const auto found = indexById.find(voice.layerId);
        if (found == indexById.end()) continue;
        const Layer& layer = gDoc.layers[static_cast<size_t>(found->second)];
        voice.start = LayerSoundingStart(layer);
        voice.hasDeconGain = layer.hasDeconGain;
        // The curve is copied into the voice's own array, so later edits to the layer do not reach
        // it.
        if (layer.hasDeconGain) std::copy(std::begin(layer.deconGain), std::end(layer.deconGain), voice.deconGain);
    }
}

/*
 * Applies the inspector's edits to the events of gDoc and brings what depends on them back in
 * step. An index becomes an event through one bounds check, and an index that fails it is skipped.
 * Bus edits end in a track repack, scale tuning in a re-render or a request for one, while gain
 * and the sync point are written straight into the existing voices or layers. Where both mutexes
 * are needed, gDoc.layersMutex is taken before gEngine.mutex.
 */
#include "app/edit/event_property_commands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "app/edit/bus_commands.h"
#include "app/engine/rebuild_cache.h"
#include "app/state/app_state.h"
#include "app/state/export_edit_guard.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "foundation/clamp.h"
#include "project/event.h"
#include "project/project_document.h"

namespace {

constexpr float kMinGainDb = -24.0f;
constexpr int kMaxFillLayers = 24;
constexpr int kMaxSceneCrossfade = 120;

// The pointer reaches into the gDoc.events vector, so it must not be kept across anything that
// adds or removes events.
Event* InspectedEvent(int eventIndex) {
    if (eventIndex < 0 || eventIndex >= static_cast<int>(gDoc.events.size())) return nullptr;
    return &gDoc.events[eventIndex];
}

bool HasLayers() {
    std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
    return !gDoc.layers.empty();
}

}  // namespace

void SetEventBus(int eventIndex, int busId) {
    Event* event = InspectedEvent(eventIndex);
    if (!event) return;
    PushUndoSnapshot("Set Bus");
    event->groupOverride = busId < 0 ? -1 : busId;
    event->locked = false;
    RepackTracksAndRemapVoices();
}

void SetBusForSelectedEvents(int busId) {
    PushUndoSnapshot("Set Bus");
    for (int index : gApp.selectedEvents) {
        Event* event = InspectedEvent(index);
        if (!event) continue;
        event->groupOverride = busId < 0 ? -1 : busId;
        event->locked = false;
    }
    // One repack after the loop serves the whole selection, since it works on the tracks of the
    // project and not on one event.
    RepackTracksAndRemapVoices();
}

void ClearSelectedPaletteFilters(int eventIndex) {
    Event* inspected = InspectedEvent(eventIndex);
    if (!inspected) return;
    PushUndoSnapshot("Clear Palette Filters");
    // The inspected event is cleared on its own because it need not be part of the selection.
    inspected->libFilter[0] = '\0';
    for (int index : gApp.selectedEvents) {
        if (Event* event = InspectedEvent(index)) event->libFilter[0] = '\0';
    }
    gApp.projectDirty = true;
}

void CopyPaletteFilterToSelection(int eventIndex) {
    const Event* source = InspectedEvent(eventIndex);
    if (!source) return;
    for (int index : gApp.selectedEvents) {
        Event* event = InspectedEvent(index);
        // The source is skipped because memcpy must not be given overlapping memory.
        if (!event || index == eventIndex || event->shape == kShapeClip) continue;
        std::memcpy(event->libFilter, source->libFilter, sizeof event->libFilter);
    }
    gApp.projectDirty = true;
}

void ClearEventPinnedFiles(int eventIndex) {
    Event* event = InspectedEvent(eventIndex);
    if (!event) return;
    PushUndoSnapshot("Clear Pinned Files");
    event->pinnedFiles.clear();
    event->pinnedFileIds.clear();
    event->pinned = false;
}

void ToggleEventScaleTune(int eventIndex) {
    Event* event = InspectedEvent(eventIndex);
    if (!event) return;
    PushUndoSnapshot("Scale Tune");
    // The new value comes from the inspected event alone and is then given to the whole selection,
    // so a mixed selection ends up equal: with 1 here and 0 and 2 elsewhere, all become 2.
    const int value = event->scaleTuneOverride == 0 || event->scaleTuneOverride == 1 ? 2 : 0;
    event->scaleTuneOverride = value;
    for (int index : gApp.selectedEvents) {
        if (Event* other = InspectedEvent(index)) other->scaleTuneOverride = value;
    }
    if (!HasLayers()) return;
    if (gApp.busyTask.busy.load()) {
        gApp.busyTask.rebuildRequested.store(true, std::memory_order_release);
    } else {
        RebuildCacheAsync("Retuning…", false);
    }
}

float EventGainDb(const Event& event) {
    // The threshold keeps zero away from log10. A gain of 0.5 shows as about -6 dB.
    return event.gain > 0.001f ? 20.0f * std::log10(event.gain) : kMinGainDb;
}

void SetEventGainDb(int eventIndex, float dB) {
    Event* event = InspectedEvent(eventIndex);
    if (!event || EditRefusedByExport(gApp)) return;
    // NaN is the one value unequal to itself; it becomes the lowest level. That level is quiet but
    // not silent: -24 dB gives a gain of about 0.063, and -6 dB about 0.5.
    const float level = dB == dB ? ClampFloat(dB, kMinGainDb, 0.0f) : kMinGainDb;
    event->gain = ClampFloat(std::pow(10.0f, level / 20.0f), 0.0f, 1.0f);
    {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        for (Voice& voice : gEngine.voices) {
            if (voice.eventIdx == eventIndex) voice.eventGain = event->gain;
        }
    }
    gApp.projectDirty = true;
}

void SetEventPitchVariation(int eventIndex, float semitones) {
    Event* event = InspectedEvent(eventIndex);
    if (!event) return;
    // The stored value is a fraction of 24 semitones, so 6 becomes 0.25. NaN becomes 0.
    event->pitchVariation = semitones == semitones ? ClampFloat(semitones / 24.0f, 0.0f, 1.0f) : 0.0f;
    event->locked = false;
    gApp.projectDirty = true;
}

void SetEventSyncOffset(int eventIndex, float newOffset) {
    Event* event = InspectedEvent(eventIndex);
    if (!event || !(newOffset == newOffset)) return;
    const float old = event->syncOffset;
    const float offset = ClampFloat(newOffset, 0.0f, std::max(event->duration, 0.0f));
    event->syncOffset = offset;
    // Moving the point from 0.5 to 0.8 s gives a delta of 0.3, so a layer that started at 10.0 now
    // starts at 9.7 and its sync point stays at the same moment.
    const float delta = offset - old;
    if (std::fabs(delta) <= 0.0001f) return;
    {
        std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
        for (Layer& layer : gDoc.layers) {
            if (layer.eventIdx == eventIndex) layer.startTime -= delta;
        }
        // The layers mutex is still held here, so layers and voices move as one step for code that
        // takes it.
        std::lock_guard<std::mutex> engineLock(gEngine.mutex);
        for (Voice& voice : gEngine.voices) {
            if (voice.eventIdx != eventIndex) continue;
            voice.start -= delta;
            voice.placedStart -= delta;
        }
    }
    gDoc.layersEditGeneration.fetch_add(1);
    gApp.projectDirty = true;
}

int LinkedScene(const Event& event, int sceneCount) {
    return event.sceneLink >= 0 && event.sceneLink < sceneCount ? event.sceneLink : -1;
}

void SetEventSceneLink(int eventIndex, int scene) {
    Event* event = InspectedEvent(eventIndex);
    if (!event) return;
    PushUndoSnapshot("Scene Link");
    if (scene < 0 || scene >= static_cast<int>(gDoc.scenes.size())) {
        event->sceneLink = -1;
        return;
    }
    event->sceneLink = scene;
    // Written on each successful link, so linking a locked event of another shape unlocks it.
    event->locked = event->shape == kShapeBed;
}

void SetEventFillLayers(int eventIndex, int count) {
    Event* event = InspectedEvent(eventIndex);
    if (!event) return;
    event->fillLayers = ClampInt(count, 1, kMaxFillLayers);
    event->locked = false;
    gApp.projectDirty = true;
}

void SetEventSceneCrossfade(int eventIndex, int frames) {
    Event* event = InspectedEvent(eventIndex);
    if (!event) return;
    // Unlike the layer count above, this leaves the event's lock as it is.
    event->sceneCrossfade = ClampInt(frames, 0, kMaxSceneCrossfade);
    gApp.projectDirty = true;
}

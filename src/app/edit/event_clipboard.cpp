/*
 * Copies, cuts and deletes the selected events. A copy gathers the events, their layers and the
 * voices playing those layers into one global clipboard, replacing what it held. Delete and Cut
 * share RemoveSelectedEvents, which expects the undo step to be taken already.
 */
#include "app/edit/event_clipboard.h"
#include "app/state/globals.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "app/edit/event_commands.h"
#include "app/engine/voice_refresh.h"
#include "app/state/app_state.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "project/project_document.h"

EventClipboard gEventClipboard;

namespace {

// The deletion of Delete and Cut once their undo step is taken.
void RemoveSelectedEvents() {
    // Copied first, so the removal works from a fixed list even if the selection changes
    // meanwhile.
    const std::vector<int> indices(gApp.selectedEvents.begin(), gApp.selectedEvents.end());
    RemoveEventsAfterSnapshot(indices);
    const int count = static_cast<int>(gDoc.events.size());
    if (count == 0) {
        gApp.selectedEvent = -1;
    } else if (gApp.selectedEvent >= count) {
        // Keeps the primary index in range: with 7 events left, a primary of 9 becomes 6.
        gApp.selectedEvent = count - 1;
    }
    CheckRenderCacheIntegrity();
    SeekEngine(gEngine, gApp.playhead);
}

}  // namespace

void ClearEventClipboard() { gEventClipboard = EventClipboard{}; }

void CopySelectedEvents() {
    if (gApp.selectedEvents.empty()) return;
    EventClipboard& clip = gEventClipboard;
    clip = EventClipboard{};
    for (int index : gApp.selectedEvents) {
        if (IsEventIndex(gDoc, index)) clip.baseTime = std::min(clip.baseTime, gDoc.events[index].time);
    }
    std::unordered_set<int> layerIds;
    {
        std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
        for (int index : gApp.selectedEvents) {  // ascending: the set is ordered
            if (!IsEventIndex(gDoc, index)) continue;
            clip.events.push_back(gDoc.events[index]);
            clip.eventIndices.push_back(index);
            for (const Layer& layer : gDoc.layers) {
                if (layer.eventIdx != index) continue;
                clip.layers.push_back(layer);
                layerIds.insert(layer.id);
            }
        }
    }
    // Voices are found through layer ids, so without layers the copy ends here with its events
    // kept.
    if (layerIds.empty()) return;
    // Taken after the layers mutex is released, so this function does not hold both locks at once.
    LockEngine();
    for (const Voice& voice : gEngine.voices) {
        if (layerIds.count(voice.layerId)) clip.voices.push_back(voice);
    }
    UnlockEngine();
}

void DeleteSelectedEvents() {
    if (gApp.selectedEvents.empty()) return;
    PushUndoSnapshot("Delete");
    RemoveSelectedEvents();
}

void CutSelectedEvents() {
    if (gApp.selectedEvents.empty()) return;
    PushUndoSnapshot("Cut");
    // Must come before the removal, which deletes the events that the copy reads through the
    // selection.
    CopySelectedEvents();
    RemoveSelectedEvents();
}

/*
 * Appends and removes events while keeping everything that refers to an event by its index in
 * step: layers, selection and engine voices. AddEvent and DeleteEvent change only the document
 * they are given. The commands wrap them for the open project in a fixed order: undo snapshot,
 * locks, list change, then repacking of the tracks. Deletion runs through
 * RemoveEventsAfterSnapshot, which filters the indices before it takes a lock.
 */
#include "app/edit/event_commands.h"

#include <algorithm>
#include <functional>
#include <mutex>

#include "app/state/app_state.h"
#include "app/state/event_selection.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/voice_maps.h"
#include "project/bus_layout.h"
#include "project/event_curves.h"
#include "project/project_document.h"
#include "project/track_packing.h"

int AddEvent(ProjectDocument& document, float time, int shape, float weightCenter) {
    Event event;
    event.time = time;
    event.shape = shape;
    event.userShapeIdx = -1;
    event.weightCenter = weightCenter;
    event.duration = DefaultShapeDuration(shape);
    event.spread = DefaultShapeSpread(shape);
    switch (shape) {
        case kShapeBloom:
            event.intensityMode = kIntensityPeak;
            event.syncOffset = event.duration * 0.5f;
            break;
        case kShapeContour:
            event.intensityMode = kIntensityFree;
            event.syncOffset = 0.0f;
            break;
        // These two shapes set only the intensity mode; their sync offset stays as the Event was
        // constructed.
        case kShapeFill:
        case kShapeBed:
            event.intensityMode = kIntensityFree;
            break;
        default:
            break;
    }
    // Sync point as a fraction of the length: a Bloom gets 0.5, a Contour 0. The fallback of 0.5
    // avoids dividing by a zero duration.
    const float syncRatio = event.duration > 0.0f ? event.syncOffset / event.duration : 0.5f;
    InitEventCurves(shape, event.weightCenter, event.spread, event.weight, event.intensity, syncRatio);
    document.events.push_back(std::move(event));
    document.eventsEditGeneration.fetch_add(1);
    return static_cast<int>(document.events.size()) - 1;
}

void DeleteEvent(ProjectDocument& document, int index) {
    if (index < 0 || index >= static_cast<int>(document.events.size())) return;
    std::vector<Layer>& layers = document.layers;
    // The layers of the event must go before the others are renumbered. When event 2 is deleted,
    // layers of event 3 become layers of event 2; renumbered first, they would be erased too.
    layers.erase(std::remove_if(layers.begin(), layers.end(),
                                [index](const Layer& layer) { return layer.eventIdx == index; }),
                 layers.end());
    for (Layer& layer : layers) {
        if (layer.eventIdx > index) --layer.eventIdx;
    }
    document.events.erase(document.events.begin() + index);
    document.eventsEditGeneration.fetch_add(1);
}

int AddEventCommand(float time, int shape, float weightCenter) {
    PushUndoSnapshot("Add Event");
    // Appending may move the whole event vector in memory while the audio thread reads events
    // through its voices, so the engine stays locked for the append.
    LockEngine();
    const int index = AddEvent(gDoc, time, shape, weightCenter);
    UnlockEngine();
    SelectEventAlone(gApp, index);
    RepackAllTracks(gDoc);
    return index;
}

int DeleteEventsCommand(const std::vector<int>& indices) {
    const int oldCount = static_cast<int>(gDoc.events.size());
    // Tested before the snapshot, because RemoveEventsAfterSnapshot finds out too late that
    // nothing is valid: the undo step would already exist.
    const bool anyValid = std::any_of(indices.begin(), indices.end(),
                                      [oldCount](int index) { return index >= 0 && index < oldCount; });
    if (!anyValid) return 0;
    PushUndoSnapshot("Delete Events");
    return RemoveEventsAfterSnapshot(indices);
}

int RemoveEventsAfterSnapshot(const std::vector<int>& indices) {
    const int oldCount = static_cast<int>(gDoc.events.size());
    std::vector<int> removed;
    for (int index : indices) {
        if (index >= 0 && index < oldCount) removed.push_back(index);
    }
    // From the highest index down, so every index still names the event it named.
    std::sort(removed.begin(), removed.end(), std::greater<int>());
    // A repeated index would delete a second event, the one that moved into the freed place. With
    // 8 events, {2, 5, 9, 5} becomes {5, 2}.
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
    if (removed.empty()) return 0;

    {
        // The audio thread follows voice links into the events: shrink the list and renumber
        // the voices in one step under the engine mutex. Lock order: layers, then engine.
        std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
        // Locked and unlocked by hand, so a return added before UnlockEngine would leave the
        // engine locked.
        LockEngine();
        for (int index : removed) {
            DeleteEvent(gDoc, index);
            ShiftSelectionAfterRemove(gApp, index);
        }
        // The voices still carry the old numbers here, so the call gets the removed indices and
        // the old count along with the list that has already shrunk.
        DropVoicesOfRemovedEvents(gEngine, removed, oldCount, gDoc.events);
        UnlockEngine();
    }
    FinishVoiceRemovalRemap();
    gDoc.layersEditGeneration.fetch_add(1);
    gApp.selectionChanged = true;
    RepackAllTracks(gDoc);
    return static_cast<int>(removed.size());
}

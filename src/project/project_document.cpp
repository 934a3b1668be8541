/*
 * Holds the open project's document and the operations that need its lock or touch several of its
 * parts at once. Layer access comes in two kinds: waiting for layersMutex, or trying it and
 * falling back at once when another thread has it. Deleting a bus runs entirely under that lock,
 * because bus records, shape homes, events and layers must change together.
 */
#include "project/project_document.h"

#include <functional>
#include <mutex>

namespace {

// The id of the first (or, walking backwards, the last) bus of the bus order whose id is not
// `skip`; -1 when there is none.
int FirstOtherBusIdInOrder(const TrackLayout& layout, int skip, bool fromEnd) {
    const int liveCount = LiveBusCount(layout);
    for (int k = 0; k < liveCount; ++k) {
        const int p = fromEnd ? liveCount - 1 - k : k;
        const int id = layout.buses[GetBusAtOrderPosition(layout, p)].busId;
        if (id != skip) return id;
    }
    return -1;
}

}  // namespace

ProjectDocument gDoc;

void InitProjectDocument(ProjectDocument& document) {
    // Assigns only the plain base part; the mutex and atomics of the full document can't be
    // copied.
    static_cast<ProjectDocumentFields&>(document) = ProjectDocumentFields{};
    document.stableLayerCount.store(0, std::memory_order_release);
    // The counters only grow: caches keyed on them must not match a value of the old contents.
    document.layersEditGeneration.fetch_add(1);
    document.eventsEditGeneration.fetch_add(1);
    document.layoutGeneration.fetch_add(1);
}

const char* GetEventShapeName(const ProjectDocument& document, const Event& event) {
    // An index past the list, or a negative one, falls back to the built-in shape. A user shape's
    // name points into userShapes, so the result is valid only until that list changes.
    const int index = event.userShapeIdx;
    if (index >= 0 && index < static_cast<int>(document.userShapes.size())) {
        return document.userShapes[index].name;
    }
    return EventShapeName(event.shape);
}

bool ProjectHasLayersNow(ProjectDocument& document) {
    std::lock_guard<std::recursive_mutex> lock(document.layersMutex);
    return !document.layers.empty();
}

bool ProjectHasLayers(ProjectDocument& document) {
    std::unique_lock<std::recursive_mutex> lock(document.layersMutex, std::try_to_lock);
    if (lock.owns_lock()) return !document.layers.empty();
    // The acquire load pairs with release stores of the count and reads no layer data.
    return document.stableLayerCount.load(std::memory_order_acquire) > 0;
}

bool WithLayersIfFree(ProjectDocument& document, const std::function<void()>& body) {
    // A thread that already holds this recursive mutex gets it again, so body also runs when
    // called from under the lock.
    std::unique_lock<std::recursive_mutex> lock(document.layersMutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    body();
    return true;
}

bool DeleteBusFromDocument(ProjectDocument& document, int i) {
    std::lock_guard<std::recursive_mutex> lock(document.layersMutex);
    TrackLayout& layout = document.trackLayout;
    if (!CanDeleteBus(layout, i)) return false;
    const int liveCount = LiveBusCount(layout);
    const int deletedId = layout.buses[i].busId;

    // A bus record with no id (a damaged file) has no shape or event that names it.
    if (deletedId >= 0) {
        for (int shape = 0; shape < kEventShapeCount; ++shape) {
            if (layout.shapeHome[shape] != deletedId) continue;
            const bool lastInOrder = shape == kShapeFill || shape == kShapeBed;
            // Fill and Bed move to the last remaining bus in the order, other shapes to the first.
            // The search needs the records and order as they were, so it precedes the removal
            // below.
            const int home = FirstOtherBusIdInOrder(layout, deletedId, lastInOrder);
            if (home >= 0) layout.shapeHome[shape] = home;
        }
    }
    // With four live buses and i = 1, records 2 and 3 move to 1 and 2, and record 3 is blanked.
    for (int b = i; b + 1 < liveCount; ++b) layout.buses[b] = layout.buses[b + 1];
    InitBus(layout.buses[liveCount - 1]);
    RemoveFromBusOrder(layout, i);

    if (deletedId >= 0) {
        for (Event& event : document.events) {
            if (event.groupOverride == deletedId) event.groupOverride = -1;
        }
    }
    const int eventCount = static_cast<int>(document.events.size());
    // Routing comes last because it depends on the new shape homes and the cleared overrides.
    for (Layer& layer : document.layers) {
        if (layer.eventIdx < 0 || layer.eventIdx >= eventCount) continue;
        layer.group = ResolveEventBus(layout, document.events[layer.eventIdx]);
    }
    return true;
}

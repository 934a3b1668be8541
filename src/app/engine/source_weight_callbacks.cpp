/*
 * Finds default weights for Bed and Clip files and carries the weights on to the project's layers.
 * ResolveBedLayerWeight deals with one file at a time and reports through the probe's context, by
 * marking it changed or by adding a work entry. Once weights have changed, RefreshBedAndClipLayers
 * brings the layers into line with them.
 */
#include "app/engine/source_weight_callbacks.h"

#include <mutex>

#include "foundation/path_parts.h"
#include "library/generate/bed_layers.h"
#include "library/scan/stored_weights.h"
#include "project/project_document.h"

bool RefreshBedAndClipLayers() {
    for (int i = 0; i < static_cast<int>(gDoc.events.size()); ++i) {
        const Event& event = gDoc.events[i];
        if (event.shape == kShapeBed) {
            SyncBedLayers(gDoc, i);
        } else if (event.shape == kShapeClip && event.clipWeight >= 0.0f) {
            std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
            for (Layer& layer : gDoc.layers) {
                if (layer.eventIdx == i) layer.weight = event.clipWeight;
            }
        }
    }
    return false;
}

void ResolveBedLayerWeight(WeightProbeContext& context, const std::string& fileId,
                           const std::string& path, float& weight) {
    // A weight that is not below 0 and is a number was chosen already.
    if (weight >= 0.0f || path.empty()) return;

    const float stored = FindStoredWeight(path, fileId, context.palettes, false);
    if (stored >= 0.0f) {
        weight = stored;
        context.changed = true;
        return;
    }
    // The queue, the cache and the worker's results all use this key, so a change to how it is
    // chosen must hold for all three.
    const std::string& key = fileId.empty() ? path : fileId;
    if (context.weightCache) {
        const auto cached = context.weightCache->find(key);
        if (cached != context.weightCache->end()) {
            weight = cached->second;
            context.changed = true;
            return;
        }
    }
    if (context.queuedKeys && context.queuedKeys->count(key)) return;
    // Tested before the key is marked as queued, so a file that is missing now is looked for again
    // at a later collection.
    if (!PathExists(path)) return;
    if (context.queuedKeys) context.queuedKeys->insert(key);
    context.work.push_back({key, path});
}

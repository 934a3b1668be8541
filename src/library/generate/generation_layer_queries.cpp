/*
 * Answers two questions about existing layers without changing them: how much band load other
 * events put on a time range, and which layers a regeneration removes.
 */
#include "library/generate/generation_layer_queries.h"

#include <algorithm>

#include "audio/render/band_overlap.h"
#include "project/project_document.h"

void SumOverlapBandUse(const ProjectDocumentFields& document, float start, float end,
                       int eventIndex, float out[5]) {
    std::fill(out, out + kBandCount, 0.0f);
    const float range = std::max(0.01f, end - start);
    for (const Layer& layer : document.layers) {
        if (layer.eventIdx == eventIndex || layer.muted) continue;
        const float layerEnd = layer.startTime + layer.duration;
        if (!(layerEnd > start && layer.startTime < end)) continue;
        // A layer from 1 to 3 s over the range 2 to 6 s covers 1 of 4 s, so it adds a quarter of
        // its level.
        const float share = (std::min(layerEnd, end) - std::max(layer.startTime, start)) / range * LayerLevel(layer);
        float bands[kBandCount];
        BrightnessToBandWeights(layer.weight, bands);
        for (int b = 0; b < kBandCount; ++b) out[b] += share * bands[b];
    }
}

bool IsLayerToRebuild(const LayerRebuildScope& scope, const Layer& layer) {
    if (!scope.events) return false;
    if (layer.eventIdx < 0 || layer.eventIdx >= static_cast<int>(scope.events->size())) {
        return false;
    }
    const Event& event = (*scope.events)[static_cast<size_t>(layer.eventIdx)];
    if (event.locked) return false;
    if (!scope.windowActive) return true;
    // Touching is not overlapping: an event ending at 4 s stays when the window starts there.
    // IsEventToBuild has to agree, or layers would be lost or doubled.
    return !(scope.windowStart >= event.time + event.duration) &&
           !(event.time >= scope.windowEnd);
}

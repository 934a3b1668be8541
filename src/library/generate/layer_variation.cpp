/*
 * Applies small random changes to a layer record in place and can switch it to a fill. Both random
 * functions take the caller's seed by reference, so the order of calls decides which draw each one
 * gets. The pitch change also rewrites the source region, so that region must be set beforehand,
 * while the loop switch discards it for the whole file.
 */
#include "library/generate/layer_variation.h"

#include <cmath>

#include "audio/source/render_preferences.h"
#include "library/records/generation_math.h"
#include "library/records/generation_random.h"

namespace {

constexpr float kMinAmount = 0.001f;
constexpr float kPitchRangeSemitones = 24.0f;

}  // namespace

float JitterValue(float value, float amount, uint32_t& seed) {
    // Written as a negated comparison so that a NaN amount also leaves here, without a draw.
    if (!(amount >= kMinAmount)) return value;
    const float r = NextGenerationFraction(seed);
    return ClampUnit(value + (r - 0.5f) * 2.0f * 0.15f * amount);
}

void RandomPitchVariation(Layer& layer, float amount, uint32_t& seed) {
    if (!(amount >= kMinAmount)) return;
    const float r = NextGenerationFraction(seed);
    const float semitones = (2.0f * r - 1.0f) * amount * kPitchRangeSemitones;
    layer.pitchVarShift = semitones;
    layer.pitchShift += semitones;
    const float ratio = std::exp2(semitones / 12.0f);
    // For a negligible ratio the shift stays recorded but the region is left alone.
    if (!(std::fabs(ratio - 1.0f) >= 0.001f)) return;
    // A pitched layer reads its source faster or slower: the region grows or shrinks by the ratio
    // around the sync point, so the layer keeps its length and its sync lands where it did.
    layer.sourceDuration *= ratio;
    const float offset = layer.sourceOffset - layer.audioSyncOffset * (ratio - 1.0f);
    // With ratio 2, offset 0.5 and sync 0.2, the region starts at 0.3.
    if (offset >= 0.0f) {
        layer.sourceOffset = offset;
        return;
    }
    const float oldSync = layer.audioSyncOffset;
    // The file has too little before the sync point, so the start is pinned to 0 and the layer
    // moves instead. With ratio 2, offset 0.1 and sync 0.2, the new sync is 0.15 and the layer
    // starts 0.05 later, so start plus sync is unchanged.
    const float newSync = (oldSync + layer.sourceOffset) / ratio;
    layer.sourceOffset = 0.0f;
    layer.audioSyncOffset = newSync;
    layer.startTime += oldSync - newSync;
}

bool LoopShortSource(Layer& layer, float fileDuration) {
    if (!extendShortSources.load(std::memory_order_relaxed)) return false;
    if (layer.procMode == kProcAlloy) return false;
    if (!(fileDuration > 0.0f) || !(layer.duration > 0.0f)) return false;
    const float needed = 0.9f * layer.duration;
    // A 10 s layer needs 9 s: a 5 s file with a 3 s region becomes a fill without looping, a 1.5 s
    // file loops.
    if (!(layer.sourceDuration < needed) || !(fileDuration < needed)) return false;
    layer.procMode = kProcFill;
    layer.sourceOffset = 0.0f;
    layer.sourceDuration = fileDuration;
    layer.fillLoop = fileDuration < 2.0f;
    layer.fillChunks.clear();
    return true;
}

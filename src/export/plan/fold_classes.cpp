/*
 * Judges layers by band energy, length and timing for the delivery fit. The forms that take a
 * layer derive the facts and hand them to the forms that take plain values, so a caller that keeps
 * those facts gets the same answer without deriving them again. Nothing is stored between calls.
 */
#include "export/plan/fold_classes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "project/hero_layer.h"

BandProfile ComputeBandProfile(const Layer& layer) {
    BandProfile profile;
    float sum = 0.0f;
    for (const float energy : layer.bandEnergy) sum += energy;
    // A sum near zero would make the division meaningless, so such layers take the synthetic
    // profile.
    if (sum > 1e-6f) {
        for (int i = 0; i < kBandCount; ++i) profile.bands[i] = layer.bandEnergy[i] / sum;
        return profile;
    }
    // Layers as built carry no band energies: a bell over the bands centred by the weight.
    static constexpr float kBandCentres[kBandCount] = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f};
    // Maps weight 0..1 onto 0.1..0.9, the outermost band centres.
    const float centre = 0.8f * layer.weight + 0.1f;
    float total = 0.0f;
    for (int i = 0; i < kBandCount; ++i) {
        const float d = kBandCentres[i] - centre;
        profile.bands[i] = 0.97f * std::exp(-16.0f * d * d) + 0.03f;
        total += profile.bands[i];
    }
    for (float& band : profile.bands) band /= total;
    return profile;
}

float BandProfileDistance(const BandProfile& a, const BandProfile& b) {
    float sum = 0.0f;
    for (int i = 0; i < kBandCount; ++i) {
        const float d = a.bands[i] - b.bands[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

bool IsFirstBandDominant(const Layer& layer) { return IsFirstBandDominant(ComputeBandProfile(layer)); }

bool IsFirstBandDominant(const BandProfile& profile) {
    const float most = *std::max_element(std::begin(profile.bands), std::end(profile.bands));
    // A tie for the highest band still counts, but a first band of 0.28 fails even when it is the
    // highest.
    return profile.bands[0] >= most - 0.0001f && profile.bands[0] > 0.3f;
}

bool IsTransientClass(const Layer& layer) {
    return layer.procMode != kProcFill && (layer.transient || layer.duration <= kTransientMaxSeconds);
}

FoldTier GetFoldTier(const std::vector<Layer>& layers, const std::vector<Event>& events, int layerIndex) {
    if (layerIndex < 0 || static_cast<std::size_t>(layerIndex) >= layers.size()) return kTierOrdinary;
    const Layer& layer = layers[static_cast<std::size_t>(layerIndex)];
    return FoldTierOf(IsFirstBandDominant(layer), IsTransientClass(layer), IsHeroLayer(events, layer));
}

FoldTier FoldTierOf(bool firstBandDominant, bool transientClass, bool hero) {
    // Tested first, so a hero layer with a dominant lowest band is still kTierLowBand.
    if (firstBandDominant) return kTierLowBand;
    if (!transientClass) return kTierSustained;
    return hero ? kTierHero : kTierOrdinary;
}

float OverlapFraction(const Layer& a, const Layer& b) {
    return OverlapFraction(a.startTime, a.duration, b.startTime, b.duration);
}

float OverlapFraction(float startA, float durationA, float startB, float durationB) {
    const float overlap = std::min(startA + durationA, startB + durationB) - std::max(startA, startB);
    // Written as a negation so that a NaN overlap also returns 0.
    if (!(overlap > 0.0f)) return 0.0f;
    // With a at 0 s for 2 s and b at 1.5 s for 1 s, 0.5 s is shared: 0.25 of a, but 0.5 with the
    // arguments swapped.
    const float fraction = overlap / std::max(0.01f, durationA);
    return std::isfinite(fraction) ? std::min(fraction, 1.0f) : 0.0f;
}

/*
 * Turns a library row into a fixed-order vector of numbers and compares two such vectors by angle;
 * the bands are normalised first because extraction shares that step with outside callers.
 */
#include "library/analysis/sound_features.h"

#include <cmath>

void NormalisedBandEnergy(const LibraryFile& file, float out[5]) {
    float sum = 0.0f;
    for (int b = 0; b < 5; ++b) sum += file.bandEnergy[b];
    for (int b = 0; b < 5; ++b) out[b] = sum > 0.01f ? file.bandEnergy[b] / sum : 0.2f;
}

SoundFeatures ExtractSoundFeatures(const LibraryFile& file) {
    SoundFeatures features;
    float* v = features.values;
    // Fills v[0] to v[4]; the assignments below continue from v[5], so both must keep the order
    // the header gives.
    NormalisedBandEnergy(file, v);
    v[5] = file.weight;
    v[6] = file.highRatio;
    v[7] = file.zeroCrossRate;
    v[8] = file.flatness;
    v[9] = file.harmonicRatio;
    v[10] = file.crestDb / 20.0f;
    v[11] = file.peakToRmsDb / 20.0f;
    v[12] = file.temporalCentroid;
    v[13] = file.spectralFlux;
    return features;
}

float CosineSimilarity(const float* a, const float* b, int n) {
    if (n <= 0) return 0.0f;
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < n; ++i) {
        ab += double(a[i]) * double(b[i]);
        aa += double(a[i]) * double(a[i]);
        bb += double(b[i]) * double(b[i]);
    }
    // The negated test also catches a NaN sum, which returns 0 here instead of reaching the
    // division.
    if (!(aa >= 1e-8) || !(bb >= 1e-8)) return 0.0f;
    const double c = ab / (std::sqrt(bb) * std::sqrt(aa));
    if (!(c > 0.0)) return 0.0f;
    return c >= 1.0 ? 1.0f : static_cast<float>(c);
}

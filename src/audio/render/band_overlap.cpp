/*
 * Turns a layer's weight into shares of five bands and, from those shares, measures how far the
 * layers sounding at one moment exceed the loudest of them in a band.
 */
#include "audio/render/band_overlap.h"

#include <algorithm>
#include <cmath>

#include "project/project_document.h"
#include "project/sounding_time.h"

float BrightnessToBandWeights(float x, float (&out)[5]) {
    static constexpr float kCentres[5] = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f};
    // Maps x onto the span of the centres. At x = 0.5, c is 0.5 and the shares come out near 0.05,
    // 0.24, 0.44, 0.24, 0.05.
    const float c = 0.8f * x + 0.1f;
    float sum = 0.0f;
    for (int k = 0; k < 5; ++k) {
        const float d = kCentres[k] - c;
        out[k] = 0.97f * std::exp(-16.0f * d * d) + 0.03f;
        sum += out[k];
    }
    if (sum > 0.0f) {
        for (float& w : out) w /= sum;
    }
    return out[4];
}

float ComputeBandOverlapAt(const ProjectDocumentFields& document, float t, int band, bool asPlaced) {
    if (band < 0 || band > 4) return 0.0f;
    float sum = 0.0f, largest = 0.0f;
    int sounding = 0;
    for (const Layer& layer : document.layers) {
        if (layer.muted) continue;
        const float s = asPlaced ? layer.startTime : static_cast<float>(LayerSoundingStart(layer));
        if (!(s <= t && t < s + layer.duration)) continue;
        float weights[5];
        BrightnessToBandWeights(layer.weight, weights);
        float energy = weights[band] * LayerLevel(layer);
        if (!asPlaced && layer.hasDeconGain && layer.duration > 0.0f) {
            // p runs over the curve's points; holding j one short of the last point keeps j + 1
            // inside the curve.
            const float p = (t - s) / layer.duration * (kShortCurvePoints - 1);
            const int j = std::clamp(static_cast<int>(p), 0, kShortCurvePoints - 2);
            const float frac = p - static_cast<float>(j);
            energy *= layer.deconGain[j] * (1.0f - frac) + layer.deconGain[j + 1] * frac;
        }
        sum += energy;
        largest = std::max(largest, energy);
        ++sounding;
    }
    // Energies 0.4 and 0.2 give 0.6 / 0.4 - 1 = 0.5; one layer alone gives 0.
    if (sounding > 1 && largest >= 0.01f) return std::max(sum / largest - 1.0f, 0.0f);
    return 0.0f;
}

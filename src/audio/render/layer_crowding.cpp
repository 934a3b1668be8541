/*
 * Turns overlap between layers into per-layer attenuation curves. One pass over the unmuted layers
 * counts them and sums their levels in quarter-second bins, a second averages the counts over
 * neighbouring bins, and a third samples that density along each layer to build its curve. Hero
 * layers add to the crowd but get no cut themselves. The bins live for one call; the results go
 * into the layers' crowdGain and hasCrowdGain.
 */
#include "audio/render/layer_crowding.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/clamp.h"
#include "project/project_document.h"
#include "project/project_limits.h"

namespace {

constexpr float kBinsPerSecond = 4.0f;
constexpr int kSmoothingBins = 4;  // +-1 s
constexpr float kCrowdedDensity = 4.0f;
constexpr float kMostCut = 4.0f;   // dB

struct Bins {
    std::vector<int> count;
    std::vector<float> gainSum;
    std::vector<float> density;
};

// Bin of a time, or -1 for a time that is not finite.
long long BinOf(float seconds) {
    // The upper limit comes before the cast so that a huge time still fits the integer. std::min
    // returns its first argument when that is NaN, so NaN reaches the test below and gives -1.
    const float clamped = std::min(kBinsPerSecond * seconds, kBinsPerSecond * kMaxProjectSeconds * 2.0f);
    return std::isfinite(clamped) ? static_cast<long long>(clamped) : -1;
}

float CrowdGainAt(const Layer& layer, const Bins& bins, float t) {
    const int last = static_cast<int>(bins.count.size()) - 1;
    const int bin = static_cast<int>(std::clamp<long long>(BinOf(t), 0, last));
    const float density = bins.density[static_cast<std::size_t>(bin)];
    if (!(density > kCrowdedDensity)) return 1.0f;
    // The cut grows over densities 4 to 8. At density 6, f is 0.5; a layer at the mean level has h
    // = 0.3, so it loses 4 * 0.5 * 0.3 = 0.6 dB, a gain of about 0.93.
    const float f = ClampFloat((density - kCrowdedDensity) * 0.25f, 0.0f, 1.0f);
    const int count = bins.count[static_cast<std::size_t>(bin)];
    // The smoothed density can be high in a bin that no layer covers; the layer's own level then
    // stands in for its ratio to the mean.
    float relative = LayerLevel(layer);
    if (count > 0) {
        const float mean = bins.gainSum[static_cast<std::size_t>(bin)] / static_cast<float>(count);
        relative = mean <= 0.001f ? 1.0f : LayerLevel(layer) / mean;
    }
    const float h = ClampFloat(1.3f - relative, 0.3f, 1.0f);
    return std::pow(10.0f, -kMostCut * f * h / 20.0f);
}

}  // namespace

void MarkCrowdedLayers(ProjectDocumentFields& document) {
    // Clearing comes before the early returns, so no old curve stays marked.
    for (Layer& layer : document.layers) layer.hasCrowdGain = false;
    if (document.layers.empty() || document.events.empty()) return;
    float latestEnd = 0.0f;
    for (const Layer& layer : document.layers) {
        if (!layer.muted) latestEnd = std::max(latestEnd, layer.startTime + layer.duration);
    }
    if (!(latestEnd > 0.0f)) return;
    latestEnd = std::min(latestEnd, kMaxProjectSeconds * 2.0f);
    const int binCount = static_cast<int>(kBinsPerSecond * latestEnd) + 1;
    Bins bins{std::vector<int>(binCount, 0), std::vector<float>(binCount, 0.0f), std::vector<float>(binCount, 0.0f)};
    for (const Layer& layer : document.layers) {
        if (layer.muted) continue;
        long long first = BinOf(layer.startTime);
        if (first < 1) first = 0;
        const long long last = std::min<long long>(BinOf(layer.startTime + layer.duration), binCount - 1);
        for (long long b = first; b <= last; ++b) {
            ++bins.count[static_cast<std::size_t>(b)];
            bins.gainSum[static_cast<std::size_t>(b)] += LayerLevel(layer);
        }
    }
    for (int k = 0; k < binCount; ++k) {
        const int from = std::max(0, k - kSmoothingBins), to = std::min(k + kSmoothingBins, binCount - 1);
        int sum = 0;
        for (int b = from; b <= to; ++b) sum += bins.count[static_cast<std::size_t>(b)];
        // Dividing by the bins in reach keeps the ends from reading too thin: in a long project
        // bin 0 averages 5 bins, one in the middle 9.
        bins.density[static_cast<std::size_t>(k)] = static_cast<float>(sum) / static_cast<float>(to - from + 1);
    }
    const int eventCount = static_cast<int>(document.events.size());
    for (Layer& layer : document.layers) {
        if (layer.muted) continue;
        if (layer.eventIdx >= 0 && layer.eventIdx < eventCount && document.events[layer.eventIdx].hero) continue;
        float gains[kShortCurvePoints];
        bool attenuated = false;
        for (int i = 0; i < kShortCurvePoints; ++i) {
            const float t = layer.startTime + static_cast<float>(i) / (kShortCurvePoints - 1) * layer.duration;
            gains[i] = CrowdGainAt(layer, bins, t);
            // A curve that stays within about 0.09 dB of unity is dropped.
            attenuated = attenuated || gains[i] < 0.99f;
        }
        if (!attenuated) continue;
        float smoothed[kShortCurvePoints];
        for (int i = 0; i < kShortCurvePoints; ++i) {
            const int from = std::max(0, i - 2), to = std::min(kShortCurvePoints - 1, i + 2);
            float sum = 0.0f;
            for (int j = from; j <= to; ++j) sum += gains[j];
            smoothed[i] = sum / static_cast<float>(to - from + 1);
        }
        layer.crowdGain.Assign(smoothed);
        layer.hasCrowdGain = true;
    }
}

/*
 * Keeps simultaneous layers from covering each other, in two independent passes that write their
 * results into the layers. The first shifts near-coincident layers of an event apart, then lays
 * the shifted layers on a time grid that records who owns each band, and reads every non-hero
 * layer's gain curve back from that grid. The second ignores the shifts, compares layers pairwise
 * by placed start and sets one fixed gain per band. Both weigh a layer by its level times the band
 * shares from BrightnessToBandWeights.
 */
#include "audio/render/deconfliction.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "audio/render/band_overlap.h"
#include "project/hero_layer.h"
#include "project/project_document.h"
#include "project/project_limits.h"
#include "project/sounding_time.h"

namespace {

constexpr float kCellSeconds = 0.05f;
constexpr float kInstanceWindow = 0.015f;  // layers of one event starting closer than this are one hit
constexpr float kBandMaskWeight[kBandCount] = {1.4f, 0.7f, 0.5f, 1.0f, 1.4f};
// Timeline positions beyond this are held there, so the grid never outgrows a clamped project.
constexpr float kLatestGridSeconds = kMaxProjectSeconds * 2.0f;

// One time step of the grid. A dominant of -1 means no layer owns the band yet, and coverage
// counts the layers touching the cell, whatever their energy.
struct MaskCell {
    float bandSum[kBandCount] = {};
    int dominant[kBandCount] = {-1, -1, -1, -1, -1};
    float dominantEnergy[kBandCount] = {};
    int coverage = 0;
};

// Grid cell of a time, truncated toward zero, -1 for anything not finite.
long long CellOf(float seconds) {
    // Clamped before the cast so that a huge time still fits the integer. Truncation puts 0.12 s
    // in cell 2 and -0.03 s in cell 0, while -0.07 s gives -1.
    const float clamped = std::clamp(seconds, -kLatestGridSeconds, kLatestGridSeconds);
    return std::isfinite(clamped) ? static_cast<long long>(clamped / kCellSeconds) : -1;
}

// Instances: unmuted layers of one event whose starts lie within the window of the instance's first
// layer; each gets its offset reset, then every instance of two or more is staggered.
void StaggerInstances(ProjectDocumentFields& document) {
    std::vector<std::vector<int>> instances;
    // Holds indices into `instances`, not pointers, because that vector can reallocate as it
    // grows. Keyed by event, so a layer is compared only with instances of its own event.
    std::unordered_map<int, std::vector<int>> instancesOfEvent;
    for (std::size_t l = 0; l < document.layers.size(); ++l) {
        Layer& layer = document.layers[l];
        if (layer.muted) continue;
        layer.deconOffset = 0.0f;
        std::vector<int>& candidates = instancesOfEvent[layer.eventIdx];
        int joined = -1;
        for (const int instance : candidates) {
            const Layer& first = document.layers[static_cast<std::size_t>(instances[instance].front())];
            // Distance is measured to the instance's first layer, not its latest, so instances
            // cannot chain: starts at 0, 10 and 20 ms give one instance of two and a separate one.
            if (std::fabs(first.startTime - layer.startTime) < kInstanceWindow) {
                joined = instance;
                break;
            }
        }
        if (joined < 0) {
            joined = static_cast<int>(instances.size());
            instances.emplace_back();
            candidates.push_back(joined);
        }
        instances[static_cast<std::size_t>(joined)].push_back(static_cast<int>(l));
    }
    for (std::vector<int>& members : instances) {
        const int n = static_cast<int>(members.size());
        if (n < 2) continue;
        // The loudest layer comes first and keeps the zero offset set above. The stable sort
        // leaves equal levels in list order, so the same document gives the same stagger.
        std::stable_sort(members.begin(), members.end(), [&](int a, int b) {
            return LayerLevel(document.layers[static_cast<std::size_t>(a)]) >
                   LayerLevel(document.layers[static_cast<std::size_t>(b)]);
        });
        const float loudest = LayerLevel(document.layers[static_cast<std::size_t>(members[0])]);
        for (int i = 1; i < n; ++i) {
            Layer& layer = document.layers[static_cast<std::size_t>(members[static_cast<std::size_t>(i)])];
            const float ratio = loudest > 0.001f ? LayerLevel(layer) / loudest : 1.0f;
            // Quieter and later-ranked layers move further. The second of two at half the loudest
            // level gets 5 + 5 + 7.5 = 17.5 ms after; the third of three at equal level gets 11.7
            // ms, turned into 7 ms before.
            const float t = static_cast<float>(i) / static_cast<float>(n) * 0.01f + 0.005f + (1.0f - ratio) * 0.015f;
            layer.deconOffset = i % 2 == 1 ? t : -0.6f * t;
        }
    }
}

// True when a layer's band energy takes the band from the cell's current dominant.
bool TakesBand(const MaskCell& cell, int band, float energy, bool hero, const std::vector<char>& heroLayer) {
    // A hero displaces a non-hero at any energy, and a non-hero can't displace a hero. Between
    // equals in rank the newcomer must be strictly louder, so a tie stays with the earlier layer.
    const int current = cell.dominant[band];
    const bool currentHero = current >= 0 && heroLayer[static_cast<std::size_t>(current)];
    if (hero) return current < 0 || energy > cell.dominantEnergy[band] || !currentHero;
    return energy > cell.dominantEnergy[band] && (current < 0 || !currentHero);
}

// The layer's attenuation at one point of its curve, from the cell the point falls in.
float MaskGainAt(const MaskCell& cell, int layerIndex, const float (&profile)[kBandCount]) {
    // A layer alone in its cell has nothing to yield to.
    if (cell.coverage <= 1) return 1.0f;
    float attenuationDb = 0.0f;
    for (int k = 0; k < kBandCount; ++k) {
        if (profile[k] < 0.05f || cell.dominant[k] == layerIndex || cell.bandSum[k] < 0.01f) continue;
        // q compares the whole band with its owner. Up to 1.5 nothing is cut; from there the cut
        // grows to its full 6 dB, before weighting, at 3.5. A sum of 1.0 over an owner at 0.4
        // gives q = 2.5 and 3 dB; with a profile share of 0.4 and band weight 1.4 that adds 1.68
        // dB, a gain of about 0.82. A quiet hero raises q, since its own energy is the divisor.
        const float q = cell.bandSum[k] / std::max(0.01f, cell.dominantEnergy[k]);
        if (q > 1.5f) attenuationDb += std::min(1.0f, (q - 1.5f) * 0.5f) * 6.0f * profile[k] * kBandMaskWeight[k];
    }
    return std::pow(10.0f, -std::min(attenuationDb, 9.0f) / 20.0f);
}

// Writes the layer's deconGain from its raw mask points: smoothed and folded with its crowding curve
// when the mask cuts anywhere, else the crowding curve alone, else no curve.
void StoreMaskCurve(Layer& layer, const float (&points)[kShortCurvePoints]) {
    const bool cuts = std::any_of(std::begin(points), std::end(points), [](float g) { return g < 0.99f; });
    if (!cuts) {
        // Setting the flag either way drops a mask curve left by an earlier run.
        layer.hasDeconGain = layer.hasCrowdGain;
        if (layer.hasCrowdGain) layer.deconGain = layer.crowdGain;
        return;
    }
    float gains[kShortCurvePoints];
    for (int i = 0; i < kShortCurvePoints; ++i) {
        // Averages each point with its neighbours, two values at the ends and three elsewhere, so
        // 1, 0.7, 1 becomes 0.9 in the middle. Results go to a separate array because the next
        // point still needs the raw value.
        float sum = points[i];
        int count = 1;
        if (i > 0) sum += points[i - 1], ++count;
        if (i + 1 < kShortCurvePoints) sum += points[i + 1], ++count;
        const float smoothed = sum / static_cast<float>(count);
        gains[i] = layer.hasCrowdGain ? smoothed * layer.crowdGain[i] : smoothed;
    }
    layer.deconGain.Assign(gains);  // an unchanged curve keeps the block its copies share
    layer.hasDeconGain = true;
}

}  // namespace

void StaggerLayersAndMask(ProjectDocumentFields& document) {
    if (document.layers.empty()) return;
    float end = 0.0f;
    for (const Layer& layer : document.layers) {
        if (!layer.muted) end = std::max(end, static_cast<float>(LayerSoundingStart(layer)) + layer.duration);
    }
    if (!(end > 0.0f)) return;
    // The grid is sized from the offsets the layers hold on entry. Staggering may then push a
    // layer past the end, which is why cell indices are limited to lastCell below.
    const long long cells = CellOf(std::min(end, kLatestGridSeconds)) + 1;
    const long long lastCell = cells - 1;

    // Must precede the grid: the sounding starts read below depend on the offsets it writes.
    StaggerInstances(document);

    const std::size_t layerCount = document.layers.size();
    std::vector<char> heroLayer(layerCount, 0);
    for (std::size_t l = 0; l < layerCount; ++l) heroLayer[l] = IsHeroLayer(document.events, document.layers[l]) ? 1 : 0;

    std::vector<MaskCell> grid(static_cast<std::size_t>(cells));
    for (std::size_t l = 0; l < layerCount; ++l) {
        const Layer& layer = document.layers[l];
        if (layer.muted) continue;
        float profile[kBandCount];
        BrightnessToBandWeights(layer.weight, profile);
        const float level = LayerLevel(layer);
        const float start = static_cast<float>(LayerSoundingStart(layer));
        // A layer starting before zero enters at cell 0. When the layer's last cell falls before
        // its first, the loop adds nothing.
        const long long first = std::max(0LL, CellOf(start));
        const long long last = std::min(CellOf(start + layer.duration), lastCell);
        for (long long c = first; c <= last; ++c) {
            MaskCell& cell = grid[static_cast<std::size_t>(c)];
            ++cell.coverage;
            for (int k = 0; k < kBandCount; ++k) {
                const float energy = level * profile[k];
                cell.bandSum[k] += energy;
                if (TakesBand(cell, k, energy, heroLayer[l] != 0, heroLayer)) {
                    cell.dominant[k] = static_cast<int>(l);
                    cell.dominantEnergy[k] = energy;
                }
            }
        }
    }

    // A second sweep, because a cell's owner and sum are final only after all layers have been
    // added.
    for (std::size_t l = 0; l < layerCount; ++l) {
        Layer& layer = document.layers[l];
        if (layer.muted) continue;
        if (heroLayer[l]) {
            layer.hasDeconGain = false;
            continue;
        }
        float profile[kBandCount];
        BrightnessToBandWeights(layer.weight, profile);
        float points[kShortCurvePoints];
        const float start = static_cast<float>(LayerSoundingStart(layer));
        for (int i = 0; i < kShortCurvePoints; ++i) {
            // The points span the layer from start to end inclusive. With 32 points, a 1.55 s
            // layer is sampled every 0.05 s, one point per cell.
            const float t = start + static_cast<float>(i) / static_cast<float>(kShortCurvePoints - 1) * layer.duration;
            const long long c = std::clamp(CellOf(t), 0LL, lastCell);
            points[i] = MaskGainAt(grid[static_cast<std::size_t>(c)], static_cast<int>(l), profile);
        }
        StoreMaskCurve(layer, points);
    }
}

void ComputeSpectralDeconfliction(ProjectDocumentFields& document) {
    bool anyEnds = false;
    for (Layer& layer : document.layers) {
        // The reset comes before the early return, so cuts from an earlier run disappear even when
        // nothing is left to compare.
        std::fill(std::begin(layer.eqGains), std::end(layer.eqGains), 1.0f);
        layer.hasEqGains = false;
        if (!layer.muted && layer.startTime + layer.duration > 0.0f) anyEnds = true;
    }
    if (!anyEnds) return;

    // Unmuted layers sorted by start, so each layer meets only those that can overlap it.
    std::vector<int> order;
    for (std::size_t i = 0; i < document.layers.size(); ++i) {
        if (!document.layers[i].muted) order.push_back(static_cast<int>(i));
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return document.layers[static_cast<std::size_t>(a)].startTime <
               document.layers[static_cast<std::size_t>(b)].startTime;
    });
    // Indexed by the layer's place in the document, not in `order`; slots of muted layers stay
    // zero and are not read.
    std::vector<float> profiles(document.layers.size() * kBandCount);
    for (const int i : order) {
        float bands[kBandCount];
        BrightnessToBandWeights(document.layers[static_cast<std::size_t>(i)].weight, bands);
        std::copy(std::begin(bands), std::end(bands), profiles.begin() + static_cast<std::ptrdiff_t>(i) * kBandCount);
    }

    for (const int i : order) {
        Layer& layer = document.layers[static_cast<std::size_t>(i)];
        const float start = layer.startTime;
        const float end = layer.startTime + layer.duration;
        const float* own = &profiles[static_cast<std::size_t>(i) * kBandCount];
        float sums[kBandCount] = {};
        float coverage = 0.0f;
        for (const int j : order) {
            const Layer& other = document.layers[static_cast<std::size_t>(j)];
            if (!(other.startTime < end)) break;  // sorted: no later layer starts before this one ends
            if (j == i) continue;
            const float overlap = std::min(end, other.startTime + other.duration) - std::max(start, other.startTime);
            if (!(overlap > 0.0f)) continue;
            // Overlap is a share of this layer's own length, so a short layer under a long one
            // counts as fully covered while the long one hardly notices. Shares add up: two layers
            // each covering 0.5 s of a 2 s layer give a coverage of 0.5, just enough to go on.
            // Coverage can exceed 1 when several layers overlap at once.
            const float o = overlap / std::max(0.01f, layer.duration);
            const float u = LayerLevel(other) * o;
            const float* theirs = &profiles[static_cast<std::size_t>(j) * kBandCount];
            for (int k = 0; k < kBandCount; ++k) sums[k] += u * theirs[k];
            coverage += o;
        }
        if (coverage < 0.5f) continue;
        const float level = LayerLevel(layer);
        for (int k = 0; k < kBandCount; ++k) {
            if (!(own[k] > 0.05f) || !(sums[k] > 1.5f * own[k] * level)) continue;
            // The others' energy over the layer's own sets the cut: a ratio of 1.5 gives none and
            // 4.5 or more the full 6 dB. With own share 0.4, level 0.5 and sums 0.6 the ratio is
            // 3, x is 0.5 and the cut 3 dB, a gain of about 0.71.
            const float x = (sums[k] / std::max(0.01f, own[k] * level) - 1.5f) / 3.0f;
            layer.eqGains[k] = std::pow(10.0f, -std::min(1.0f, x) * 6.0f / 20.0f);
            layer.hasEqGains = true;
        }
    }
}

#include "library/generate/sound_swap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "audio/source/render_preferences.h"
#include "library/analysis/generation_curves.h"
#include "library/analysis/source_region_fit.h"
#include "library/generate/candidate_ranking.h"
#include "library/generate/candidate_scoring.h"
#include "library/generate/candidate_search.h"
#include "library/generate/layer_variation.h"
#include "library/generate/palette_candidates.h"
#include "library/records/generation_math.h"
#include "library/records/generation_random.h"
#include "library/records/keyword_split.h"
#include "library/records/sound_history.h"
#include "library/words/keyword_index.h"
#include "project/bus_layout.h"
#include "project/event.h"

namespace {

constexpr int kRankedCount = 20;
constexpr std::size_t kDrawnCount = 8;
constexpr float kRankingLevel = 0.5f;
constexpr float kCurrentFileShare = 0.01f;  // the current sound comes back only as a last resort
constexpr float kPeakPosition = 0.5f;
constexpr float kWithinReach = 0.5f;         // a Contour layer this near the event keeps its span
constexpr float kShortShare = 0.9f;          // a file below this share of its span is short
constexpr float kSwapCurveExtentLevel = 0.1f;

// The library's candidates for the event: its bus's palettes, else every palette, both through
// the event's palette filter.
CandidateList EventPalettePool(const SoundLibrary& library, const TrackLayout& layout, const Event& event) {
    const char* filter = event.libFilter[0] != '\0' ? event.libFilter : nullptr;
    CandidateList pool = CollectPaletteFiles(library.palettes, ResolveEventBus(layout, event), filter);
    if (pool.empty()) pool = CollectPaletteFiles(library.palettes, -1, filter);
    return pool;
}

std::uint64_t PoolGroupHash(const CandidateList& pool, const std::string& path) {
    for (const LibraryFile* file : pool) {
        if (file != nullptr && file->path == path) return file->groupHash;
    }
    return 0;
}

// What the event's layers play now, the swapped layer included.
std::vector<UsedSource> EventSources(const std::vector<Layer>& layers, int eventIndex, const CandidateList& pool) {
    std::vector<UsedSource> sources;
    for (const Layer& layer : layers) {
        if (layer.eventIdx != eventIndex || layer.filepath.empty()) continue;
        sources.push_back({layer.filepath, layer.sourceOffset, layer.sourceDuration, layer.startTime,
                           PoolGroupHash(pool, layer.filepath)});
    }
    return sources;
}

// One draw mixing the fill pick counter, the layer and the clock; the state it leaves is the random
// state of the rest of the swap.
uint32_t SwapDrawState(ProjectDocument& document, const Layer& layer) {
    ++document.fillPickCounter;
    const uint32_t counter = static_cast<uint32_t>(document.fillPickCounter) * 0x9E3779B1u;
    const uint32_t perLayer = static_cast<uint32_t>(layer.id) * 0x85EBCA6Bu;
    return counter ^ perLayer ^ static_cast<uint32_t>(GenerationClockSeconds());
}

// The first candidate at which the running score sum reaches r x sum, else the first.
const LibraryFile& DrawCandidate(const std::vector<ScoredCandidate>& best, float sum, float r) {
    float running = 0.0f;
    for (const ScoredCandidate& c : best) {
        running += c.score;
        if (running >= r * sum) return *c.file;
    }
    return *best.front().file;
}

// A fresh pitch variation replaces the layer's earlier one (a user's own offset stays). The old
// region is dropped first: the variation then only draws the shift, and the new region is fitted
// and measured against it afterwards.
float RedrawPitchVariation(Layer& layer, float amount, uint32_t& random) {
    layer.pitchShift -= layer.pitchVarShift;
    layer.pitchVarShift = 0.0f;
    layer.sourceOffset = 0.0f;
    layer.sourceDuration = 0.0f;
    layer.audioSyncOffset = 0.0f;
    RandomPitchVariation(layer, amount, random);
    return std::fabs(layer.pitchVarShift) > 0.01f ? std::exp2(layer.pitchVarShift / 12.0f) : 1.0f;
}

void TakeFile(Layer& layer, const LibraryFile& file) {
    layer.name = file.name;
    layer.filepath = file.path;
    layer.fileId = file.fileId;
}

// A Contour layer within its event keeps its span: it grows a tail no longer than the region
// allows and fades where the event's intensity rises and falls, unless it becomes a loop.
void FitWithinContour(Layer& layer, const Event& event, float eventStart, float g, float pitchedLength,
                      float fileDuration) {
    if (LoopShortSource(layer, fileDuration)) return;
    const float d = layer.duration;
    layer.duration = std::min(d + std::min(0.8f, (0.25f * g + 0.18f) * d), pitchedLength);
    const float span = std::max(0.001f, event.duration);
    float attack = 0.0f;
    float release = 0.0f;
    CurveExtents(event, ClampUnit((layer.startTime - eventStart) / span),
                 ClampUnit((layer.startTime + layer.duration - eventStart) / span), kSwapCurveExtentLevel,
                 layer.duration, attack, release);
    const float stretch = 1.5f * g + 2.0f;
    const float length = layer.duration;
    layer.fadeIn = std::max({0.2f * g + 0.04f, (0.15f * g + 0.08f) * length, attack * stretch});
    layer.fadeOut = std::max({0.2f * g + 0.06f, (0.15f * g + 0.1f) * length, release * stretch});
}

// Spot and Bloom layers: the region's sync point on the event time, reaching a little past the
// event on both sides (farther for rough sounds), with short fades.
void PlaceAroundSync(Layer& layer, const Event& event, float eventStart, const SourceRegionFit& region, float g,
                     float pitchedLength) {
    const float anchor = event.time - region.syncOffset;
    const float pad = 0.12f + g * std::min(1.0f, 0.15f * event.duration);
    const float start = std::max(eventStart - pad, anchor);
    const float end = std::min(eventStart + event.duration + pad, anchor + pitchedLength);
    layer.duration = std::max(kMinPlacedLength, end - start);
    layer.startTime = start;
    if (start > anchor) layer.sourceOffset += start - anchor;
    layer.fadeIn = std::max({0.02f * layer.duration, 0.01f, region.fadeIn});
    layer.fadeOut = std::max({0.04f * layer.duration, 0.03f, region.fadeOut});
}

// Fades within 0..45% of the layer each and together within what the sound's roughness allows.
void LimitSwappedFades(Layer& layer, float g) {
    const float d = std::max(0.0f, FiniteOrZero(layer.duration));
    layer.fadeIn = std::clamp(FiniteOrZero(layer.fadeIn), 0.0f, kFadeShareMax * d);
    layer.fadeOut = std::clamp(FiniteOrZero(layer.fadeOut), 0.0f, kFadeShareMax * d);
    LimitFadeSum(layer, (0.12f * g + 0.8f) * d);
}

// Fits the chosen file into a layer that is not a fill, by its event's kind.
void FitSwappedRegion(Layer& layer, const Event& event, const LibraryFile& file,
                      const std::vector<UsedSource>& others, float ratio, uint32_t& random) {
    const float s = EventBlockStart(event);
    const float e = event.duration;
    const bool contour = event.shape == kShapeContour;
    const bool bloom = event.shape == kShapeBloom;
    const bool within = contour && layer.startTime >= s - kWithinReach &&
                        layer.startTime + layer.duration <= s + e + kWithinReach;
    const SourceRegionFit region = FitSourceRegion(file, within ? layer.duration : e, event.shape, random,
                                                   nullptr, 1.0f, kPeakPosition, &others, nullptr);
    TakeFile(layer, file);
    const float g = SourceSoftness(file);
    layer.sourceCharacter = g;
    layer.sourceOffset = region.offset;
    layer.sourceDuration = region.length;
    layer.audioSyncOffset = region.syncOffset;
    const float pitchedLength = region.length / ratio;

    if (within) {
        FitWithinContour(layer, event, s, g, pitchedLength, file.duration);
    } else if (event.shape == kShapeSpot || bloom) {
        PlaceAroundSync(layer, event, s, region, g, pitchedLength);
    } else {
        layer.startTime = event.time - region.syncOffset;
        layer.fadeIn = region.fadeIn;
        layer.fadeOut = region.fadeOut;
    }

    // A short sound in a wash that spans its event: looped over the event, or (Contour) cut to it.
    if ((bloom || contour) && !within && file.duration > 0.0f && file.duration < kShortShare * e) {
        if (extendShortSources.load(std::memory_order_relaxed)) {
            layer.startTime = s;
            layer.duration = e;
            LoopShortSource(layer, file.duration);
        } else if (contour) {
            layer.duration = std::min(pitchedLength, layer.duration);
        }
    }
    LimitSwappedFades(layer, g);
}

}  // namespace

bool SwapLayerSound(ProjectDocument& document, int layerIndex, const SoundLibrary& library) {
    std::lock_guard<std::recursive_mutex> lock(document.layersMutex);
    if (layerIndex < 0 || layerIndex >= static_cast<int>(document.layers.size())) return false;
    Layer& layer = document.layers[static_cast<std::size_t>(layerIndex)];
    if (!IsEventIndex(document, layer.eventIdx) || layer.procMode == kProcAlloy) return false;
    // A Clip plays the user's file and a Bed mirrors its members: neither takes a library sound.
    const int shape = document.events[static_cast<std::size_t>(layer.eventIdx)].shape;
    if (shape == kShapeClip || shape == kShapeBed) return false;

    PushLayerSwapHistory(layer);
    const Event& event = document.events[static_cast<std::size_t>(layer.eventIdx)];
    const std::vector<KeywordTerm> terms = SplitKeywords(event.keywords);
    document.candidateCacheValid = false;  // the pool is this swap's own

    const CandidateList palettePool = EventPalettePool(library, document.trackLayout, event);
    if (palettePool.empty()) return false;
    CandidateList similar;
    const CandidateList* pool = &palettePool;
    if (event.pinned && event.pinnedFile[0] != '\0') {
        similar = FindSimilarSounds(palettePool, event.pinnedFile);
        pool = &similar;
    }
    std::vector<ScoredCandidate> candidates =
        ScoreCandidateSources(document, *pool, layer.weight, event.duration, event.shape, terms, kRankedCount,
                              kRankingLevel, nullptr, -1.0f, 0, CurrentSearchIndex(library));
    if (candidates.empty()) return false;

    const std::vector<UsedSource> others = EventSources(document.layers, layer.eventIdx, palettePool);
    static const std::vector<UsedSource> kNoRunSources;
    for (ScoredCandidate& c : candidates) {
        if (c.file->path == layer.filepath) {
            c.score *= kCurrentFileShare;
        } else {
            c.score *= ScoreAgainstRecent(*c.file, others, kNoRunSources, 0.0f, c.file->groupHash);
        }
    }
    std::erase_if(candidates, [](const ScoredCandidate& c) { return !(c.score > 0.0f); });
    if (candidates.empty()) return false;
    SortByScore(candidates);
    if (candidates.size() > kDrawnCount) candidates.resize(kDrawnCount);
    float sum = 0.0f;
    for (const ScoredCandidate& c : candidates) sum += c.score;
    if (!(sum > 0.0f)) return false;

    uint32_t random = SwapDrawState(document, layer);
    const float r = NextGenerationFraction(random);
    const LibraryFile& file = DrawCandidate(candidates, sum, r);

    float bandSum = 0.0f;
    for (const float b : file.bandEnergy) bandSum += FiniteOrZero(b);
    if (bandSum > 1e-6f) {
        for (int b = 0; b < kBandCount; ++b) layer.bandEnergy[b] = FiniteOrZero(file.bandEnergy[b]) / bandSum;
    }
    const float ratio = RedrawPitchVariation(layer, event.pitchVariation, random);

    if (layer.procMode == kProcFill) {
        // A fill keeps its timing and fades and plays the new file whole; the spliced chunks of
        // the old source mean nothing in the new one.
        TakeFile(layer, file);
        layer.sourceOffset = 0.0f;
        layer.sourceDuration = file.duration;
        layer.fillChunks.clear();
    } else {
        FitSwappedRegion(layer, event, file, others, ratio, random);
    }
    layer.placeholder = false;  // a sketch layer that got a sound sounds
    layer.muted = false;
    document.layersEditGeneration.fetch_add(1);
    return true;
}

/*
 * Regenerates a document's layers for one event, a time window or the whole project.
 * BuildEventLayers removes the layers due for rebuilding, notes the sources that the remaining
 * ones use, then goes through the events in order: Clip and Bed events are synchronised, others
 * get a candidate pool, a band load, a budget, their pinned layers and the construction for their
 * shape. A closing pass over the complete list sets gains, fades, buses, order and tracks. The run
 * state carries randomness and used sources from one event to the next, so event order affects the
 * result.
 */
#include "library/generate/layer_generation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

#include "audio/render/band_overlap.h"
#include "foundation/shared_sorts.h"
#include "library/analysis/source_probes.h"
#include "library/generate/bed_layers.h"
#include "library/generate/candidate_search.h"
#include "library/generate/clip_layer.h"
#include "library/generate/generation_layer_queries.h"
#include "library/generate/alloy_layers.h"
#include "library/generate/wash_layers.h"
#include "library/generate/fill_layers.h"
#include "library/generate/palette_candidates.h"
#include "library/generate/spot_layers.h"
#include "library/records/generation_math.h"
#include "library/records/generation_random.h"
#include "library/words/keyword_index.h"
#include "project/bus_layout.h"
#include "project/event.h"
#include "project/track_packing.h"

namespace {

constexpr int kDefaultLayerCap = 8;
constexpr int kMaxFillLayers = 24;
constexpr float kHeroBandWeight = 1.5f;
constexpr float kGainStep = 0.3f;
constexpr float kFillGainStep = 0.12f;
constexpr float kFadeSumMax = 0.9f;

// While active is false, start and end mean nothing and the run covers every unlocked event.
struct GenerationWindow {
    bool active = false;
    float start = 0.0f;
    float end = 0.0f;
};

// Stored with release order: a thread that loads this count with acquire also sees the list
// changes made before it. It is stored again after each event, so progress shows during a run.
void PublishLayerCount(ProjectDocument& document) {
    document.stableLayerCount.store(static_cast<int>(document.layers.size()), std::memory_order_release);
}

bool IsEventToBuild(const Event& event, int row, int eventIndex, const GenerationWindow& window) {
    // Naming one event overrides both its lock and the window; they matter just for runs over many
    // events.
    if (eventIndex >= 0) return row == eventIndex;
    if (event.locked) return false;
    return !window.active || (event.time + event.duration > window.start && event.time < window.end);
}

// Must choose the same events as IsEventToBuild. Removing more would lose layers, removing less
// would leave old ones beside the new.
void RemoveLayersToRebuild(ProjectDocument& document, int eventIndex, const GenerationWindow& window) {
    if (eventIndex >= 0) {
        std::erase_if(document.layers, [&](const Layer& layer) { return layer.eventIdx == eventIndex; });
        return;
    }
    LayerRebuildScope scope;
    scope.events = &document.events;
    scope.windowActive = window.active;
    scope.windowStart = window.start;
    scope.windowEnd = window.end;
    std::erase_if(document.layers, [&](const Layer& layer) { return IsLayerToRebuild(scope, layer); });
}

void CollectRunCandidates(GenerationRun& run, const SoundLibrary& library, const TrackLayout& layout) {
    const int buses = LiveBusCount(layout);
    CandidateTables& kept = *run.tables;
    // Just the kept flag and the bus count are compared, so tables handed in from an earlier run
    // must belong to the same palettes.
    if (!kept.poolsKept || kept.poolBuses != buses) {
        kept.busPools.clear();
        for (int b = 0; b < buses; ++b) kept.busPools.push_back(CollectPaletteFiles(library.palettes, b, nullptr));
        kept.allPools = CollectPaletteFiles(library.palettes, -1, nullptr);
        kept.poolBuses = buses;
        kept.poolsKept = true;
    }
    // The run holds its own lists, which stay unchanged until it ends, because build.pool points
    // into them.
    run.busCandidates = kept.busPools;
    run.allCandidates = kept.allPools;
}

// Runs after the removal, so sources of layers about to be replaced do not count as used. Muted
// layers and those without a file do not count either.
void CollectKeptSources(GenerationRun& run, const std::vector<Layer>& layers) {
    for (const Layer& layer : layers) {
        if (layer.filepath.empty() || layer.muted) continue;
        run.usedSources.push_back({layer.filepath, layer.sourceOffset, layer.sourceDuration, layer.startTime, 0});
    }
}

void ChooseCandidatePool(const GenerationRun& run, const SoundLibrary& library, EventBuild& build) {
    const Event& event = *build.event;
    // A filter is tried on the event's bus and then across all palettes, but never dropped: if
    // nothing matches, the pool stays empty and the construction makes sketches. Without a filter,
    // an empty or unknown bus falls back to every candidate.
    if (event.libFilter[0] != '\0') {
        build.filteredPool = CollectPaletteFiles(library.palettes, build.bus, event.libFilter);
        if (build.filteredPool.empty()) build.filteredPool = CollectPaletteFiles(library.palettes, -1, event.libFilter);
        build.pool = &build.filteredPool;
        return;
    }
    const bool busKnown = build.bus >= 0 && build.bus < static_cast<int>(run.busCandidates.size());
    build.pool = busKnown && !run.busCandidates[build.bus].empty() ? &run.busCandidates[build.bus] : &run.allCandidates;
}

// A single pinned file of an older project joins the pinned list, which the event keeps.
void PromotePinnedFile(Event& event) {
    if (!event.pinned || event.pinnedFile[0] == '\0' || !event.pinnedFiles.empty() || event.shape == kShapeClip) return;
    event.pinnedFiles.emplace_back(event.pinnedFile);
    // The id list gets exactly one entry, even an empty one, so it stays parallel to the file
    // list.
    event.pinnedFileIds.assign(1, event.pinnedFileId);
}

float PeakIntensity(const Event& event) {
    float peak = 0.0f;
    for (const float v : event.intensity) peak = std::max(peak, FiniteOrZero(v));
    return FiniteOrZero(peak * event.intensityScale);
}

// What overlapping hero events claim of the bands; a hero event itself ignores every claim.
void AddHeroBandUse(const ProjectDocument& document, EventBuild& build) {
    const Event& event = *build.event;
    float* bandUse = build.bandUse;
    if (event.hero) {
        // This also clears what SumOverlapBandUse has added, so that call has to come first.
        std::fill(bandUse, bandUse + kBandCount, 0.0f);
        return;
    }
    const float end = build.start + event.duration;
    for (std::size_t i = 0; i < document.events.size(); ++i) {
        const Event& other = document.events[i];
        if (static_cast<int>(i) == build.index || !other.hero) continue;
        const float otherStart = EventBlockStart(other);
        const float overlap = std::min(end, otherStart + other.duration) - std::max(build.start, otherStart);
        if (!(overlap > 0.0f)) continue;
        // The share is relative to this event, not to the hero: a hero covering 2 s of a 4 s event
        // adds 1.5 x 0.5 = 0.75 of its band weights.
        const float share = overlap / std::max(0.01f, event.duration);
        float bands[kBandCount];
        BrightnessToBandWeights(other.weightCenter, bands);
        for (int b = 0; b < kBandCount; ++b) bandUse[b] += kHeroBandWeight * share * FiniteOrZero(bands[b]);
    }
}

void DispatchConstruction(GenerationRun& run, EventBuild& build) {
    const Event& event = *build.event;
    switch (event.shape) {
        case kShapeSpot:
            event.alloy ? BuildAlloyLayers(run, build) : BuildSpotLayers(run, build);
            break;
        case kShapeBloom:
        case kShapeContour:
            event.alloy ? BuildAlloyLayers(run, build) : BuildWashLayers(run, build);
            break;
        case kShapeFill:
            BuildFillLayers(run, build);
            break;
        case kShapeScatter:
            BuildScatterLayers(run, build);
            break;
        // Clip and Bed events are handled in BuildEventLayers and do not get here.
        default:
            BuildLevelLayers(run, build);
            break;
    }
}

// The order matters: the pool is needed for its table, the peak for the budget, and the pinned
// layers must be counted before the construction works out what room is left.
void BuildOneEvent(GenerationRun& run, const SoundLibrary& library, int row) {
    ProjectDocument& document = *run.document;
    EventBuild build;
    build.index = row;
    build.event = &document.events[static_cast<std::size_t>(row)];
    Event& event = *build.event;
    build.start = EventBlockStart(event);
    build.terms = SplitKeywords(event.keywords);
    build.bus = ResolveEventBus(document.trackLayout, event);
    // A Fill with its own layer count replaces the default cap of 8, up to 24.
    build.layerCap = event.shape == kShapeFill && event.fillLayers > 0 ? std::min(event.fillLayers, kMaxFillLayers)
                                                                      : kDefaultLayerCap;
    ChooseCandidatePool(run, library, build);
    build.poolTable = &CandidateTableFor(*run.tables, *build.pool);
    PromotePinnedFile(event);
    document.candidateCacheValid = false;  // the pool differs per event
    SumOverlapBandUse(document, build.start, build.start + event.duration, row, build.bandUse);
    build.peak = PeakIntensity(event);
    AddHeroBandUse(document, build);
    build.layerBudget = EventLayerBudget(event, build.peak, build.layerCap);
    BuildPinnedLayers(run, build);
    DispatchConstruction(run, build);
}

// The closing pass over every layer, kept and new.
void FinishLayerList(ProjectDocument& document) {
    std::vector<Layer>& layers = document.layers;
    const std::vector<Event>& events = document.events;

    std::map<int, int> rankInEvent;
    for (Layer& layer : layers) {
        // The rank follows list order and has to be taken before the sort by start time. The first
        // layer of an event gets gain 1, the second 0.77 and the third 0.63; in a Fill the second
        // gets 0.89. Kept layers are numbered again too.
        const int rank = rankInEvent[layer.eventIdx]++;
        const bool fill = IsEventIndex(document, layer.eventIdx) && events[layer.eventIdx].shape == kShapeFill;
        layer.layerGain = 1.0f / (1.0f + float(rank) * (fill ? kFillGainStep : kGainStep));
    }

    for (Layer& layer : layers) {
        const float d = layer.duration;
        // Written as a negation so that a duration that is not a number loses its fades as well.
        if (!(d > 0.0f)) {
            layer.fadeIn = 0.0f;
            layer.fadeOut = 0.0f;
            continue;
        }
        layer.fadeIn = std::clamp(FiniteOrZero(layer.fadeIn), 0.0f, kFadeShareMax * d);
        layer.fadeOut = std::clamp(FiniteOrZero(layer.fadeOut), 0.0f, kFadeShareMax * d);
        // Even when both fades pass their own limit, together they may cover at most 90% of the
        // layer.
        LimitFadeSum(layer, kFadeSumMax * d);
    }

    for (Layer& layer : layers) {
        // Layers without a valid event keep the bus they have.
        if (IsEventIndex(document, layer.eventIdx)) layer.group = ResolveEventBus(document.trackLayout, events[layer.eventIdx]);
    }

    // A start that is not a number goes after every other, so a damaged layer cannot break the sort.
    StableSortRecords(layers, [](const Layer& a, const Layer& b) {
        if (std::isnan(a.startTime)) return false;
        return std::isnan(b.startTime) || a.startTime < b.startTime;
    });

    TrackLayout& layout = document.trackLayout;
    const int buses = LiveBusCount(layout);
    // Packing reads the buses and the start order set above. All track counts are written before
    // the first tracks are read in the next loop, since a bus's position can depend on the others'
    // counts.
    for (int b = 0; b < buses; ++b) layout.buses[b].tracksUsed = PackBusTracks(events, layers, b);
    int firstTrack[kMaxBusses] = {};
    for (int b = 0; b < buses; ++b) firstTrack[b] = GetBusFirstTrack(layout, b);
    for (Layer& layer : layers) {
        // Turns a track within the bus into one of the project: if a bus starts at track 3, its
        // track 1 becomes 4.
        if (layer.group >= 0 && layer.group < buses) layer.track = firstTrack[layer.group] + layer.groupTrack;
    }
    const uint64_t hash = HashPackedLayout(layers);
    // The generation rises just when the packed layout differs, so a run that reproduces it does
    // not signal a change.
    if (hash != document.layoutHash) {
        document.layoutHash = hash;
        document.layoutGeneration.fetch_add(1);
    }

    for (Layer& layer : layers) layer.pitchShift = layer.pitchVarShift;
}

}  // namespace

int EventLayerBudget(const Event& event, float peak, int layerCap) {
    // A spread of 0.5 gives 5 layers, a peak above 0.8 makes it 6 and a hero 9, which a cap of 8
    // cuts back. A Fill's own count is applied after the cap and can raise the budget past it.
    int n = static_cast<int>(ClampUnit(event.spread) * 3.0f + 0.5f) + 3;
    if (peak > 0.8f) ++n;
    if (event.hero) n = static_cast<int>(float(n) * 1.5f + 0.5f);
    int budget = std::min(n, layerCap);
    if (event.shape == kShapeFill && event.fillLayers > 0) budget = std::max(budget, event.fillLayers);
    return budget;
}

void BuildEventLayers(ProjectDocument& document, const SoundLibrary& library, int eventIndex,
                      float rangeStart, float rangeEnd, bool layersPrepared, bool keepCaches,
                      uint32_t seedSalt, const ChunkSpread& spread, CandidateTables* tables) {
    std::unique_lock<std::recursive_mutex> lock(document.layersMutex, std::defer_lock);
    // With layersPrepared the caller is responsible for both the lock and the removal; neither is
    // done here.
    if (!layersPrepared) lock.lock();
    if (eventIndex < 0) eventIndex = -1;

    GenerationRun run;
    run.document = &document;
    run.searchIndex = CurrentSearchIndex(library);
    run.random = TimeSeededGenerationState(seedSalt);
    run.spread = spread;
    // Declared outside the choice below because run.tables may point to it until the function
    // ends.
    CandidateTables runTables;
    run.tables = tables != nullptr ? tables : &runTables;
    if (!keepCaches) ClearSourceProbeCaches();
    document.candidateCacheValid = false;
    CollectRunCandidates(run, library, document.trackLayout);

    GenerationWindow window;
    // A negative start or an empty range turns the window off, so the whole project is covered.
    window.active = rangeStart >= 0.0f && rangeEnd > rangeStart;
    window.start = rangeStart;
    window.end = rangeEnd;
    if (!layersPrepared) {
        RemoveLayersToRebuild(document, eventIndex, window);
        PublishLayerCount(document);
    }
    CollectKeptSources(run, document.layers);

    for (int row = 0; row < static_cast<int>(document.events.size()); ++row) {
        const Event& event = document.events[static_cast<std::size_t>(row)];
        // These events are synchronised on every run, whatever eventIndex, lock or window say.
        // That also brings back Clip layers taken out by the removal above.
        if (event.shape == kShapeClip || event.shape == kShapeBed) {
            if (event.shape == kShapeClip) {
                RebuildClipLayer(document, row);
            } else {
                SyncBedLayers(document, row);
            }
            PublishLayerCount(document);
            continue;
        }
        if (!IsEventToBuild(event, row, eventIndex, window)) continue;
        BuildOneEvent(run, library, row);
        PublishLayerCount(document);
    }

    // Runs even when one event was built, because new layers shift the tracks and the order of the
    // others.
    FinishLayerList(document);
    PublishLayerCount(document);
    document.built = true;
    document.layersEditGeneration.fetch_add(1);
}

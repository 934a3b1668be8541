#include "app/engine/render_passes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/gain_normalisation.h"
#include "audio/mix/layer_gain.h"
#include "audio/mix/layer_render.h"
#include "audio/mix/layer_render_pass.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "audio/render/alloy_cache.h"
#include "audio/render/deconfliction.h"
#include "audio/render/event_gaps.h"
#include "audio/render/layer_crowding.h"
#include "audio/source/waveform_overview.h"
#include "foundation/chunk_spread.h"
#include "library/analysis/source_probes.h"
#include "library/generate/layer_generation.h"
#include "project/bus_layout.h"
#include "project/project_document.h"
#include "project/track_packing.h"

namespace {

// Room in the layer list per event (and once) before a full build regenerates, so appending seldom
// moves the list while the timeline reads it.
constexpr std::size_t kLayersPerEvent = 48;
constexpr std::size_t kExtraLayers = 128;
constexpr int kVoicesPerEvent = 8;

bool CancelRequested() { return gApp.busyTask.cancelRequested.load(); }

void LoadClipOverviews(const ProjectDocumentFields& document) {
    for (const Event& event : document.events) {
        if (event.shape == kShapeClip && event.pinnedFile[0] != '\0') LoadWaveformOverview(event.pinnedFile);
    }
}

void CountTracksUsed(ProjectDocument& document) {
    std::lock_guard<std::recursive_mutex> lock(document.layersMutex);
    CountBusTracksUsed(document.trackLayout, document.layers);
}

LayerRenderArgs RenderArgsFor(const ProjectDocumentFields& document, const std::vector<float>& gains, bool refresh) {
    LayerRenderArgs args;
    args.sampleRate = gApp.projectSampleRate;
    args.eventCount = static_cast<int>(document.events.size());
    args.eventGains = gains.empty() ? nullptr : gains.data();
    args.events = document.events.empty() ? nullptr : document.events.data();
    args.scaleType = document.scaleType;
    args.scaleRoot = document.scaleRoot;
    args.refresh = refresh;
    args.cancelled = CancelRequested;
    return args;
}

// What a render sets on its layer (see RenderLayerVoice), from a rendered copy onto the live layer.
// The pitch shift only while no later generation step has set every layer's shift again.
void WriteBackRenderedFields(Layer& live, Layer&& copy, bool pitchShiftToo) {
    live.sourceMissing = copy.sourceMissing;
    live.placeholder = copy.placeholder;
    live.fillChunks = std::move(copy.fillChunks);
    live.detectedPitch = copy.detectedPitch;
    live.detectedNote = copy.detectedNote;
    live.detectedCents = copy.detectedCents;
    live.pitchConfidence = copy.pitchConfidence;
    live.scaleSnap = copy.scaleSnap;
    if (pitchShiftToo) live.pitchShift = copy.pitchShift;
    live.normGain = copy.normGain;
}

bool EventInRange(const Event& event, float rangeStart, float rangeEnd) {
    if (!(rangeStart >= 0.0f && rangeStart < rangeEnd)) return true;
    return !(rangeStart >= event.time + event.duration) && !(event.time >= rangeEnd);
}

}  // namespace

double RenderClockMs() {
    return static_cast<double>(
               std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                   .count()) /
           1e6;
}

void RunDeconflictionPostPass(ProjectDocument& document, bool protectSilence, bool destructiveEQ) {
    std::lock_guard<std::recursive_mutex> lock(document.layersMutex);
    if (protectSilence) ComputeEventGaps(document);
    MarkCrowdedLayers(document);
    StaggerLayersAndMask(document);
    if (destructiveEQ) ComputeSpectralDeconfliction(document);
    RepackAllTracks(document);
    document.layersEditGeneration.fetch_add(1);
}

void SyncEngineLoudnessSettings(MixEngine& engine, const ProjectDocumentFields& document) {
    engine.normalizeLUFS.store(document.normalizeLUFS);
    const int live = LiveBusCount(document.trackLayout);
    for (int i = 0; i < live && i < kEngineBusses; ++i) {
        engine.busTargetLUFS[i].store(document.trackLayout.buses[i].targetLUFS);
    }
}

std::vector<float> EventGainList(const ProjectDocumentFields& document) {
    std::vector<float> gains;
    gains.reserve(document.events.size());
    for (const Event& event : document.events) gains.push_back(event.gain);
    return gains;
}

void RenderAllLayers(bool refresh) {
    LoadClipOverviews(gDoc);
    CountTracksUsed(gDoc);
    SyncEngineLoudnessSettings(gEngine, gDoc);
    const std::vector<float> gains = EventGainList(gDoc);
    ResetEngine(gEngine, gApp.projectSampleRate, static_cast<int>(gDoc.layers.size()));
    RenderLayerRange(gEngine, gDoc, 0, gDoc.layers.size(), RenderArgsFor(gDoc, gains, refresh));
    NormalizeVoiceGains(gEngine, true);
}

void RenderAllEvents(float rangeStart, float rangeEnd, double playheadSeconds) {
    const bool singlePass = std::getenv("QV_SINGLE_PASS") != nullptr;
    const bool timing = std::getenv("QV_RENDER_TIMING") != nullptr;
    const double t0 = RenderClockMs();
    const int eventCount = static_cast<int>(gDoc.events.size());
    const auto toBuild = [&](int e) {
        const Event& event = gDoc.events[static_cast<std::size_t>(e)];
        return !event.locked && EventInRange(event, rangeStart, rangeEnd);
    };

    ClearSourceProbeCaches();
    ClearAlloyCache();
    ClearMeasuredLevels();

    // Kept: layers of locked or out-of-range events. Set aside: the layers of the events to build,
    // which get them back when a cancel stops the build before their turn. Layers of no valid
    // event are dropped.
    std::vector<Layer> setAside;
    std::size_t keptCount = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        std::vector<Layer> kept;
        for (Layer& layer : gDoc.layers) {
            if (layer.eventIdx < 0 || layer.eventIdx >= eventCount) continue;
            (toBuild(layer.eventIdx) ? setAside : kept).push_back(std::move(layer));
        }
        gDoc.layers.clear();
        gDoc.layers.reserve(kLayersPerEvent * static_cast<std::size_t>(eventCount) + kExtraLayers);
        for (Layer& layer : kept) gDoc.layers.push_back(std::move(layer));
        keptCount = gDoc.layers.size();
        gDoc.stableLayerCount.store(static_cast<int>(keptCount), std::memory_order_release);
        gDoc.layersEditGeneration.fetch_add(1);
    }

    LoadClipOverviews(gDoc);
    SyncEngineLoudnessSettings(gEngine, gDoc);
    ResetEngine(gEngine, gApp.projectSampleRate, kVoicesPerEvent * eventCount);
    const std::vector<float> gains = EventGainList(gDoc);
    const LayerRenderArgs args = RenderArgsFor(gDoc, gains, false);
    if (!singlePass) RenderLayerRange(gEngine, gDoc, 0, keptCount, args);

    int total = 0;
    for (int e = 0; e < eventCount; ++e) total += toBuild(e) ? 1 : 0;
    BusyTask& busy = gApp.busyTask;
    busy.buildTotal.store(total, std::memory_order_release);
    busy.buildDone.store(0, std::memory_order_release);

    // Layers are rendered on helpers while the next events are generated (see the design note in
    // audio/mix/layer_render_pass.h). Generation reads no field a render sets, but a Clip or Bed
    // event refreshes its layers from theirs on every step; with such events, and on one
    // processor, each event's renders finish before the next event is generated.
    bool waitEachEvent = LayerRenderWorkerCount() <= 1;
    for (const Event& event : gDoc.events) waitEachEvent |= event.shape == kShapeClip || event.shape == kShapeBed;
    int buildsRun = 0;
    struct FedMark {
        int layerId;
        int buildsRun;  // generation steps run when the layer was fed
    };
    std::vector<FedMark> fedMarks;  // layers fed and not yet written back
    std::vector<Layer> rendered;
    const auto writeBack = [&] {
        if (rendered.empty()) return;
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        for (Layer& copy : rendered) {
            const auto live = std::find_if(gDoc.layers.begin(), gDoc.layers.end(),
                                           [&](const Layer& layer) { return layer.id == copy.id; });
            const auto fed = std::find_if(fedMarks.begin(), fedMarks.end(),
                                          [&](const FedMark& mark) { return mark.layerId == copy.id; });
            const int fedAt = fed != fedMarks.end() ? fed->buildsRun : buildsRun;
            if (fed != fedMarks.end()) fedMarks.erase(fed);
            if (live != gDoc.layers.end()) WriteBackRenderedFields(*live, std::move(copy), fedAt == buildsRun);
        }
        rendered.clear();
    };

    int stoppedAt = eventCount;
    // The palettes stay as they are for the whole build, so the pools' columns serve every event.
    CandidateTables tables;
    const auto generate = [&](LayerRenderFeed& feed) {
        // The rankings of the generation, its longest part, also run on the helpers that are free.
        ChunkSpread spread;
        if (LayerRenderWorkerCount() > 1) {
            spread = [&feed](int count, const std::function<void(int)>& body) { SpreadOverFeedHelpers(feed, count, body); };
        }
        for (int e = 0; e < eventCount; ++e) {
            if (CancelRequested()) {
                stoppedAt = e;
                break;
            }
            if (!toBuild(e)) continue;
            BuildEventLayers(gDoc, gLibrary, e, -1.0f, -1.0f, false, true, 0, spread, &tables);
            ++buildsRun;
            busy.buildDone.fetch_add(1, std::memory_order_release);
            if (singlePass) continue;
            TakeRenderedLayers(feed, rendered);
            writeBack();
            // The generator keeps the list in start order, so the new layers are found by their event.
            // The feed is never locked together with the layers mutex; this thread alone writes the
            // list, so it reads it unlocked.
            std::vector<std::size_t> fresh;
            {
                std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
                for (std::size_t l = 0; l < gDoc.layers.size(); ++l) {
                    Layer& layer = gDoc.layers[l];
                    if (layer.eventIdx != e) continue;
                    if (!layer.filepath.empty() || layer.placeholder) ResolveLayerPaths(layer);
                    fresh.push_back(l);
                }
            }
            for (const std::size_t l : fresh) {
                fedMarks.push_back({gDoc.layers[l].id, buildsRun});
                FeedLayer(feed, gDoc.layers[l], l, &gDoc.events[static_cast<std::size_t>(e)]);
            }
            if (waitEachEvent) {
                DrainLayerFeed(feed);
                TakeRenderedLayers(feed, rendered);
                writeBack();
            }
        }
    };
    RenderLayersWhileFeeding(gEngine, args, generate, rendered);
    writeBack();
    if (stoppedAt < eventCount) {
        // Every generator run refreshes the Clip and Bed events too: only events still without
        // layers take theirs back.
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        std::vector<char> hasLayers(static_cast<std::size_t>(eventCount), 0);
        for (const Layer& layer : gDoc.layers) {
            if (layer.eventIdx >= 0 && layer.eventIdx < eventCount) hasLayers[static_cast<std::size_t>(layer.eventIdx)] = 1;
        }
        for (Layer& layer : setAside) {
            if (layer.eventIdx >= stoppedAt && !hasLayers[static_cast<std::size_t>(layer.eventIdx)]) {
                gDoc.layers.push_back(std::move(layer));
            }
        }
        gDoc.stableLayerCount.store(static_cast<int>(gDoc.layers.size()), std::memory_order_release);
        gDoc.layersEditGeneration.fetch_add(1);
    }

    const double t1 = RenderClockMs();
    RunDeconflictionPostPass(gDoc, gApp.protectSilence, gApp.destructiveEQ);
    CountTracksUsed(gDoc);

    const double t2 = RenderClockMs();
    busy.cancelRequested.store(false);
    RenderAllLayers(false);
    const double t3 = RenderClockMs();
    if (timing) {
        std::fprintf(stderr,
                     "[RenderTiming] %-11s | stream(render%s)=%.0fms  postproc=%.0fms  rebuild=%.0fms  TOTAL=%.0fms  (%d blocks)\n",
                     singlePass ? "SINGLE-PASS" : "double-pass", singlePass ? "" : "+cache", t1 - t0, t2 - t1, t3 - t2,
                     t3 - t0, static_cast<int>(gDoc.layers.size()));
    }
    SeekEngine(gEngine, playheadSeconds);
}

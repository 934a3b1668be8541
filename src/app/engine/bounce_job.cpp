#include "app/engine/bounce_job.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "app/engine/bounce_render.h"
#include "audio/mix/voice_eviction.h"
#include "export/wav/bext_provenance.h"
#include "export/wav/ixml_document.h"
#include "foundation/app_version.h"
#include "foundation/thrown_error.h"
#include "provenance/embed/manifest_block.h"
#include "provenance/ledger/print_recording.h"

namespace {

// Thrown by the block step when the user cancels: the writer removes its temporary file as it
// leaves, and RunBounceJob takes it back.
struct BounceCancelled {};

std::mutex bounceSlotMutex;
bool bounceSlotFull = false;        // under bounceSlotMutex
BounceJobResult bounceSlotResult;   // under bounceSlotMutex

// The voices of a run: the copies in a private engine that no device plays, with what the render
// reads of the engine.
std::unique_ptr<MixEngine> MakeBounceEngine(BounceJobInputs& inputs) {
    auto engine = std::make_unique<MixEngine>();
    engine->sampleRate.store(inputs.sampleRate);
    engine->limiterThreshold = inputs.limiter.threshold;
    engine->limiterAttack = inputs.limiter.attack;
    engine->limiterRelease = inputs.limiter.release;
    engine->deconBypassRequested.store(inputs.deconBypass);
    for (int b = 0; b < kEngineBusses; ++b) engine->groupGain[b].store(inputs.busGains[b]);
    engine->attackTimes = std::move(inputs.attackTimes);
    engine->releaseTimes = std::move(inputs.releaseTimes);
    engine->voices = std::move(inputs.voices);
    engine->voiceCount.store(static_cast<int>(engine->voices.size()));
    engine->voicesReady.store(true);
    return engine;
}

// The iXML of the bounce: the recipe of the events relative to the span start, and the manifest of
// the events and their layers.
std::string BounceJobIXML(const BounceJobInputs& inputs, double spanStart) {
    std::vector<Event> rebased = inputs.events;
    for (Event& event : rebased) event.time = static_cast<float>(event.time - spanStart);
    const std::string host = BuildExportIXML(rebased, inputs.name);
    return BuildIXMLWithManifest(host, inputs.events, inputs.layers, inputs.bannedFileIds,
                                 static_cast<float>(spanStart), inputs.identity.printId, inputs.eventIndices);
}

}  // namespace

void CopyBounceVoices(MixEngine& engine, const std::vector<Layer>& layers, BounceJobInputs& inputs) {
    const std::set<int> selection(inputs.eventIndices.begin(), inputs.eventIndices.end());
    // An evicted Voice without its layer has nothing to be rendered from, and the mix passes it over.
    const auto counts = [&](const Voice& voice) {
        if (voice.muted || voice.frameCount <= 0 || selection.count(voice.eventIdx) == 0) return false;
        return !voice.evicted || (voice.layerIndex >= 0 && voice.layerIndex < static_cast<int>(layers.size()));
    };
    // Reserved first: a Voice moved on growth copies its overviews and curves.
    inputs.voices.reserve(static_cast<size_t>(std::count_if(engine.voices.begin(), engine.voices.end(), counts)));
    for (size_t v = 0; v < engine.voices.size(); ++v) {
        Voice& voice = engine.voices[v];
        if (!counts(voice)) continue;
        if (voice.layerIndex >= 0 && voice.layerIndex < static_cast<int>(layers.size())) {
            // The copy takes no samples: the worker renders them again from the layer, as an evicted
            // Voice comes back, to the sample. The samples stand aside for the moment of the copy
            // under the engine mutex, under which the mix reads them.
            std::lock_guard<std::mutex> lock(engine.mutex);
            std::vector<float> left = std::move(voice.left);
            std::vector<float> right = std::move(voice.right);
            std::vector<std::vector<float>> channels = std::move(voice.channelData);
            inputs.voices.push_back(voice);
            voice.left = std::move(left);
            voice.right = std::move(right);
            voice.channelData = std::move(channels);
            inputs.voices.back().evicted = true;
        } else {
            inputs.voices.push_back(voice);  // nothing to render it from: its samples are copied
        }
        Voice& copy = inputs.voices.back();
        inputs.attackTimes.push_back(v < engine.attackTimes.size() ? engine.attackTimes[v] : kDefaultAttackSeconds);
        inputs.releaseTimes.push_back(v < engine.releaseTimes.size() ? engine.releaseTimes[v] : kDefaultReleaseSeconds);
        if (copy.eventIntensity != nullptr) {
            const auto found = std::lower_bound(inputs.eventIndices.begin(), inputs.eventIndices.end(), voice.eventIdx);
            const size_t k = static_cast<size_t>(found - inputs.eventIndices.begin());
            copy.eventIntensity = k < inputs.events.size() ? inputs.events[k].intensity : nullptr;
        }
        if (copy.evicted) {
            inputs.voiceLayers.push_back(layers[static_cast<size_t>(copy.layerIndex)]);
            copy.layerIndex = static_cast<int>(inputs.voiceLayers.size()) - 1;
        }
    }
    for (int b = 0; b < kEngineBusses; ++b) inputs.busGains[b] = engine.groupGain[b].load();
    inputs.limiter = EngineLimiterSettings(engine);
    inputs.deconBypass = engine.deconBypassRequested.load();
    inputs.sampleRate = engine.sampleRate.load();
}

BounceJobResult RunBounceJob(BounceJobInputs& inputs, const std::atomic<bool>& cancel, std::atomic<float>& progress) {
    BounceJobResult result;
    try {
        const std::unique_ptr<MixEngine> engine = MakeBounceEngine(inputs);
        RestoreEvictedVoices(*engine, inputs.voiceLayers);
        const std::set<int> selection(inputs.eventIndices.begin(), inputs.eventIndices.end());
        double spanStart = 0.0, spanEnd = 0.0;
        if (!ComputeSelectionSpan(engine->voices, selection, spanStart, spanEnd)) {
            result.failure = "nothing of the selection sounds";
        } else {
            const std::string ixml = BounceJobIXML(inputs, spanStart);
            const auto beforeBlock = [&](int64_t first, int64_t frames) {
                if (cancel.load()) throw BounceCancelled{};
                progress.store(static_cast<float>(first) / static_cast<float>(std::max<int64_t>(frames, 1)));
            };
            SetBextProvenance(inputs.identity, "bounce", AppVersion, inputs.sampleRate, 2);
            result.path = RenderBounceWav(*engine, selection, inputs.folder, inputs.name, result.start,
                                          result.duration, &ixml, beforeBlock);
            ClearBextProvenance();
            if (result.path.empty()) {
                result.failure = "the file could not be written";
            } else {
                RecordRenderInLedger(inputs.print.job, inputs.identity, result.path, "bounce", inputs.events,
                                     inputs.layers, inputs.sampleRate, 2, 24, result.duration, std::string());
                progress.store(1.0f);
            }
        }
    } catch (...) {
        // The worker's edge: the writer has removed its temporary file, so only a file the render
        // returned is the bounce's to remove; a file that took the free name meanwhile is kept.
        ClearBextProvenance();
        if (!result.path.empty()) ::unlink(result.path.c_str());
        result.path.clear();
        try {
            std::rethrow_exception(std::current_exception());
        } catch (const BounceCancelled&) {
            result.cancelled = true;
        } catch (...) {
            result.failure = ThrownErrorText(std::current_exception());
        }
        std::printf("[Audio] the bounce stopped: %s\n", result.cancelled ? "cancelled" : result.failure.c_str());
    }
    result.eventIndices = std::move(inputs.eventIndices);
    result.events = std::move(inputs.events);
    return result;
}

void PostBounceResult(BounceJobResult result) {
    std::lock_guard<std::mutex> lock(bounceSlotMutex);
    bounceSlotResult = std::move(result);
    bounceSlotFull = true;
}

bool TakeBounceResult(BounceJobResult& out) {
    std::lock_guard<std::mutex> lock(bounceSlotMutex);
    if (!bounceSlotFull) return false;
    out = std::move(bounceSlotResult);
    bounceSlotResult = BounceJobResult{};
    bounceSlotFull = false;
    return true;
}

bool BounceResultWaiting() {
    std::lock_guard<std::mutex> lock(bounceSlotMutex);
    return bounceSlotFull;
}

/*
 * Gives Bed and Clip files without a chosen weight one measured from their audio, without holding
 * up the caller. ProbeLayerSourceWeights is called repeatedly: it applies finished results, and at
 * intervals collects files that still lack a weight and starts a worker thread for them. The
 * worker does not touch the project; it passes its results back through a list guarded by
 * resultMutex. The cache and the set of queued keys are used only on the calling side, and at most
 * one worker runs at a time.
 */
#include "app/engine/weight_probe.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <utility>

#include "app/state/globals.h"
#include "foundation/clamp.h"
#include "library/analysis/sound_analysis.h"
#include "project/project_document.h"

WeightProbeState gWeightProbe;

namespace {

// Gives the result's weight to every default Bed member and Clip weight that names its key.
void ApplyResult(const WeightProbeResult& result) {
    for (Event& event : gDoc.events) {
        if (event.shape == kShapeBed) {
            // The two lists can differ in length until Collect has resized the weights, so only
            // the members they share are visited.
            const std::size_t members = std::min(event.pinnedFiles.size(), event.bedLayerWeight.size());
            for (std::size_t i = 0; i < members; ++i) {
                if (!(event.bedLayerWeight[i] < 0.0f)) continue;
                // The key is an id or a path, and the id list may be shorter than the file list,
                // so both are compared.
                const bool idMatches = i < event.pinnedFileIds.size() && event.pinnedFileIds[i] == result.key;
                if (idMatches || event.pinnedFiles[i] == result.key) {
                    event.bedLayerWeight[i] = result.weight;
                }
            }
        } else if (event.shape == kShapeClip && event.clipWeight < 0.0f) {
            if (event.pinnedFileId == result.key || result.key == event.pinnedFile) {
                event.clipWeight = result.weight;
            }
        }
    }
}

void Collect(WeightProbeContext& context) {
    for (Event& event : gDoc.events) {
        if (event.shape == kShapeBed) {
            // New members get -1, which marks the weight as not yet chosen.
            event.bedLayerWeight.resize(event.pinnedFiles.size(), -1.0f);
            for (std::size_t i = 0; i < event.pinnedFiles.size(); ++i) {
                // Gives the reference something lasting to bind to when a member has no id.
                static const std::string kNoId;
                const std::string& id = i < event.pinnedFileIds.size() ? event.pinnedFileIds[i] : kNoId;
                ResolveBedLayerWeight(context, id, event.pinnedFiles[i], event.bedLayerWeight[i]);
            }
        } else if (event.shape == kShapeClip && event.pinnedFile[0] != '\0') {
            ResolveBedLayerWeight(context, event.pinnedFileId, event.pinnedFile, event.clipWeight);
        }
    }
}

void StartProbe(WeightProbeState& state, std::vector<WeightProbeEntry> work) {
    // Set before the thread exists, so no later call can start a second worker while this one is
    // still getting under way.
    state.probeRunning.store(true, std::memory_order_release);
    // A worker that has finished is still joinable, and assigning to a joinable std::thread ends
    // the program.
    if (state.probeThread.joinable()) state.probeThread.join();
    try {
        // The list is copied, not moved, because the catch block needs its keys.
        state.probeThread = std::thread(ProbeSourceWeightsWorker, std::ref(state), work);
    } catch (const std::exception& error) {
        // The files are tried again at the next collection.
        std::printf("[Library] Could not start the weight probe: %s\n", error.what());
        // Without this the keys would count as queued and ResolveBedLayerWeight would pass these
        // files over.
        for (const WeightProbeEntry& entry : work) state.probeQueued.erase(entry.key);
        state.probeRunning.store(false, std::memory_order_release);
    }
}

}  // namespace

void ProbeSourceWeightsWorker(WeightProbeState& state, std::vector<WeightProbeEntry> entries) {
    FftScratch scratch;  // one plan and one set of buffers for every file probed here
    for (const WeightProbeEntry& entry : entries) {
        // Checked between files only, so a stop waits for the analysis in progress.
        if (state.probeStop.load(std::memory_order_acquire)) break;
        // A file that cannot be analysed still yields a result, 0.5, so its events do not stay
        // without a weight.
        float weight = 0.5f;
        try {
            LibraryFile row = InitLibraryFile();
            if (AnalyseAudioFile(entry.path, row, &scratch)) weight = ClampFloat(row.weight, 0.0f, 1.0f);
        } catch (...) {
            weight = 0.5f;
        }
        // Taken only to append; the slow analysis runs without the lock.
        std::lock_guard<std::mutex> lock(state.resultMutex);
        state.results.push_back({entry.key, weight});
    }
    state.probeRunning.store(false, std::memory_order_release);
}

bool ProbeLayerSourceWeights(WeightProbeState& state, const std::vector<LibraryPalette>& palettes, bool busy,
                             double now) {
    // Finished results stay in the list and are applied by the first call that is not busy.
    if (busy) return false;
    bool projectChanged = false;
    std::vector<WeightProbeResult> results;
    {
        std::lock_guard<std::mutex> lock(state.resultMutex);
        // Swapping empties the shared list in one short step, so the worker is not held up while
        // the results are applied.
        results.swap(state.results);
    }
    if (!results.empty()) {
        for (const WeightProbeResult& result : results) {
            // Must be kept: the key stays in the queued set and is not analysed again, so an event
            // that gets the same file later finds its weight here.
            state.weightCache[result.key] = result.weight;
            ApplyResult(result);
        }
        RefreshBedAndClipLayers();
        projectChanged = true;
    }
    // Results are applied on each call that is not busy, but a new collection waits for the
    // interval and for the worker to end.
    if (now < state.nextProbeTime || state.probeRunning.load(std::memory_order_acquire)) return projectChanged;
    state.nextProbeTime = now + kWeightProbeIntervalSeconds;
    WeightProbeContext context;
    context.palettes = &palettes;
    context.weightCache = &state.weightCache;
    context.queuedKeys = &state.probeQueued;
    Collect(context);
    if (context.changed) {
        RefreshBedAndClipLayers();
        projectChanged = true;
    }
    if (!context.work.empty() && !state.probeStop.load(std::memory_order_acquire)) {
        StartProbe(state, std::move(context.work));
    }
    return projectChanged;
}

void StopWeightProbe(WeightProbeState& state) {
    state.probeStop.exchange(true, std::memory_order_acq_rel);
    // A thread that joins itself would deadlock, so a call from the worker only sets the flag.
    // While the flag is set, ProbeLayerSourceWeights starts no further worker.
    if (state.probeThread.joinable() && state.probeThread.get_id() != std::this_thread::get_id()) {
        state.probeThread.join();
    }
}

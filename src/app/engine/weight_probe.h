#pragma once
// The source-weight probe: Bed members and Clip files that no palette holds get their weight from
// an analysis on a thread of its own.
//
// Once a frame (never during a busy task) the UI applies the weights the probe thread has posted,
// and every 2 seconds, while no probe runs, collects the weights still missing: those the library
// or the cache knows are filled at once, the others are handed to a new probe thread. Only
// `results` is shared with the probe thread, under `resultMutex`; `probeRunning` and `probeStop`
// are atomics; everything else belongs to the UI thread. A file is probed at most once per run.

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/engine/source_weight_callbacks.h"
#include "library/records/library_records.h"

// Seconds of UI time between two collections.
inline constexpr double kWeightProbeIntervalSeconds = 2.0;

struct WeightProbeResult {
    std::string key;   // file id, or the path when the file has none
    float weight = 0.5f;
};

struct WeightProbeState {
    std::vector<WeightProbeResult> results;            // under resultMutex
    std::mutex resultMutex;
    std::unordered_map<std::string, float> weightCache;  // every weight found in this run
    std::set<std::string> probeQueued;                 // keys handed to the probe in this run
    std::thread probeThread;
    std::atomic<bool> probeStop{false};                // set when quitting
    std::atomic<bool> probeRunning{false};
    double nextProbeTime = 0;                          // UI seconds
};

// The program's probe: its worker and the UI thread share the result under resultMutex; its stop
// and running flags are atomics; the rest is the UI thread's.
extern WeightProbeState gWeightProbe;

// Body of the probe thread: analyses each entry in order (0.5 for a file that cannot be analysed),
// posts {key, weight}, and stops early once `probeStop` is set. Clears `probeRunning` at its end.
void ProbeSourceWeightsWorker(WeightProbeState& state, std::vector<WeightProbeEntry> entries);

// The per-frame step on the open document (UI thread). Returns true when a weight of the project
// changed, so the caller marks the project changed.
bool ProbeLayerSourceWeights(WeightProbeState& state, const std::vector<LibraryPalette>& palettes, bool busy,
                             double now);

// Sets `probeStop` and joins the probe thread, which ends after the file in hand (quitting).
void StopWeightProbe(WeightProbeState& state);

#pragma once
// The two callbacks through which the library's source-weight probe gives Bed and Clip files
// their default weight.

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/records/library_records.h"

// A file for the probe to analyse; the key is the file's id, or its path when it has none.
struct WeightProbeEntry {
    std::string key;
    std::string path;
};

// One collection pass of the probe. The probe fills in its own state; null means none.
struct WeightProbeContext {
    bool changed = false;                      // some weight was filled in
    std::vector<WeightProbeEntry> work;        // files to hand to the probe's worker
    const std::vector<LibraryPalette>* palettes = nullptr;
    const std::unordered_map<std::string, float>* weightCache = nullptr;  // weights found so far
    std::set<std::string>* queuedKeys = nullptr;  // keys already handed to the probe in this run
};

// Lets every Bed follow its files and their weights, and gives every layer of a Clip with a
// weight of its own that weight. Always false.
bool RefreshBedAndClipLayers();

// Fills a default weight (below 0, or not a number) of a file with a non-empty path: from the
// library, else from the probe's cache (both mark the context changed); else, when the file exists
// and its key was never queued, queues it for analysis.
void ResolveBedLayerWeight(WeightProbeContext& context, const std::string& fileId,
                           const std::string& path, float& weight);

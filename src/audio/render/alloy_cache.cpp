/*
 * Serves a layer's alloy audio from a process-wide store, or runs the algorithm the layer names
 * and stores a copy of the result. A request locks to look up, unlocks while it renders, and locks
 * again to store, so two threads that miss on the same id both render and the later store replaces
 * the earlier. The entry map, the age index and the byte total describe the same set of entries,
 * so they must change together under the one lock.
 */
#include "audio/render/alloy_cache.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "audio/render/alloy_blend.h"
#include "audio/render/alloy_grains.h"
#include "audio/render/alloy_modulated.h"
#include "audio/render/alloy_spectral.h"
#include "audio/render/render_limits.h"
#include "audio/render/voice.h"
#include "project/layer.h"

namespace {

struct AlloyCacheEntry {
    std::vector<float> left;
    std::vector<float> right;
    bool stereo = false;
    int frames = 0;
    int sampleRate = 0;
    std::uint64_t age = 0;  // store order: lower is older
};

// All fields under `mutex`.
struct AlloyCache {
    std::mutex mutex;
    std::unordered_map<int, AlloyCacheEntry> entries;
    // Ages come from the growing nextAge and are unique, so begin() is the oldest entry.
    std::map<std::uint64_t, int> idsByAge;
    // The sum of EntryBytes over all entries; it counts samples only, not the maps' own memory.
    std::size_t bytes = 0;
    std::size_t byteBudget = kAlloyCacheDefaultByteBudget;
    std::uint64_t nextAge = 0;
};

AlloyCache& Cache() {
    static AlloyCache cache;
    return cache;
}

std::size_t EntryBytes(const AlloyCacheEntry& entry) {
    return (entry.left.size() + entry.right.size()) * sizeof(float);
}

// Caller holds the mutex.
void EraseEntry(AlloyCache& cache, std::unordered_map<int, AlloyCacheEntry>::iterator it) {
    // The size and age are read from the entry first, because erasing it invalidates the iterator.
    cache.bytes -= EntryBytes(it->second);
    cache.idsByAge.erase(it->second.age);
    cache.entries.erase(it);
}

// Caller holds the mutex.
void EvictToFit(AlloyCache& cache, std::size_t incoming) {
    // With a budget of 100, 90 stored and 20 incoming, entries leave until at most 80 remain. The
    // empty test ends the loop when nothing is left to evict.
    while (!cache.idsByAge.empty() && cache.bytes + incoming > cache.byteBudget) {
        EraseEntry(cache, cache.entries.find(cache.idsByAge.begin()->second));
    }
}

bool LookUp(int id, int sampleRate, bool stereo, int frames, AlloyCacheEntry& out) {
    AlloyCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto it = cache.entries.find(id);
    if (it == cache.entries.end()) return false;
    const AlloyCacheEntry& entry = it->second;
    // Only these three values are compared. A layer changed in any other way still gets its stored
    // audio until the entry is replaced, evicted or cleared.
    if (entry.sampleRate != sampleRate || entry.stereo != stereo || entry.frames != frames) return false;
    // Copied under the lock, since another thread may evict the entry as soon as it is released.
    out = entry;
    return true;
}

void Store(int id, AlloyCacheEntry entry) {
    AlloyCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto existing = cache.entries.find(id);
    // The old entry goes first: emplace would not overwrite it, and its bytes would count against
    // the new one.
    if (existing != cache.entries.end()) EraseEntry(cache, existing);
    const std::size_t size = EntryBytes(entry);
    // Without this test, one oversized result would empty the whole cache and still not fit.
    if (size > cache.byteBudget) return;
    EvictToFit(cache, size);
    entry.age = cache.nextAge++;
    cache.idsByAge.emplace(entry.age, id);
    cache.entries.emplace(id, std::move(entry));
    cache.bytes += size;
}

}  // namespace

bool RenderAlloyAlgorithm(const Layer& layer, int sampleRate, bool wantStereo, Voice& voice) {
    switch (layer.alloyAlgo) {
        case 1: return RenderAlloyAlgorithm1(layer, sampleRate, wantStereo, voice);
        case 2: return RenderAlloyAlgorithm2(layer, sampleRate, wantStereo, voice);
        case 3: return RenderAlloyAlgorithm3(layer, sampleRate, wantStereo, voice);
        default: return RenderAlloyAlgorithm0(layer, sampleRate, wantStereo, voice);
    }
}

bool RenderAlloyCached(const Layer& layer, int sampleRate, bool wantStereo, Voice& voice) {
    const int frames = RenderFrames(sampleRate, layer.duration);
    if (layer.id > 0) {
        AlloyCacheEntry hit;
        if (LookUp(layer.id, sampleRate, wantStereo, frames, hit)) {
            voice.left = std::move(hit.left);
            voice.right = std::move(hit.right);
            voice.stereo = hit.stereo;
            voice.frameCount = hit.frames;
            return hit.frames > 0;
        }
    }
    const bool rendered = RenderAlloyAlgorithm(layer, sampleRate, wantStereo, voice);
    if (rendered && layer.id >= 1 && voice.frameCount > 0) {
        AlloyCacheEntry entry;
        // Copied rather than moved, because the caller still needs the voice's buffers.
        entry.left = voice.left;
        entry.right = voice.right;
        entry.stereo = voice.stereo;
        entry.frames = voice.frameCount;
        entry.sampleRate = sampleRate;
        Store(layer.id, std::move(entry));
    }
    return rendered;
}

void ClearAlloyCache() {
    AlloyCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.entries.clear();
    cache.idsByAge.clear();
    cache.bytes = 0;
}

void SetAlloyCacheByteBudget(std::size_t bytes) {
    AlloyCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.byteBudget = bytes;
    EvictToFit(cache, 0);
}

AlloyCacheUsage GetAlloyCacheUsage() {
    AlloyCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return AlloyCacheUsage{cache.entries.size(), cache.bytes};
}

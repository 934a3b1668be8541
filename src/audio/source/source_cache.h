#pragma once
// The process-wide cache of decoded, shaped and resampled source regions, and the cached loader
// through which the renderer reads every source.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/source/source_region.h"

inline constexpr std::size_t kSourceCacheEntryLimit = 512;
// Enough for a few hundred short regions or about eight 600-second stereo fill sources at 48 kHz.
inline constexpr std::size_t kSourceCacheDefaultByteBudget = std::size_t{2} << 30;

struct SourceCacheEntry {
    std::vector<float> left;
    std::vector<float> right;  // empty for mono
    bool stereo = false;
    int sampleRate = 0;        // rate of the stored audio
    int frames = 0;            // stored length
    std::uint64_t age = 0;     // store order: lower is older
};

// Bounded by entry count (the map is emptied when a store finds it full) and by a byte budget
// (the oldest entries leave first). All fields are under `mutex`.
struct SourceCache {
    std::mutex mutex;
    std::unordered_map<std::string, SourceCacheEntry> entries;
    std::map<std::uint64_t, std::string> keysByAge;
    std::size_t bytes = 0;
    std::size_t byteBudget = kSourceCacheDefaultByteBudget;
    std::uint64_t nextAge = 0;
};

SourceCache& GetSourceCache();

// The path unchanged, then "|start|length|rate|stereo|f2|o<channel order>|i<interpretation>" with
// start and length to three decimals. Handles are not part of a cached read.
std::string MakeSourceCacheKey(const std::string& path, const SourceRegionRequest& region);

// One region of a source, shaped to stereo or mono and resampled to `targetRate`, from the cache or
// decoded (at most 600 seconds) and then cached. The outputs are the caller's own copies. True when
// at least one frame came back; on failure nothing is cached and the outputs are unspecified.
bool LoadSourceCached(const std::string& path, const SourceRegionRequest& region, std::vector<float>& outLeft,
                      std::vector<float>& outRight, int& outRate, bool& outStereo);

// Empties the cache (a new project does this).
void ClearSourceCache();

// The byte budget of the stored samples; lowering it evicts the oldest entries at once.
void SetSourceCacheByteBudget(std::size_t bytes);
std::size_t GetSourceCacheByteBudget();

struct SourceCacheUsage {
    std::size_t entries = 0;
    std::size_t bytes = 0;
};
SourceCacheUsage GetSourceCacheUsage();

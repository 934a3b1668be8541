/*
 * Serves regions of source files as stereo or mono audio at a requested rate, keeping finished
 * results in memory. A request becomes a text key; a hit copies the stored samples out, and a miss
 * decodes, folds the channels block by block, resamples and stores a copy. The entries, the age
 * index and the byte total describe one state, so they change together under the cache mutex.
 * Decoding runs without that mutex, so a slow file doesn't block other readers, but two threads
 * may decode the same region at once.
 */
#include "audio/source/source_cache.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <new>

#include "audio/dsp/dsp_resample.h"
#include "audio/source/channel_roles.h"
#include "audio/source/role_downmix.h"
#include "audio/source/source_file.h"

namespace {

// About 1/sqrt(2), the gain for a sum or difference of two channels. Two equal inputs of 0.5 sum
// to 0.7071, where a plain average would give 0.5.
constexpr float kMidSideGain = 0.70710677f;

// Must give the same result at store and at erase, or the running total drifts. One second of mono
// at 48 kHz counts 192000 bytes plus the key's length; container overhead is not counted.
std::size_t EntryBytes(const std::string& key, const SourceCacheEntry& entry) {
    return (entry.left.size() + entry.right.size()) * sizeof(float) + key.size();
}

// Caller holds the mutex.
void EraseEntry(SourceCache& cache, std::unordered_map<std::string, SourceCacheEntry>::iterator it) {
    // The map entry goes last, because the size and the age are both read through the iterator
    // that its erase invalidates.
    cache.bytes -= EntryBytes(it->first, it->second);
    cache.keysByAge.erase(it->second.age);
    cache.entries.erase(it);
}

// Caller holds the mutex.
void EvictToFit(SourceCache& cache, std::size_t incoming) {
    // With a budget of 100, 90 bytes held and 30 incoming, the oldest entries go until at most 70
    // remain. Ages are sorted, so begin() is the oldest store. The empty test ends the loop even
    // when the incoming size alone exceeds the budget.
    while (!cache.keysByAge.empty() && cache.bytes + incoming > cache.byteBudget) {
        EraseEntry(cache, cache.entries.find(cache.keysByAge.begin()->second));
    }
}

// Caller holds the mutex.
void EmptyCache(SourceCache& cache) {
    cache.entries.clear();
    cache.keysByAge.clear();
    // nextAge is left running, so ages stay unique across a clear.
    cache.bytes = 0;
}

// The samples are copied while the lock is held, since another thread could evict the entry right
// after it is released. A hit does not renew the entry's age: eviction follows the order of
// storing, not of use.
bool LookUp(const std::string& key, std::vector<float>& outLeft, std::vector<float>& outRight, int& outRate,
            bool& outStereo, bool& found) {
    SourceCache& cache = GetSourceCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto it = cache.entries.find(key);
    found = it != cache.entries.end();
    if (!found) return false;
    outLeft = it->second.left;
    outRight = it->second.right;
    outStereo = it->second.stereo;
    outRate = it->second.sampleRate;
    return it->second.frames > 0;
}

void Store(const std::string& key, SourceCacheEntry entry) {
    SourceCache& cache = GetSourceCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.entries.size() >= kSourceCacheEntryLimit) EmptyCache(cache);
    const auto existing = cache.entries.find(key);
    // Another thread may have stored the same key while this one was decoding. The old entry must
    // leave the byte total and the age index first, or emplace would keep it while the total
    // counted both.
    if (existing != cache.entries.end()) EraseEntry(cache, existing);
    // Measured before the move below empties the vectors.
    const std::size_t size = EntryBytes(key, entry);
    if (size > cache.byteBudget) return;  // would push out everything and still not fit
    EvictToFit(cache, size);
    entry.age = cache.nextAge++;
    cache.keysByAge.emplace(entry.age, key);
    cache.entries.emplace(key, std::move(entry));
    cache.bytes += size;
}

// How a block's channels are folded: the first two shapes fill left and right, the last two fill
// left only.
enum class Shape { Stereo, AmbisonicPair, LayoutMono, Average };

// Folds one block of interleaved frames onto the ends of left (and right).
void AppendShaped(Shape shape, const float* block, int frames, int channels, const std::vector<int>& roles,
                  std::vector<float>& left, std::vector<float>& right, std::vector<float>& scratchL,
                  std::vector<float>& scratchR) {
    // Blocks are appended, so this block's frames start where the previous one ended.
    const std::size_t base = left.size();
    const auto frameAt = [&](int i) { return block + static_cast<std::size_t>(i) * static_cast<std::size_t>(channels); };
    switch (shape) {
        case Shape::Stereo:
            // The inserts below take the whole scratch vectors, so these must hold exactly this
            // block's frames after the downmix.
            DownmixToStereoByRole(block, frames, channels, roles, scratchL, scratchR);
            left.insert(left.end(), scratchL.begin(), scratchL.end());
            right.insert(right.end(), scratchR.begin(), scratchR.end());
            return;
        case Shape::AmbisonicPair:
            left.resize(base + static_cast<std::size_t>(frames));
            right.resize(base + static_cast<std::size_t>(frames));
            for (int i = 0; i < frames; ++i) {
                const float* f = frameAt(i);
                // The first two channels act as mid and side: 1.0 and 1.0 give about 1.414 on the
                // left and 0 on the right. Further channels are ignored.
                left[base + static_cast<std::size_t>(i)] = kMidSideGain * (f[0] + f[1]);
                right[base + static_cast<std::size_t>(i)] = kMidSideGain * (f[0] - f[1]);
            }
            return;
        case Shape::LayoutMono:
            // Folding to stereo by role first lets the layout weigh each channel, which a plain
            // average would not; the pair is then summed to mono.
            DownmixToStereoByRole(block, frames, channels, roles, scratchL, scratchR);
            left.resize(base + static_cast<std::size_t>(frames));
            for (int i = 0; i < frames; ++i) {
                const std::size_t k = static_cast<std::size_t>(i);
                left[base + k] = kMidSideGain * (scratchL[k] + scratchR[k]);
            }
            return;
        case Shape::Average:
            AppendChannelAverage(block, frames, channels, left);
            return;
    }
}

// Decodes, shapes and resamples one region. Steps after the cache miss.
bool DecodeRegion(const std::string& path, const SourceRegionRequest& region, std::vector<float>& left,
                  std::vector<float>& right, int& outRate, bool& outStereo) {
    left.clear();
    right.clear();
    SourceFile file;
    if (!OpenSourceFile(path, file)) return false;
    const int fileRate = file.info.samplerate;
    const int channels = file.info.channels;
    outRate = fileRate;

    // Needs the open handle, so it has to come before the reset further down.
    const ChannelRoles roles = ResolveChannelRoles(file.handle.get(), channels, region.channelOrder, region.interpret);
    // Two channels count as stereo even without a layout, while more need one. A six-channel file
    // with neither a layout nor an ambisonic role is averaged to mono even when stereo was wanted.
    const bool stereo =
        region.wantStereo && channels > 1 && !roles.ambisonic && !roles.discrete && (channels == 2 || roles.hasLayout);
    outStereo = stereo;
    Shape shape = Shape::Average;
    if (stereo) {
        shape = Shape::Stereo;
    } else if (roles.ambisonic) {
        shape = Shape::AmbisonicPair;
        // An ambisonic source comes back as a pair whether or not stereo was requested, so callers
        // must go by outStereo and not by their own request.
        outStereo = true;
    } else if (roles.hasLayout && channels > 2) {
        shape = Shape::LayoutMono;
    }

    std::int64_t first = 0, count = 0;
    ChooseCappedSpan(fileRate, file.info.frames, region.start, region.length, first, count);
    // The resampler takes its lengths as int. With the 600-second cap this limit matters only at
    // file rates above about 3.5 MHz.
    count = std::min<std::int64_t>(count, INT_MAX);
    if (count <= 0) return false;
    left.reserve(static_cast<std::size_t>(count));
    if (outStereo) right.reserve(static_cast<std::size_t>(count));
    std::vector<float> scratchL, scratchR;
    const std::int64_t read = ReadFrameBlocks(file, first, count, [&](const float* block, int frames) {
        AppendShaped(shape, block, frames, channels, roles.roles, left, right, scratchL, scratchR);
    });
    file.handle.reset();
    if (read <= 0) return false;

    const int targetRate = region.targetRate;
    if (fileRate != targetRate) {
        // Uses the frames really read, which may be fewer than asked for. 44100 frames at 44100 Hz
        // become 48000 at 48 kHz; a single frame going from 48000 to 8000 Hz rounds to 0 and
        // fails.
        const double resampled = std::floor(static_cast<double>(read) * targetRate / fileRate + 0.5);
        if (!(resampled > 0.0) || resampled > static_cast<double>(INT_MAX)) return false;
        const ResampleRequest request{static_cast<int>(resampled), static_cast<double>(fileRate) / targetRate};
        ResampleSinc(request, left);
        if (outStereo) ResampleSinc(request, right);
        outRate = targetRate;
    }
    return !left.empty();
}

}  // namespace

SourceCache& GetSourceCache() {
    // Built on first use, which the language makes thread-safe; the reference itself carries no
    // lock, so callers take the mutex.
    static SourceCache cache;
    return cache;
}

std::string MakeSourceCacheKey(const std::string& path, const SourceRegionRequest& region) {
    std::string key = path;
    char buffer[64];
    const auto appendFixed = [&](float value) {
        // Independent of the locale, so the decimal mark is a point everywhere. The largest float
        // needs 39 digits before it, which the buffer holds. Starts of 1.0001 and 1.0002 both give
        // "1.000" and share an entry.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                          std::chars_format::fixed, 3);
        key += '|';
        key.append(buffer, result.ptr);
    };
    const auto appendInt = [&](const char* prefix, int value) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        key += prefix;
        key.append(buffer, result.ptr);
    };
    appendFixed(region.start);
    appendFixed(region.length);
    appendInt("|", region.targetRate);
    appendInt("|", region.wantStereo ? 1 : 0);
    appendInt("|f", 2);
    appendInt("|o", region.channelOrder);
    appendInt("|i", region.interpret);
    return key;
}

bool LoadSourceCached(const std::string& path, const SourceRegionRequest& region, std::vector<float>& outLeft,
                      std::vector<float>& outRight, int& outRate, bool& outStereo) {
    // NaN or infinity is refused before it can become part of a key.
    if (!std::isfinite(region.start) || !std::isfinite(region.length)) return false;
    const std::string key = MakeSourceCacheKey(path, region);
    bool found = false;
    const bool hit = LookUp(key, outLeft, outRight, outRate, outStereo, found);
    // Tells a stored entry from a miss; only a miss goes on to decode.
    if (found) return hit;

    try {
        if (!DecodeRegion(path, region, outLeft, outRight, outRate, outStereo)) {
            return false;
        }
        SourceCacheEntry entry;
        entry.left = outLeft;
        entry.right = outRight;
        entry.stereo = outStereo;
        entry.sampleRate = outRate;
        entry.frames = static_cast<int>(outLeft.size());
        Store(key, std::move(entry));
    } catch (const std::bad_alloc&) {
        // A source too large for memory fails like an unreadable one.
        outLeft.clear();
        outRight.clear();
        return false;
    }
    return true;
}

void ClearSourceCache() {
    SourceCache& cache = GetSourceCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    EmptyCache(cache);
}

void SetSourceCacheByteBudget(std::size_t bytes) {
    SourceCache& cache = GetSourceCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.byteBudget = bytes;
    // Nothing is incoming, so this only trims to the new limit. A budget of 0 empties the cache
    // and keeps later stores out.
    EvictToFit(cache, 0);
}

std::size_t GetSourceCacheByteBudget() {
    SourceCache& cache = GetSourceCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.byteBudget;
}

SourceCacheUsage GetSourceCacheUsage() {
    SourceCache& cache = GetSourceCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Both numbers are read under one lock, so they belong to the same moment.
    return SourceCacheUsage{cache.entries.size(), cache.bytes};
}

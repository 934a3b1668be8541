/*
 * Decodes a sound file to find either its stretches of activity or its level over time, and
 * remembers the results. Both probes stat the path, look for a result made from the same file
 * state and arguments, and on a miss decode, compute and store. Each kind of result has one
 * process-wide cache whose mutex is held for the lookup or the store but not during decoding. Two
 * threads may therefore compute the same result at once, and the later store wins.
 */
#include "library/analysis/source_probes.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "audio/dsp/speaker_roles.h"
#include "audio/source/channel_interpret_map.h"
#include "audio/source/channel_roles.h"
#include "audio/source/render_preferences.h"
#include "audio/source/source_file.h"
#include "library/records/generation_math.h"

namespace {

constexpr int kSegmentMaxSeconds = 300;
// The hop is half the window, so neighbouring windows overlap by 512 samples; at 48 kHz a hop
// lasts about 10.7 ms.
constexpr std::int64_t kSegmentHop = 512;
constexpr std::int64_t kSegmentWindow = 1024;

// What a cached result was made from: the file as it was before the read, and the arguments.
struct ProbeStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const ProbeStamp&) const = default;
};
using ProbeArguments = std::array<float, 2>;

bool ReadProbeStamp(const std::string& path, ProbeStamp& out) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    out.size = static_cast<std::uint64_t>(status.st_size);
    // Nanoseconds are kept so that two writes within one second can still give different stamps.
    out.modifiedNs = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return true;
}

// Holds one entry per path, so a request with other arguments replaces the earlier result instead
// of sitting beside it. Read or change entries only with the mutex held.
template <class Value>
struct ProbeCache {
    struct Entry {
        ProbeStamp stamp;
        ProbeArguments arguments{};
        Value value;
    };
    std::mutex mutex;
    std::unordered_map<std::string, Entry> entries;
};

ProbeCache<std::vector<SourceSegment>>& SourceSegmentCache() {
    static ProbeCache<std::vector<SourceSegment>> cache;
    return cache;
}

ProbeCache<std::vector<float>>& SourceEnvelopeCache() {
    static ProbeCache<std::vector<float>> cache;
    return cache;
}

// Copies the entry of `path` into `out` when it was made from this stamp and these arguments; an
// entry made from anything else is dropped.
template <class Value>
bool FindCached(ProbeCache<Value>& cache, const std::string& path, const ProbeStamp& stamp,
                const ProbeArguments& arguments, Value& out) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto it = cache.entries.find(path);
    if (it == cache.entries.end()) return false;
    // The arguments are compared as exact floats, so a slightly different value is a miss and a
    // NaN argument never matches.
    if (it->second.stamp == stamp && it->second.arguments == arguments) {
        // Copied while the lock is held, since another thread could replace or erase the entry
        // once it is released.
        out = it->second.value;
        return true;
    }
    cache.entries.erase(it);
    return false;
}

template <class Value>
void StoreCached(ProbeCache<Value>& cache, const std::string& path, const ProbeStamp& stamp,
                 const ProbeArguments& arguments, const Value& value) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Overwrites whatever another thread stored for this path since the lookup missed.
    cache.entries.insert_or_assign(path, typename ProbeCache<Value>::Entry{stamp, arguments, value});
}

template <class Value>
void ForgetCached(ProbeCache<Value>& cache, const std::string& path) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.entries.erase(path);
}

template <class Value>
bool HoldsCached(ProbeCache<Value>& cache, const std::string& path) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.entries.count(path) != 0;
}

template <class Value>
void ClearCached(ProbeCache<Value>& cache) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.entries.clear();
}

// The channels whose mean makes the mono signal: all of them, except the LFE channels of a file of
// two or more channels with a known layout (unless that leaves none).
std::vector<int> ChooseMixChannels(SourceFile& source) {
    const int channels = source.info.channels;
    std::vector<int> chosen;
    if (channels >= 2) {
        const ChannelRoles roles = ResolveChannelRoles(source.handle.get(), channels,
                                                       channelOrderFallback.load(std::memory_order_relaxed),
                                                       kInterpretAuto);
        if (roles.hasLayout) {
            for (int c = 0; c < channels; ++c) {
                if (roles.roles[static_cast<std::size_t>(c)] != kRoleLFE) chosen.push_back(c);
            }
        }
    }
    // Reached for mono, for an unknown layout and when every channel is LFE. A non-empty list
    // matters because the caller divides by its size.
    if (chosen.empty()) {
        for (int c = 0; c < channels; ++c) chosen.push_back(c);
    }
    return chosen;
}

// The mean of the chosen channels over at most the first 300 seconds.
bool ReadSegmentSignal(SharedSourceFile& shared, std::vector<float>& signal, int& rate) {
    SourceFile* opened = UseSharedSourceFile(shared);
    if (opened == nullptr) return false;
    SourceFile& source = *opened;
    rate = source.info.samplerate;
    const std::vector<int> chosen = ChooseMixChannels(source);
    const int channels = source.info.channels;
    const float scale = 1.0f / static_cast<float>(chosen.size());
    // At 48 kHz the limit is 14,400,000 frames, so a ten-minute file is read to its midpoint.
    const std::int64_t count = std::min<std::int64_t>(source.info.frames, std::int64_t{rate} * kSegmentMaxSeconds);
    signal.reserve(static_cast<std::size_t>(count));
    ReadFrameBlocks(source, 0, count, [&](const float* frames, int frameCount) {
        for (int i = 0; i < frameCount; ++i) {
            const float* frame = frames + static_cast<std::size_t>(i) * static_cast<std::size_t>(channels);
            float sum = 0.0f;
            for (const int c : chosen) sum += FiniteOrZero(frame[c]);
            signal.push_back(sum * scale);
        }
    });
    return true;
}

// Mean square of each 1024-sample window at a hop of 512; at least one window.
std::vector<float> WindowEnergies(const std::vector<float>& signal) {
    const std::int64_t n = static_cast<std::int64_t>(signal.size());
    // 48000 samples give (48000 - 1024) / 512 = 91 windows, and anything under 2048 samples gives
    // one.
    const std::int64_t count = std::max<std::int64_t>(1, (n - kSegmentWindow) / kSegmentHop);
    std::vector<float> energies(static_cast<std::size_t>(count), 0.0f);
    for (std::int64_t w = 0; w < count; ++w) {
        const std::int64_t begin = w * kSegmentHop;
        // Shortens the window when the whole signal is under 1024 samples; dividing by the real
        // length below keeps its mean from being diluted.
        const std::int64_t end = std::min(begin + kSegmentWindow, n);
        double sum = 0.0;
        for (std::int64_t i = begin; i < end; ++i) {
            const double x = signal[static_cast<std::size_t>(i)];
            sum += x * x;
        }
        // An empty signal still has one window; it stays at 0 instead of becoming 0 / 0.
        if (end > begin) {
            energies[static_cast<std::size_t>(w)] = static_cast<float>(sum / static_cast<double>(end - begin));
        }
    }
    return energies;
}

// The runs of windows above `threshold` that last at least `minWindows`.
std::vector<SourceSegment> ActiveRuns(const std::vector<float>& energies, float threshold, std::int64_t minWindows,
                                      float hopSeconds, float fileDuration) {
    std::vector<SourceSegment> runs;
    const std::int64_t count = static_cast<std::int64_t>(energies.size());
    // -1 means that no run is open.
    std::int64_t runStart = -1;
    float runPeak = 0.0f;
    for (std::int64_t w = 0; w < count; ++w) {
        const float energy = energies[static_cast<std::size_t>(w)];
        if (energy > threshold) {
            if (runStart < 0) {
                runStart = w;
                runPeak = 0.0f;
            }
            runPeak = std::max(runPeak, energy);
        } else if (runStart >= 0) {
            // w is the first quiet window, so the run covers runStart to w - 1. Windows 10 to 29
            // count as 20, and the segment goes from 10 to 30 hops.
            if (w - runStart >= minWindows) {
                runs.push_back(
                    {static_cast<float>(runStart) * hopSeconds, static_cast<float>(w) * hopSeconds, runPeak});
            }
            runStart = -1;
        }
    }
    // A run still open at the last window ends at the caller's fileDuration, not at a window time,
    // so it also covers whatever lies after the last measured window.
    if (runStart >= 0 && count - runStart >= minWindows) {
        runs.push_back({static_cast<float>(runStart) * hopSeconds, fileDuration, runPeak});
    }
    return runs;
}

}  // namespace

std::vector<SourceSegment> DetectSourceSegments(const LibraryFile& file, float fileDuration, float minLength) {
    SharedSourceFile source{file.path};
    return DetectSourceSegments(file, fileDuration, minLength, source);
}

std::vector<SourceSegment> DetectSourceSegments(const LibraryFile& file, float fileDuration, float minLength,
                                                SharedSourceFile& source) {
    auto& cache = SourceSegmentCache();
    ProbeStamp stamp;
    // The stamp is taken before decoding: if the file changes during the read, the result is
    // stored under the old stamp and the next lookup, seeing a new one, drops it.
    if (!ReadProbeStamp(file.path, stamp)) {
        ForgetCached(cache, file.path);
        return {};
    }
    const ProbeArguments arguments{fileDuration, minLength};
    std::vector<SourceSegment> segments;
    if (FindCached(cache, file.path, stamp, arguments, segments)) return segments;

    std::vector<float> signal;
    int rate = 0;
    // The shared source is asked for only after a cache miss. A failure here stores nothing, so
    // the next call tries again.
    if (!ReadSegmentSignal(source, signal, rate)) return {};
    float peak = 0.0f;
    for (const float x : signal) peak = std::max(peak, std::fabs(x));
    // Covers silence and a signal with no samples, whose peak is still 0, and keeps the division
    // below from blowing up noise or dividing by zero.
    if (!(peak >= 1e-8f)) return {};
    // Scaling to a peak of 1 makes the thresholds relative to the file's own loudest sample; the
    // levels in the returned segments are on that scale too.
    for (float& x : signal) x /= peak;

    const std::vector<float> energies = WindowEnergies(signal);
    const float hopSeconds = static_cast<float>(kSegmentHop) / static_cast<float>(rate);
    const std::int64_t windowCount = static_cast<std::int64_t>(energies.size());
    // A minimum of 0.5 s at 48 kHz is 46.875 hops, cut to 46 windows below. Zero, negative or NaN
    // lengths leave the minimum at one window.
    const double lengthInWindows = static_cast<double>(minLength) / hopSeconds;
    std::int64_t minWindows = 1;
    // Compared as doubles first, because converting a value too large for the integer type would
    // be undefined.
    if (lengthInWindows > static_cast<double>(windowCount)) {
        minWindows = windowCount + 1;  // no run can be that long
    } else if (lengthInWindows >= 1.0) {
        minWindows = static_cast<std::int64_t>(lengthInWindows);
    }

    // Starts at a mean square of 1e-5, about 50 dB below the peak, and halves until some run is
    // long enough, so the highest threshold that finds anything decides. The floor of 1e-10 is
    // reached after 17 halvings.
    float threshold = 1e-5f;
    for (int attempt = 0; attempt < 100 && segments.empty(); ++attempt) {
        segments = ActiveRuns(energies, threshold, minWindows, hopSeconds, fileDuration);
        threshold = std::max(1e-10f, threshold * 0.5f);
    }
    // With no run long enough, the whole file becomes one segment carrying its loudest window's
    // level. The energies hold at least one value, so the dereference is valid.
    if (segments.empty()) {
        const float loudest = *std::max_element(energies.begin(), energies.end());
        segments.push_back({0.0f, fileDuration, loudest});
    }
    StoreCached(cache, file.path, stamp, arguments, segments);
    return segments;
}

std::vector<float> ComputeSourceEnvelope(const LibraryFile& file, float binsPerSecond) {
    SharedSourceFile source{file.path};
    return ComputeSourceEnvelope(file, binsPerSecond, source);
}

// Unlike the segment probe, this reads the whole file, includes every channel and leaves the level
// unscaled, so envelopes of different files can be compared.
std::vector<float> ComputeSourceEnvelope(const LibraryFile& file, float binsPerSecond, SharedSourceFile& shared) {
    auto& cache = SourceEnvelopeCache();
    ProbeStamp stamp;
    if (!ReadProbeStamp(file.path, stamp)) {
        ForgetCached(cache, file.path);
        return {};
    }
    // The argument array is shared with the segment probe; the second slot is a constant here.
    const ProbeArguments arguments{binsPerSecond, 0.0f};
    std::vector<float> envelope;
    if (FindCached(cache, file.path, stamp, arguments, envelope)) return envelope;

    SourceFile* opened = UseSharedSourceFile(shared);
    if (opened == nullptr) return {};
    SourceFile& source = *opened;
    const std::int64_t frames = source.info.frames;
    const int channels = source.info.channels;
    // More bins than frames would only add empty ones; the cap keeps an absurd rate from allocating.
    const double wanted = static_cast<double>(binsPerSecond) * static_cast<double>(frames) / source.info.samplerate;
    // 96000 frames at 48 kHz and 50 bins per second give 100 bins. A wanted count below 1, or NaN,
    // leaves one bin.
    std::int64_t bins = 1;
    if (wanted >= static_cast<double>(frames)) {
        bins = frames;
    } else if (wanted >= 1.0) {
        bins = static_cast<std::int64_t>(wanted);
    }
    std::vector<double> sums(static_cast<std::size_t>(bins), 0.0);
    std::vector<std::int64_t> counts(static_cast<std::size_t>(bins), 0);
    // Counts frames across all blocks, so it must live outside the callback.
    std::int64_t index = 0;
    ReadFrameBlocks(source, 0, frames, [&](const float* block, int frameCount) {
        for (int i = 0; i < frameCount; ++i, ++index) {
            const float* frame = block + static_cast<std::size_t>(i) * static_cast<std::size_t>(channels);
            double level = 0.0;
            // Magnitudes are averaged, not signed samples, so channels in opposite phase do not
            // cancel: 0.5 and -0.5 give 0.5.
            for (int c = 0; c < channels; ++c) level += std::fabs(FiniteOrZero(frame[c]));
            level /= channels;
            // Spreads frames evenly: with 10 frames and 3 bins, frames 0-3, 4-6 and 7-9 share a
            // bin. The product is 128 bits wide because bins can equal frames, and their product
            // could overflow 64.
            const auto bin = static_cast<std::int64_t>(static_cast<unsigned __int128>(index) *
                                                       static_cast<unsigned __int128>(bins) /
                                                       static_cast<unsigned __int128>(frames));
            const std::size_t slot = static_cast<std::size_t>(std::min(bins - 1, bin));
            sums[slot] += level * level;
            ++counts[slot];
        }
    });
    envelope.assign(static_cast<std::size_t>(bins), 0.0f);
    bool anySound = false;
    for (std::size_t b = 0; b < envelope.size(); ++b) {
        // Root mean square of the bin's frame levels; a bin that received no frames, as when
        // decoding stops early, stays at 0.
        if (counts[b] > 0) envelope[b] = static_cast<float>(std::sqrt(sums[b] / static_cast<double>(counts[b])));
        anySound = anySound || envelope[b] > 0.0f;
    }
    // An envelope of zeros is returned but not stored, so the file is decoded again on the next
    // call.
    if (anySound) StoreCached(cache, file.path, stamp, arguments, envelope);
    return envelope;
}

// The caches are cleared one after the other under separate locks, and a probe still running can
// store its result afterwards.
void ClearSourceProbeCaches() {
    ClearCached(SourceSegmentCache());
    ClearCached(SourceEnvelopeCache());
}

// Tells whether an entry exists, without checking the file's stamp or the arguments, so a probe
// may still miss and decode.
bool IsSourceSegmentCached(const std::string& path) {
    return HoldsCached(SourceSegmentCache(), path);
}

bool IsSourceEnvelopeCached(const std::string& path) {
    return HoldsCached(SourceEnvelopeCache(), path);
}

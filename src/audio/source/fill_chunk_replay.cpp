#include "audio/source/fill_chunk_replay.h"

#include <algorithm>
#include <cstddef>

namespace {

// Crossfades longer than this (about 22 s at 48 kHz) are worked out frame by frame rather than kept.
constexpr int64_t kMostKeptWeights = int64_t{1} << 20;

// sin and cos of the law's angle for frames [0, count) of a crossfade of x frames. Each thread keeps
// the weights of its last crossfade, grown as far as a splice has asked.
struct EqualPowerWeights {
    int64_t x = 0;
    std::vector<float> incoming;  // sin(a)
    std::vector<float> existing;  // cos(a)
};

const EqualPowerWeights& WeightsFor(int64_t x, int64_t count) {
    thread_local EqualPowerWeights weights;
    if (weights.x != x) {
        weights.x = x;
        weights.incoming.clear();
        weights.existing.clear();
    }
    const int64_t known = static_cast<int64_t>(weights.incoming.size());
    if (count > known) {
        weights.incoming.resize(static_cast<std::size_t>(count));
        weights.existing.resize(static_cast<std::size_t>(count));
        // The same expression as EqualPowerSplice's, so every weight is the same float.
        for (int64_t k = known; k < count; ++k) {
            const float a = static_cast<float>(k) / static_cast<float>(x) * 1.5707963f;
            weights.incoming[static_cast<std::size_t>(k)] = std::sin(a);
            weights.existing[static_cast<std::size_t>(k)] = std::cos(a);
        }
    }
    return weights;
}

}  // namespace

void SpliceSourceSpan(const std::vector<float>& source, int64_t s, int64_t length, int64_t x, int64_t spliced,
                      int64_t origin, std::vector<float>& out) {
    const int64_t outLength = static_cast<int64_t>(out.size());
    const int64_t sourceLength = static_cast<int64_t>(source.size());
    // Only the part that lands inside both buffers is touched.
    const int64_t from = std::max<int64_t>({0, -origin, -s});
    const int64_t end = std::min({length, outLength - origin, sourceLength - s});
    const int64_t spliceEnd = std::min(end, spliced);
    if (spliceEnd > from) {
        const float* in = source.data() + (s + from);
        float* to = out.data() + (origin + from);
        const int64_t count = spliceEnd - from;
        if (spliceEnd <= kMostKeptWeights) {
            const EqualPowerWeights& weights = WeightsFor(x, spliceEnd);
            const float* sine = weights.incoming.data() + from;
            const float* cosine = weights.existing.data() + from;
            for (int64_t k = 0; k < count; ++k) to[k] = sine[k] * in[k] + cosine[k] * to[k];
        } else {
            for (int64_t k = 0; k < count; ++k) to[k] = EqualPowerSplice(in[k], to[k], from + k, x);
        }
    }
    const int64_t copyFrom = std::max(from, std::max<int64_t>(spliced, 0));
    if (end > copyFrom) {
        std::copy_n(source.data() + (s + copyFrom), end - copyFrom, out.data() + (origin + copyFrom));
    }
}

void ReplayFillChunk(const FillChunk& chunk, int64_t w, const std::vector<float>& source, std::vector<float>& out) {
    // The crossfade covers its x frames even where the chunk is shorter; the copy ends with the chunk.
    const int64_t x = chunk.crossfade;
    SpliceSourceSpan(source, chunk.start, std::max<int64_t>(chunk.length, x), x, x, w - x, out);
}

void ReplayFillChunks(std::span<const FillChunk> chunks, const std::vector<float>& source, std::vector<float>& out) {
    int64_t w = 0;
    for (const FillChunk& chunk : chunks) {
        ReplayFillChunk(chunk, w, source, out);
        w += int64_t{chunk.length} - chunk.crossfade;
    }
}

#include "audio/source/fill_chunk_replay.h"

#include <algorithm>
#include <cstddef>

void ReplayFillChunk(const FillChunk& chunk, int64_t w, const std::vector<float>& source, std::vector<float>& out) {
    const int64_t sourceLength = static_cast<int64_t>(source.size());
    const int64_t outLength = static_cast<int64_t>(out.size());
    const int64_t s = chunk.start, l = chunk.length, x = chunk.crossfade;
    const int64_t origin = w - x;  // output frame of source frame s
    // Only the part of the chunk that lands inside both buffers is touched.
    const int64_t from = std::max<int64_t>({0, -origin, -s});
    const int64_t crossfadeEnd = std::min({x, outLength - origin, sourceLength - s});
    for (int64_t k = from; k < crossfadeEnd; ++k) {
        float& o = out[static_cast<std::size_t>(origin + k)];
        o = EqualPowerSplice(source[static_cast<std::size_t>(s + k)], o, k, x);
    }
    const int64_t copyEnd = std::min({l, outLength - origin, sourceLength - s});
    for (int64_t k = std::max(from, std::max<int64_t>(x, 0)); k < copyEnd; ++k) {
        out[static_cast<std::size_t>(origin + k)] = source[static_cast<std::size_t>(s + k)];
    }
}

void ReplayFillChunks(std::span<const FillChunk> chunks, const std::vector<float>& source, std::vector<float>& out) {
    int64_t w = 0;
    for (const FillChunk& chunk : chunks) {
        ReplayFillChunk(chunk, w, source, out);
        w += int64_t{chunk.length} - chunk.crossfade;
    }
}

#pragma once
// Replaying a fill's edit list of source chunks: each chunk {s, l, x} is copied from source frame s
// for l frames and enters over the previous output with an equal-power crossfade of x frames.

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "project/layer.h"

// The crossfade law every fill splice uses, in single precision so that a render and its rebuild
// from chunks agree to the bit: with a = k / x * pi/2, sin(a) * incoming + cos(a) * existing.
inline float EqualPowerSplice(float incoming, float existing, int64_t k, int64_t x) {
    const float a = static_cast<float>(k) / static_cast<float>(x) * 1.5707963f;
    return std::sin(a) * incoming + std::cos(a) * existing;
}

// Writes source frames s + k to out[origin + k] for k in [0, length): the first `spliced` of them
// enter over what is there by EqualPowerSplice with crossfade x, the rest replace it. Frames outside
// either buffer are skipped. The law's weights come from a table kept per thread for the last x, so
// the channels of a fill and its repeats with one crossfade share them.
void SpliceSourceSpan(const std::vector<float>& source, int64_t s, int64_t length, int64_t x, int64_t spliced,
                      int64_t origin, std::vector<float>& out);

// Replays one chunk written from position w (the chunk's copy starts there; its crossfade covers the
// x frames before it). Writes outside `out` and reads outside `source` are skipped.
void ReplayFillChunk(const FillChunk& chunk, int64_t w, const std::vector<float>& source, std::vector<float>& out);

// Replays the whole list into `out` from position 0.
void ReplayFillChunks(std::span<const FillChunk> chunks, const std::vector<float>& source, std::vector<float>& out);

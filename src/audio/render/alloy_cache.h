#pragma once
// Alloy layers: one sound blended from up to four library sources, rendered by the algorithm the
// layer names and kept in a process-wide cache by layer id.
//
// The cache mutex guards only the map; the algorithms run outside it, so renders on several threads
// (the UI thread, the busy-task worker, the recipe preview) only wait for each other's copies. An
// entry also records the rate, channel shape and length it was made for and serves only a render
// that asks for the same. The cache is bounded in bytes; the oldest stored entries leave first.

#include <cstddef>

struct Layer;
struct Voice;

// About 45 minutes of stereo alloy audio at 48 kHz.
inline constexpr std::size_t kAlloyCacheDefaultByteBudget = std::size_t{1} << 30;

// Fills the voice's buffers, stereo flag and frame count with the layer's alloy audio: from the cache
// when the layer id (above 0) is there, else from the layer's algorithm, whose result is then stored.
// False when nothing could be rendered (none of primary, mid and high loads, the length is not
// positive, or an FFT plan cannot be made); nothing is cached then.
bool RenderAlloyCached(const Layer& layer, int sampleRate, bool wantStereo, Voice& voice);

// Runs the layer's algorithm without the cache: alloyAlgo 1 spectral, 2 band switching, 3 modulated,
// any other value the crossover blend.
bool RenderAlloyAlgorithm(const Layer& layer, int sampleRate, bool wantStereo, Voice& voice);

// Empties the cache (every full build and a new project do this).
void ClearAlloyCache();

// The byte budget of the stored samples; lowering it evicts the oldest entries at once.
void SetAlloyCacheByteBudget(std::size_t bytes);

struct AlloyCacheUsage {
    std::size_t entries = 0;
    std::size_t bytes = 0;
};
AlloyCacheUsage GetAlloyCacheUsage();

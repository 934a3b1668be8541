#pragma once
// Layers over generated sound files, and private engines to render them into.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/mix/mix_engine.h"
#include "project/layer.h"

namespace qvtest {

// A fresh engine at its defaults with loudness normalisation off, so gains are the rendered ones.
std::unique_ptr<MixEngine> NewQuietEngine();

// Writes a float WAV of `frames` frames; sample(frame, channel) gives each sample.
std::string WriteSource(const std::string& path, int frames, int channels,
                        const std::function<float(std::int64_t, int)>& sample, int rate = 48000);

// Mono sine of `hz` at peak `amplitude`.
std::string WriteSineSource(const std::string& path, double seconds, double hz, float amplitude, int rate = 48000);

// Mono noise whose level swells and falls (so segments differ), deterministic per seed.
std::string WriteNoiseSource(const std::string& path, double seconds, unsigned seed, int rate = 48000);

// A region layer of `path` from offset 0, as long as its region.
Layer RegionLayer(const std::string& path, float seconds);

// A fill layer of `path` from `offset`, `seconds` long.
Layer FillLayer(const std::string& path, float offset, float seconds);

// The last voice appended to the engine.
const Voice& LastVoice(const MixEngine& engine);

// Renders one layer with no events, no scale and refresh off; returns the voice appended.
const Voice& RenderAlone(MixEngine& engine, Layer& layer, int rate = 48000);

}  // namespace qvtest

#pragma once
// Small audio fixtures of the AAF export tests: planar WAV files written and read back through
// libsndfile, and voices of a known tone.

#include <string>
#include <vector>

#include "audio/render/voice.h"

namespace aaftest {

// Writes one planar vector per channel as a float WAV at `rate`; true when written.
bool WriteTestWav(const std::string& path, const std::vector<std::vector<float>>& channels, int rate);

// The file's channels, planar; empty when it does not open.
std::vector<std::vector<float>> ReadTestWav(const std::string& path, int* rate = nullptr);

// `frames` samples of a tone that never crosses zero: 0.25 + 0.5 x |sin(step x i + phase)| x sign.
std::vector<float> TestTone(int frames, double step, double phase, float sign = 1.0f);

// A voice of layer `layerIndex` with the given samples (right empty for mono) starting at `start`.
Voice TestVoice(int layerIndex, float start, std::vector<float> left, std::vector<float> right = {});

}  // namespace aaftest

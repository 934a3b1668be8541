#pragma once
// Synthetic test signals for the DSP tests.

#include <cstdint>
#include <vector>

namespace qvtest {

// Uniform noise in -amplitude..amplitude from a linear congruential generator: the same seed
// always gives the same samples.
std::vector<float> Noise(int frames, uint32_t seed, float amplitude = 1.0f);

// amplitude x sin(2 pi hz i / rate).
std::vector<float> Sine(int frames, double hz, double rate, double amplitude);

}  // namespace qvtest

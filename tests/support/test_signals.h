#pragma once
// Synthetic test signals for the DSP tests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

// Uniform noise in -amplitude..amplitude from a linear congruential generator: the same seed
// always gives the same samples.
std::vector<float> Noise(int frames, uint32_t seed, float amplitude = 1.0f);

// amplitude x sin(2 pi hz i / rate).
std::vector<float> Sine(int frames, double hz, double rate, double amplitude);

// The sum of the squared values, as a double: the power of a gain row.
double SumOfSquares(const std::vector<float>& values);

// The root mean square of values[from, to), `to` cut at the end; 0 for an empty range.
double Rms(const std::vector<float>& values, std::size_t from = 0, std::size_t to = SIZE_MAX);

// `count` bytes from a linear congruential generator seeded with seed x 2654435761 + salt: file
// contents that differ by seed and that two tests can keep apart by salt.
std::string PseudoRandomBytes(std::size_t count, std::uint32_t seed, std::uint32_t salt);

}  // namespace qvtest

/*
 * Computes repeatable signals and bytes, and measures signals; results depend on the arguments
 * alone, with no shared generator state.
 */
#include "support/test_signals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qvtest {

std::vector<float> Noise(int frames, uint32_t seed, float amplitude) {
    // A negative count gives an empty signal instead of a huge size.
    std::vector<float> samples(frames > 0 ? static_cast<size_t>(frames) : 0);
    for (float& s : samples) {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly: 0 becomes -1, 8388608 becomes 0, and the largest
        // value stays just below 1.
        s = (static_cast<float>(seed >> 8) / 16777216.0f * 2.0f - 1.0f) * amplitude;
    }
    return samples;
}

std::vector<float> Sine(int frames, double hz, double rate, double amplitude) {
    std::vector<float> samples(frames > 0 ? static_cast<size_t>(frames) : 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
    return samples;
}

double SumOfSquares(const std::vector<float>& values) {
    double sum = 0.0;
    for (float v : values) sum += static_cast<double>(v) * v;
    return sum;
}

double Rms(const std::vector<float>& values, std::size_t from, std::size_t to) {
    // With 3 values and from 5, `to` becomes 3, the loop does not run and the result is 0.
    to = std::min(to, values.size());
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(values[i]) * values[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

std::string PseudoRandomBytes(std::size_t count, std::uint32_t seed, std::uint32_t salt) {
    std::string out(count, '\0');
    std::uint32_t state = seed * 2654435761u + salt;
    for (char& c : out) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of a generator modulo 2^32 repeat after short
        // periods.
        c = static_cast<char>(state >> 24);
    }
    return out;
}

}  // namespace qvtest

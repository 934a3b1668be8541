#include "support/test_signals.h"

#include <cmath>
#include <numbers>

namespace qvtest {

std::vector<float> Noise(int frames, uint32_t seed, float amplitude) {
    std::vector<float> samples(frames > 0 ? static_cast<size_t>(frames) : 0);
    for (float& s : samples) {
        seed = seed * 1664525u + 1013904223u;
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

}  // namespace qvtest

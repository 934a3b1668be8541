#pragma once
// The short all-pass decorrelators of the monitor and export diffuse paths: four Schroeder
// all-pass stages in series whose delays come from a 32-bit seed.

#include <cstdint>
#include <vector>

// A short all-pass decorrelator of four delay lines; line lengths are set with the monitor layout.
struct Decorrelator {
    std::vector<float> lines[4];
    int positions[4] = {};
    float coefficients[4] = {0.6f, 0.6f, 0.6f, 0.6f};
};

// Stage i (0..3) gets ((seed >> 5i) & 31) + 7i + {43, 67, 97, 131}[i] samples (at least 8), a
// zeroed ring and position 0.
void SetupDecorrelator(Decorrelator& decorrelator, uint32_t seed);

// Runs one sample through the four stages: d = ring[pos]; y = d - c x; ring[pos] = c y + x; y feeds
// the next stage. A stage without a ring passes the sample through.
float DecorrelateSample(Decorrelator& decorrelator, float x);

#pragma once
// The five-band layer EQ, the K-weighting filter design of the loudness measurement, and the low
// cut of the diffuse paths.

#include <cstdint>

constexpr int kEqBands = 5;

// Applies the five band gains (below 200 Hz, 200-800, 800-3000, 3000-8000, above 8000 Hz) in place
// to the first `count` samples. Returns at once when every gain is within 0.01 of 1, when count is
// 0 or less, or when the rate is not positive. Non-finite samples are filtered as silence.
void ApplyBandGains(float* samples, int count, int sampleRate, const float (&gains)[kEqBands]);

// One biquad's coefficients with a0 normalised to 1:
// y = b0 x + b1 x[-1] + b2 x[-2] - a1 y[-1] - a2 y[-2].
struct BiquadCoefficients {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// The two BS.1770 K-weighting pre-filters (high shelf, then high-pass) recomputed for any rate.
// A rate that is not positive gives two pass-through sections.
void DesignKWeightingShelf(double sampleRate, BiquadCoefficients& shelf, BiquadCoefficients& highPass);

// Keeps what lies above `cutoff` Hz: each sample becomes itself minus the output of a second-order
// low-pass (bilinear design, Q 0.7071, transposed direct form II) that starts from rest. Nothing for
// no samples or a rate below 1.
void SubtractLowPass(float* samples, int64_t count, int sampleRate, double cutoff);

// The low-pass's memory between the blocks of one longer run.
struct LowPassState {
    float z1 = 0.0f;
    float z2 = 0.0f;
};

// SubtractLowPass over one block of a longer run: `state` starts zeroed for the first block and is
// carried to the next, so the blocks give the samples one call over all of them gives.
void SubtractLowPassBlock(float* samples, int64_t count, int sampleRate, double cutoff, LowPassState& state);

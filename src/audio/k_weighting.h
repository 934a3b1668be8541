#pragma once
// The K-weighting pre-filter of loudness measurement, designed for any sample rate.
// Interim: the K-weighting design of the DSP helpers, until the DSP helpers land.

// One biquad section, a0 normalised to 1.
struct BiquadCoefficients {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// The high shelf (about +4 dB above 1.7 kHz) and the high-pass (about 38 Hz) by the bilinear
// transform with pre-warping.
void DesignKWeightingShelf(int sampleRate, BiquadCoefficients& shelf, BiquadCoefficients& highPass);

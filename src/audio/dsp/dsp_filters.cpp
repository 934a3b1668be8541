/*
 * Filters samples in place and designs biquad coefficients. The band EQ and the one-shot low cut
 * start from rest on each call, while the block form of the low cut takes its memory from the
 * caller and writes it back at the end. The one-shot form is a single block run with a fresh
 * state. The K-weighting design computes coefficients only and touches no samples.
 */
#include "audio/dsp/dsp_filters.h"

#include <cmath>
#include <numbers>

namespace {

constexpr float kBandEdgesHz[kEqBands - 1] = {200.0f, 800.0f, 3000.0f, 8000.0f};

bool AllGainsNearUnity(const float (&gains)[kEqBands]) {
    for (float g : gains) {
        // A NaN gain fails this comparison, so it counts as far from 1 and the filter runs.
        if (!(std::fabs(g - 1.0f) <= 0.01f)) return false;
    }
    return true;
}

}  // namespace

void ApplyBandGains(float* samples, int count, int sampleRate, const float (&gains)[kEqBands]) {
    if (!samples || count <= 0 || sampleRate <= 0 || AllGainsNearUnity(gains)) return;
    // Four one-pole low-passes split the signal into complementary bands: band k is the
    // difference of two neighbouring low-passes, so unit gains would rebuild the input.
    float keep[kEqBands - 1];
    for (int k = 0; k < kEqBands - 1; ++k) {
        // The share of the gap to the input that a low-pass closes per sample: 200 Hz at 48000
        // gives 1 - exp(-0.0262), about 0.0258.
        keep[k] = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * kBandEdgesHz[k] / static_cast<float>(sampleRate));
    }
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float x = std::isfinite(samples[i]) ? samples[i] : 0.0f;
        s0 += (x - s0) * keep[0];
        s1 += (x - s1) * keep[1];
        s2 += (x - s2) * keep[2];
        s3 += (x - s3) * keep[3];
        samples[i] = gains[0] * s0 + gains[1] * (s1 - s0) + gains[2] * (s2 - s1) + gains[3] * (s3 - s2) +
                     gains[4] * (x - s3);
    }
}

void DesignKWeightingShelf(double sampleRate, BiquadCoefficients& shelf, BiquadCoefficients& highPass) {
    shelf = BiquadCoefficients{};
    highPass = BiquadCoefficients{};
    if (!(sampleRate > 0.0)) return;
    constexpr double kPi = std::numbers::pi;
    {
        const double K = std::tan(kPi * 1681.974450955533 / sampleRate);
        const double Q = 0.7071752369554196;
        const double Vh = 1.58489319246111;  // +3.999843853973347 dB
        const double Vb = 1.25872093023786;
        const double a0 = 1.0 + K / Q + K * K;
        // These coefficients give a gain of 1 at 0 Hz and of Vh, about 1.585, at half the sample
        // rate.
        shelf.b0 = (Vh + Vb * K / Q + K * K) / a0;
        shelf.b1 = 2.0 * (K * K - Vh) / a0;
        shelf.b2 = (Vh - Vb * K / Q + K * K) / a0;
        shelf.a1 = 2.0 * (K * K - 1.0) / a0;
        shelf.a2 = (1.0 - K / Q + K * K) / a0;
    }
    {
        const double K = std::tan(kPi * 38.13547087602444 / sampleRate);
        const double Q = 0.5003270373238773;
        const double a0 = 1.0 + K / Q + K * K;
        // The numerators sum to zero, so a constant input is removed; dividing them by a0 makes
        // the gain at half the sample rate 1.
        highPass.b0 = 1.0 / a0;
        highPass.b1 = -2.0 / a0;
        highPass.b2 = 1.0 / a0;
        highPass.a1 = 2.0 * (K * K - 1.0) / a0;
        highPass.a2 = (1.0 - K / Q + K * K) / a0;
    }
}

void SubtractLowPass(float* samples, int64_t count, int sampleRate, double cutoff) {
    LowPassState state;
    SubtractLowPassBlock(samples, count, sampleRate, cutoff, state);
}

void SubtractLowPassBlock(float* samples, int64_t count, int sampleRate, double cutoff, LowPassState& state) {
    if (!samples || count <= 0 || sampleRate < 1) return;
    const double omega = 2.0 * std::numbers::pi * cutoff / sampleRate;
    // This is sin(omega) / (2 Q) with Q = 1 / sqrt(2).
    const double alpha = std::sin(omega) / std::sqrt(2.0);
    const double c = std::cos(omega);
    const double a0 = 1.0 + alpha;
    const float b0 = static_cast<float>((1.0 - c) / 2.0 / a0);
    const float b1 = static_cast<float>((1.0 - c) / a0);
    const float b2 = b0;
    const float a1 = static_cast<float>(-2.0 * c / a0);
    const float a2 = static_cast<float>((1.0 - alpha) / a0);
    float z1 = state.z1;
    float z2 = state.z2;
    for (int64_t i = 0; i < count; ++i) {
        const float x = samples[i];
        const float low = b0 * x + z1;
        // z1 needs the previous sample's z2, so it is updated before z2 is.
        z1 = b1 * x - a1 * low + z2;
        z2 = b2 * x - a2 * low;
        samples[i] = x - low;
    }
    state.z1 = z1;
    state.z2 = z2;
}

#include "audio/dsp_resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

constexpr int kTapsBefore = 7;
constexpr int kTapsAfter = 8;
constexpr int kTaps = kTapsBefore + kTapsAfter + 1;
constexpr double kPi = std::numbers::pi;

// NaN or infinite input would spread through every weighted sum it touches; it counts as silence.
// The input is replaced by the output anyway, so it is cleaned in place.
void ZeroNonFinite(std::vector<float>& samples) {
    for (float& s : samples) {
        if (!std::isfinite(s)) s = 0.0f;
    }
}

// sin(pi k / 8) and cos(pi k / 8) for the taps k = -7 .. 8, used to expand sin(pi (k - f) / 8).
struct TapTable {
    double sin8[kTaps];
    double cos8[kTaps];
    double sign[kTaps];  // -(-1)^k: sin(pi (k - f)) = sign[k] sin(pi f)
    TapTable() {
        for (int t = 0; t < kTaps; ++t) {
            const int k = t - kTapsBefore;
            sin8[t] = std::sin(kPi * k / 8.0);
            cos8[t] = std::cos(kPi * k / 8.0);
            sign[t] = (k % 2 == 0) ? -1.0 : 1.0;
        }
    }
};

const TapTable& Taps() {
    static const TapTable table;
    return table;
}

// The 16 kernel weights for the fractional position f in [0, 1). With x = k - f the weight is
// sinc(x) sinc(x / 8) = 8 sin(pi x) sin(pi x / 8) / (pi x)^2; both sines come from three per-frame
// values by the angle-sum rules, so no sine is taken per tap.
void KernelWeights(double f, double (&w)[kTaps]) {
    const TapTable& taps = Taps();
    const double sinF = std::sin(kPi * f);
    const double sinF8 = std::sin(kPi * f / 8.0);
    const double cosF8 = std::cos(kPi * f / 8.0);
    for (int t = 0; t < kTaps; ++t) {
        const double x = static_cast<double>(t - kTapsBefore) - f;
        const double num = 8.0 * taps.sign[t] * sinF * (taps.sin8[t] * cosF8 - taps.cos8[t] * sinF8);
        w[t] = num / (kPi * kPi * x * x);
    }
    // The centre tap (x within 1e-9 of 0) is exactly 1.
    if (f < 1e-9) w[kTapsBefore] = 1.0;
    if (f > 1.0 - 1e-9) w[kTapsBefore + 1] = 1.0;
}

float SincAt(const float* in, int64_t size, double position) {
    // Positions whose taps all lie outside the input give 0; this also keeps the floor in range.
    if (!(position > -kTapsAfter - 1.0) || !(position < static_cast<double>(size) + kTapsBefore + 1.0)) {
        return 0.0f;
    }
    const double base = std::floor(position);
    const int64_t n = static_cast<int64_t>(base);
    double w[kTaps];
    KernelWeights(position - base, w);
    const int64_t first = n - kTapsBefore;
    if (first >= 0 && n + kTapsAfter < size) {
        // Four partial sums break the add chain; the order differs from a plain loop only by rounding.
        const float* src = in + first;
        double acc[4] = {0.0, 0.0, 0.0, 0.0};
        double wsum[4] = {0.0, 0.0, 0.0, 0.0};
        for (int t = 0; t < kTaps; t += 4) {
            for (int l = 0; l < 4; ++l) {
                acc[l] += static_cast<double>(src[t + l]) * w[t + l];
                wsum[l] += w[t + l];
            }
        }
        const double total = (wsum[0] + wsum[1]) + (wsum[2] + wsum[3]);
        if (!(total > 1e-12)) return 0.0f;
        return static_cast<float>(((acc[0] + acc[1]) + (acc[2] + acc[3])) / total);
    }
    double acc = 0.0;
    double total = 0.0;
    for (int t = 0; t < kTaps; ++t) {
        const int64_t j = first + t;
        if (j < 0 || j >= size) continue;
        acc += static_cast<double>(in[j]) * w[t];
        total += w[t];
    }
    if (!(total > 1e-12)) return 0.0f;
    return static_cast<float>(acc / total);
}

}  // namespace

void ResampleSinc(const ResampleRequest& request, std::vector<float>& samples) {
    std::vector<float> out(static_cast<size_t>(std::max(0, request.length)), 0.0f);
    if (!samples.empty() && std::isfinite(request.step)) {
        ZeroNonFinite(samples);
        const float* in = samples.data();
        const int64_t size = static_cast<int64_t>(samples.size());
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = SincAt(in, size, static_cast<double>(i) * request.step);
        }
    }
    samples.swap(out);
}

void ResampleLinear(const ResampleRequest& request, std::vector<float>& samples) {
    std::vector<float> out(static_cast<size_t>(std::max(0, request.length)), 0.0f);
    if (!samples.empty() && std::isfinite(request.step)) {
        ZeroNonFinite(samples);
        const int64_t last = static_cast<int64_t>(samples.size()) - 1;
        const double lastPos = static_cast<double>(last);
        for (size_t i = 0; i < out.size(); ++i) {
            const double x = std::clamp(static_cast<double>(i) * request.step, 0.0, lastPos);
            const int64_t m = std::min(last, static_cast<int64_t>(std::floor(x)));
            const double frac = x - static_cast<double>(m);
            const int64_t next = std::min(last, m + 1);
            out[i] = static_cast<float>((1.0 - frac) * samples[m] + frac * samples[next]);
        }
    }
    samples.swap(out);
}

#include "audio/dsp/dsp_resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "foundation/clamp.h"

namespace {

constexpr int kTapsBefore = 7;
constexpr int kTapsAfter = 8;
constexpr int kTaps = kTapsBefore + kTapsAfter + 1;

// Per tap t (k = t - 7): k, and -(-1)^k sin(pi k / 8) and -(-1)^k cos(pi k / 8).
alignas(64) constexpr double kTapOffset[kTaps] = {-7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr double kS1 = 0.38268343236508977;  // sin(pi / 8)
constexpr double kS2 = 0.70710678118654752;  // sin(pi / 4)
constexpr double kS3 = 0.92387953251128674;  // sin(3 pi / 8)
alignas(64) constexpr double kSignedSin8[kTaps] = {-kS1, kS2, -kS3, 1.0, -kS3, kS2, -kS1, 0.0,
                                                   kS1, -kS2, kS3, -1.0, kS3, -kS2, kS1, 0.0};
alignas(64) constexpr double kSignedCos8[kTaps] = {-kS3, kS2, -kS1, 0.0, kS1, -kS2, kS3, -1.0,
                                                   kS3, -kS2, kS1, 0.0, -kS1, kS2, -kS3, 1.0};

// The 16 kernel weights for the fractional position f in [0, 1). With x = k - f the weight is
// sinc(x) sinc(x / 8) = 8 sin(pi x) sin(pi x / 8) / (pi x)^2; both sines come from per-frame values
// by the angle-sum rules (sin(pi (k - f)) = -(-1)^k sin(pi f)), so no sine is taken per tap.
void KernelWeights(double f, double (&w)[kTaps]) {
    const double sinF = std::sin(std::numbers::pi * f);
    const double sinF8 = std::sin(std::numbers::pi * f / 8.0);
    const double cosF8 = std::cos(std::numbers::pi * f / 8.0);
    for (int t = 0; t < kTaps; ++t) {
        const double x = kTapOffset[t] - f;
        const double num = 8.0 * sinF * (kSignedSin8[t] * cosF8 - kSignedCos8[t] * sinF8);
        w[t] = num / (std::numbers::pi * std::numbers::pi * x * x);
    }
    // The centre tap (x within 1e-9 of 0) is exactly 1.
    if (f < 1e-9) w[kTapsBefore] = 1.0;
    if (f > 1.0 - 1e-9) w[kTapsBefore + 1] = 1.0;
}

// Taylor series of sine and cosine, exact to double rounding for |y| <= pi / 8.
double SmallSin(double y) {
    const double y2 = y * y;
    return y * (1.0 + y2 * (-1.0 / 6 + y2 * (1.0 / 120 + y2 * (-1.0 / 5040 + y2 * (1.0 / 362880 + y2 * (-1.0 / 39916800))))));
}

double SmallCos(double y) {
    const double y2 = y * y;
    return 1.0 + y2 * (-1.0 / 2 + y2 * (1.0 / 24 + y2 * (-1.0 / 720 + y2 * (1.0 / 40320 + y2 * (-1.0 / 3628800 + y2 / 479001600)))));
}

// Four lanes of doubles and of floats (GCC and Clang vector extensions); on processors without
// 256-bit registers the compiler splits them in halves.
using Double4 = double __attribute__((vector_size(32)));
using Float4 = float __attribute__((vector_size(16)));

// Output at an interior position where all 16 taps exist and no tap sits on the position. Every
// weight there shares the factor 8 sin(pi f) / pi^2, which cancels in the normalised sum, so only
// sin(pi f / 8) and cos(pi f / 8) are needed, from a short series instead of the library.
[[gnu::always_inline]] inline float SincInterior(const float* src, double f) {
    const double sinF8 = SmallSin(std::numbers::pi * f / 8.0);
    const double cosF8 = SmallCos(std::numbers::pi * f / 8.0);
    Double4 acc = {0.0, 0.0, 0.0, 0.0};
    Double4 total = {0.0, 0.0, 0.0, 0.0};
    for (int q = 0; q < kTaps; q += 4) {
        Double4 offset, sin8, cos8;
        std::memcpy(&offset, kTapOffset + q, sizeof offset);
        std::memcpy(&sin8, kSignedSin8 + q, sizeof sin8);
        std::memcpy(&cos8, kSignedCos8 + q, sizeof cos8);
        Float4 input;
        std::memcpy(&input, src + q, sizeof input);
        const Double4 x = offset - f;
        const Double4 g = (sin8 * cosF8 - cos8 * sinF8) / (x * x);
        acc += __builtin_convertvector(input, Double4) * g;
        total += g;
    }
    const double sum = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    return static_cast<float>(sum / ((total[0] + total[1]) + (total[2] + total[3])));
}

[[gnu::always_inline]] inline float SincAt(const float* in, int64_t size, double position) {
    // Positions whose taps all lie outside the input give 0; this also keeps the floor in range.
    if (!(position > -kTapsAfter - 1.0) || !(position < static_cast<double>(size) + kTapsBefore + 1.0)) {
        return 0.0f;
    }
    const double base = std::floor(position);
    const int64_t n = static_cast<int64_t>(base);
    const double f = position - base;
    const int64_t first = n - kTapsBefore;
    if (first >= 0 && n + kTapsAfter < size && f >= 1e-9 && f <= 1.0 - 1e-9) {
        return SincInterior(in + first, f);
    }
    double w[kTaps];
    KernelWeights(f, w);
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

// The output loop, built twice on x86-64 with g++: once for the baseline and once for AVX2, so the
// 16-tap kernel runs on wide vectors where the processor has them. The choice is made on the first
// call rather than by an ifunc resolver, which runs before the sanitizers' runtimes are ready.
void SincRangeBaseline(const float* in, int64_t size, float* out, size_t count, double step) {
    for (size_t i = 0; i < count; ++i) out[i] = SincAt(in, size, static_cast<double>(i) * step);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target("avx2"))) void SincRangeAvx2(const float* in, int64_t size, float* out, size_t count,
                                                   double step) {
    for (size_t i = 0; i < count; ++i) out[i] = SincAt(in, size, static_cast<double>(i) * step);
}
#endif

using SincRangeFunction = void (*)(const float*, int64_t, float*, size_t, double);

void SincRange(const float* in, int64_t size, float* out, size_t count, double step) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
    static const SincRangeFunction chosen = __builtin_cpu_supports("avx2") ? SincRangeAvx2 : SincRangeBaseline;
#else
    static const SincRangeFunction chosen = SincRangeBaseline;
#endif
    chosen(in, size, out, count, step);
}

}  // namespace

void ResampleSinc(const ResampleRequest& request, std::vector<float>& samples) {
    std::vector<float> out(static_cast<size_t>(std::max(0, request.length)), 0.0f);
    if (!samples.empty() && std::isfinite(request.step)) {
        ZeroNonFinite(samples);
        SincRange(samples.data(), static_cast<int64_t>(samples.size()), out.data(), out.size(), request.step);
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

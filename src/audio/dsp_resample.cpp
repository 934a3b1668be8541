#include "audio/dsp_resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace {

constexpr int kFirstTap = -7;
constexpr int kTapCount = 16;

// sin and cos of pi * k / 8 for the 16 tap offsets, so each output needs three sines, not 32.
struct TapAngles {
    double sinK[kTapCount];
    double cosK[kTapCount];
    TapAngles() {
        for (int t = 0; t < kTapCount; ++t) {
            const double a = std::numbers::pi * (kFirstTap + t) / 8.0;
            sinK[t] = std::sin(a);
            cosK[t] = std::cos(a);
        }
    }
};

}  // namespace

void ResampleSinc(const ResampleRequest& request, std::vector<float>& samples) {
    static const TapAngles angles;
    const int length = std::max(request.length, 0);
    const std::ptrdiff_t inputLength = static_cast<std::ptrdiff_t>(samples.size());
    std::vector<float> out(static_cast<std::size_t>(length), 0.0f);
    for (int i = 0; i < length; ++i) {
        const double p = i * request.step;
        const double n = std::floor(p);
        const double f = p - n;
        const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(n);
        // With x = k - f: sin(pi x) = -(-1)^k sin(pi f), and sin(pi x / 8) expands by the angle sum.
        const double sinPiF = std::sin(std::numbers::pi * f);
        const double sinF8 = std::sin(std::numbers::pi * f / 8.0);
        const double cosF8 = std::cos(std::numbers::pi * f / 8.0);
        double weighted = 0.0;
        double weights = 0.0;
        for (int t = 0; t < kTapCount; ++t) {
            const int k = kFirstTap + t;
            const std::ptrdiff_t j = base + k;
            if (j < 0 || j >= inputLength) continue;
            const double x = k - f;
            double w = 1.0;
            if (std::fabs(x) >= 1e-9) {
                const double u = std::numbers::pi * x;
                const double sinU = (k % 2 == 0) ? -sinPiF : sinPiF;
                const double sinU8 = angles.sinK[t] * cosF8 - angles.cosK[t] * sinF8;
                w = (sinU / u) * (sinU8 / (u / 8.0));
            }
            weighted += samples[static_cast<std::size_t>(j)] * w;
            weights += w;
        }
        out[static_cast<std::size_t>(i)] = weights > 1e-12 ? static_cast<float>(weighted / weights) : 0.0f;
    }
    samples.swap(out);
}

void ResampleLinear(const ResampleRequest& request, std::vector<float>& samples) {
    const int length = std::max(request.length, 0);
    if (samples.empty()) {
        samples.clear();
        return;
    }
    const std::size_t last = samples.size() - 1;
    std::vector<float> out(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        const double x = i * request.step;
        const double fl = std::floor(x);
        const std::size_t m = fl <= 0.0 ? 0 : std::min(last, static_cast<std::size_t>(std::min(fl, 9e18)));
        const double frac = x - static_cast<double>(m);
        const std::size_t right = std::min(last, m + 1);
        out[static_cast<std::size_t>(i)] =
            static_cast<float>((1.0 - frac) * samples[m] + frac * samples[right]);
    }
    samples.swap(out);
}

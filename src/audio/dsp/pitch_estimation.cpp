#include "audio/dsp/pitch_estimation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "audio/dsp/cpu_features.h"
#include "audio/dsp/real_fft.h"
#include "foundation/clamp.h"

namespace {

constexpr int kMaxWindow = 8192;
constexpr float kThreshold = 0.15f;
constexpr float kLowNoteHz = 160.0f;
constexpr int kRetryMinSamples = 16384;
constexpr int kRetryMaxSamples = 32768;
constexpr int kFftSize = 16384;
constexpr int kSpectrumBins = kFftSize / 2;  // searched bins; bin kSpectrumBins also exists

// Vertex offset of the parabola through three neighbouring values; 0 when it is flat.
double ParabolaOffset(double before, double centre, double after) {
    const double den = before - 2.0 * centre + after;
    if (!(std::fabs(2.0 * den) > 1e-9)) return 0.0;
    return (before - after) / (2.0 * den);
}

// The difference sum of one lag: the sum over j < window of (x[j] - x[j + tau])^2, in four partial
// sums (j modulo 4, each in rising j) joined as (0 + 1) + (2 + 3).
double DifferenceSum(const double* x, int window, int tau) {
    double part[4] = {0.0, 0.0, 0.0, 0.0};
    const double* b = x + tau;
    const int whole = window & ~3;
    for (int j = 0; j < whole; j += 4) {
        for (int l = 0; l < 4; ++l) {
            const double diff = x[j + l] - b[j + l];
            part[l] += diff * diff;
        }
    }
    for (int j = whole; j < window; ++j) part[0] += (x[j] - b[j]) * (x[j] - b[j]);
    return (part[0] + part[1]) + (part[2] + part[3]);
}

// Finishes the partial sums of a lag whose whole groups of four are in `part`.
double FinishDifferenceSum(double (&part)[4], const double* x, int window, int tau) {
    const double* b = x + tau;
    for (int j = window & ~3; j < window; ++j) part[0] += (x[j] - b[j]) * (x[j] - b[j]);
    return (part[0] + part[1]) + (part[2] + part[3]);
}

// The difference sums of the lags from .. to - 1 into sums[tau]. One lag alone waits on its adds, so
// several neighbouring lags run side by side, each in its own registers with the same adds in the
// same order as DifferenceSum, so that every sum is the same to the bit, whichever lags are taken
// together.
#if defined(__SSE2__)
void DifferenceSumsPortable(const double* x, int window, int from, int to, double* sums) {
    constexpr int kLags = 4;
    const int whole = window & ~3;
    int tau = from;
    for (; tau + kLags <= to; tau += kLags) {
        __m128d low[kLags];
        __m128d high[kLags];
        for (int t = 0; t < kLags; ++t) low[t] = high[t] = _mm_setzero_pd();
        for (int j = 0; j < whole; j += 4) {
            const __m128d a0 = _mm_loadu_pd(x + j);
            const __m128d a1 = _mm_loadu_pd(x + j + 2);
            for (int t = 0; t < kLags; ++t) {
                const __m128d d0 = _mm_sub_pd(a0, _mm_loadu_pd(x + tau + t + j));
                const __m128d d1 = _mm_sub_pd(a1, _mm_loadu_pd(x + tau + t + j + 2));
                low[t] = _mm_add_pd(low[t], _mm_mul_pd(d0, d0));
                high[t] = _mm_add_pd(high[t], _mm_mul_pd(d1, d1));
            }
        }
        for (int t = 0; t < kLags; ++t) {
            double part[4];
            _mm_storeu_pd(part, low[t]);
            _mm_storeu_pd(part + 2, high[t]);
            sums[tau + t] = FinishDifferenceSum(part, x, window, tau + t);
        }
    }
    for (; tau < to; ++tau) sums[tau] = DifferenceSum(x, window, tau);
}
#else
void DifferenceSumsPortable(const double* x, int window, int from, int to, double* sums) {
    for (int tau = from; tau < to; ++tau) sums[tau] = DifferenceSum(x, window, tau);
}
#endif

#ifdef QV_AVX2_CLONES
[[gnu::target("avx2")]] void DifferenceSumsAvx2(const double* x, int window, int from, int to, double* sums) {
    constexpr int kLags = 8;
    const int whole = window & ~3;
    int tau = from;
    for (; tau + kLags <= to; tau += kLags) {
        __m256d part[kLags];
        for (int t = 0; t < kLags; ++t) part[t] = _mm256_setzero_pd();
        for (int j = 0; j < whole; j += 4) {
            const __m256d a = _mm256_loadu_pd(x + j);
            for (int t = 0; t < kLags; ++t) {
                const __m256d d = _mm256_sub_pd(a, _mm256_loadu_pd(x + tau + t + j));
                part[t] = _mm256_add_pd(part[t], _mm256_mul_pd(d, d));
            }
        }
        for (int t = 0; t < kLags; ++t) {
            double lanes[4];
            _mm256_storeu_pd(lanes, part[t]);
            sums[tau + t] = FinishDifferenceSum(lanes, x, window, tau + t);
        }
    }
    // g++ calls DifferenceSum below, and returns, with the upper halves of the vector registers still
    // in use. Every legacy SSE instruction run after that, such as libsndfile's sample conversion,
    // then waits on them: the analysis decoded two to three times slower after its first pitch.
    _mm256_zeroupper();
    for (; tau < to; ++tau) sums[tau] = DifferenceSum(x, window, tau);
}
#endif

// The cumulative mean normalised difference d'(tau) of a window, tau = 0 .. window - 1. Its lags are
// summed as the search reads them, a step of lags at a time: a clear period ends the search long
// before the last lag, and every sum is the same whichever lags were summed before it.
class NormalisedDifference {
public:
    NormalisedDifference(const float* samples, int window)
        : x_(static_cast<size_t>(2 * window)), sums_(static_cast<size_t>(window), 0.0),
          d_(static_cast<size_t>(window), 1.0), window_(window) {
        for (int i = 0; i < 2 * window; ++i) x_[i] = FiniteOrZero(samples[i]);
    }

    double operator[](int tau) {
        if (tau >= ready_) SumUpTo(tau + 1);
        return d_[tau];
    }

private:
    static constexpr int kStep = 64;  // lags summed at a time; a multiple of the wide copies' groups

    void SumUpTo(int needed) {
        const int to = std::min(window_, ready_ + (needed - ready_ + kStep - 1) / kStep * kStep);
#ifdef QV_AVX2_CLONES
        if (CpuHasAvx2()) {
            DifferenceSumsAvx2(x_.data(), window_, ready_, to, sums_.data());
        } else {
            DifferenceSumsPortable(x_.data(), window_, ready_, to, sums_.data());
        }
#else
        DifferenceSumsPortable(x_.data(), window_, ready_, to, sums_.data());
#endif
        for (int tau = ready_; tau < to; ++tau) {
            const double sum = sums_[tau];
            running_ += sum;
            d_[tau] = running_ > 0.0 ? sum * tau / running_ : 1.0;
        }
        ready_ = to;
    }

    std::vector<double> x_;
    std::vector<double> sums_;
    std::vector<double> d_;
    int window_;
    int ready_ = 1;  // d'(tau) is known below this lag; d'(0) = 1
    double running_ = 0.0;
};

int PickLag(NormalisedDifference& d, int tauMin, int tauMax) {
    for (int tau = tauMin; tau < tauMax; ++tau) {
        if (d[tau] < kThreshold) {
            while (tau + 1 < tauMax && d[tau + 1] < d[tau]) ++tau;
            return tau;
        }
    }
    int best = tauMin;
    for (int tau = tauMin + 1; tau < tauMax; ++tau) {
        if (d[tau] < d[best]) best = tau;
    }
    return d[best] > 0.5 ? -1 : best;
}

float RetryAtQuarterRate(const float* samples, int count, float sampleRate, float f0, float c0,
                         float& confidence) {
    const int m = std::min(count, kRetryMaxSamples) / 4;
    std::vector<float> decimated(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
        const float* s = samples + 4 * i;
        decimated[i] = (FiniteOrZero(s[0]) + FiniteOrZero(s[1]) + FiniteOrZero(s[2]) + FiniteOrZero(s[3])) * 0.25f;
    }
    float c1 = 0.0f;
    const float f1 = AutocorrelatePitch(decimated.data(), m, sampleRate / 4.0f, c1, kMaxWindow);
    if (f1 > 0.0f && c1 > kThreshold && std::fabs(1200.0 * std::log2(f1 / f0)) < 100.0) {
        confidence = c1;
        return f1;
    }
    confidence = c0;
    return f0;
}

bool HannSpectrum(const float* samples, int count, float sampleRate, MagnitudeSpectrum& spectrum) {
    const RealFftPlan cfg = MakeRealFftPlan(kFftSize, false);
    if (!cfg) return false;
    const int n = std::min(count, kMaxWindow);
    std::vector<float> input(kFftSize, 0.0f);
    for (int k = 0; k < n; ++k) {
        const double window = (1.0 - std::cos(2.0 * std::numbers::pi * k / n)) * 0.5;
        input[k] = static_cast<float>(FiniteOrZero(samples[k]) * window);
    }
    std::vector<kiss_fft_cpx> bins(kSpectrumBins + 1);
    kiss_fftr(cfg.get(), input.data(), bins.data());
    spectrum.binWidth = static_cast<double>(sampleRate) / kFftSize;
    spectrum.bins = kSpectrumBins;
    spectrum.magnitudes.resize(kSpectrumBins + 1);
    for (int k = 0; k <= kSpectrumBins; ++k) {
        spectrum.magnitudes[k] = std::sqrt(bins[k].r * bins[k].r + bins[k].i * bins[k].i);
    }
    return true;
}

int NearestBin(double frequency, double binWidth, int lo, int hi) {
    const double b = std::trunc(frequency / binWidth + 0.5);
    if (!(b > lo)) return lo;
    if (!(b < hi)) return hi;
    return static_cast<int>(b);
}

// Harmonics 2..6 that sit within 2 % of j x f1 pull the estimate toward their mean, weighted by
// their magnitude; each one found adds 0.05 confidence, at most 0.15.
float RefineWithHarmonics(const MagnitudeSpectrum& spectrum, float f1, float sampleRate, float c0,
                          float& confidence) {
    const std::vector<float>& mag = spectrum.magnitudes;
    const double h = spectrum.binWidth;
    double S = mag[NearestBin(f1, h, 0, kSpectrumBins)];
    double F = S * f1;
    int found = 0;
    for (int j = 2; j <= 6 && j * static_cast<double>(f1) <= 0.45 * sampleRate; ++j) {
        const double target = j * static_cast<double>(f1);
        const int centre = NearestBin(target, h, 1, kSpectrumBins - 1);
        const int half = std::max(2, static_cast<int>(std::floor(0.03 * target / h)));
        const int lo = std::max(1, centre - half);
        const int hi = std::min(kSpectrumBins - 1, centre + half);
        int best = lo;
        for (int b = lo + 1; b <= hi; ++b) {
            if (mag[b] > mag[best]) best = b;
        }
        if (!(mag[best] >= 1e-10f) || best <= 1 || best >= kSpectrumBins - 1) continue;
        if (mag[best] < mag[best - 1] || mag[best] < mag[best + 1]) continue;
        const double fj = (best + ParabolaOffset(mag[best - 1], mag[best], mag[best + 1])) * h;
        if (!(std::fabs(fj / j - f1) / f1 < 0.02)) continue;
        const double w = mag[NearestBin(fj, h, 0, kSpectrumBins)];
        ++found;
        S += w;
        F += w * fj / j;
    }
    confidence = std::min(1.0f, c0 + std::min(0.05f * found, 0.15f));
    return S > 0.0 ? static_cast<float>(F / S) : f1;
}

}  // namespace

float AutocorrelatePitch(const float* samples, int count, float sampleRate, float& confidence, int maxWindow) {
    confidence = 0.0f;
    if (!samples || count <= 0 || maxWindow <= 0 || !(sampleRate > 0.0f) || !std::isfinite(sampleRate)) return 0.0f;
    const int window = std::min(maxWindow, count) / 2;
    if (window < 64) return 0.0f;
    const double floorMin = std::floor(sampleRate / 10000.0);
    const int tauMin = floorMin >= 3.0 ? static_cast<int>(std::min(floorMin, 1e9)) : 2;
    const int tauMax = static_cast<int>(std::min<double>(std::floor(sampleRate / 30.0), window - 1));
    if (tauMin >= tauMax) return 0.0f;

    NormalisedDifference d(samples, window);
    const int tau = PickLag(d, tauMin, tauMax);
    if (tau < 1) return 0.0f;
    double refined = tau;
    if (tau < window - 1) refined = tau + ParabolaOffset(d[tau - 1], d[tau], d[tau + 1]);
    // A lag picked at the edge of the range need not be a minimum; its parabola can point
    // anywhere, so a vertex outside the neighbouring lags falls back to the lag itself.
    if (!(std::fabs(refined - tau) <= 1.0)) refined = tau;
    confidence = static_cast<float>(std::clamp(1.0 - d[tau], 0.0, 1.0));
    return static_cast<float>(sampleRate / refined);
}

float EstimatePitch(const float* samples, int count, float sampleRate, float& confidence) {
    float c0 = 0.0f;
    const float f0 = AutocorrelatePitch(samples, count, sampleRate, c0, kMaxWindow);
    confidence = 0.0f;
    if (!(f0 > 0.0f) || c0 < kThreshold) return 0.0f;
    confidence = c0;
    if (f0 < kLowNoteHz) {
        if (count < kRetryMinSamples) return f0;
        return RetryAtQuarterRate(samples, count, sampleRate, f0, c0, confidence);
    }
    MagnitudeSpectrum spectrum;
    if (!HannSpectrum(samples, count, sampleRate, spectrum)) return f0;
    const float f1 = FindSpectralPeak(spectrum, f0, 0.06f);
    if (!(f1 > 0.0f)) return f0;
    return RefineWithHarmonics(spectrum, f1, sampleRate, c0, confidence);
}

float FindSpectralPeak(const MagnitudeSpectrum& spectrum, float frequency, float relativeWidth) {
    const double h = spectrum.binWidth;
    const int bins = std::min(spectrum.bins, static_cast<int>(spectrum.magnitudes.size()) - 1);
    if (!(h > 0.0) || bins < 3 || !(frequency > 0.0f) || !std::isfinite(frequency)) return 0.0f;
    const double halfWidth = std::max(2.0, std::floor(frequency * static_cast<double>(relativeWidth) / h));
    const double centre = std::trunc(frequency / h + 0.5);
    const double loPos = std::max(1.0, centre - halfWidth);
    const double hiPos = std::min(static_cast<double>(bins - 1), centre + halfWidth);
    if (!(loPos <= hiPos)) return 0.0f;
    const std::vector<float>& mag = spectrum.magnitudes;
    const int lo = static_cast<int>(loPos);
    const int hi = static_cast<int>(hiPos);
    int best = lo;
    for (int b = lo + 1; b <= hi; ++b) {
        if (mag[b] > mag[best]) best = b;
    }
    if (!(mag[best] >= 1e-10f) || best <= 1 || best >= bins - 1) return 0.0f;
    if (mag[best] < mag[best - 1] || mag[best] < mag[best + 1]) return 0.0f;
    return static_cast<float>((best + ParabolaOffset(mag[best - 1], mag[best], mag[best + 1])) * h);
}

void FrequencyToMidiNote(float frequency, int& note, float& cents) {
    if (!(frequency > 0.0f) || !std::isfinite(frequency)) {
        note = -1;
        cents = 0.0f;
        return;
    }
    const double v = 12.0 * std::log2(frequency / 440.0) + 69.0;
    const double nearest = std::round(v);
    cents = static_cast<float>((v - nearest) * 100.0);
    note = static_cast<int>(std::clamp(nearest, 0.0, 127.0));
}

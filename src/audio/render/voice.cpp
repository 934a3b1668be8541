#include "audio/render/voice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "audio/dsp/cpu_features.h"

#ifdef QV_AVX2_CLONES
#include <immintrin.h>
#endif

namespace {

// The bins summed side by side: each bin still adds its own frames in order, as one bin at a time
// would; side by side only so that the additions of one do not wait on another's.
constexpr int kLanes = 8;
static_assert(kOverviewPoints % kLanes == 0);

// A sample's magnitude, with what is not a finite number counted as silence: its bits without the
// sign, unless they are infinity's or a NaN's.
QV_CLONE_INLINE float Magnitude(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= 0x7fffffffu;
    float magnitude;
    std::memcpy(&magnitude, &bits, sizeof magnitude);
    return bits < 0x7f800000u ? magnitude : 0.0f;
}

// The magnitude of the louder channel of frames [from, to) into out[0, to - from); the right
// channel counts for frames below rightFrames.
QV_CLONE_INLINE void LouderMagnitudesBody(const float* left, const float* right, int64_t rightFrames, int64_t from,
                                          int64_t to, float* out) {
    const int64_t both = std::clamp(rightFrames, from, to);
    for (int64_t k = from; k < both; ++k) out[k - from] = std::max(Magnitude(left[k]), Magnitude(right[k]));
    for (int64_t k = both; k < to; ++k) out[k - from] = Magnitude(left[k]);
}

// One group of kLanes bins of an overview: where each starts in the group's magnitudes, and how
// many frames it has.
struct BinGroup {
    int first[kLanes];
    int count[kLanes];
    int together;  // frames every bin has
};

// One frame's magnitude into its bin's peak and sum.
QV_CLONE_INLINE void AddFrame(float m, float& peak, double& sum) {
    peak = std::max(peak, m);
    sum += static_cast<double>(m) * m;
}

// Adds each bin's own frames from frame `from` on.
QV_CLONE_INLINE void FinishBins(const float* magnitudes, const BinGroup& group, int from, float peak[], double sum[]) {
    for (int j = 0; j < kLanes; ++j) {
        for (int t = from; t < group.count[j]; ++t) AddFrame(magnitudes[group.first[j] + t], peak[j], sum[j]);
    }
}

// Frame t of every bin for t < together, then each bin's remaining frames; peak and sum per bin.
void SumBinsBaseline(const float* magnitudes, const BinGroup& group, float peak[], double sum[]) {
    for (int j = 0; j < kLanes; ++j) {
        peak[j] = 0.0f;
        sum[j] = 0.0;
    }
    for (int t = 0; t < group.together; ++t) {
        for (int j = 0; j < kLanes; ++j) AddFrame(magnitudes[group.first[j] + t], peak[j], sum[j]);
    }
    FinishBins(magnitudes, group, group.together, peak, sum);
}

#ifdef QV_AVX2_CLONES
[[gnu::target("avx2")]] void LouderMagnitudesAvx2(const float* left, const float* right, int64_t rightFrames,
                                                   int64_t from, int64_t to, float* out) {
    LouderMagnitudesBody(left, right, rightFrames, from, to, out);
}

// The same additions as the baseline's, the eight bins side by side in a register: eight frames of
// each bin are loaded as they lie and turned so that a register holds one frame of every bin; each
// is widened to double, squared and added to its bin's sum, without fused multiply-add.
[[gnu::target("avx2")]] void SumBinsAvx2(const float* magnitudes, const BinGroup& group, float peak[], double sum[]) {
    static_assert(kLanes == 8, "one register of floats holds a frame of every bin");
    __m256 peaks = _mm256_setzero_ps();
    __m256d low = _mm256_setzero_pd();
    __m256d high = _mm256_setzero_pd();
    int t = 0;
    for (; t + 8 <= group.together; t += 8) {
        __m256 r[8];
        for (int j = 0; j < 8; ++j) r[j] = _mm256_loadu_ps(magnitudes + group.first[j] + t);
        const __m256 a0 = _mm256_unpacklo_ps(r[0], r[1]), a1 = _mm256_unpackhi_ps(r[0], r[1]);
        const __m256 a2 = _mm256_unpacklo_ps(r[2], r[3]), a3 = _mm256_unpackhi_ps(r[2], r[3]);
        const __m256 a4 = _mm256_unpacklo_ps(r[4], r[5]), a5 = _mm256_unpackhi_ps(r[4], r[5]);
        const __m256 a6 = _mm256_unpacklo_ps(r[6], r[7]), a7 = _mm256_unpackhi_ps(r[6], r[7]);
        const __m256 b0 = _mm256_shuffle_ps(a0, a2, 0x44), b1 = _mm256_shuffle_ps(a0, a2, 0xEE);
        const __m256 b2 = _mm256_shuffle_ps(a1, a3, 0x44), b3 = _mm256_shuffle_ps(a1, a3, 0xEE);
        const __m256 b4 = _mm256_shuffle_ps(a4, a6, 0x44), b5 = _mm256_shuffle_ps(a4, a6, 0xEE);
        const __m256 b6 = _mm256_shuffle_ps(a5, a7, 0x44), b7 = _mm256_shuffle_ps(a5, a7, 0xEE);
        // Frame t + k of every bin, in bin order.
        const __m256 frames[8] = {
            _mm256_permute2f128_ps(b0, b4, 0x20), _mm256_permute2f128_ps(b1, b5, 0x20),
            _mm256_permute2f128_ps(b2, b6, 0x20), _mm256_permute2f128_ps(b3, b7, 0x20),
            _mm256_permute2f128_ps(b0, b4, 0x31), _mm256_permute2f128_ps(b1, b5, 0x31),
            _mm256_permute2f128_ps(b2, b6, 0x31), _mm256_permute2f128_ps(b3, b7, 0x31),
        };
        for (const __m256 m : frames) {
            peaks = _mm256_max_ps(peaks, m);
            const __m256d mLow = _mm256_cvtps_pd(_mm256_castps256_ps128(m));
            const __m256d mHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(m, 1));
            low = _mm256_add_pd(low, _mm256_mul_pd(mLow, mLow));
            high = _mm256_add_pd(high, _mm256_mul_pd(mHigh, mHigh));
        }
    }
    _mm256_storeu_ps(peak, peaks);
    _mm256_storeu_pd(sum, low);
    _mm256_storeu_pd(sum + 4, high);
    FinishBins(magnitudes, group, t, peak, sum);
}
#endif

void LouderMagnitudes(const float* left, const float* right, int64_t rightFrames, int64_t from, int64_t to,
                      float* out) {
#ifdef QV_AVX2_CLONES
    if (CpuHasAvx2()) {
        LouderMagnitudesAvx2(left, right, rightFrames, from, to, out);
        return;
    }
#endif
    LouderMagnitudesBody(left, right, rightFrames, from, to, out);
}

void SumBins(const float* magnitudes, const BinGroup& group, float peak[], double sum[]) {
#ifdef QV_AVX2_CLONES
    if (CpuHasAvx2()) {
        SumBinsAvx2(magnitudes, group, peak, sum);
        return;
    }
#endif
    SumBinsBaseline(magnitudes, group, peak, sum);
}

}  // namespace

void InitVoice(Voice& voice) {
    voice = Voice{};
}

void BuildWaveformOverview(Voice& voice) {
    std::fill(std::begin(voice.peakOverview), std::end(voice.peakOverview), 0.0f);
    std::fill(std::begin(voice.rmsOverview), std::end(voice.rmsOverview), 0.0f);
    voice.overviewPeak = 0.0f;
    if (voice.frameCount < 1) return;
    // Only frames that exist are read: an evicted voice keeps its frame count without samples.
    const int64_t leftFrames = std::min<int64_t>(voice.frameCount, static_cast<int64_t>(voice.left.size()));
    const int64_t rightFrames = voice.stereo ? static_cast<int64_t>(voice.right.size()) : 0;
    const float* left = voice.left.data();
    const float* right = voice.right.data();
    const float step = static_cast<float>(voice.frameCount) / kOverviewPoints;
    // The magnitudes of one group of bins at a time: the group's frames are next to each other.
    std::vector<float> magnitudes;
    for (int i = 0; i < kOverviewPoints; i += kLanes) {
        int64_t first[kLanes];
        int64_t end[kLanes];
        for (int j = 0; j < kLanes; ++j) {
            first[j] = static_cast<int64_t>((i + j) * step);
            end[j] = std::min<int64_t>(leftFrames, static_cast<int64_t>((i + j + 1) * step));
        }
        // Every bin's frames lie within the group's, which end where the frames that exist do.
        const int64_t groupFrom = first[0];
        const int64_t groupTo = std::max(groupFrom, end[kLanes - 1]);
        BinGroup group;
        group.together = INT32_MAX;
        for (int j = 0; j < kLanes; ++j) {
            // A bin past the frames that exist has none, and starts where the group's frames end.
            const int64_t from = std::min(first[j], groupTo);
            group.first[j] = static_cast<int>(from - groupFrom);
            group.count[j] = static_cast<int>(std::max<int64_t>(0, end[j] - from));
            group.together = std::min(group.together, group.count[j]);
        }
        magnitudes.resize(static_cast<std::size_t>(groupTo - groupFrom) + 1);
        LouderMagnitudes(left, right, rightFrames, groupFrom, groupTo, magnitudes.data());
        float peak[kLanes];
        double sum[kLanes];
        SumBins(magnitudes.data(), group, peak, sum);
        for (int j = 0; j < kLanes; ++j) {
            voice.peakOverview[i + j] = peak[j];
            voice.rmsOverview[i + j] = group.count[j] > 0 ? static_cast<float>(std::sqrt(sum[j] / group.count[j])) : 0.0f;
            voice.overviewPeak = std::max(voice.overviewPeak, peak[j]);
        }
    }
}

#include "audio/render/voice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace {

float Magnitude(float x) { return std::isfinite(x) ? std::fabs(x) : 0.0f; }

}  // namespace

void InitVoice(Voice& voice) {
    voice = Voice{};
}

void BuildWaveformOverview(Voice& voice) {
    std::fill(std::begin(voice.peakOverview), std::end(voice.peakOverview), 0.0f);
    std::fill(std::begin(voice.rmsOverview), std::end(voice.rmsOverview), 0.0f);
    if (voice.frameCount < 1) return;
    // Only frames that exist are read: an evicted voice keeps its frame count without samples.
    const int64_t leftFrames = std::min<int64_t>(voice.frameCount, static_cast<int64_t>(voice.left.size()));
    const int64_t rightFrames = voice.stereo ? static_cast<int64_t>(voice.right.size()) : 0;
    const float* left = voice.left.data();
    const float* right = voice.right.data();
    const auto louder = [&](int64_t k) {
        float m = Magnitude(left[k]);
        if (k < rightFrames) m = std::max(m, Magnitude(right[k]));
        return m;
    };
    const float step = static_cast<float>(voice.frameCount) / kOverviewPoints;
    // Each bin sums its frames in order, as one bin at a time would; several bins advance side by
    // side only so that their additions do not wait on each other.
    constexpr int kLanes = 4;
    static_assert(kOverviewPoints % kLanes == 0);
    for (int i = 0; i < kOverviewPoints; i += kLanes) {
        int64_t next[kLanes];
        int64_t end[kLanes];
        float peak[kLanes];
        double sum[kLanes];
        int64_t together = INT64_MAX;
        for (int j = 0; j < kLanes; ++j) {
            next[j] = static_cast<int64_t>((i + j) * step);
            end[j] = std::min<int64_t>(leftFrames, static_cast<int64_t>((i + j + 1) * step));
            peak[j] = 0.0f;
            sum[j] = 0.0;
            together = std::min(together, std::max<int64_t>(0, end[j] - next[j]));
        }
        for (int64_t t = 0; t < together; ++t) {
            for (int j = 0; j < kLanes; ++j) {
                const float m = louder(next[j] + t);
                peak[j] = std::max(peak[j], m);
                sum[j] += static_cast<double>(m) * m;
            }
        }
        for (int j = 0; j < kLanes; ++j) {
            for (int64_t k = next[j] + together; k < end[j]; ++k) {
                const float m = louder(k);
                peak[j] = std::max(peak[j], m);
                sum[j] += static_cast<double>(m) * m;
            }
            const int64_t count = std::max<int64_t>(0, end[j] - next[j]);
            voice.peakOverview[i + j] = peak[j];
            voice.rmsOverview[i + j] = count > 0 ? static_cast<float>(std::sqrt(sum[j] / count)) : 0.0f;
        }
    }
}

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
    const float step = static_cast<float>(voice.frameCount) / kOverviewPoints;
    for (int i = 0; i < kOverviewPoints; ++i) {
        const int64_t first = static_cast<int64_t>(i * step);
        const int64_t end = std::min<int64_t>(leftFrames, static_cast<int64_t>((i + 1) * step));
        float peak = 0.0f;
        double sum = 0.0;
        int64_t count = 0;
        for (int64_t k = first; k < end; ++k) {
            float m = Magnitude(voice.left[k]);
            if (k < rightFrames) m = std::max(m, Magnitude(voice.right[k]));
            peak = std::max(peak, m);
            sum += static_cast<double>(m) * m;
            ++count;
        }
        voice.peakOverview[i] = peak;
        voice.rmsOverview[i] = count > 0 ? static_cast<float>(std::sqrt(sum / count)) : 0.0f;
    }
}

/*
 * Turns the distance between a measured loudness and a target into one linear gain.
 * NormaliseLoudness measures through ComputeLUFSNormaliseGain, which leaves the arithmetic to
 * LUFSNormaliseGain, and scales the channels alike so that their balance holds. A caller that
 * already has a measurement can go straight to LUFSNormaliseGain.
 */
#include "export/render/loudness_normalise.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "audio/dsp/loudness.h"
#include "project/pref_ranges.h"

// The stored setting is held to the rows of the table.
static_assert(kExportWavLUFSIndexRange.lo == 0 && kExportWavLUFSIndexRange.hi == kExportLoudnessTargetCount - 1);

float ExportLUFSTarget(int index) {
    return kExportLoudnessTargets[std::clamp(index, 0, kExportLoudnessTargetCount - 1)].lufs;
}

float ComputeLUFSNormaliseGain(const float* left, const float* right, int64_t frames, int rate, float targetLUFS) {
    if (frames <= 0 || !left) return 1.0f;
    const int measured = static_cast<int>(std::min<int64_t>(frames, INT_MAX));
    return LUFSNormaliseGain(MeasureIntegratedLoudness(left, right, measured, rate), targetLUFS);
}

float LUFSNormaliseGain(float loudness, float targetLUFS) {
    // The negated comparison also catches a NaN loudness; nothing is logged on this path.
    if (!(loudness > -100.0f) || !std::isfinite(targetLUFS)) return 1.0f;
    // A loudness of -50 with a target of -16 asks for +34 dB, is held to +30 and gives a factor of
    // about 31.6.
    const float delta = std::clamp(targetLUFS - loudness, -30.0f, 30.0f);
    std::printf("[ExportWAV] LUFS normalise: %.1f \u2192 %.1f LUFS (%.1f dB)\n", loudness, targetLUFS, delta);
    return std::pow(10.0f, delta / 20.0f);
}

void NormaliseLoudness(std::vector<std::vector<float>>& channels, int64_t frames, int rate, float targetLUFS) {
    if (channels.empty()) return;
    int64_t measured = std::min<int64_t>(frames, static_cast<int64_t>(channels[0].size()));
    const float* right = nullptr;
    if (channels.size() >= 2) {
        // One count serves both channels, so the shorter one limits it.
        measured = std::min<int64_t>(measured, static_cast<int64_t>(channels[1].size()));
        right = channels[1].data();
    }
    const float gain = ComputeLUFSNormaliseGain(channels[0].data(), right, measured, rate, targetLUFS);
    if (std::fabs(gain - 1.0f) < 1e-4f) return;
    for (std::vector<float>& channel : channels) {
        const int64_t n = std::min<int64_t>(frames, static_cast<int64_t>(channel.size()));
        for (int64_t i = 0; i < n; ++i) channel[i] *= gain;
    }
}

#pragma once
// Loudness normalisation of an exported mixdown or stem, and the targets the export offers.

#include <cstdint>
#include <iterator>
#include <vector>

// One choice of the mixdown's loudness target: the Export tab's label and the target in LUFS.
struct LoudnessTargetChoice {
    const char* label;
    float lufs;
};

// The choices of the exportWavLUFSIndex setting, in its order: the Export tab lists these labels and
// the export job takes the target from the same row. "Off" carries -16, which the export passes
// when it does not normalise.
inline constexpr LoudnessTargetChoice kExportLoudnessTargets[] = {
    {"Off", -16.0f}, {"-14 LUFS (streaming)", -14.0f}, {"-16 LUFS", -16.0f}, {"-18 LUFS", -18.0f},
    {"-23 LUFS (EBU R128)", -23.0f}};
inline constexpr int kExportLoudnessTargetCount = static_cast<int>(std::size(kExportLoudnessTargets));

// The target of the exportWavLUFSIndex setting from kExportLoudnessTargets: 1 -14 LUFS, 2 -16,
// 3 -18, 4 and above -23. Index 0 (off) and anything below give -16.
float ExportLUFSTarget(int index);

// The linear gain that brings the integrated loudness (ITU-R BS.1770) of `left` (and `right`, may
// be null) to `targetLUFS`, the change held to +-30 dB, and logs it. 1 for no frames or silence
// (-100 LUFS or below). At most INT_MAX frames are measured.
float ComputeLUFSNormaliseGain(const float* left, const float* right, int64_t frames, int rate, float targetLUFS);

// The gain, logged, that brings a measured integrated `loudness` to `targetLUFS`, as above.
float LUFSNormaliseGain(float loudness, float targetLUFS);

// Measures the first channel (and the second, when there are two or more) and multiplies every
// channel's first `frames` samples by the gain; nothing when it is within 1e-4 of 1.
void NormaliseLoudness(std::vector<std::vector<float>>& channels, int64_t frames, int rate, float targetLUFS);

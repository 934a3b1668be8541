#pragma once
// Loudness normalisation of an exported mixdown or stem, and the targets the export offers.

#include <cstdint>
#include <vector>

// The target of the exportWavLUFSIndex setting: 1 -14 LUFS, 2 -16, 3 -18, 4 and above -23. Index 0
// (off) and anything below give -16, which the export passes when it does not normalise.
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

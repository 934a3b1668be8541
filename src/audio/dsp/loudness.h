#pragma once
// Integrated loudness of mono or stereo float audio in LUFS, after ITU-R BS.1770: K-weighting,
// 400 ms blocks with 75 % overlap, an absolute gate at -70 LUFS and a relative gate 10 LU below the
// mean of the blocks that pass it.

// `left` and `right` hold `frames` samples at `rate` Hz; a null `right` measures mono. Returns -100
// when nothing can be measured: no frames, a rate below 1, or no block above both gates.
float MeasureIntegratedLoudness(const float* left, const float* right, int frames, int rate);

// The sample peak: the largest |x| of the `count` samples, NaN and infinities left out; 0 when none
// is left. The same value whatever order the samples are looked at in.
float LargestFiniteMagnitude(const float* samples, int count);

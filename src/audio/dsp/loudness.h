#pragma once
// Integrated loudness of mono or stereo float audio in LUFS, after ITU-R BS.1770: K-weighting,
// 400 ms blocks with 75 % overlap, an absolute gate at -70 LUFS and a relative gate 10 LU below the
// mean of the blocks that pass it.

#include <cstdint>
#include <vector>

#include "audio/dsp/dsp_filters.h"

// `left` and `right` hold `frames` samples at `rate` Hz; a null `right` measures mono. Returns -100
// when nothing can be measured: no frames, a rate below 1, or no block above both gates.
float MeasureIntegratedLoudness(const float* left, const float* right, int frames, int rate);

// The sample peak: the largest |x| of the `count` samples, NaN and infinities left out; 0 when none
// is left. The same value whatever order the samples are looked at in.
float LargestFiniteMagnitude(const float* samples, int count);

// The same measure made as the audio arrives, for a render too long to hold: StartLoudnessMeter
// with the count of frames to come (and whether a right channel comes with them), then
// FeedLoudnessMeter with them in order, in pieces of any size, then FinishLoudnessMeter. The result
// is MeasureIntegratedLoudness's over all of them at once, to the bit. It keeps two numbers per
// 100 ms measured.
struct LoudnessMeter {
    BiquadCoefficients shelf;
    BiquadCoefficients highPass;
    double filterState[8] = {};  // left: shelf s1, s2, high-pass s1, s2; then the same for right
    bool stereo = false;
    int rate = 0;
    std::int64_t frames = 0;      // the frames it was started with
    std::int64_t fed = 0;         // frames measured so far
    std::int64_t end = 0;         // frames after this lie in no block
    std::int64_t hop = 1;
    std::int64_t headLength = 0;  // the frames of a hop that close a block ending inside the next hop
    std::int64_t inHop = 0;
    double total = 0.0;           // of the hop being summed
    double head = 0.0;
    bool headTaken = false;
    std::vector<double> totals;   // one per hop
    std::vector<double> heads;
};
void StartLoudnessMeter(LoudnessMeter& meter, std::int64_t frames, int rate, bool stereo);
void FeedLoudnessMeter(LoudnessMeter& meter, const float* left, const float* right, std::int64_t count);
float FinishLoudnessMeter(const LoudnessMeter& meter);

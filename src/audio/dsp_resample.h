#pragma once
// Resampling of one float buffer in place: a normalised 16-tap windowed sinc and linear interpolation.
// Interim: the two resamplers of the DSP helpers, until the DSP helpers land.

#include <vector>

// Output length in frames, and input frames advanced per output frame.
struct ResampleRequest {
    int length = 0;
    double step = 1.0;
};

// Output i reads position i * step through taps floor(p) - 7 .. floor(p) + 8 weighted by
// sinc(x) * sinc(x / 8), divided by the sum of the weights that exist (so the edges keep DC gain 1).
void ResampleSinc(const ResampleRequest& request, std::vector<float>& samples);

// Output i reads position i * step by linear interpolation; the last sample repeats past the end.
// An empty input gives an empty output.
void ResampleLinear(const ResampleRequest& request, std::vector<float>& samples);

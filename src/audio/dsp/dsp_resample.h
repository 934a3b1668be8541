#pragma once
// Resamplers for pitch shifting and source conversion. Both replace the samples with `length`
// output frames, output frame i reading the input at position i x step.
//
// Non-finite input samples count as silence. A length below 1 gives an empty vector; an empty
// input or a non-finite step gives `length` zeros.

#include <vector>

struct ResampleRequest {
    int length = 0;      // output frames
    double step = 1.0;   // input frames advanced per output frame
};

// Normalised windowed sinc (Lanczos, a = 8): the 16 input frames floor(p) - 7 .. floor(p) + 8 that
// exist are weighted by sinc(x) sinc(x / 8), and the sum is divided by the sum of the weights so
// that DC passes at unity even where taps are missing at the edges.
void ResampleSinc(const ResampleRequest& request, std::vector<float>& samples);

// Linear interpolation; positions past either end hold the end sample.
void ResampleLinear(const ResampleRequest& request, std::vector<float>& samples);

#pragma once
// A forward real FFT for the block sizes the library analysis transforms many times per file; the
// KISS plans of real_fft.h serve everything else.
//
// The size / 2 complex points (even samples as real parts, odd ones as imaginary parts) go through
// radix-4 Stockham passes, with a radix-2 pass last when the count of passes is odd, on separate
// real and imaginary arrays; the first pass reads the samples and unpacks them itself, and a last
// pass splits the complex spectrum into the real signal's, as kiss_fftr does. Stockham passes write
// their points in order, so no pass reorders the data. All arithmetic runs in 8-float vectors of the
// compiler's generic vector type: the baseline copy and the AVX2 copy (cpu_features.h) run the same
// operations in the same order, without fused multiply-adds, and give the same bits on any machine.
//
// The results differ from kiss_fftr's by float rounding alone.

#include <vector>

// The twiddles and work buffers of one transform size. The work buffers change on every call, so a
// plan serves one thread at a time.
struct ForwardRealFft {
    int size = 0;                 // real samples per transform; 0 until made
    std::vector<float> twiddles;  // every pass's in order, then the split's
    std::vector<float> work;      // two buffers of size / 2 complex points
};

// Makes `plan` for `size` real samples: a power of two from 64 to 2^24. False (and `plan` left
// unmade) for any other size.
bool MakeForwardRealFft(int size, ForwardRealFft& plan);

// The transform of plan.size samples into size / 2 + 1 bins, unnormalised, each a (real,
// imaginary) pair of floats: the layout of kiss_fftr's kiss_fft_cpx output. The plan must be made.
void ForwardRealTransform(ForwardRealFft& plan, const float* samples, float* bins);

// The magnitudes of those size / 2 + 1 bins, each sqrt(re * re + im * im) in floats: the same bits as
// taking them from ForwardRealTransform's bins, without writing the bins.
void ForwardRealMagnitudes(ForwardRealFft& plan, const float* samples, float* magnitudes);

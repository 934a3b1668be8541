#pragma once
// Owned KISS FFT plans for real transforms. A plan keeps scratch space inside it, so each thread
// makes its own.

#include <kiss_fftr.h>

#include <complex>
#include <memory>

struct RealFftPlanDeleter {
    void operator()(kiss_fftr_state* plan) const { kiss_fftr_free(plan); }
};
using RealFftPlan = std::unique_ptr<kiss_fftr_state, RealFftPlanDeleter>;

// Complex bins as KISS FFT reads and writes them (the same layout: real, then imaginary part).
inline kiss_fft_cpx* AsKiss(std::complex<float>* bins) { return reinterpret_cast<kiss_fft_cpx*>(bins); }

// A forward (size real samples to size/2 + 1 bins) or inverse (bins to size samples, unnormalised:
// a round trip scales by size) plan. Null when KISS refuses: an odd or non-positive size, or no memory.
RealFftPlan MakeRealFftPlan(int size, bool inverse);

/*
 * Builds KISS FFT real-transform plans, rejecting odd or too small sizes first.
 */
#include "audio/dsp/real_fft.h"

RealFftPlan MakeRealFftPlan(int size, bool inverse) {
    if (size < 2 || size % 2 != 0) return RealFftPlan();
    return RealFftPlan(kiss_fftr_alloc(size, inverse ? 1 : 0, nullptr, nullptr));
}

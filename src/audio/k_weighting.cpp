/*
 * Computes the two filter sections from closed formulas, with no state kept between calls. Each
 * block warps its corner frequency with tan and divides by its own a0. The rate must be above
 * about 3364 Hz, twice the shelf's corner, for the tangent to stay positive and finite.
 */
#include "audio/k_weighting.h"

#include <cmath>
#include <numbers>

void DesignKWeightingShelf(int sampleRate, BiquadCoefficients& shelf, BiquadCoefficients& highPass) {
    const double fs = static_cast<double>(sampleRate);
    {
        const double k = std::tan(std::numbers::pi * 1681.974450955533 / fs);
        const double q = 0.7071752369554196;
        // The gain at the top of the band, 20 log10(1.585) = 4 dB; at DC the section's gain is 1.
        const double vh = 1.58489319246111;
        const double vb = 1.25872093023786;
        const double a0 = 1.0 + k / q + k * k;
        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / q + k * k) / a0;
    }
    {
        const double k = std::tan(std::numbers::pi * 38.13547087602444 / fs);
        const double q = 0.5003270373238773;
        const double a0 = 1.0 + k / q + k * k;
        highPass.b0 = 1.0 / a0;
        highPass.b1 = -2.0 / a0;
        highPass.b2 = 1.0 / a0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - k / q + k * k) / a0;
    }
}

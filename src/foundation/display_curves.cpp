/*
 * Maps amplitudes to display positions; the negated comparisons send NaN to 0.
 */
#include "foundation/display_curves.h"

#include <algorithm>
#include <cmath>

float MeterPositionFromAmplitude(float amplitude) {
    if (!(amplitude >= 0.004f)) return 0.0f;
    // An amplitude of 0.1 is -20 dB, so (-20 + 48) / 48 gives about 0.58.
    return std::clamp((20.0f * std::log10(amplitude) + 48.0f) / 48.0f, 0.0f, 1.0f);
}

float LevelToDisplay(float value, float reference) {
    if (!(reference >= 1e-6f)) return 0.0f;
    const float ratio = value / reference;
    if (!(ratio > 0.0f)) return 0.0f;
    return std::pow(std::min(ratio, 1.0f), 0.72f);
}

/*
 * Puts filter and decorrelator records back to their defaults.
 */
#include "audio/mix/monitor_records.h"

void InitBiquad(Biquad& section) {
    // Replaces the coefficients too, not just z1 and z2.
    section = Biquad{};
}

void InitDecorrelator(Decorrelator& decorrelator) {
    decorrelator = Decorrelator{};
}

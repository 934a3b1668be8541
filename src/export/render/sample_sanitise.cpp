/*
 * Limits a buffer in place; a null pointer or a count of 0 or less changes nothing.
 */
#include "export/render/sample_sanitise.h"

#include <cmath>

void SanitiseSamples(float* samples, int64_t count) {
    if (!samples) return;
    for (int64_t i = 0; i < count; ++i) {
        const float x = samples[i];
        samples[i] = std::isfinite(x) ? (x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x)) : 0.0f;
    }
}

#pragma once
// The clean-up of samples before they are written to a file.

#include <cstdint>

// In place: NaN and infinite samples become 0, the rest are clamped to [-1, 1].
void SanitiseSamples(float* samples, int64_t count);

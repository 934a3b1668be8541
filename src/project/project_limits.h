#pragma once
// Bounds that stored times are held to when a file is read, so no stored value can turn into a
// sample count that overflows or an allocation that cannot succeed.

// Six hours: the longest time or length whose sample count at the highest project rate (96 kHz)
// still fits a 32-bit int. Stored times, offsets, lengths and fades are clamped to it.
constexpr float kMaxProjectSeconds = 21600.0f;

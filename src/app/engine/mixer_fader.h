#pragma once
// The mixer faders' taper and their dB readout. A fader's travel runs from 0 (bottom) to 1 (top):
// the part below 0 dB is linear in dB down to the floor, the part above it linear in dB up to the
// strip's maximum gain. A strip whose maximum is unity (the picture's sound) spends all of its
// travel below 0 dB.

#include <cstddef>

inline constexpr float kFaderFloorDb = -60.0f;
inline constexpr float kFaderSilentGain = 0.001f;  // at or below: the bottom of the travel, "-inf"

struct FaderTaper {
    float maxDb = 0.0f;   // 20 log10 of the strip's maximum gain
    float k = 1.0f;       // the fraction of the travel below 0 dB
    float floorDb = kFaderFloorDb;
};

// The taper of a strip whose gain goes up to maxGain: k = 0.8 when the maximum is above +0.5 dB,
// else 1.
FaderTaper MakeFaderTaper(float maxGain);

// The fader's position for a level, as a fraction of the travel (0 bottom, 1 top).
float FaderDbToY(const FaderTaper& taper, float db);

// The inverse: the level at a position of the travel (clamped to 0..1).
float FaderYToDb(const FaderTaper& taper, float y);

// The position of a linear gain (the bottom for gains at or below kFaderSilentGain).
float FaderGainToY(const FaderTaper& taper, float gain);

// The linear gain at a position of the travel: 0 at or below 0.001, else 10^(FaderYToDb / 20).
float FaderYToGain(const FaderTaper& taper, float y);

// The readout under a fader: "-inf" at or below kFaderSilentGain or -59 dB, else "%.1f" of the dB.
void FormatFaderReadout(float gain, char* out, std::size_t size);

#pragma once
// Level-to-position mappings of the level meters and the waveform-like displays.

// Position 0..1 on a level meter spanning -48 dBFS to 0 dBFS linearly in decibels; 0 below an
// amplitude of 0.004 (and for a NaN).
float MeterPositionFromAmplitude(float amplitude);

// Compressed display height 0..1 of value relative to reference: (value / reference) clamped to
// [0, 1], raised to 0.72; 0 when reference is below 1e-6.
float LevelToDisplay(float value, float reference);

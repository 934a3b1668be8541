#pragma once
// The short all-pass decorrelators of the monitor and export diffuse paths: four Schroeder
// all-pass stages in series whose delays come from a 32-bit seed.

#include <cstdint>

#include "audio/monitor_records.h"

struct MixEngine;

// Stage i (0..3) gets ((seed >> 5i) & 31) + 7i + {43, 67, 97, 131}[i] samples (at least 8), a
// zeroed ring and position 0.
void SetupDecorrelator(Decorrelator& decorrelator, uint32_t seed);

// Runs one sample through the four stages: d = ring[pos]; y = d - c x; ring[pos] = c y + x; y feeds
// the next stage. A stage without a ring passes the sample through.
float DecorrelateSample(Decorrelator& decorrelator, float x);

// Start-up preparation of the engine's monitor mix, before the audio stream exists: the identity
// channel map, both decorrelator sets from per-channel seeds, the panning scratch vectors and the
// 12-channel interleaved buffer; then marks the monitor paths prepared.
void InitChannelDecorrelators(MixEngine& engine);

#pragma once
// Gain normalisation across the engine's voices.

struct MixEngine;

// Balances the voices' gains (from their rendered base gains when fromBase is set) and marks the
// voices ready.
void NormalizeVoiceGains(MixEngine& engine, bool fromBase);

#pragma once
// Gain normalisation across the engine's voices, the last step of every render pass: the voices of
// one event are scaled so their summed power stays at most 1, and (after a full render) the whole
// timeline so that its estimated peak, sampled every 20 ms from the voices' overviews, stays below
// 0.7 / master gain.

struct MixEngine;

// With fromBase every voice starts again from its rendered baseGain and the timeline peak is limited
// too; without it only the per-event scaling runs (after remaps that drop or rebind voices). Raises
// voiceMapGeneration and publishes voicesReady last. Takes the engine mutex; callers must not hold it.
void NormalizeVoiceGains(MixEngine& engine, bool fromBase);

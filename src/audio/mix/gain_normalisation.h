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

// The same steps for a caller that holds the engine mutex and changed some voices' baseGain or mute
// (a layer row's volume, a mute), so every voice gets the gain the next build gives it. Raises
// voiceMapGeneration but leaves voicesReady alone: a render in progress publishes it.
void NormalizeVoiceGainsLocked(MixEngine& engine, bool fromBase);

#pragma once
// The stereo playback mix of the engine, one block at a time on the stream thread: voices through
// their busses, master gain and reverb, the shared output stage, the meters, the picture's
// reference audio, and the playhead.
//
// The stream thread never waits for the engine mutex: it tries it once and then up to 4096 more
// times back to back. When every try fails the block carries only the recipe preview, the playhead
// stays and blocksDropped counts one.

#include "audio/mix/mix_engine.h"

// The picture's reference audio, added by the stereo mix: (left, right, frames, playback time, rate).
// Null when not installed; called with the engine mutex held.
using MixVideoRefAudioHook = void (*)(float* left, float* right, int frames, double time, int rate);
extern MixVideoRefAudioHook mixVideoRefAudio;

// Fills two planar blocks of `frames` at the project rate. Blocks longer than 4096 frames are
// mixed as consecutive sub-blocks under one lock, reverb included.
void MixStereoBlock(MixEngine& engine, float* left, float* right, int frames);

// The stream thread's try of the engine mutex: one attempt, then up to 4096 more.
bool TryLockEngineForAudio(MixEngine& engine);

#pragma once
// The stereo playback mix of the engine, one block at a time on the stream thread: voices through
// their busses, master gain and reverb, the shared output stage, the meters, the picture's
// reference audio (mixVideoRefAudio, audio/mix/live_mix_steps.h), and the playhead.
//
// The stream thread never waits for the engine mutex (TryLockEngineForBlock,
// audio/mix/live_mix_steps.h): when every try fails the block carries only the recipe preview, the
// playhead stays and blocksDropped counts one.

#include "audio/mix/mix_engine.h"

// Fills two planar blocks of `frames` at the project rate. Blocks longer than 4096 frames are
// mixed as consecutive sub-blocks under one lock, reverb included.
void MixStereoBlock(MixEngine& engine, float* left, float* right, int frames);

#pragma once
// The renders that the output device calls on the stream thread, and the hook through which the
// picture's reference audio joins the stereo mix.

#include "audio/mix_engine.h"

// The picture's reference audio, added by the stereo mix: (left, right, frames, playback time, rate).
using MixVideoRefAudioHook = void (*)(float* left, float* right, int frames, double time, int rate);
extern MixVideoRefAudioHook mixVideoRefAudio;

// Fills two planar blocks at the project rate with the stereo mix.
void MixStereoBlock(MixEngine& engine, float* left, float* right, int frames);

// Fills an interleaved block with the monitor output.
void RenderEngineOutput(MixEngine& engine, float* output, int channels, int frames);

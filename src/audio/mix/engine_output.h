#pragma once
// The seam between the output device and the engine: the two render hooks that start-up installs
// in the device, and the interleaved output that picks the speaker-layout mix, the channel test
// or the stereo mix on a chosen pair of device channels. Stream thread only.

#include "audio/mix/stereo_mix.h"

// The device's stereo hook: the stereo mix of the one engine.
void RenderStereoForDevice(float* left, float* right, int frames);

// The device's interleaved hook: RenderEngineOutput on the one engine.
void RenderInterleavedForDevice(float* output, int channels, int frames);

// Fills `frames` interleaved frames of `channels` floats: the speaker-layout mix when the monitor
// format is not Stereo (and headphones are off); else the channel-test noise while it runs; else
// the stereo mix on the pair that channelMap entries 0 and 1 name (0 and 1 until the monitor paths
// are prepared; a channel the device lacks falls back to 0 and 1, or 0 on a one-channel device),
// all other channels silent. Blocks longer than 4096 frames are mixed 4096 frames at a time.
void RenderEngineOutput(MixEngine& engine, float* output, int channels, int frames);

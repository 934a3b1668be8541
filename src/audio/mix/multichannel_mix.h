#pragma once
// The monitor mix for a speaker layout (5.1, 7.1, 7.1.4, AmbiX) on a multichannel device.

struct MixEngine;

// Fills `frames` interleaved frames of `channels` floats with the speaker-layout mix.
void MixMultichannelBlock(MixEngine& engine, float* output, int channels, int frames);

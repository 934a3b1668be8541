#pragma once
// The output stage the live mixes share after their voices: the 6 ms transport ramp and the 6 ms
// dip around the deconfliction A/B switch, the monitor trim, the guard that turns non-finite
// samples into 0, the peak limiter with its soft clip, and the peak meter. Channels are planar
// blocks of `frames` samples.

// Per-frame step of a 6 ms ramp from 0 to 1.
float OutputRampStep(int sampleRate);

// For each frame: moves `gain` toward `target` by at most `step`, then scales the frame by it.
void ApplyGainRamp(float& gain, float target, float step, float* const* channels, int channelCount, int frames);

void ScaleChannels(float* const* channels, int channelCount, int frames, float gain);

void ZeroNonFiniteSamples(float* const* channels, int channelCount, int frames);

// Limits the channels, linked by the loudest of each frame, with the envelope carried across
// blocks (a non-finite envelope restarts at 0), then soft-clips every sample to at most 0.891.
// Returns the smallest limiter gain of the block (1 when nothing was reduced).
float LimitAndClip(float& envelope, float threshold, float attack, float release, float* const* channels,
                   int channelCount, int frames);

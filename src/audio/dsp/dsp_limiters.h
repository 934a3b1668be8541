#pragma once
// Soft limiters for offline renders (bounce, WAV export), driven by limiter settings (the engine's):
// a peak envelope with the given attack and release pulls the level down to the threshold, and
// a tanh knee above 0.84 keeps every sample at or below 0.891. The envelope starts at 0 for each
// call. Non-finite samples become 0.

#include <span>
#include <vector>

// The threshold (linear) and the envelope's per-frame attack and release coefficients.
struct LimiterSettings {
    float threshold = 0.85f;
    float attack = 0.0f;
    float release = 0.0f;
};

// Limits the first `count` frames of two channels in place (at most the shorter channel's length).
void SoftLimitStereo(const LimiterSettings& limiter, std::span<float> left, std::span<float> right, int count);

// The same for one block of a longer render limited block by block: the envelope is the caller's,
// starting at 0 for the first block and carried to the next, so the blocks limit as one call would.
void SoftLimitStereoBlock(const LimiterSettings& limiter, std::span<float> left, std::span<float> right, int count,
                          float& envelope);

// The same over any number of channels, linked by the loudest channel of each frame; frames
// beyond a channel's length are left out. An empty channel list does nothing.
void SoftLimitChannels(const LimiterSettings& limiter, std::vector<std::vector<float>>& channels, int count);

// The same for one block of equal channels of a longer render, the envelope carried as in
// SoftLimitStereoBlock.
void SoftLimitChannelsBlock(const LimiterSettings& limiter, float* const* channels, int channelCount, int frames,
                            float& envelope);

// One frame of the peak envelope: it rises toward `peak` by `attack` and falls by `release`; a
// tiny or non-finite envelope restarts at 0. Returns the gain that holds the frame at `threshold`.
float StepLimiterEnvelope(float& envelope, float peak, float threshold, float attack, float release);

// The knee alone: |y| above 0.84 becomes 0.84 + 0.051 tanh((|y| - 0.84) x 10), sign kept.
float SoftClipSample(float y);

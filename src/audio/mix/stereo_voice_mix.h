#pragma once
// The voice loop of the stereo mix: every voice that sounds in a block of at most 4096 frames,
// read with its fades and curves, panned into two channels, and sent to the reverb. Callers hold
// the engine mutex.

#include "audio/mix/voice_block.h"

struct MixEngine;

struct StereoMixTargets {
    float* left = nullptr;
    float* right = nullptr;
    float* sendLeft = nullptr;   // reverb sends; null when the reverb is off
    float* sendRight = nullptr;
    float* busPeakLeft = nullptr;   // 16 bus peaks each, raised by each voice's output
    float* busPeakRight = nullptr;
};

// Adds every sounding voice of the block into the targets.
void MixStereoVoices(const MixEngine& engine, const MixBlockContext& block, const StereoMixTargets& targets);

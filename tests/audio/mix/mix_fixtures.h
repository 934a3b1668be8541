#pragma once
// Engines and synthetic voices for the mix tests: a private engine at 48 kHz with its reverb
// prepared, playing and ready, and voices filled from a function of the frame.

#include <functional>
#include <memory>
#include <vector>

#include "audio/mix/mix_engine.h"

namespace qvtest {

constexpr int kMixRate = 48000;
constexpr float kCentre = 0.70710677f;  // a centred mono voice's gain on each side

// Playing, voices ready, the ramp already open, reverb prepared but off.
std::unique_ptr<MixEngine> MakePlayingEngine();

// A mono voice of `frames` samples at `start` seconds on bus 0, centred (hand-placed at amount 0).
Voice MakeVoice(double start, int frames, const std::function<float(int)>& sample);

// The same with a second channel.
Voice MakeStereoVoice(double start, int frames, const std::function<float(int)>& left,
                      const std::function<float(int)>& right);

// Appends the voice with its fade times.
void AddVoice(MixEngine& engine, Voice voice, float attack, float release);

struct StereoBlock {
    std::vector<float> left;
    std::vector<float> right;
};

// One MixStereoBlock call of `frames`.
StereoBlock MixBlock(MixEngine& engine, int frames);

// `total` frames mixed in calls of `blockFrames`, joined.
StereoBlock MixBlocks(MixEngine& engine, int total, int blockFrames);

}  // namespace qvtest

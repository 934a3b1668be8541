#pragma once
// The one room effect: a stereo-in reverb of a pre-delay, a three-stage Hadamard diffuser and an
// 8-line feedback delay network with modulated lines, damping, a low shelf in the loop and a hard
// clamp of the loop at +-8. It gives a stereo return and, on request, eight decorrelated outputs
// for the speaker mixes. All memory lives in the record: processing allocates nothing.

#include <cstdint>
#include <vector>

#include "project/reverb_settings.h"

constexpr int kReverbLines = 8;
constexpr int kReverbLineRing = 16384;
constexpr int kDiffuserStages = 3;
constexpr int kDiffuserTaps = kDiffuserStages * kReverbLines;  // 24
constexpr int kDiffuserRing = 8192;
constexpr int kPreDelayRing = 19200;

// One parameter set; the reverb keeps a target set and a current set that glides toward it.
struct ReverbParams {
    float outputGain = 0.0f;
    float loopDamping = 0.5f;
    float feedback = 0.85f;
    float diffusion = 0.7f;
    float inputTone = 0.8f;
    float lowShelfKeep = 1.0f;
    float lineLength[kReverbLines] = {};   // samples
    float tapDelay[kDiffuserTaps] = {};    // samples
    float preDelay = 0.0f;                 // samples
    float modDepth = 0.04f;
};

// A quadrature oscillator: its phase as sine and cosine and its per-sample rotation.
struct ReverbOscillator {
    float sinValue = 0.0f;
    float cosValue = 1.0f;
    float stepSin = 0.0f;
    float stepCos = 1.0f;
};

struct Reverb {
    // Feedback lines, one ring each, and the shared write counter.
    std::vector<float> lines = std::vector<float>(kReverbLines * kReverbLineRing, 0.0f);
    int writeCounter = 0;
    ReverbOscillator modulatorsA[kReverbLines];
    ReverbOscillator modulatorsB[kReverbLines];
    float dampStateA[kReverbLines] = {};
    float dampStateB[kReverbLines] = {};
    float shelfState[kReverbLines] = {};
    float shelfCoef = 0.0f;  // the 300 Hz one-pole
    // Diffuser: stage-major rings, one write position per stage, a polarity per tap.
    std::vector<float> diffuser = std::vector<float>(kDiffuserTaps * kDiffuserRing, 0.0f);
    int diffuserPos[kDiffuserStages] = {};
    int polarity[kDiffuserTaps] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                   1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // Pre-delay and the input tone filters.
    std::vector<float> preDelayLeft = std::vector<float>(kPreDelayRing, 0.0f);
    std::vector<float> preDelayRight = std::vector<float>(kPreDelayRing, 0.0f);
    int preDelayPos = 0;
    float toneLeft = 0.0f;
    float toneRight = 0.0f;
    // DC blockers (previous input, state) of the stereo return and the eight spatial outputs.
    float dcPrevIn[2] = {};
    float dcState[2] = {};
    float spatialDcPrevIn[kReverbLines] = {};
    float spatialDcState[kReverbLines] = {};
    ReverbParams target;
    ReverbParams current;
    int tapInt[kDiffuserTaps] = {};
    float tapFrac[kDiffuserTaps] = {};
    int preDelayInt = 0;
    float preDelayFrac = 0.0f;
    float fastCoef = 0.0f;   // 5 ms smoother
    float slowCoef = 0.0f;   // 50 ms smoother
    int sampleRate = 0;
    bool tapsSettled = false;
};

// The settings' defaults.
void InitReverbSettings(ReverbSettings& settings);

// Zeroes every memory, write position and filter state; coefficients, targets, the rate and the
// oscillators stay.
void ClearReverbState(Reverb& reverb);

// Prepares the reverb for a sample rate: coefficients, starting parameters (output gain 0, so the
// first blocks fade in), oscillators, and silent memories.
void SetReverbSampleRate(Reverb& reverb, int sampleRate);

// New targets from the user settings at the reverb's rate; cheap enough for every block. Settings
// outside their range are held to it (0..1, pre-delay at least 0). Does nothing before a rate is set.
void SetReverbParams(Reverb& reverb, const ReverbSettings& settings);

// Glides line lengths, diffuser taps and pre-delay toward their targets by 32 samples' worth of
// the 50 ms smoother; the block processing calls it every 32 samples.
void SmoothReverbParams(Reverb& reverb);

// Runs `frames` samples of the two inputs through the reverb into the stereo return and, when
// `spatialOutputs` is given, into up to eight decorrelated outputs (min(spatialCount, 8) of them).
// Non-finite inputs count as 0; without a sample rate the outputs are silent.
void ProcessReverbBlock(Reverb& reverb, const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                        int frames, float* const* spatialOutputs = nullptr, int spatialCount = 0);

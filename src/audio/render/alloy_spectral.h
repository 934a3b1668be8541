#pragma once
// Alloy algorithm 1, spectral: one source is the body of the sound, dressed with a slow pitch
// wander, the spectral envelope of alloyMid, the attack of alloyHigh and the amplitude contour of
// alloyEnv. The dressing steps are shared with algorithm 3 (alloy_modulated.h).

#include <cstdint>
#include <vector>

#include "audio/render/alloy_sources.h"

struct Layer;
struct Voice;

// What the cores of algorithms 1 and 3 read besides the sources.
struct AlloyCoreInputs {
    int length = 0;                // T
    const Layer* layer = nullptr;  // filepath (wander seed), curves, alloyFilterBands
    int sampleRate = 0;
    float spread = 0.0f;           // pitch wander depth
    float depth = 0.0f;            // spectral envelope transfer depth
    float mix = 0.0f;              // level of the added high bands (algorithm 3)
    int graft = 0;                 // attack graft length in samples
    float morph = 0.0f;            // m, 0..1
};

// The inputs algorithms 1 and 3 share: T, the layer, the rate, m, the graft length
// min(T/4, int(rate x alloyAttackGraft)), the spread 0.02 m + alloyMicroPitch and the depth
// depthPerMorph x m + alloyTransferDepth.
AlloyCoreInputs MakeAlloyCoreInputs(const Layer& layer, int sampleRate, int length, float depthPerMorph);

// The body of the sound: the primary, else alloyMid, else alloyHigh, whichever loaded first.
const float* AlloyBodyOf(const AlloyChannel& sources);
int AlloyBodySlot(const bool* loaded);

// The body read at a wandering position: the step is 1 + spread x (0.4 sin(0.7 k/rate + p1) +
// 0.6 sin(1.7 k/rate + p2)), the phases taken from `seed`. Samples the position never reaches are 0.
void WanderBody(const float* body, int length, float spread, uint32_t seed, int sampleRate, std::vector<float>& out);

// Gain law of the spectral envelope transfer: g = 1 + (1.2 w + 0.4) x depth x tanh(slope x (B'/A' - 1)),
// limited to lowest..highest.
struct EnvelopeTransferLaw {
    float depth = 0.0f;
    float slope = 0.6f;
    float lowest = 0.3f;
    float highest = 2.5f;
};

// The body of each channel through WanderBody into outs[0] (and outs[1] for stereo); a body slot
// alike in both channels is wandered once.
void WanderBodies(const AlloyCoreInputs& inputs, const AlloyChannels& channels, std::vector<float>* const* outs);

// Moves the smoothed spectral envelope of `out` toward that of `modulator` (both `length` long),
// frame by frame with a 2048-point window every 256 samples. Leaves `out` as it is when an FFT plan
// cannot be made.
void TransferSpectralEnvelope(std::vector<float>& out, const float* modulator, const Layer& layer, int sampleRate,
                              const EnvelopeTransferLaw& law);

// The transfer on both channels of a stereo render in one pass, each channel as
// TransferSpectralEnvelope gives it. `outputsAlike`: left and right hold the same samples;
// `modulatorsAlike`: so do the two modulators. What is alike is analysed once.
void TransferSpectralEnvelopeStereo(std::vector<float>& left, std::vector<float>& right, const float* leftModulator,
                                    const float* rightModulator, bool outputsAlike, bool modulatorsAlike,
                                    const Layer& layer, int sampleRate, const EnvelopeTransferLaw& law);

// The transfer of every channel's outs[c] toward the channel's buffer of `slot`.
void TransferToward(const AlloyChannels& channels, int slot, std::vector<float>* const* outs, bool outputsAlike,
                    const Layer& layer, int sampleRate, const EnvelopeTransferLaw& law);

// Over the first `graft` samples the sound turns from `source` into `out` along a quarter cosine.
void GraftAttack(std::vector<float>& out, const float* source, int graft);

// Follows |envelope| (10 ms attack, 100 ms release) and scales `out` by
// clamp(1 + (f/F - 1) x amount, 0, 2), F the follower's peak; nothing when the envelope is silent.
void ApplyAmplitudeContour(std::vector<float>& out, const float* envelope, int sampleRate, float amount);

// The contour of every channel's buffer of `slot` on its outs[c]; a slot alike in both channels is
// followed once.
void ApplyAmplitudeContours(const AlloyChannels& channels, std::vector<float>* const* outs, int slot, int sampleRate,
                            float amount);

// Algorithm 1's core on one channel; `output` is resized to T.
void RenderAlloySpectral(const AlloyCoreInputs& inputs, const AlloyChannel& sources, std::vector<float>& output);

// Algorithm 1's core on every channel of `channels` into `left` (and `right` for stereo), each as
// RenderAlloySpectral gives it; what a slot alike in both channels gives is worked out once.
void RenderAlloySpectralChannels(const AlloyCoreInputs& inputs, const AlloyChannels& channels, std::vector<float>& left,
                                 std::vector<float>& right);

// The whole of algorithm 1 for one layer. False when the sources cannot be fitted.
bool RenderAlloyAlgorithm1(const Layer& layer, int sampleRate, bool wantStereo, Voice& voice);

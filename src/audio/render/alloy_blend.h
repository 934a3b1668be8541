#pragma once
// Alloy algorithm 0, the crossover blend: the primary gives the low band, alloyMid the middle and
// alloyHigh the top, split by short-time Fourier analysis with crossovers that follow the event's
// weight curve, a slow phase drift per source, the spectral envelope of alloyEnv imposed on the
// blend, and magnitudes smoothed over time and (for higher morph values) across frequency.

#include <cmath>
#include <complex>
#include <vector>

#include "audio/render/alloy_sources.h"

struct Layer;
struct Voice;
struct kiss_fftr_state;

constexpr int kAlloyFftSize = 2048;
constexpr int kAlloyBins = kAlloyFftSize / 2 + 1;
constexpr int kAlloyLastBin = kAlloyBins - 1;

// |bin| without the overflow care of hypot, which spectra of audio never come near.
inline float BinMagnitude(std::complex<float> bin) {
    return std::sqrt(bin.real() * bin.real() + bin.imag() * bin.imag());
}

// BinMagnitude of `count` bins into `out`, four at a time where the processor allows.
void BinMagnitudes(const std::complex<float>* bins, float* out, int count);

// tanh through one exponential, within about 1e-7 of std::tanh and several times quicker; the ends
// saturate without overflow.
inline float FastTanh(float x) {
    if (!(x > -20.0f)) return x != x ? x : -1.0f;
    if (x > 20.0f) return 1.0f;
    return 1.0f - 2.0f / (std::exp(2.0f * x) + 1.0f);
}

// The 2048-point periodic Hann window, (1 - cos(2 pi i / 2048)) / 2.
const float* AlloyHannWindow();

// Everything SynthesizeAlloyLayer reads besides the sources; RenderAlloyAlgorithm0 fills it.
struct AlloyBlendInputs {
    int length = 0;                           // T
    const Layer* layer = nullptr;             // alloyCurves, alloyWeight, alloyIntensity
    float morph = 0.0f;                       // m, 0..1
    int sampleRate = 0;
    float spacing = 0.0f;                     // sampleRate / 2048
    float slope = 1.5f;                       // crossover slope, 1.5 m + 1.5
    float driftDepth = 0.0f;                  // 6 m^2
    float envelopeDepth = 0.25f;              // 0.6 m + 0.25
    float phase[3] = {};                      // per primary, mid and high, 0..2 pi
    const int* halfWidths = nullptr;          // 1025 envelope smoothing half-widths
    kiss_fftr_state* forward = nullptr;       // 2048-point plans
    kiss_fftr_state* inverse = nullptr;
};

// One channel of the blend into `output` (resized to T).
void SynthesizeAlloyLayer(const AlloyBlendInputs& inputs, const AlloyChannel& sources, std::vector<float>& output);

// The blend of every channel of `channels` in one pass over the frames, into `left` and, for two
// channels, `right` (each resized to T). What depends on the frame alone (band weights, phase turns)
// is made once, and a slot whose right buffer holds the left's samples is analysed once; each
// channel comes out as SynthesizeAlloyLayer would give it.
void SynthesizeAlloyChannels(const AlloyBlendInputs& inputs, const AlloyChannels& channels, std::vector<float>& left,
                             std::vector<float>& right);

// The whole of algorithm 0 for one layer. False when the sources cannot be fitted or an FFT plan
// cannot be made.
bool RenderAlloyAlgorithm0(const Layer& layer, int sampleRate, bool wantStereo, Voice& voice);

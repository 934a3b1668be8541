#pragma once
// Alloy algorithm 2, band switching: primary, alloyMid and alloyHigh are split into the same
// frequency bands; in every band and every 50 ms block the loudest source speaks (the one already
// speaking is favoured by 1.4), switching with short equal-power crossfades. The bands are summed
// with a tilt that follows the event's weight curve. The band filters serve algorithm 3 as well.

#include <vector>

#include "audio/render/alloy_sources.h"

struct Layer;
struct Voice;

// One band of up to six signals at once through fourth-order Butterworth filters (two identical
// second-order sections per edge, each section's output rounded to single precision): high-pass at
// `lowerHz` unless it is 0 or less, then low-pass at `upperHz` unless it is 0 or less.
void FilterAlloyBand(const float* const* inputs, float* const* outputs, int signals, int length, double lowerHz,
                     double upperHz, int sampleRate);

// The band edges of algorithm 2: bands - 1 edges 200 x (top/200)^((k+1)/bands), top = min(0.45 rate, 16000).
std::vector<float> AlloyGrainEdges(int bands, int sampleRate);

// Algorithm 2's inputs besides the sources.
struct AlloyGrainInputs {
    int length = 0;                // T
    int bands = 4;                 // 4..24
    const float* edges = nullptr;  // bands - 1 ascending edges in Hz
    float half = 0.0f;             // 0.5 x rate, the top of the last band
    int sampleRate = 0;
    const float* curve = nullptr;  // T weight values, 0.5 without curves
};

// Algorithm 2's core on one channel; `output` becomes T samples, the sum of all bands.
void RenderAlloyGrains(const AlloyGrainInputs& inputs, const AlloyChannel& sources, std::vector<float>& output);

// Algorithm 2's core on every channel of `channels` into `left` (and `right` for stereo), each as
// RenderAlloyGrains gives it; the band signals of both channels are filtered in one pass, those of a
// source alike in both channels once.
void RenderAlloyGrainsChannels(const AlloyGrainInputs& inputs, const AlloyChannels& channels, std::vector<float>& left,
                               std::vector<float>& right);

// The whole of algorithm 2 for one layer. False when the sources cannot be fitted.
bool RenderAlloyAlgorithm2(const Layer& layer, int sampleRate, bool wantStereo, Voice& voice);

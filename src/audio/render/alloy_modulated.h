#pragma once
// Alloy algorithm 3, modulated: algorithm 1's dressing with an always-on pitch wander, a gentler
// spectral envelope transfer from a modulator source, and every other frequency band of alloyHigh
// added over the body, tilted by the event's weight curve.

#include <vector>

#include "audio/render/alloy_sources.h"
#include "audio/render/alloy_spectral.h"

struct Layer;
struct Voice;

// Algorithm 3's core on one channel; `output` is resized to T.
void RenderAlloyModulated(const AlloyCoreInputs& inputs, const AlloyChannel& sources, std::vector<float>& output);

// Algorithm 3's core on every channel of `channels` into `left` (and `right` for stereo), each as
// RenderAlloyModulated gives it; what a slot alike in both channels gives is worked out once.
void RenderAlloyModulatedChannels(const AlloyCoreInputs& inputs, const AlloyChannels& channels, std::vector<float>& left,
                                  std::vector<float>& right);

// The whole of algorithm 3 for one layer. False when the sources cannot be fitted.
bool RenderAlloyAlgorithm3(const Layer& layer, int sampleRate, bool wantStereo, Voice& voice);

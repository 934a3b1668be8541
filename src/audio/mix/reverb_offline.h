#pragma once
// The reverb of a stretch of the timeline for export, through a private reverb: every voice's
// send, panned and faded as in the live mix, into one stereo return and, on request, the eight
// spatial outputs.

#include <vector>

#include "audio/dsp/reverb.h"

struct MixEngine;

// Renders `seconds` at `rate` starting at `startTime` on the timeline into outLeft and outRight
// (and into 8 spatial outputs when `spatialOutputs` is given). False, with nothing written, for an
// empty length, a rate below 1 or an engine whose voices are not ready. The caller holds the
// engine mutex or owns the engine.
bool RenderReverbOffline(const MixEngine& engine, const ReverbSettings& settings, int rate, double seconds,
                         double startTime, std::vector<float>& outLeft, std::vector<float>& outRight,
                         std::vector<std::vector<float>>* spatialOutputs);

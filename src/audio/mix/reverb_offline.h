#pragma once
// The reverb of a stretch of the timeline for export, through a private reverb: every voice's
// send, panned and faded as in the live mix, into one stereo return and, on request, the eight
// spatial outputs.

#include <cstdint>
#include <memory>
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

// The same render made block by block, for a stretch too long to hold: StartOfflineReverb, then
// RenderOfflineReverbBlock for frames 0, 1, ... in order, in blocks of any size; the samples are
// those RenderReverbOffline gives. Each block writes (not adds) its `count` samples of the stereo
// return and, when started with `spatial`, of the 8 spatial outputs.
struct OfflineReverb {
    const MixEngine* engine = nullptr;
    const ReverbSettings* settings = nullptr;  // the caller keeps it until the last block
    int rate = 0;
    double startTime = 0.0;
    int64_t frames = 0;  // the render's length
    int64_t done = 0;    // frames rendered so far
    bool spatial = false;
    std::unique_ptr<Reverb> reverb;
    std::vector<float> sendLeft, sendRight;  // one block's sends
};

// RenderOfflineReverbBlock's block size in RenderReverbOffline, a whole number of the reverb's own
// chunks.
constexpr int kOfflineReverbBlockFrames = 65536;

// False, as RenderReverbOffline, when there is nothing to render.
bool StartOfflineReverb(OfflineReverb& run, const MixEngine& engine, const ReverbSettings& settings, int rate,
                        double seconds, double startTime, bool spatial);

// The next `count` frames; nothing when they would pass the render's length.
void RenderOfflineReverbBlock(OfflineReverb& run, int count, float* outLeft, float* outRight,
                              float* const* spatialOutputs);

/*
 * Routes each device block to one of three sources: the speaker-layout mix, the channel test or
 * the stereo mix. The first that applies fills the whole buffer and ends the call. The stereo path
 * renders planar sub-blocks into the engine's scratch buffers, then spreads them over the chosen
 * pair of interleaved channels.
 */
#include "audio/mix/engine_output.h"

#include <algorithm>

#include "audio/mix/channel_test_noise.h"
#include "audio/mix/multichannel_mix.h"

namespace {

void StereoPair(const MixEngine& engine, int channels, int& left, int& right) {
    left = 0;
    right = 1;
    if (engine.monitorPrepared) {
        left = engine.channelMap[0].load(std::memory_order_relaxed);
        right = engine.channelMap[1].load(std::memory_order_relaxed);
    }
    // Each side falls back on its own: entries 4 and 9 on an 8-channel device give left 4 and
    // right 1.
    if (left < 0 || left >= channels) left = 0;
    if (right < 0 || right >= channels) right = channels > 1 ? 1 : 0;
}

}  // namespace

void RenderStereoForDevice(float* left, float* right, int frames) {
    MixStereoBlock(gEngine, left, right, frames);
}

void RenderInterleavedForDevice(float* output, int channels, int frames) {
    RenderEngineOutput(gEngine, output, channels, frames);
}

void RenderEngineOutput(MixEngine& engine, float* output, int channels, int frames) {
    if (!output || channels < 1 || frames < 1) return;
    // Binaural output is a two-channel signal, so it takes the stereo path whatever the monitor
    // format says.
    if (!engine.binaural.load(std::memory_order_relaxed) && engine.monitorFormat.load(std::memory_order_relaxed) != 0) {
        MixMultichannelBlock(engine, output, channels, frames);
        return;
    }
    if (RenderChannelTestNoise(engine, output, channels, frames)) return;

    int pairLeft = 0;
    int pairRight = 1;
    StereoPair(engine, channels, pairLeft, pairRight);
    float* scratchL = engine.stereoScratchL.data();
    float* scratchR = engine.stereoScratchR.data();
    // The scratch buffers are reused from their start for every sub-block and only the output
    // position advances: 10000 frames are mixed as 4096, 4096 and 1808.
    for (int offset = 0; offset < frames; offset += kMixBlockFrames) {
        const int m = std::min(kMixBlockFrames, frames - offset);
        MixStereoBlock(engine, scratchL, scratchR, m);
        float* frame = output + static_cast<size_t>(offset) * channels;
        for (int i = 0; i < m; ++i, frame += channels) {
            std::fill(frame, frame + channels, 0.0f);
            frame[pairLeft] = scratchL[i];
            frame[pairRight] = scratchR[i];
        }
    }
}

#pragma once
// The offline mix primitives of the multichannel mixdown and stems: one voice rendered into the
// channels of an output layout with its placement and diffuse send, the spread of the diffuse send
// over the layout, and the remix of the reverb's eight returns. Plain float buffers on the
// caller's thread; nothing here writes files. The caller keeps the voices, the engine's fade tables
// and the layer list still while it renders.

#include <cstdint>
#include <vector>

#include "audio/dsp/decorrelator.h"
#include "audio/dsp/dsp_filters.h"
#include "audio/render/voice_gain.h"
#include "export/render/output_format_info.h"

struct Layer;
struct MixEngine;
struct Voice;

// A channel set: one vector per output channel, all of the render's frames.
using ExportChannels = std::vector<std::vector<float>>;

// The settings of one export render that every voice shares.
struct ExportTrackSettings {
    int rate = 48000;
    float gain = 1.0f;           // linear: master factor x bus gain
    float rangeStart = 0.0f;     // seconds on the timeline at output frame 0
    int channelOrderFallback = 0;
    float spatialAmount = 0.0f;  // scales the placement of voices that are not hand-placed
    float spatialDiffuse = 0.0f; // 0..1, the diffuse send amount
};

// Adds voice `voiceIndex` into `channels` (the layout's channel count, each of `frames` samples;
// samples beyond a shorter channel are skipped). The voice plays from its layer's own source when
// the layer index is valid in `layers`, the layer is not an alloy and names a file that reads (a
// fill only through its recorded chunks); else from its rendered samples. The source channels are
// placed by their roles, or as AmbiX, toward the voice's position. `diffuseLeft` and
// `diffuseRight` (both or neither, `frames` samples each) collect the diffuse send of a mono or
// stereo source. A muted voice or one without frames adds nothing.
void RenderExportTrack(const Voice& voice, int voiceIndex, const MixEngine& engine, const std::vector<Layer>& layers,
                       const OutputFormatInfo& info, ExportChannels& channels, int64_t frames,
                       const ExportTrackSettings& settings, float* diffuseLeft, float* diffuseRight);

// RenderExportTrack made window by window, for a render too long to hold: PlaceExportVoice finds
// where the voice sounds (output frames [first, end)), LoadExportVoice reads its source and works
// out its placement once, when its first window comes, and RenderExportVoiceWindow adds the frames
// [windowFirst, windowFirst + windowLength) of what RenderExportTrack would add into `channels`
// (and the diffuse pair), each index relative to windowFirst, sample for sample the same. Windows
// of several voices added in the voices' order give the sums of the whole render.
struct ExportVoiceRender {
    const Voice* voice = nullptr;
    VoiceFadeParams params;
    int64_t first = 0;  // the output frame of the voice's first sample
    int64_t end = 0;
    bool loaded = false;
    std::vector<std::vector<float>> source;  // the source channels, each of the voice's frames
    std::vector<std::vector<float>> gains;   // source channel x output channel
    int outputs = 0;
    bool simple = false;
    float send = 0.0f;                       // the diffuse send, 0 for none
    std::vector<float> envelope;             // the current window's gains
};

// False when the voice adds nothing (muted, no frames, no gain).
bool PlaceExportVoice(const Voice& voice, int voiceIndex, const MixEngine& engine, const ExportTrackSettings& settings,
                      ExportVoiceRender& render);

// False, with the voice left out, when it was not placed or its source is too large to copy.
bool LoadExportVoice(ExportVoiceRender& render, const MixEngine& engine, const std::vector<Layer>& layers,
                     const OutputFormatInfo& info, const ExportTrackSettings& settings);

void RenderExportVoiceWindow(ExportVoiceRender& render, ExportChannels& channels, int64_t windowFirst,
                             int64_t windowLength, float* diffuseLeft, float* diffuseRight);

// Removes what lies below 250 Hz from the diffuse pair (in place) and adds it, decorrelated, to the
// layout: AmbiX at +-90 degrees and 15 degrees up; speakers each through its own decorrelator at
// 1 / sqrt(speakers without LFE), leaning toward the side the speaker is on. LFE channels get none.
void SpreadDiffuseSend(float* diffuseLeft, float* diffuseRight, int64_t frames, int rate, const OutputFormatInfo& info,
                       ExportChannels& channels);

// SpreadDiffuseSend over one block of a longer render: `spread` starts empty for the first block
// and is carried to the next, so the blocks add what one call over all of them adds. The
// channels hold the block (index 0 is its first frame).
struct DiffuseSpread {
    LowPassState lowLeft, lowRight;
    std::vector<Decorrelator> decorrelators;  // AmbiX: left, right; speakers: one per channel
    std::vector<float> mixed;
};
void SpreadDiffuseSendBlock(DiffuseSpread& spread, float* diffuseLeft, float* diffuseRight, int64_t frames, int rate,
                            const OutputFormatInfo& info, ExportChannels& channels);

// Adds up to eight reverb returns, each from its fixed direction around the listener, into the
// layout at sqrt(2 / returns): the first `count` samples (fewer when a return or channel is
// shorter).
void SpatialRemix(const std::vector<std::vector<float>>& returns, int64_t count, const OutputFormatInfo& info,
                  ExportChannels& channels);

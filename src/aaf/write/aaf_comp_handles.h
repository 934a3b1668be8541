#pragma once
// Handle audio around a fold comp for the AAF export: a comp's own render covers only its span, so
// the sound just before and just after it is mixed anew from the members' sources, beyond their
// regions, with each member's gain at that edge and its placement, in the comp's channel layout.
// Silent edges are cut off. Stateless; runs on the export thread and reads the engine's voices
// without the engine mutex (the export job has prepared them).

#include <vector>

#include "audio/dsp/speaker_roles.h"
#include "audio/render/voice.h"
#include "project/layer.h"

struct MixEngine;

struct CompHandles {
    int preLength = 0;                            // samples of pre-handle audio
    int postLength = 0;                           // samples of post-handle audio
    std::vector<std::vector<float>> preChannels;  // per comp channel; ends just before the comp
    std::vector<std::vector<float>> postChannels; // per comp channel; starts just after the comp
};

// How one member's source sample pair lands in the comp's channels: a multichannel comp takes the
// rows of `spatial` (row 0 the left input, row 1 the right), a stereo or mono comp the four pan
// gains.
struct AafHandlePlacement {
    bool multichannel = false;
    bool stereoSource = false;
    GainMatrix spatial;
    float gLL = 1.0f, gLR = 0.0f, gRL = 0.0f, gRR = 1.0f;
};

// The channel format (ChannelFormat) of a rendered Voice: 7.1 or 5.1 by a usable multichannel
// render, else stereo or mono.
int VoiceChannelFormat(const Voice& voice);

// Adds one source sample pair, scaled by `gain`, into column `column` of `channels`.
void AccumulateAafSample(std::vector<std::vector<float>>& channels, int column, float left, float right, float gain,
                         const AafHandlePlacement& placement);

// Handles of the comp at `compIndex` of `layers` (the delivery plan's list), whose rendered Voice is
// `comp`. `handleSeconds` below 0 means 10 seconds, 0 no handles. `lfeGain` goes to the LFE of a
// 5.1 or 7.1 comp.
CompHandles RenderCompHandles(const std::vector<Layer>& layers, int compIndex, const Voice& comp,
                              const MixEngine& engine, int sampleRate, float handleSeconds, float lfeGain);

#pragma once
// A voice's audio from its layer: the source by the layer's processing mode, the band EQ, the
// varispeed pitch shift and the per-channel renders of multichannel sources. Layer rendering builds
// new voices with these; an evicted voice is rendered again with the same steps, so it comes back
// with exactly the audio it had.

#include <vector>

#include "project/layer.h"

struct MixEngine;
struct Voice;

// Loads the layer's audio by procMode into the voice (buffers, stereo flag, frame count): a fill at
// its duration times the pitch ratio, rebuilt from fillChunks when they add up to within 50 ms of
// that length (then `rebuiltFromChunks` is set), else rendered and its chunks recorded in the voice;
// a clip or region through the source cache; an alloy through the alloy cache. False when nothing
// usable came back (a region needs at least one sample).
bool LoadLayerAudio(const Layer& layer, int rate, Voice& voice, bool& rebuiltFromChunks);

// Mono silence of max(1, int(rate x duration)) frames; the duration is clamped first.
void SetVoiceSilence(Voice& voice, int rate, float duration);

// The layer's band gains on `count` samples, when the layer has them and the engine's deconfliction
// bypass is not requested.
void ApplyLayerBandGains(const MixEngine& engine, const Layer& layer, std::vector<float>& samples, int count, int rate);

// Varispeed: with a shift beyond 0.01 semitones and more than 64 frames, resamples left (and right of
// a stereo voice) to floor(frames / ratio + 0.5) frames, so pitch and length change together, and
// sets the frame count and duration. The length is held to the project limit.
void ApplyVoicePitchShift(Voice& voice, float pitchShift, int rate);

// Cuts or zero-pads a channel of `frames` samples or fewer than 2; stretches any other by linear
// interpolation (position i x size / frames, the right neighbour held at the last sample).
void FitChannelToFrames(std::vector<float>& channel, int frames);

// Renders `voice` again from `layer` at `rate`: a placeholder or a failed load gives silence of the
// layer's length; then the band EQ and the pitch shift; with `withChannels` the per-channel renders.
void RenderVoiceAudio(MixEngine& engine, Voice& voice, const Layer& layer, int rate, bool withChannels);

// (Re)builds channelData, channelRoles, hasChannelData and channelsAmbix from a 3- to 12-channel or
// AmbiX source: fills replay the voice's chunks per channel, other layers read their region. Each
// channel gets the band EQ and is brought to the voice's frame count. Nothing for placeholders,
// alloys, layers without a file or voices without frames; hasChannelData stays false on failure.
void RenderVoiceChannels(MixEngine& engine, Voice& voice, const Layer& layer, int rate);

/*
 * Mixes voices into the output channels of an export, as speaker feeds or as first-order AmbiX. A
 * voice is first placed in time, then loaded with its source and gain matrix, then added window by
 * window; RenderExportTrack runs all three for one window. Loading needs a placed render, and a
 * window adds nothing until loading succeeded. Windows may also add to a shared left and right
 * diffuse send, which is filtered, decorrelated and spread over the outputs once the voices are
 * in. Reverb returns take a separate path and are panned to fixed directions.
 */
#include "export/render/export_track_render.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <span>

#include "audio/dsp/ambix.h"
#include "audio/dsp/decorrelator.h"
#include "audio/dsp/dsp_filters.h"
#include "audio/dsp/resample_ratio.h"
#include "audio/mix/layer_gain.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/voice_audio.h"
#include "audio/render/render_limits.h"
#include "audio/render/spatial_placement.h"
#include "audio/render/speaker_panning.h"
#include "audio/render/voice.h"
#include "audio/source/source_loaders.h"
#include "project/layer.h"

namespace {

constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;
constexpr int kAmbixComponents = 4;
constexpr double kDiffuseLowCut = 250.0;  // Hz
constexpr uint32_t kLeftDiffuseSeed = 0x9E3779B1u;
// One kSeedStep below the left seed: 0x9E3779B1 - 0x7A143589 = 0x24234428. The AmbiX pair thus has
// the same seeds as the first two outputs of a speaker layout.
constexpr uint32_t kRightDiffuseSeed = 0x24234428u;
constexpr uint32_t kSeedStep = 0x7A143589u;
constexpr int kReverbReturns = 8;
// Degrees, positive to the left. The returns alternate between left and right and together form a
// ring with 45 degrees between neighbours.
constexpr float kReturnAzimuths[kReverbReturns] = {22.5f, -22.5f, 67.5f, -67.5f, 112.5f, -112.5f, 157.5f, -157.5f};
constexpr float kReturnElevations[kReverbReturns] = {12.0f, 28.0f, 12.0f, 28.0f, 12.0f, 28.0f, 12.0f, 28.0f};

// The source a voice is exported from: its channels with their roles.
struct ExportSource {
    std::vector<std::vector<float>> channels;
    // Runs parallel to channels, except for an ambix source, whose roles are not looked at.
    std::vector<int> roles;
    bool ambix = false;
};

// The layer's own source at `rate`, every channel kept; false when it cannot be read or the layer
// plays otherwise (alloys, fills without recorded chunks).
bool ReadLayerSource(const Voice& voice, const Layer& layer, const MixEngine& engine, int rate,
                     int channelOrderFallback, ExportSource& source) {
    // On false the source may be partly filled, so the caller has to reset it before using it for
    // anything else.
    if (layer.procMode == kProcAlloy || layer.filepath.empty()) return false;
    SourceRegionRequest region = CurrentSourceRegionRequest(layer.filepath, layer.sourceOffset, 0.0f, rate);
    region.channelOrder = channelOrderFallback;
    bool loaded = false;
    if (layer.procMode == kProcFill) {
        if (voice.fillChunkCount < 1) return false;
        // The chunks were recorded for the fill before its varispeed, as the renderer made it.
        region.length = static_cast<float>(PitchShiftRatio(layer.pitchShift)) * ClampRenderSeconds(layer.duration);
        // Keeps the span within kMaxVoiceFillChunks whatever count the voice carries.
        const int chunkCount = std::min(voice.fillChunkCount, kMaxVoiceFillChunks);
        loaded = LoadTrackClipSource(layer.filepath, region, std::span<const FillChunk>(voice.fillChunks, chunkCount),
                                     source.channels, source.roles);
    } else {
        // A source duration of 0.01 s or less counts as not set, and the layer's own duration is
        // used.
        region.length = layer.sourceDuration > 0.01f ? layer.sourceDuration : layer.duration;
        loaded = LoadClipSourceResampled(layer.filepath, region, source.channels, source.roles, &source.ambix);
    }
    if (!loaded || source.channels.empty()) return false;
    // The gain matrix reads one role per channel, so a mismatch would index past the roles.
    if (!source.ambix && source.roles.size() != source.channels.size()) return false;
    const int frames = voice.frameCount;
    for (std::vector<float>& channel : source.channels) {
        // The layer's band EQ, as its voice was heard.
        ApplyLayerBandGains(engine, layer, channel, static_cast<int>(channel.size()), rate);
        if (HasPitchShift(layer.pitchShift)) ResampleBufferByRatio(channel, PitchShiftRatio(layer.pitchShift));
        // Cuts or pads with silence to the voice's frame count. This comes after the resample,
        // which can change the length, and the diffuse loop relies on it when it reads up to
        // frameCount without a check of its own.
        channel.resize(static_cast<size_t>(frames), 0.0f);
    }
    return true;
}

// The voice's rendered samples: left and right of a stereo voice, else its left samples as C.
void UseVoiceSamples(const Voice& voice, ExportSource& source) {
    // Clears channels, roles and the ambix flag that a failed ReadLayerSource may have left.
    source = ExportSource{};
    const size_t frames = static_cast<size_t>(voice.frameCount);
    // A voice marked stereo but without right samples is treated as mono.
    if (voice.stereo && !voice.right.empty()) {
        source.channels = {voice.left, voice.right};
        source.roles = {kRoleL, kRoleR};
    } else {
        source.channels = {voice.left};
        source.roles = {kRoleC};
    }
    for (std::vector<float>& channel : source.channels) channel.resize(frames, 0.0f);
}

// W, Y, Z, X of the unit direction of each speaker of the layout; zeros for speakers without one.
void SpeakerDirectionRows(SpeakerLayout layout, GainMatrix& rows) {
    // Indexed by component first, then speaker, so row c can serve directly as the speaker gains
    // of ambix channel c.
    rows.assign(kAmbixComponents, std::vector<float>(layout.size(), 0.0f));
    for (size_t k = 0; k < layout.size(); ++k) {
        float az = 0.0f, el = 0.0f;
        if (!SpeakerDirection(layout[k], az, el)) continue;
        float coefficients[kAmbixComponents];
        ComputeAmbixCoefficients(az, el, coefficients);
        for (int c = 0; c < kAmbixComponents; ++c) rows[c][k] = coefficients[c];
    }
}

// The encode gains of a mono or stereo source `amount` of the way toward the voice's position.
void BlendAmbixPlacement(const Voice& voice, int sourceCount, float amount, float elevation, GainMatrix& gains) {
    for (int i = 0; i < sourceCount && i < 2; ++i) {
        float azimuth = voice.azimuth;
        // Positive azimuth is to the left: at azimuth 0 with a spread of 0.5 the left channel goes
        // to +0.5 and the right to -0.5 radians.
        if (sourceCount == 2) azimuth += i == 0 ? voice.spread : -voice.spread;
        float placed[kAmbixComponents];
        ComputeAmbixCoefficients(azimuth, elevation, placed);
        std::vector<float>& row = gains[i];
        // A linear blend per component: an amount of 0 keeps the encode gains, 1 replaces them,
        // and 0.25 takes a quarter of the placed gain and three quarters of the old one.
        for (int c = 0; c < kAmbixComponents; ++c) row[c] = amount * placed[c] + (1.0f - amount) * row[c];
    }
}

// A hand-placed voice lifted by its elevation after the placement: Z = sin(e) W, Y and X x cos(e).
void LiftAmbixRows(float elevation, GainMatrix& gains) {
    // Past 90 degrees the cosine turns negative and would mirror Y and X, so the angle is capped.
    // At 30 degrees Z becomes 0.5 W, and Y and X are scaled by about 0.87.
    const float e = std::min(elevation, std::numbers::pi_v<float> / 2.0f);
    for (std::vector<float>& row : gains) {
        row[2] = std::sin(e) * row[0];
        row[1] *= std::cos(e);
        row[3] *= std::cos(e);
    }
}

// Returns gains[source channel][output]. There are four cases: ambix to AmbiX passes components
// straight through, ambix to speakers weights them by speaker direction, and channels with roles
// are either encoded to AmbiX or masked onto the speakers and then placed. Entries no case fills
// stay 0 and are silent.
GainMatrix BuildGainMatrix(const Voice& voice, const ExportSource& source, const OutputFormatInfo& info, float amount,
                           bool simple) {
    const int n = static_cast<int>(source.channels.size());
    const int c = info.channelCount();
    GainMatrix gains(static_cast<size_t>(n), std::vector<float>(static_cast<size_t>(c), 0.0f));
    if (source.ambix && info.isAmbiX) {
        // The bound covers sources or outputs with fewer than four components; source channels
        // beyond the fourth get no gain.
        for (int i = 0; i < std::min({n, kAmbixComponents, c}); ++i) gains[i][i] = 1.0f;
        return gains;
    }
    if (source.ambix) {
        GainMatrix directions;
        SpeakerDirectionRows(info.layout(), directions);
        for (int i = 0; i < std::min(n, kAmbixComponents); ++i) gains[i] = directions[i];
        return gains;
    }
    if (info.isAmbiX) {
        GainMatrix encode;
        ComputeAmbixEncodeGains(n, simple && n == 2, source.roles, encode);
        if (simple && amount > 0.0f) {
            // A hand-placed voice is blended at elevation 0 because LiftAmbixRows adds its
            // elevation afterwards; passing it here as well would apply it twice.
            const float elevation = voice.manualPlacement ? 0.0f : voice.elevation;
            BlendAmbixPlacement(voice, n, amount, elevation, encode);
        }
        if (voice.manualPlacement && voice.elevation > 1e-4f && simple) LiftAmbixRows(voice.elevation, encode);
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < std::min(c, kAmbixComponents); ++k) {
                gains[i][k] = encode[i][k];
            }
        }
        return gains;
    }
    for (int i = 0; i < n; ++i) BuildChannelGainMask(source.roles[i], info.layout(), gains[i]);
    ApplySpatialPlacement(gains, voice, n, c, info.layout(), amount, voice.elevation, simple);
    return gains;
}

// channel[t - windowFirst] += env[j] x source[j] x gain for every j whose t = p0 + j lies in the window
// and the channel; env holds the window's envelope from sample jFirst on.
void AddWeighted(std::vector<float>& channel, int64_t windowFirst, int64_t windowLength, const float* env,
                 int64_t jFirst, const std::vector<float>& source, int64_t p0, float gain) {
    // The channel may be shorter than the window, so the smaller length bounds the writes.
    const int64_t limit = std::min<int64_t>(windowLength, static_cast<int64_t>(channel.size()));
    const int64_t first = jFirst;
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(source.size()), windowFirst + limit - p0);
    float* out = channel.data();
    const float* in = source.data();
    // With p0 = 100 and a window starting at 512, shift is -412 and sample 412 lands at index 0.
    // jFirst must therefore be at least windowFirst - p0, or the index would be negative.
    const int64_t shift = p0 - windowFirst;  // output index of source sample j: shift + j
    for (int64_t j = first; j < end; ++j) out[shift + j] += env[j - jFirst] * in[j] * gain;
}

// Each sample advances the decorrelator's state, so consecutive blocks have to be passed in order.
void AddDecorrelated(Decorrelator& decorrelator, const float* in, float* out, int64_t count, float gain) {
    for (int64_t i = 0; i < count; ++i) out[i] += gain * DecorrelateSample(decorrelator, in[i]);
}

}  // namespace

// Works out where the voice lies on the export's timeline without loading its audio. On false the
// render is left without audio, and RenderExportVoiceWindow ignores it.
bool PlaceExportVoice(const Voice& voice, int voiceIndex, const MixEngine& engine, const ExportTrackSettings& settings,
                      ExportVoiceRender& render) {
    render = ExportVoiceRender{};
    render.params = ComputeVoiceFadeTimes(voice, voiceIndex, engine, settings.gain, settings.rate, settings.rangeStart);
    if (!render.params.valid || voice.frameCount <= 0) return false;
    // Only the address is kept, so the Voice must stay alive and in place as long as the render is
    // used.
    render.voice = &voice;
    render.first = render.params.startFrame;
    render.end = render.first + voice.frameCount;
    return true;
}

bool LoadExportVoice(ExportVoiceRender& render, const MixEngine& engine, const std::vector<Layer>& layers,
                     const OutputFormatInfo& info, const ExportTrackSettings& settings) {
    if (render.voice == nullptr) return false;
    const Voice& voice = *render.voice;
    try {
        ExportSource source;
        const bool validLayer = voice.layerIndex >= 0 && voice.layerIndex < static_cast<int>(layers.size());
        // The index is checked before the layer is touched. A voice without a valid layer, or
        // whose source cannot be used, is exported from its already rendered samples.
        if (!validLayer || !ReadLayerSource(voice, layers[voice.layerIndex], engine, settings.rate,
                                            settings.channelOrderFallback, source)) {
            UseVoiceSamples(voice, source);
        }
        // The export's spatial amount scales automatic placement only; a hand-placed voice keeps
        // its own amount.
        const float amount =
            voice.manualPlacement ? voice.placementAmount : voice.placementAmount * settings.spatialAmount;
        const int n = static_cast<int>(source.channels.size());
        // Simple means mono, or a left and right pair in that order. Only such sources get a
        // diffuse send or are blended toward a position in AmbiX. The count is tested first, so
        // roles[1] is read only when there are two channels.
        render.simple =
            !source.ambix && (n <= 1 || (n == 2 && source.roles[0] == kRoleL && source.roles[1] == kRoleR));
        render.gains = BuildGainMatrix(voice, source, info, amount, render.simple);
        render.outputs = info.channelCount();
        const float diffuse = std::clamp(settings.spatialDiffuse, 0.0f, 1.0f);
        render.send = 0.0f;
        if (diffuse > 0.001f && render.simple && n >= 1) {
            render.send = ComputeDiffuseSend(diffuse, voice.weight, voice.rearAmount);
        }
        // Moved only now, because building the gains above still reads the source's channels.
        render.source = std::move(source.channels);
        render.loaded = true;
    } catch (const std::bad_alloc&) {
        // A voice too large to copy is left out rather than ending the export's thread.
        render = ExportVoiceRender{};
        return false;
    }
    return true;
}

void RenderExportVoiceWindow(ExportVoiceRender& render, ExportChannels& channels, int64_t windowFirst,
                             int64_t windowLength, float* diffuseLeft, float* diffuseRight) {
    if (!render.loaded || windowLength <= 0) return;
    const Voice& voice = *render.voice;
    const int64_t p0 = render.first;
    // The voice's own sample range is cut to the window. A voice of 1000 frames at p0 = 100 and a
    // window of 256 from 512 give samples 412 up to, but not including, 668.
    const int64_t jFirst = std::max<int64_t>(0, windowFirst - p0);
    const int64_t jEnd = std::min<int64_t>(voice.frameCount, windowFirst + windowLength - p0);
    if (jEnd <= jFirst) return;
    render.envelope.resize(static_cast<size_t>(jEnd - jFirst));
    float* env = render.envelope.data();
    // The envelope is computed once per window and shared by all source and output pairs and by
    // the diffuse send.
    for (int64_t j = jFirst; j < jEnd; ++j) env[j - jFirst] = VoiceGainAt(voice, render.params, j);

    const int n = static_cast<int>(render.source.size());
    const int outputs = std::min(render.outputs, static_cast<int>(channels.size()));
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < outputs; ++k) {
            const float g = render.gains[i][k];
            if (g == 0.0f) continue;  // a NaN gain is not skipped
            AddWeighted(channels[k], windowFirst, windowLength, env, jFirst, render.source[i], p0, g);
        }
    }

    // Written as a negated comparison so that a NaN send also stops here.
    if (!diffuseLeft || !diffuseRight || !(render.send > 0.0f)) return;
    const float send = render.send;
    const std::vector<float>& sl = render.source[0];
    // A mono source feeds both sides of the send.
    const std::vector<float>& sr = render.source[n >= 2 ? 1 : 0];
    const int64_t shift = p0 - windowFirst;
    for (int64_t j = jFirst; j < jEnd; ++j) {
        const float w = send * env[j - jFirst];
        // Nothing checks the length of the send buffers here, so both must hold windowLength
        // samples.
        diffuseLeft[shift + j] += w * sl[j];
        diffuseRight[shift + j] += w * sr[j];
    }
}

void RenderExportTrack(const Voice& voice, int voiceIndex, const MixEngine& engine, const std::vector<Layer>& layers,
                       const OutputFormatInfo& info, ExportChannels& channels, int64_t frames,
                       const ExportTrackSettings& settings, float* diffuseLeft, float* diffuseRight) {
    if (frames <= 0 || info.channelOrder.empty()) return;
    ExportVoiceRender render;
    if (!PlaceExportVoice(voice, voiceIndex, engine, settings, render)) return;
    if (!LoadExportVoice(render, engine, layers, info, settings)) return;
    // The whole export is a single window starting at frame 0, and the loaded source is freed on
    // return.
    RenderExportVoiceWindow(render, channels, 0, frames, diffuseLeft, diffuseRight);
}

void SpreadDiffuseSend(float* diffuseLeft, float* diffuseRight, int64_t frames, int rate, const OutputFormatInfo& info,
                       ExportChannels& channels) {
    // A fresh state each time suits one pass over the whole send. A send handled in blocks needs
    // one DiffuseSpread kept across SpreadDiffuseSendBlock calls, or the filters would restart at
    // each block.
    DiffuseSpread spread;
    SpreadDiffuseSendBlock(spread, diffuseLeft, diffuseRight, frames, rate, info, channels);
}

void SpreadDiffuseSendBlock(DiffuseSpread& spread, float* diffuseLeft, float* diffuseRight, int64_t frames, int rate,
                            const OutputFormatInfo& info, ExportChannels& channels) {
    if (frames <= 0 || !diffuseLeft || !diffuseRight || info.channelOrder.empty() || channels.empty()) return;
    // The send buffers are filtered in place, so the same block must not be passed twice.
    SubtractLowPassBlock(diffuseLeft, frames, rate, kDiffuseLowCut, spread.lowLeft);
    SubtractLowPassBlock(diffuseRight, frames, rate, kDiffuseLowCut, spread.lowRight);
    const int outputs = std::min(info.channelCount(), static_cast<int>(channels.size()));
    auto writable = [&](int k) { return std::min<int64_t>(frames, static_cast<int64_t>(channels[k].size())); };

    if (info.isAmbiX) {
        // Set up on the first block only; later blocks carry on with the state reached. The number
        // made depends on the output format, so one DiffuseSpread has to stay with one format.
        if (spread.decorrelators.empty()) {
            spread.decorrelators.resize(2);
            SetupDecorrelator(spread.decorrelators[0], kLeftDiffuseSeed);
            SetupDecorrelator(spread.decorrelators[1], kRightDiffuseSeed);
        }
        Decorrelator& left = spread.decorrelators[0];
        Decorrelator& right = spread.decorrelators[1];
        float gl[kAmbixComponents], gr[kAmbixComponents];
        ComputeAmbixCoefficients(90.0f * kDegrees, 15.0f * kDegrees, gl);
        ComputeAmbixCoefficients(-90.0f * kDegrees, 15.0f * kDegrees, gr);
        const int components = std::min(outputs, kAmbixComponents);
        for (int64_t i = 0; i < frames; ++i) {
            // Both decorrelators run on every frame, even past the end of a short channel, which
            // keeps the two in step.
            const float l = DecorrelateSample(left, diffuseLeft[i]);
            const float r = DecorrelateSample(right, diffuseRight[i]);
            for (int k = 0; k < components; ++k) {
                if (i < writable(k)) channels[k][i] += gl[k] * l + gr[k] * r;
            }
        }
        return;
    }

    int speakers = 0;
    for (int role : info.channelOrder) speakers += role >= kRoleL && role <= kRoleRtr && role != kRoleLFE ? 1 : 0;
    // Decorrelated signals add in power, so this gain keeps the total independent of the speaker
    // count: with five speakers f is about 0.447, and five times 0.2 in power makes 1.
    const float f = speakers > 0 ? 1.0f / std::sqrt(static_cast<float>(speakers)) : 1.0f;
    if (spread.decorrelators.empty()) {
        spread.decorrelators.resize(static_cast<size_t>(info.channelCount()));
        uint32_t seed = kLeftDiffuseSeed;
        // One decorrelator per output, LFE included, so that k indexes them directly. The unsigned
        // seed wraps below zero, which is well defined: the third is 0xAA0F0E9F.
        for (int k = 0; k < info.channelCount(); ++k, seed -= kSeedStep) {
            SetupDecorrelator(spread.decorrelators[static_cast<size_t>(k)], seed);
        }
    }
    spread.mixed.resize(static_cast<size_t>(frames));
    float* mixed = spread.mixed.data();
    for (int k = 0; k < info.channelCount(); ++k) {
        const int role = info.channelOrder[k];
        float az = 0.0f, el = 0.0f;
        if (k >= outputs || role == kRoleLFE || !SpeakerDirection(role, az, el)) continue;
        // Share of the left send by direction: 1 at 90 degrees left, 0.75 at 30 degrees left, 0.5
        // straight ahead and 0 at 90 degrees right.
        const float b = 0.5f + 0.5f * std::sin(az);
        for (int64_t i = 0; i < frames; ++i) mixed[i] = (1.0f - b) * diffuseRight[i] + b * diffuseLeft[i];
        AddDecorrelated(spread.decorrelators[static_cast<size_t>(k)], mixed, channels[k].data(), writable(k), f);
    }
}

void SpatialRemix(const std::vector<std::vector<float>>& returns, int64_t count, const OutputFormatInfo& info,
                  ExportChannels& channels) {
    // Returns beyond the eighth have no direction in the tables and are not mixed.
    const int used = std::min(static_cast<int>(returns.size()), kReverbReturns);
    const int outputs = std::min(info.channelCount(), static_cast<int>(channels.size()));
    if (used <= 0 || outputs <= 0 || count <= 0) return;
    // The squared scales add up to 2 whatever the count: eight returns get 0.5 each, two get 1.
    // The overall level thus does not grow with the number of returns.
    const float scale = std::sqrt(2.0f / static_cast<float>(used));
    std::vector<float> weights(static_cast<size_t>(outputs), 0.0f);
    for (int r = 0; r < used; ++r) {
        const float az = kReturnAzimuths[r] * kDegrees;
        const float el = kReturnElevations[r] * kDegrees;
        // The speaker branch writes only weights above its threshold, so without this reset the
        // previous return's gains would remain.
        std::fill(weights.begin(), weights.end(), 0.0f);
        if (info.isAmbiX) {
            float coefficients[kAmbixComponents];
            ComputeAmbixCoefficients(az, el, coefficients);
            for (int k = 0; k < std::min(outputs, kAmbixComponents); ++k) weights[k] = scale * coefficients[k];
        } else {
            std::vector<float> gains;
            PanToLayout(az, el, info.layout(), gains);
            for (int k = 0; k < outputs && k < static_cast<int>(gains.size()); ++k) {
                const float w = scale * gains[k];
                // Tiny gains stay at 0, which lets the mixing loop skip that output altogether.
                if (w > 1e-6f) weights[k] = w;
            }
        }
        const std::vector<float>& in = returns[r];
        for (int k = 0; k < outputs; ++k) {
            const float w = weights[k];
            if (w == 0.0f) continue;
            std::vector<float>& out = channels[k];
            // The returns and outputs may differ in length; the shortest one ends the mix.
            const int64_t n = std::min({count, static_cast<int64_t>(in.size()), static_cast<int64_t>(out.size())});
            for (int64_t i = 0; i < n; ++i) out[i] += w * in[i];
        }
    }
}

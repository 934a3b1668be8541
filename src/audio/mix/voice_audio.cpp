/*
 * Fills a voice's buffers from its layer in an order the steps depend on: load or silence, band
 * gains, pitch shift, then the per-channel renders. A fill is loaded at a length the pitch shift
 * brings back to the layer's duration, and the channels are fitted to the frame count that shift
 * leaves. Running out of memory while loading, shifting or building channels is caught here, and
 * the voice ends up silent or without channel data.
 */
#include "audio/mix/voice_audio.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "audio/dsp/dsp_filters.h"
#include "audio/dsp/dsp_resample.h"
#include "audio/mix/mix_engine.h"
#include "audio/render/alloy_cache.h"
#include "audio/render/fill_render.h"
#include "audio/render/fill_splice.h"
#include "audio/render/render_limits.h"
#include "audio/render/voice.h"
#include "audio/source/source_loaders.h"

namespace {

// Output frames that replaying the chunks produces, added in 64 bits.
int64_t ChunkListFrames(const std::vector<FillChunk>& chunks) {
    // A chunk overlaps the audio before it by its crossfade, so it adds only the rest: lengths
    // 1000 and 800 with crossfades 0 and 100 give 1700 frames.
    int64_t frames = 0;
    for (const FillChunk& chunk : chunks) frames += int64_t{chunk.length} - chunk.crossfade;
    return frames;
}

bool LoadByProcMode(const Layer& layer, int rate, Voice& voice, bool& rebuiltFromChunks) {
    // Any format but mono loads as a stereo pair; the separate channels of a wider source come
    // from RenderVoiceChannels.
    const bool stereo = layer.fmt != kFormatMono;
    switch (layer.procMode) {
        case kProcFill: {
            // The later pitch shift divides the length by the same ratio: at ratio 2 a 3 s layer
            // is filled for 6 s and ends at 3 s again.
            const float target =
                static_cast<float>(PitchShiftRatio(layer.pitchShift)) * ClampRenderSeconds(layer.duration);
            const int64_t targetFrames = RenderFrames(rate, target);
            // Chunks recorded for another duration or pitch no longer add up to the target, and
            // the fill is then rendered afresh. At 48000 Hz the tolerance is about 2400 frames.
            if (!layer.fillChunks.empty() &&
                std::llabs(ChunkListFrames(layer.fillChunks) - targetFrames) <= RenderFrames(rate, 0.05)) {
                rebuiltFromChunks = true;
                return RenderFillChunks(layer, rate, voice, nullptr, nullptr, false, target);
            }
            return RenderFillLayerAudio(layer.filepath, layer.sourceOffset, target, rate, stereo, voice,
                                        layer.groupTrack, layer.fillLoop);
        }
        case kProcClip:
            return LoadClipLayerAudio(layer.filepath, layer.sourceOffset, layer.sourceDuration, rate, stereo, voice);
        case kProcAlloy:
            return RenderAlloyCached(layer, rate, stereo, voice);
        default:
            return LoadLayerRegionAudio(layer.filepath, layer.sourceOffset, layer.sourceDuration, rate, stereo,
                                        voice);
    }
}

}  // namespace

bool LoadLayerAudio(const Layer& layer, int rate, Voice& voice, bool& rebuiltFromChunks) {
    rebuiltFromChunks = false;
    try {
        return LoadByProcMode(layer, rate, voice, rebuiltFromChunks);
    } catch (const std::bad_alloc&) {
        // The voice may be partly written at this point; RenderVoiceAudio answers false by putting
        // silence over it.
        return false;
    }
}

void SetVoiceSilence(Voice& voice, int rate, float duration) {
    const int frames = std::max(1, RenderFrames(rate, ClampRenderSeconds(duration)));
    voice.right.clear();
    voice.stereo = false;
    try {
        voice.left.assign(static_cast<std::size_t>(frames), 0.0f);
        voice.frameCount = frames;
    } catch (const std::bad_alloc&) {
        // A single sample keeps the buffer and the frame count in agreement when the full length
        // can't be allocated.
        voice.left.assign(1, 0.0f);
        voice.frameCount = 1;
    }
}

void ApplyLayerBandGains(const MixEngine& engine, const Layer& layer, std::vector<float>& samples, int count,
                         int rate) {
    if (!layer.hasEqGains || engine.deconBypassRequested.load(std::memory_order_relaxed)) return;
    // The count is held to the buffer's size, so a frame count larger than the buffer can't run
    // past its end.
    ApplyBandGains(samples.data(), std::min(count, static_cast<int>(samples.size())), rate, layer.eqGains);
}

void ApplyVoicePitchShift(Voice& voice, float pitchShift, int rate) {
    if (!HasPitchShift(pitchShift) || voice.frameCount <= 64 || rate < 1) return;
    const double ratio = PitchShiftRatio(pitchShift);
    const double length = std::floor(voice.frameCount / ratio + 0.5);
    // The limit is applied while the length is still a double, because a very small ratio could
    // give a value no int can hold.
    const int frames = static_cast<int>(std::min(length, static_cast<double>(RenderFrames(rate, kMaxProjectSeconds))));
    if (frames <= 0) return;
    const ResampleRequest request{frames, ratio};
    try {
        ResampleSinc(request, voice.left);
        if (voice.stereo && !voice.right.empty()) ResampleSinc(request, voice.right);
    } catch (const std::bad_alloc&) {
        // Left may already be resampled when right fails, so both give way to mono silence at the
        // duration from before the shift.
        SetVoiceSilence(voice, rate, voice.duration);
        return;
    }
    // Set only once the buffers have their new length; the block planner takes the voice's end,
    // fades and curve positions from the duration.
    voice.frameCount = frames;
    voice.duration = static_cast<float>(static_cast<double>(frames) / rate);
}

void FitChannelToFrames(std::vector<float>& channel, int frames) {
    const std::size_t n = channel.size();
    if (n == static_cast<std::size_t>(frames) || n < 2) {
        channel.resize(static_cast<std::size_t>(frames), 0.0f);
        return;
    }
    std::vector<float> fitted(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        // Stretching 4 samples to 8 frames, frame 3 reads position 1.5, halfway between samples 1
        // and 2; frame 7 reads 3.5, where both neighbours are sample 3.
        const double position = static_cast<double>(i) * static_cast<double>(n) / frames;
        const std::size_t index = static_cast<std::size_t>(position);
        const std::size_t next = std::min(index + 1, n - 1);
        const double frac = position - static_cast<double>(index);
        fitted[static_cast<std::size_t>(i)] =
            static_cast<float>(channel[index] + (channel[next] - channel[index]) * frac);
    }
    channel = std::move(fitted);
}

void RenderVoiceAudio(MixEngine& engine, Voice& voice, const Layer& layer, int rate, bool withChannels) {
    bool rebuiltFromChunks = false;
    const bool loaded = !layer.placeholder && LoadLayerAudio(layer, rate, voice, rebuiltFromChunks);
    if (!loaded) SetVoiceSilence(voice, rate, layer.duration);
    if (voice.frameCount > 0) {
        ApplyLayerBandGains(engine, layer, voice.left, voice.frameCount, rate);
        if (voice.stereo) ApplyLayerBandGains(engine, layer, voice.right, voice.frameCount, rate);
    }
    ApplyVoicePitchShift(voice, layer.pitchShift, rate);
    // Comes last because it needs the frame count after the shift and, for a fill, the voice as
    // the load left it.
    if (withChannels) RenderVoiceChannels(engine, voice, layer, rate);
}

void RenderVoiceChannels(MixEngine& engine, Voice& voice, const Layer& layer, int rate) {
    // Cleared before any early return, so a voice rendered again never keeps channels from its
    // previous audio.
    voice.channelData.clear();
    voice.channelRoles.clear();
    voice.hasChannelData = false;
    voice.channelsAmbix = false;
    if (layer.placeholder || layer.filepath.empty() || layer.procMode == kProcAlloy || voice.frameCount <= 0) return;
    try {
        // Built in locals and moved into the voice once every channel is fitted, so a failure
        // halfway leaves no partial set.
        std::vector<std::vector<float>> channels;
        std::vector<int> roles;
        bool ambisonic = false;
        bool loaded = false;
        if (layer.procMode == kProcFill) {
            loaded = SpliceSourceSegments(engine, layer, voice, rate, channels, roles);
        } else {
            // A source duration of 0.01 s or less counts as unset: with 0 and a layer duration of
            // 4 s, 4 s are read.
            const float length = layer.sourceDuration > 0.01f ? layer.sourceDuration : layer.duration;
            const SourceRegionRequest region =
                CurrentSourceRegionRequest(layer.filepath, layer.sourceOffset, length, rate);
            loaded = LoadSourceResampled(layer.filepath, region, channels, roles, &ambisonic);
        }
        if (!loaded || channels.empty()) return;
        for (std::vector<float>& channel : channels) {
            ApplyLayerBandGains(engine, layer, channel, static_cast<int>(channel.size()), rate);
            // The channels skip ApplyVoicePitchShift; this fit shifts them instead. At ratio 2 a
            // 96000-frame channel is squeezed into the voice's 48000 frames.
            FitChannelToFrames(channel, voice.frameCount);
        }
        voice.channelData = std::move(channels);
        voice.channelRoles = std::move(roles);
        voice.channelsAmbix = ambisonic;
        voice.hasChannelData = true;
    } catch (const std::bad_alloc&) {
        voice.channelData.clear();
        voice.channelRoles.clear();
    }
}

/*
 * Turns one project layer into a voice ready for the mix and writes back to the layer what the
 * render found out. File ids are resolved to paths first; then a private Voice is filled with
 * audio or silence and passes through band EQ, scale snap, pitch shift, curves, peak limit and
 * loudness gain, an order that matters because later steps work on what earlier ones left. The
 * engine's voice lists are extended in a separate hand-over under its mutex, so several layers can
 * be rendered at once and appended in order.
 */
#include "audio/mix/layer_render.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>

#include "audio/mix/layer_gain.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/voice_audio.h"
#include "audio/mix/voice_placement.h"
#include "audio/render/fill_render.h"
#include "audio/render/layer_pitch.h"
#include "audio/render/render_limits.h"
#include "audio/render/voice.h"
#include "audio/source/waveform_overview.h"
#include "foundation/clamp.h"
#include "foundation/file_relink.h"
#include "project/event.h"
#include "project/layer.h"
#include "project/sounding_time.h"

namespace {

constexpr float kOverviewPeakLimit = 0.5f;

// Steps before the audio: timing, links, placement seed and static gain.
void DescribeVoice(Voice& voice, const Layer& layer, const Event* event, const float* eventGain) {
    // The gain set here is provisional: the overview does not exist yet, so LimitPeakGain works it
    // out again once the audio is final.
    CopyLayerFieldsToVoice(voice, layer);
    voice.syncOffset = layer.audioSyncOffset;
    voice.transient = layer.transient;
    voice.layerId = layer.id;
    voice.weight = ClampFloat(layer.weight, 0.0f, 1.0f);
    std::copy(std::begin(layer.bandEnergy), std::end(layer.bandEnergy), voice.bandEnergy);
    // With an empty file id the seed depends on the path, so paths must be resolved before this
    // point.
    voice.placementSeed = ComputePlacementSeed(layer.fileId, layer.filepath, layer.sourceOffset);
    ComputeLayerSpatialParams(voice, event);
    voice.track = layer.track;
    voice.muted = layer.muted || (event != nullptr && event->muted);
    if (eventGain != nullptr) voice.eventGain = *eventGain;
    if (event != nullptr) voice.reverbSend = event->reverbSend;
}

void ApplyVoiceBandGains(const MixEngine& engine, const Layer& layer, Voice& voice, int rate) {
    if (voice.frameCount <= 0) return;
    ApplyLayerBandGains(engine, layer, voice.left, voice.frameCount, rate);
    // Mono voices carry audio in the left channel alone.
    if (voice.stereo) ApplyLayerBandGains(engine, layer, voice.right, voice.frameCount, rate);
}

// A fill whose pitch shift changed since its chunks were made is rendered again at the new length.
void RerenderShiftedFill(const MixEngine& engine, Layer& layer, Voice& voice, int rate) {
    // The wanted length is taken before the pitch shift: a ratio of 2 on a 3 s layer asks for 6 s
    // of fill.
    const float target = static_cast<float>(PitchShiftRatio(layer.pitchShift)) * ClampRenderSeconds(layer.duration);
    // Up to 50 ms of difference, 2400 frames at 48 kHz, keeps the audio already there.
    if (std::fabs(voice.frameCount - static_cast<double>(target) * rate) <= 0.05 * rate) return;
    // Rendering into a scratch voice leaves the current audio whole when the fill fails or comes
    // back empty.
    auto scratch = std::make_unique<Voice>();
    if (!RenderFillLayerAudio(layer.filepath, layer.sourceOffset, target, rate, layer.fmt != kFormatMono, *scratch,
                              layer.groupTrack, layer.fillLoop) ||
        scratch->frameCount <= 0) {
        return;
    }
    // Just the audio, chunks and splices move over; assigning the whole scratch voice would wipe
    // the timing, seed and event fields DescribeVoice set.
    voice.left = std::move(scratch->left);
    voice.right = std::move(scratch->right);
    voice.stereo = scratch->stereo;
    voice.frameCount = scratch->frameCount;
    std::copy(std::begin(scratch->fillChunks), std::end(scratch->fillChunks), voice.fillChunks);
    voice.fillChunkCount = scratch->fillChunkCount;
    std::copy(std::begin(scratch->splicePos), std::end(scratch->splicePos), voice.splicePos);
    std::copy(std::begin(scratch->spliceFade), std::end(scratch->spliceFade), voice.spliceFade);
    voice.spliceCount = scratch->spliceCount;
    // The layer's stored chunks must describe the audio the voice now holds, not the replaced one.
    layer.fillChunks.assign(voice.fillChunks, voice.fillChunks + voice.fillChunkCount);
    // The new audio gets the band EQ the replaced audio had, as a later re-render would give it.
    ApplyVoiceBandGains(engine, layer, voice, rate);
}

void CopyCurves(Voice& voice, const Layer& layer, const Event* event) {
    if (layer.hasIntGain) {
        std::copy(std::begin(layer.intGain), std::end(layer.intGain), voice.intGain);
        voice.hasIntGain = true;
    }
    if (layer.hasFillGain) {
        std::copy(std::begin(layer.fillGain), std::end(layer.fillGain), voice.fillGain);
        voice.hasFillGain = true;
        // The fill gain curve spans the whole event when there is one, otherwise the layer's own
        // length.
        voice.fillGainSpan = event != nullptr ? event->duration : layer.duration;
    }
    if (layer.hasDeconGain) {
        std::copy(std::begin(layer.deconGain), std::end(layer.deconGain), voice.deconGain);
        voice.hasDeconGain = true;
    }
    if (layer.procMode == kProcFill && event != nullptr && (event->shape == kShapeFill || event->shape == kShapeBed)) {
        voice.eventIntensity = event->intensity;
        voice.eventIntensityCount = kCurvePoints;
        voice.intensityScale = event->intensityScale;
        voice.eventIsBed = event->shape == kShapeBed;
    }
}

// The overview, and the layer's gain with the overview's peak limit.
void LimitPeakGain(Voice& voice, const Layer& layer) {
    // Must come before LayerVoiceGain, which reads the overview's peak.
    BuildWaveformOverview(voice);
    voice.gain = LayerVoiceGain(layer, voice);
    voice.baseGain = voice.gain;
}

}  // namespace

float WeightFactor(float weight) {
    // Written as a negated test so that a NaN weight also gives 1. Halfway down the slope, 0.775
    // gives 1 - 0.3 x 0.5 = 0.85.
    if (!(weight > 0.7f)) return 1.0f;
    return 1.0f - 0.3f * ClampFloat((weight - 0.7f) / 0.15f, 0.0f, 1.0f);
}

float LayerVoiceGain(const Layer& layer, const Voice& voice) {
    float gain = LayerLevel(layer) * WeightFactor(layer.weight);
    // A peak of 0.8 scales the gain by 0.5 / 0.8 = 0.625. Quieter voices are never raised, and a
    // zero peak never reaches the division.
    if (voice.overviewPeak > kOverviewPeakLimit) gain *= kOverviewPeakLimit / voice.overviewPeak;
    return gain;
}

void CopyLayerFieldsToVoice(Voice& voice, const Layer& layer) {
    voice.start = LayerSoundingStart(layer);
    voice.placedStart = layer.startTime;
    voice.duration = ClampRenderSeconds(layer.duration);
    voice.eventIdx = layer.eventIdx;
    voice.group = layer.group;
    // Reads the voice's present overview peak, so a voice refreshed after its overview was built
    // keeps its peak limit.
    voice.gain = LayerVoiceGain(layer, voice);
}

uint32_t ComputePlacementSeed(const std::string& fileId, const std::string& filepath, float sourceOffset) {
    uint32_t hash = 0x811C9DC5u;
    const auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 16777619u;
    };
    for (unsigned char c : fileId.empty() ? filepath : fileId) mix(c);
    const double millis = static_cast<double>(sourceOffset) * 1000.0;
    // The clamp keeps llround within the range of long long, and a NaN or infinite offset counts
    // as 0.
    const long long rounded = std::isfinite(millis) ? std::llround(std::clamp(millis, -1e15, 1e15)) : 0;
    // Keeps the low 32 bits, negatives wrapping: 1.5 s becomes 1500, hashed as bytes DC, 05, 00,
    // 00, while -0.001 s becomes FFFFFFFF.
    const uint32_t low = static_cast<uint32_t>(static_cast<unsigned long long>(rounded));
    for (int shift = 0; shift < 32; shift += 8) mix(static_cast<unsigned char>((low >> shift) & 0xFFu));
    return hash == 0 ? 1u : hash;
}

void ResolveSourcePathById(LayerSource& source) {
    if (source.fileId.empty()) return;
    std::string path = ResolveLayerFileRef(source.fileId, source.filepath);
    if (!path.empty()) source.filepath = std::move(path);
}

void ResolveLayerPaths(Layer& layer) {
    layer.sourceMissing = false;
    if (!layer.fileId.empty()) {
        std::string path = ResolveLayerFileRef(layer.fileId, layer.filepath);
        if (path.empty()) {
            // The stored path is left as it was, so the render can still try to load from it.
            layer.sourceMissing = true;
        } else {
            layer.filepath = std::move(path);
        }
    }
    if (layer.procMode == kProcAlloy) {
        ResolveSourcePathById(layer.alloyMid);
        ResolveSourcePathById(layer.alloyHigh);
        ResolveSourcePathById(layer.alloyEnv);
    }
}

RenderedLayerVoice RenderLayerVoice(MixEngine& engine, Layer& layer, int layerIndex, int sampleRate,
                                    const float* eventGains, int eventCount, const Event* events, int scaleType,
                                    int scaleRoot, bool refresh) {
    if (layer.filepath.empty() && !layer.placeholder) return {};
    ResolveLayerPaths(layer);
    // An event index outside the lists is treated as no event, which leaves the voice its default
    // event gain.
    const bool known = layer.eventIdx >= 0 && layer.eventIdx < eventCount;
    const Event* event = known && events != nullptr ? &events[layer.eventIdx] : nullptr;
    const float* eventGain = known && eventGains != nullptr ? &eventGains[layer.eventIdx] : nullptr;
    return RenderResolvedLayerVoice(engine, layer, layerIndex, sampleRate, event, eventGain, scaleType, scaleRoot,
                                    refresh);
}

RenderedLayerVoice RenderResolvedLayerVoice(MixEngine& engine, Layer& layer, int layerIndex, int sampleRate,
                                            const Event* event, const float* eventGain, int scaleType, int scaleRoot,
                                            bool refresh, const std::function<void()>& betweenSteps) {
    const auto pause = [&betweenSteps] {
        if (betweenSteps) betweenSteps();
    };
    RenderedLayerVoice rendered;
    // Repeated here because a caller may come straight to this step without RenderLayerVoice.
    if (layer.filepath.empty() && !layer.placeholder) return rendered;

    auto owned = std::make_unique<Voice>();
    Voice& voice = *owned;
    DescribeVoice(voice, layer, event, eventGain);

    bool rebuiltFromChunks = false;
    bool loaded = false;
    std::string missingName;
    if (layer.placeholder) {
        SetVoiceSilence(voice, sampleRate, layer.duration);
    } else {
        loaded = LoadLayerAudio(layer, sampleRate, voice, rebuiltFromChunks);
        // Freshly made chunks are stored in the layer; chunks the audio was itself rebuilt from
        // are already there.
        if (loaded && layer.procMode == kProcFill && !rebuiltFromChunks && voice.fillChunkCount > 0) {
            layer.fillChunks.assign(voice.fillChunks, voice.fillChunks + voice.fillChunkCount);
        }
        if (!loaded) {
            if (!layer.filepath.empty()) {
                missingName = StoredFileName(layer.filepath);
                layer.sourceMissing = true;
            }
            // As a placeholder the layer is not loaded again by later renders; a refresh leaves it
            // unmarked, so the next render retries the file.
            if (!refresh) layer.placeholder = true;
            SetVoiceSilence(voice, sampleRate, layer.duration);
        }
    }
    voice.layerIndex = layerIndex;
    pause();
    ApplyVoiceBandGains(engine, layer, voice, sampleRate);

    // Snapping is skipped for audio of 128 frames or fewer and for fills rebuilt from stored
    // chunks. It runs before the pitch steps below because it may change the layer's pitch fields,
    // which they read.
    if (!refresh && scaleType != 0 && voice.frameCount > 128 && !rebuiltFromChunks) {
        SnapLayerToScale(layer, voice, sampleRate, scaleType, scaleRoot,
                         event != nullptr && event->scaleTuneOverride == 2);
    }
    // Only audio read from the source is rendered again; placeholders and failed loads stay silent.
    if (loaded && layer.procMode == kProcFill && HasPitchShift(layer.pitchShift) && voice.frameCount > 0) {
        RerenderShiftedFill(engine, layer, voice, sampleRate);
    }
    ApplyVoicePitchShift(voice, layer.pitchShift, sampleRate);
    CopyCurves(voice, layer, event);
    pause();
    // Waits for the pitch shift, so that the overview and its peak describe the audio that will
    // play.
    LimitPeakGain(voice, layer);
    pause();
    // The loudness gain is also kept in the layer, as normGain.
    ComputeLayerGain(engine, voice, sampleRate, &layer.normGain);
    pause();
    RenderVoiceChannels(engine, voice, layer, sampleRate);

    rendered.voice = std::move(owned);
    rendered.missingName = std::move(missingName);
    // Fade times travel beside the voice because the engine stores them in lists of their own.
    rendered.fadeIn = layer.fadeIn;
    rendered.fadeOut = layer.fadeOut;
    return rendered;
}

void AppendLayerVoice(MixEngine& engine, RenderedLayerVoice&& rendered) {
    if (!rendered.voice) return;
    // One lock covers all the lists, so entry i of the attack times, release times and voices
    // belongs to the same voice even when several threads append.
    std::lock_guard<std::mutex> lock(engine.mutex);
    if (!rendered.missingName.empty()) engine.missingSources.push_back(std::move(rendered.missingName));
    engine.attackTimes.push_back(rendered.fadeIn);
    engine.releaseTimes.push_back(rendered.fadeOut);
    engine.voices.push_back(std::move(*rendered.voice));
    // Stored last and with release order, so a thread that reads the new count with acquire also
    // sees the voice it counts.
    engine.voiceCount.store(static_cast<int>(engine.voices.size()), std::memory_order_release);
}

void RenderLayer(MixEngine& engine, Layer& layer, int layerIndex, int sampleRate, const float* eventGains,
                 int eventCount, const Event* events, int scaleType, int scaleRoot, bool refresh) {
    // The argument is evaluated first, so the whole render is over before the mutex is taken.
    AppendLayerVoice(engine, RenderLayerVoice(engine, layer, layerIndex, sampleRate, eventGains, eventCount, events,
                                              scaleType, scaleRoot, refresh));
}

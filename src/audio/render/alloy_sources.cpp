/*
 * Prepares the inputs of the alloy algorithms and finishes their output. FitAlloySources brings
 * four regions to one common length in a record that is reused between renders, and the channel
 * functions hand out plain pointers into it. After a core has filled the voice, FinishAlloyVoice
 * scales it to the level of those same sources and then shapes it with fades and the intensity
 * curve. The record must therefore stay unchanged from the fit to the finish.
 */
#include "audio/render/alloy_sources.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/render/render_limits.h"
#include "audio/render/voice.h"
#include "audio/source/source_cache.h"
#include "foundation/clamp.h"
#include "project/layer.h"

namespace {

double SumOfSquares(const float* samples, int count) {
    // The sum is kept in double so that small samples late in a long buffer still count.
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return sum;
}

float PeakOf(const std::vector<float>& samples, int count) {
    float peak = 0.0f;
    for (int i = 0; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

}  // namespace

AlloyChannel AlloyChannelOf(const AlloySources& sources, bool rightChannel) {
    AlloyChannel channel;
    channel.length = sources.length;
    for (int s = 0; s < kAlloySlots; ++s) {
        // Borrowed pointers: they hold only until the record's vectors are resized or refilled.
        // After a mono fit the right buffers are empty and must not be read.
        channel.buffer[s] = rightChannel ? sources.right[s].data() : sources.left[s].data();
        channel.loaded[s] = sources.loaded[s];
    }
    return channel;
}

AlloyChannels AlloyChannelsOf(const AlloySources& sources) {
    AlloyChannels channels;
    channels.channel[0] = AlloyChannelOf(sources, false);
    // For mono, count keeps its default of 1 and the second channel has null buffers.
    if (!sources.stereo) return channels;
    channels.channel[1] = AlloyChannelOf(sources, true);
    channels.count = 2;
    for (int s = 0; s < kAlloySlots; ++s) channels.sameInBoth[s] = sources.sameInBoth[s];
    return channels;
}

AlloyChannels MonoAlloyChannels(const AlloyChannel& sources) {
    AlloyChannels channels;
    channels.channel[0] = sources;
    return channels;
}

bool AlloySlotsAlike(const AlloyChannels& channels, std::initializer_list<int> slots) {
    if (channels.count < 2) return true;
    for (int s : slots) {
        if (!channels.sameInBoth[s]) return false;
    }
    return true;
}

float AlloyMorph(const Layer& layer) {
    const float m = layer.alloyMorph;
    // Written as a negated test so that NaN, which fails every comparison, also ends as 0.
    if (!(m > 0.0f)) return 0.0f;
    return std::min(m, 1.0f);
}

float AlloyCurveAt(const float* curve, float x) {
    const float e = 31.0f * x;
    // Stopping at 30 keeps i + 1 inside the 32 points. At x = 1, e is 31, so i = 30 and t = 1,
    // which gives exactly the last point; x = 0.5 lies halfway between points 15 and 16.
    const int i = std::clamp(TruncateToInt32(e), 0, 30);
    const float t = e - static_cast<float>(i);
    return (1.0f - t) * curve[i] + t * curve[i + 1];
}

void AlloyWeightCurve(const Layer& layer, int length, std::vector<float>& curve) {
    curve.assign(static_cast<std::size_t>(std::max(0, length)), 0.5f);
    if (!layer.alloyCurves) return;
    // At least 1, so a curve of a single sample reads the first point instead of dividing by zero.
    const float last = static_cast<float>(std::max(1, length - 1));
    const float* weight = layer.alloyWeight.data();
    for (int i = 0; i < length; ++i) curve[static_cast<std::size_t>(i)] = AlloyCurveAt(weight, i / last);
}

AlloySources& ThreadAlloySources() {
    thread_local AlloySources sources;
    return sources;
}

bool FitAudioToLength(int sampleRate, int targetLength, const std::string& path, float offset, float duration,
                      std::vector<float>& left, std::vector<float>& right, bool wantStereo) {
    left.clear();
    right.clear();
    if (path.empty()) return false;
    int rate = 0;
    bool stereo = false;
    const SourceRegionRequest region = CurrentSourceRegionRequest(path, offset, duration, sampleRate, wantStereo);
    if (!LoadSourceCached(path, region, left, right, rate, stereo) || left.empty()) {
        left.clear();
        right.clear();
        return false;
    }
    // This comes before the looping, where the crossfade would carry a bad sample into every
    // repeat.
    ZeroNonFinite(left);
    LoopToLength(left, targetLength, sampleRate);
    if (wantStereo && stereo && !right.empty()) {
        ZeroNonFinite(right);
        LoopToLength(right, targetLength, sampleRate);
    } else {
        // An empty right buffer tells FitAlloySources to copy the left one and mark the slot as
        // alike in both channels.
        right.clear();
    }
    return true;
}

void LoopToLength(std::vector<float>& buffer, int targetLength, int sampleRate) {
    const int n = static_cast<int>(buffer.size());
    const int target = std::max(0, targetLength);
    if (n >= target) {
        buffer.resize(static_cast<std::size_t>(target));
        return;
    }
    if (n == 0) return;
    // The crossfade never reaches past the start of the buffer it fades over.
    const int xf = std::min(n, std::max(64, std::min(sampleRate / 20, n / 4)));
    // In place: every repeat reads only the first pass.
    buffer.resize(static_cast<std::size_t>(target));
    // Taken after the resize, which may have moved the storage.
    float* out = buffer.data();
    for (int i = n; i < target; ++i) {
        const int j = i % n;
        if (j < xf) {
            const float t = static_cast<float>(j) / static_cast<float>(xf);
            // Both reads stay inside the first pass, since j + n - xf is at most n - 1. With n =
            // 1000 at 48000 Hz, xf is 250; sample 1100 has j = 100 and t = 0.4, so it is 0.6 of
            // sample 850 plus 0.4 of sample 100.
            out[i] = (1.0f - t) * out[j + n - xf] + t * out[j];
        } else {
            out[i] = out[j];
        }
    }
}

bool FitAlloySources(const Layer& layer, int sampleRate, bool wantStereo, AlloySources& sources) {
    const int length = RenderFrames(sampleRate, layer.duration);
    // The record still holds the flags of the previous render, so they are cleared before any
    // early return.
    for (bool& loaded : sources.loaded) loaded = false;
    for (bool& same : sources.sameInBoth) same = false;
    sources.length = length;
    sources.stereo = wantStereo;
    if (length <= 0) return false;

    const LayerSource* extra[3] = {&layer.alloyMid, &layer.alloyHigh, &layer.alloyEnv};
    for (int s = 0; s < kAlloySlots; ++s) {
        // The slot numbers and the order of `extra` must agree: slot s reads extra[s - 1].
        const std::string& path = s == 0 ? layer.filepath : extra[s - 1]->filepath;
        const float offset = s == 0 ? layer.sourceOffset : extra[s - 1]->offset;
        const float duration = s == 0 ? layer.sourceDuration : extra[s - 1]->duration;
        sources.loaded[s] =
            FitAudioToLength(sampleRate, length, path, offset, duration, sources.left[s], sources.right[s], wantStereo);
    }
    // An envelope source alone is not enough, because it only shapes level and gives no body to
    // render.
    if (!sources.loaded[kAlloyPrimary] && !sources.loaded[kAlloyMid] && !sources.loaded[kAlloyHigh]) return false;

    const std::size_t t = static_cast<std::size_t>(length);
    for (int s = 0; s < kAlloySlots; ++s) {
        // A missing source becomes silence of full length, so the cores can read any slot without
        // a bounds test.
        if (!sources.loaded[s] || sources.left[s].size() != t) sources.left[s].assign(t, 0.0f);
        if (!wantStereo) {
            sources.right[s].clear();
        } else if (!sources.loaded[s] || sources.right[s].size() != t) {
            sources.right[s] = sources.left[s];
            sources.sameInBoth[s] = true;
        }
    }
    return true;
}

float AlloyReferenceRms(const AlloySources& sources, int length) {
    double sum = 0.0;
    long long count = 0;
    for (int s = kAlloyPrimary; s <= kAlloyHigh; ++s) {
        if (!sources.loaded[s]) continue;
        const int n = std::min(length, static_cast<int>(sources.left[s].size()));
        // Squares are pooled before the root is taken: two sources of equal length with RMS 0.3
        // and 0.4 give about 0.354, not 0.35.
        sum += SumOfSquares(sources.left[s].data(), n);
        count += n;
    }
    if (count == 0) return 0.1f;
    return static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
}

void MatchAlloyLoudness(const AlloySources& sources, Voice& voice, int length, bool stereo) {
    const float reference = AlloyReferenceRms(sources, length);
    const int n = std::min(length, static_cast<int>(voice.left.size()));
    // A right buffer shorter than the left is left out of both the measurement and the scaling.
    const bool both = stereo && static_cast<int>(voice.right.size()) >= n;
    double sum = SumOfSquares(voice.left.data(), n);
    long long count = n;
    if (both) {
        sum += SumOfSquares(voice.right.data(), n);
        count += n;
    }
    if (count == 0) return;
    const float own = static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
    // Silence on either side, or a NaN level, leaves the voice as it is.
    if (!(reference > 1e-8f) || !(own > 1e-8f)) return;
    float k = std::min(10.0f, reference / own);
    float peak = PeakOf(voice.left, n);
    if (both) peak = std::max(peak, PeakOf(voice.right, n));
    // The peak limit has the last word and may turn a boost into a cut. With reference 0.2, own
    // level 0.05 and peak 0.3, k starts at 4, but 0.3 x 4 = 1.2 is too high, so k becomes about
    // 3.27. Both channels share k, which keeps their balance.
    if (peak * k > 0.98f) k = 0.98f / peak;
    for (int i = 0; i < n; ++i) voice.left[static_cast<std::size_t>(i)] *= k;
    if (both) {
        for (int i = 0; i < n; ++i) voice.right[static_cast<std::size_t>(i)] *= k;
    }
}

void ApplyLayerEnvelope(const Layer& layer, int sampleRate, Voice& voice, int length, bool stereo) {
    const int n = std::min(length, static_cast<int>(voice.left.size()));
    const bool both = stereo && static_cast<int>(voice.right.size()) >= n;
    // A quarter of the length at most, so the two fades never meet. Below 4 samples the fade is 0
    // and neither branch runs, which also avoids a division by zero.
    const int fade = std::min(length / 4, sampleRate / 100);
    const float last = static_cast<float>(std::max(1, length - 1));
    for (int i = 0; i < n; ++i) {
        float gain = 1.0f;
        if (i < fade) {
            gain = static_cast<float>((1.0 - std::cos(std::numbers::pi * i / fade)) * 0.5);
        } else if (i > length - fade - 1) {
            // Mirrors the fade-in, so the last sample gets a gain of 0 just as the first does.
            gain = static_cast<float>((1.0 - std::cos(std::numbers::pi * (length - 1 - i) / fade)) * 0.5);
        }
        if (layer.alloyCurves) {
            const float intensity = AlloyCurveAt(layer.alloyIntensity.data(), static_cast<float>(i) / last);
            // An intensity of 0.25 gives a gain of 0.5; a negative or NaN intensity gives silence.
            gain *= intensity > 0.0f ? std::sqrt(std::min(intensity, 1.0f)) : 0.0f;
        }
        voice.left[static_cast<std::size_t>(i)] *= gain;
        if (both) voice.right[static_cast<std::size_t>(i)] *= gain;
    }
}

void FinishAlloyVoice(const Layer& layer, int sampleRate, const AlloySources& sources, Voice& voice) {
    const int length = sources.length;
    const bool stereo = sources.stereo;
    voice.left.resize(static_cast<std::size_t>(length), 0.0f);
    if (stereo) {
        voice.right.resize(static_cast<std::size_t>(length), 0.0f);
    } else {
        voice.right.clear();
    }
    // Must precede the loudness match, since one NaN would spoil the measured level and leave the
    // voice unscaled.
    ZeroNonFinite(voice.left);
    ZeroNonFinite(voice.right);
    MatchAlloyLoudness(sources, voice, length, stereo);
    // Follows the match, so the fades do not count in the measured level. Its gains never exceed
    // 1, so the peak limit still holds.
    ApplyLayerEnvelope(layer, sampleRate, voice, length, stereo);
    voice.stereo = stereo;
    voice.frameCount = length;
}


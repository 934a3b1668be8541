/*
 * Mixes the voices of a fold's members into one new voice. It first finds each member's voice and
 * the span they cover, then decides whether a shared gain curve stays out of the samples, renders
 * a stereo pair and, for 5.1 and 7.1, a second mix into the channel layout, and last normalises
 * the peak. The member list holds pointers into engine.voices, so that vector must not change
 * until the function returns. The curve decision has to come before the first render, because both
 * passes take it as an argument.
 */
#include "export/render/fold_comp_render.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "audio/dsp/speaker_roles.h"
#include "audio/mix/layer_gain.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/voice_offline_render.h"
#include "audio/render/voice_gain.h"
#include "audio/source/render_preferences.h"
#include "export/render/output_format_info.h"
#include "foundation/clamp.h"

namespace {

// 1 / sqrt(2): equal left and right samples of 0.5 fold to 0.707 instead of 1.0, and unrelated
// sides keep their summed power.
constexpr float kEqualPowerFold = 0.70710677f;
constexpr double kSpanSlackSeconds = 10.0;  // beyond the members' own lengths; see the guard below

// One member's Voice as the comp mixes it.
struct CompMember {
    const Voice* voice = nullptr;
    int voiceIndex = -1;
    bool atStart = false;  // starts at the comp's start: mixed without its fade-in
    bool atEnd = false;    // ends at the comp's end: mixed without its fade-out
};

// The first Voice of the layer that holds samples, -1 when none.
int FindMemberVoice(const MixEngine& engine, int layerIndex) {
    for (std::size_t v = 0; v < engine.voices.size(); ++v) {
        const Voice& voice = engine.voices[v];
        if (voice.layerIndex == layerIndex && voice.frameCount >= 1) return static_cast<int>(v);
    }
    return -1;
}

enum class CurveKind { kNone, kIntensity, kIntGain };

// The gain curve a voice plays with, by the rule of the fade law (VoiceGainAt).
CurveKind CurveOf(const Voice& voice) {
    // Intensity wins when a voice has both curves. A single point is no curve to interpolate, so
    // it falls through to intGain.
    if (voice.eventIntensity != nullptr && voice.eventIntensityCount > 1) return CurveKind::kIntensity;
    if (voice.hasIntGain) return CurveKind::kIntGain;
    return CurveKind::kNone;
}

// Intensity curves match by pointer, not by value: equal points in two arrays count as different
// and are baked into the mix. The intGain values themselves are compared. CarryCurve has already
// turned kNone away, which would otherwise end in the intGain comparison.
bool SameCurve(const Voice& first, const Voice& other, CurveKind kind) {
    if (CurveOf(other) != kind) return false;
    if (kind == CurveKind::kIntensity) {
        return other.eventIntensity == first.eventIntensity && other.eventIntensityCount == first.eventIntensityCount &&
               other.intensityScale == first.intensityScale && other.eventIsBed == first.eventIsBed;
    }
    return std::equal(std::begin(first.intGain), std::end(first.intGain), std::begin(other.intGain));
}

// Whether every member is the same take of one event's curve, so the comp may carry that curve as
// its clip gain; fills `curve` when it is.
bool CarryCurve(const std::vector<CompMember>& members, int rate, float* curve) {
    const Voice& first = *members.front().voice;
    const CurveKind kind = CurveOf(first);
    if (kind == CurveKind::kNone || !(first.duration > 0.0f) || first.eventIdx < 0) return false;
    // Starts up to half a sample apart count as equal, about 10.4 microseconds at 48000 Hz, while
    // frame count and duration must match exactly.
    const double tolerance = 0.5 / rate;
    for (std::size_t m = 1; m < members.size(); ++m) {
        const Voice& other = *members[m].voice;
        if (other.eventIdx != first.eventIdx || std::fabs(static_cast<double>(other.start) - first.start) > tolerance ||
            other.frameCount != first.frameCount || other.duration != first.duration ||
            !SameCurve(first, other, kind)) {
            return false;
        }
    }
    if (kind == CurveKind::kIntGain) {
        // These values go out as they stand, without the clamp and the finite check of the
        // intensity path below.
        std::copy(std::begin(first.intGain), std::end(first.intGain), curve);
        return true;
    }
    const int count = first.eventIntensityCount;
    for (int k = 0; k < kLayerCurvePoints; ++k) {
        // Spreads the output points evenly over the stored ones, end on end: with 5 stored points
        // the first k reads position 0 and the last reads 4.
        const double position = static_cast<double>(k) / (kLayerCurvePoints - 1) * (count - 1);
        float value = ClampFloat(ReadGainCurve(first.eventIntensity, count, position) * first.intensityScale, 0.0f, 1.0f);
        if (!std::isfinite(value)) value = 0.0f;
        // A bed uses the value as its gain. Other events keep a floor of 0.3, so 0 gives 0.3, 0.5
        // gives 0.65 and 1 gives 1.
        curve[k] = first.eventIsBed ? value : 0.3f + 0.7f * value;
    }
    return true;
}

// Gives 0 for an empty vector. A NaN sample is passed over, since std::max keeps its first
// argument when the comparison is false.
float LargestMagnitude(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (const float sample : samples) peak = std::max(peak, std::fabs(sample));
    return peak;
}

void Scale(std::vector<float>& samples, float gain) {
    for (float& sample : samples) sample *= gain;
}

}  // namespace

void RenderFoldComps(const DeliveryPlan& plan, const Fold& fold, const MixEngine& engine, int sampleRate,
                     int compFormat, float lfeGain, Voice* voice, float* fadeIn, float* fadeOut, bool clipGain,
                     bool* curveCarried, float* curve, std::vector<int>* missingMembers) {
    Voice local;
    // Without a `voice` output the mix goes into a local that is dropped on return, so the fades
    // and the curve can still be had.
    Voice& out = voice ? *voice : local;
    InitVoice(out);
    if (fadeIn) *fadeIn = 0.0f;
    if (fadeOut) *fadeOut = 0.0f;
    if (curveCarried) *curveCarried = false;
    if (fold.members.empty() || sampleRate <= 0) return;
    const double rate = sampleRate;

    // The members' Voices and the span they cover.
    std::vector<CompMember> members;
    double compStart = 1e30;
    double compEnd = -1e30;
    double memberSeconds = 0.0;
    for (const int member : fold.members) {
        // The member number is also the layerIndex that voices carry; one outside the plan's
        // layers is reported missing like one without samples.
        const int v = member >= 0 && static_cast<std::size_t>(member) < plan.layers.size()
                          ? FindMemberVoice(engine, member)
                          : -1;
        // A voice placed at no number of seconds has no place in the mix either.
        if (v < 0 || !std::isfinite(engine.voices[static_cast<std::size_t>(v)].start)) {
            if (missingMembers) missingMembers->push_back(member);
            continue;
        }
        const Voice& found = engine.voices[static_cast<std::size_t>(v)];
        members.push_back({&found, v, false, false});
        compStart = std::min(compStart, static_cast<double>(found.start));
        compEnd = std::max(compEnd, found.start + found.frameCount / rate);
        memberSeconds += found.frameCount / rate;
    }
    if (members.empty() || !(compEnd > compStart)) return;
    // Members overlap in a chain, so their span is no longer than their lengths together; damaged
    // voice times far apart would otherwise ask for a buffer of hours.
    if (compEnd - compStart > memberSeconds + kSpanSlackSeconds) return;
    // Half a sample of slack absorbs rounding in the times. Several members can share an edge, and
    // one member can touch both.
    const double edge = 0.5 / rate;
    for (CompMember& member : members) {
        member.atStart = member.voice->start <= compStart + edge;
        member.atEnd = member.voice->start + member.voice->frameCount / rate >= compEnd - edge;
    }

    // Passed to both render passes below: a carried curve must stay out of the samples, or it
    // would apply again from the comp layer.
    const bool carried = clipGain && curve != nullptr && CarryCurve(members, sampleRate, curve);
    if (curveCarried) *curveCarried = carried;

    // Rounds to the nearest frame: 1.00001 s at 48000 Hz is 48000.48 frames and becomes 48000.
    const int64_t length = static_cast<int64_t>((compEnd - compStart) * rate + 0.5);
    if (length <= 0) return;
    const auto frames = static_cast<std::size_t>(length);
    std::vector<float> left(frames, 0.0f);
    std::vector<float> right(frames, 0.0f);
    const double origin = compStart;
    float largestFadeIn = 0.0f;
    float largestFadeOut = 0.0f;
    SpatialRenderArgs spatial;
    spatial.spatialAmount = spatialAmount.load(std::memory_order_relaxed);
    spatial.lfeSend = lfeGain;
    for (const CompMember& member : members) {
        const VoiceFadeParams fades =
            ComputeVoiceFadeTimes(*member.voice, member.voiceIndex, engine, 1.0f, sampleRate, origin);
        // The comp has one fade at each edge, so the longest among the members there wins: 0.1 and
        // 0.4 give 0.4.
        if (member.atStart) largestFadeIn = std::max(largestFadeIn, fades.attack);
        if (member.atEnd) largestFadeOut = std::max(largestFadeOut, fades.release);
        // This pair is rendered for every format: mono folds it, stereo keeps it, and a surround
        // comp holds it beside its channelData.
        float* pair[2] = {left.data(), right.data()};
        RenderVoiceToBuffers(*member.voice, member.voiceIndex, engine, pair, 2, length, sampleRate, 1.0f, origin,
                             spatial, member.atStart, member.atEnd, nullptr, nullptr, carried);
    }

    // The count is held to the range of an int; duration below keeps the span as it was before
    // rounding to whole frames.
    out.frameCount = static_cast<int>(std::min<int64_t>(length, INT32_MAX));
    out.start = origin;
    out.placedStart = static_cast<float>(origin);
    out.duration = static_cast<float>(compEnd - compStart);
    const int format = compFormat < 0 ? kFormatMono : std::min(compFormat, static_cast<int>(kFormat71));
    if (format == kFormatMono) {
        for (std::size_t i = 0; i < frames; ++i) left[i] = (left[i] + right[i]) * kEqualPowerFold;
        out.left = std::move(left);
        out.stereo = false;
    } else {
        // A format that is neither mono, 5.1 nor 7.1 keeps just the stereo pair.
        if (format == kFormat51 || format == kFormat71) {
            const OutputFormatInfo info = GetOutputFormatInfo(format == kFormat51 ? kOutput51 : kOutput71);
            const int channelCount = info.channelCount();
            std::vector<std::vector<float>> channels(static_cast<std::size_t>(channelCount),
                                                     std::vector<float>(frames, 0.0f));
            std::vector<float*> outputs;
            // These pointers reach into `channels`, which must not be resized until the members
            // are rendered.
            for (std::vector<float>& channel : channels) outputs.push_back(channel.data());
            for (const CompMember& member : members) {
                RenderVoiceToBuffers(*member.voice, member.voiceIndex, engine, outputs.data(), channelCount, length,
                                     sampleRate, 1.0f, origin, spatial, member.atStart, member.atEnd, nullptr,
                                     nullptr, carried);
            }
            out.channelData = std::move(channels);
            // Goes index for index with channelData, so the two must change together.
            out.channelRoles = info.channelOrder;
            out.hasChannelData = true;
        }
        out.left = std::move(left);
        out.right = std::move(right);
        out.stereo = true;
    }
    out.gain = 1.0f;
    out.loudnessGain = 1.0f;
    out.eventGain = 1.0f;

    // Peak normalisation; the playback gain undoes it, so the comp plays at the level it was mixed.
    float peak = std::max(LargestMagnitude(out.left), LargestMagnitude(out.right));
    for (const std::vector<float>& channel : out.channelData) peak = std::max(peak, LargestMagnitude(channel));
    // A quieter mix counts as silence and stays unscaled, which also keeps the division below away
    // from zero.
    if (peak > 0.000001f) {
        // A peak of 0.5 gives a gain of 1.7826 and a playback gain of 0.561. A peak of 0.01 would
        // need 89.13, is held to 15.85 and lands at 0.1585.
        const float gain = std::min(kCompMaxLift, kCompPeakTarget / peak);
        if (std::fabs(gain - 1.0f) > 0.0001f) {
            Scale(out.left, gain);
            Scale(out.right, gain);
            for (std::vector<float>& channel : out.channelData) Scale(channel, gain);
            out.gain = 1.0f / gain;
        }
    }

    // The comp plays without curves: they are in its samples, or carried by the comp layer.
    out.hasDeconGain = false;
    out.hasIntGain = false;
    out.hasFillGain = false;
    out.eventIntensity = nullptr;
    out.eventIntensityCount = 0;
    // Written last, so that an early return leaves both fades at 0.
    if (fadeIn) *fadeIn = largestFadeIn;
    if (fadeOut) *fadeOut = largestFadeOut;
    BuildWaveformOverview(out);
}

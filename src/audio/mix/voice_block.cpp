#include "audio/mix/voice_block.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp/cpu_features.h"
#include "audio/mix/mix_engine.h"
#include "audio/render/voice.h"
#include "audio/render/voice_gain.h"
#include "project/sounding_time.h"

namespace {

constexpr float kLeastFade = 0.015f;
constexpr float kLeastShortAttack = 0.0015f;

// Multiplies `count` gains by a curve read at pos0 + k x step. Between two knots the curve is a
// straight line, so each stretch is a ramp the compiler can vectorise; `holdEnd` keeps the last
// point once the position passes it (the fill curve), otherwise the last segment extends.
template <typename Map>
QV_CLONE_INLINE void MultiplyByCurve(float* __restrict gains, int count, const float* __restrict curve, int points,
                                     double pos0, double step, bool holdEnd, Map map) {
    const int lastIndex = points - 2;
    int i = 0;
    while (i < count) {
        const double pos = pos0 + i * step;
        if (holdEnd && pos >= points - 1) {
            const float held = map(curve[points - 1]);
            for (; i < count; ++i) gains[i] *= held;
            return;
        }
        const int index = pos < 0.0 ? 0 : (pos > lastIndex ? lastIndex : static_cast<int>(pos));
        int end = count;
        if ((index < lastIndex || holdEnd) && step > 0.0) {
            const double toKnot = std::ceil((index + 1 - pos) / step);
            if (toKnot < count - i) end = i + std::max(1, static_cast<int>(toKnot));
        }
        const float a = curve[index];
        const float slope = curve[index + 1] - a;
        const float start = a + slope * static_cast<float>(pos - index);
        const float perFrame = slope * static_cast<float>(step);
        for (int k = i; k < end; ++k) gains[k] *= map(start + perFrame * static_cast<float>(k - i));
        i = end;
    }
}

// A curve used as it is; a lambda rather than a function, so the ramp loops inline it.
constexpr auto kAsIs = [](float v) { return v; };

// The gains of ComputeVoiceFrameGains, built into its baseline and its AVX2 copies.
QV_CLONE_INLINE void FrameGainsBody(const VoiceBlockPlan& plan, int from, int count, float* gains) {
    std::fill(gains, gains + count, plan.gain);
    const double spf = plan.secondsPerFrame;
    const double time0 = plan.timeStart + (from - plan.first) * spf;
    const double perSecond = plan.duration > 0.0f ? 1.0 / plan.duration : 0.0;

    if (plan.intensity) {
        const double scale = perSecond * (plan.intensityPoints - 1);
        const float gainScale = plan.intensityScale;
        const bool raw = plan.intensityRaw;
        MultiplyByCurve(gains, count, plan.intensity, plan.intensityPoints, time0 * scale, spf * scale, false,
                        [gainScale, raw](float v) {
                            v *= gainScale;
                            v = v > 0.0f ? std::min(v, 1.0f) : 0.0f;  // NaN reads as 0
                            return raw ? v : 0.7f * v + 0.3f;
                        });
    } else if (plan.intGain) {
        const double scale = perSecond * (kLayerCurvePoints - 1);
        MultiplyByCurve(gains, count, plan.intGain, kLayerCurvePoints, time0 * scale, spf * scale, false, kAsIs);
    }
    if (plan.fillGain) {
        const double scale = (kFillGainPoints - 1) / plan.fillSeconds;
        MultiplyByCurve(gains, count, plan.fillGain, kFillGainPoints, time0 * scale, spf * scale, true, kAsIs);
    }
    if (plan.deconGain) {
        const double scale = perSecond * (kShortCurvePoints - 1);
        MultiplyByCurve(gains, count, plan.deconGain, kShortCurvePoints, time0 * scale, spf * scale, false, kAsIs);
    }

    // Fades touch only the frames near the ends, so they run frame by frame.
    for (int k = 0; k < count && time0 + k * spf < plan.attack; ++k) {
        gains[k] *= FadeInGain(plan.attack, time0 + k * spf);
    }
    for (int k = count - 1; k >= 0 && plan.duration - (time0 + k * spf) < plan.release; --k) {
        gains[k] *= FadeOutGain(plan.release, plan.duration - (time0 + k * spf));
    }
}

void FrameGainsPortable(const VoiceBlockPlan& plan, int from, int count, float* gains) {
    FrameGainsBody(plan, from, count, gains);
}

#ifdef QV_AVX2_CLONES
[[gnu::target("avx2")]] void FrameGainsAvx2(const VoiceBlockPlan& plan, int from, int count, float* gains) {
    FrameGainsBody(plan, from, count, gains);
}
#endif

}  // namespace

void ClampLiveFadeTimes(const Voice& voice, float wantedAttack, float wantedRelease, float& attack, float& release) {
    const float length = voice.duration;
    const float cap = 0.45f * length;
    const float least = voice.transient ? kLeastShortAttack : kLeastFade;
    const float attackCap = voice.transient ? std::min(std::max(voice.syncOffset, kLeastShortAttack), cap) : cap;
    attack = wantedAttack < least ? least : std::min(wantedAttack, std::max(least, attackCap));
    release = wantedRelease < kLeastFade ? kLeastFade : std::min(wantedRelease, std::max(kLeastFade, cap));
    if (attack + release > 0.9f * length) {
        const float scale = 0.9f * length / (attack + release);
        attack *= scale;
        release *= scale;
    }
}

int MixVoiceCount(const MixEngine& engine) {
    const size_t count = engine.voices.size() + (engine.previewActive ? engine.previewVoices.size() : 0);
    return static_cast<int>(count);
}

bool PlanVoiceBlock(const MixEngine& engine, int k, const MixBlockContext& block, VoiceBlockPlan& plan) {
    const int mainCount = static_cast<int>(engine.voices.size());
    const bool preview = k >= mainCount;
    const Voice& voice = preview ? engine.previewVoices[k - mainCount] : engine.voices[k];
    if (block.soloVoice >= 0 && k != block.soloVoice) return false;
    if (!preview && engine.previewActive && k < static_cast<int>(engine.hiddenByPreview.size()) &&
        engine.hiddenByPreview[k] != 0) {
        return false;
    }
    if ((voice.muted && block.soloVoice < 0) || voice.evicted) return false;

    const double rate = block.sampleRate;
    const double t0 = static_cast<double>(block.playhead) / rate;
    const double t1 = static_cast<double>(block.playhead + block.frames) / rate;
    // The voice starts on the whole sample the offline renders and the deliveries give it.
    const double start = SampleSeconds(
        SecondsToNearestSample(block.bypassApplied ? voice.placedStart : voice.start, block.sampleRate),
        block.sampleRate);
    const double length = voice.duration;
    if (!(start < t1) || !(t0 < start + length)) return false;  // also skips non-finite timing

    const int bus = std::clamp(voice.group, 0, kEngineBusses - 1);
    if (engine.busMute[bus].load(std::memory_order_relaxed)) return false;
    if (block.anyBusSolo && !engine.busSolo[bus].load(std::memory_order_relaxed)) return false;

    const std::vector<float>& attacks = preview ? engine.previewAttackTimes : engine.attackTimes;
    const std::vector<float>& releases = preview ? engine.previewReleaseTimes : engine.releaseTimes;
    const size_t fadeIndex = static_cast<size_t>(preview ? k - mainCount : k);
    ClampLiveFadeTimes(voice, fadeIndex < attacks.size() ? attacks[fadeIndex] : kDefaultAttackSeconds,
                       fadeIndex < releases.size() ? releases[fadeIndex] : kDefaultReleaseSeconds, plan.attack,
                       plan.release);

    plan.voice = &voice;
    plan.bus = bus;
    const size_t validFrames = static_cast<size_t>(std::max(voice.frameCount, 0));
    plan.sourceFrames = static_cast<int>(std::min(validFrames, voice.left.size()));
    plan.stereo = voice.stereo && voice.right.size() >= validFrames;
    plan.duration = voice.duration;
    plan.gain = VoiceLevel(voice, engine.groupGain[bus].load(std::memory_order_relaxed));
    plan.panAmount = voice.manualPlacement ? voice.placementAmount : voice.placementAmount * block.spatialAmount;
    plan.sendLevel = voice.reverbSend >= 0.0f ? voice.reverbSend : engine.reverbSettings.groupSends[bus].Load();

    plan.intensity = nullptr;
    plan.intGain = nullptr;
    plan.fillGain = nullptr;
    plan.deconGain = nullptr;
    if (length > 0.0) {
        if (voice.eventIntensity && voice.eventIntensityCount > 1) {
            plan.intensity = voice.eventIntensity;
            plan.intensityPoints = voice.eventIntensityCount;
            plan.intensityScale = voice.intensityScale;
            plan.intensityRaw = voice.eventIsBed;
        } else if (voice.hasIntGain) {
            plan.intGain = voice.intGain;
        }
        if (voice.hasFillGain) {
            plan.fillGain = voice.fillGain;
            plan.fillSeconds = voice.fillGainSpan > 0.0f ? voice.fillGainSpan : length;
        }
        if (voice.hasDeconGain && !block.bypassApplied) plan.deconGain = voice.deconGain;
    }

    const int n = block.frames;
    int first = t0 < start ? static_cast<int>((start - t0) * rate + 0.5) : 0;
    int last = t1 > start + length ? static_cast<int>((start + length - t0) * rate + 0.5) : n;
    first = std::clamp(first, 0, n);
    last = std::clamp(last, first, std::max(n, first));
    plan.first = first;
    plan.last = last;
    plan.secondsPerFrame = 1.0 / rate;
    plan.timeStart = static_cast<double>(block.playhead + first) / rate - start;
    plan.sourceStart = static_cast<double>(block.playhead + first) - start * rate;
    return true;
}

void PrefetchVoiceRecord(const MixEngine& engine, int k) {
    const int mainCount = static_cast<int>(engine.voices.size());
    const bool preview = k >= mainCount;
    if (k < 0 || (preview && (!engine.previewActive || k - mainCount >= static_cast<int>(engine.previewVoices.size())))) {
        return;
    }
    const Voice& voice = preview ? engine.previewVoices[static_cast<size_t>(k - mainCount)] : engine.voices[static_cast<size_t>(k)];
    __builtin_prefetch(&voice.left);
    __builtin_prefetch(&voice.start);
    __builtin_prefetch(&voice.group);
    __builtin_prefetch(&voice.hasFillGain);
    __builtin_prefetch(&voice.hasIntGain);
    __builtin_prefetch(&voice.hasDeconGain);
    __builtin_prefetch(&voice.eventIntensity);
    __builtin_prefetch(&voice.evicted);
}

SamplePrefetch PlanSamplePrefetch(const VoiceBlockPlan* plan) {
    SamplePrefetch prefetch;
    if (!plan) return prefetch;
    const Voice& voice = *plan->voice;
    const int frames = plan->sourceFrames;
    if (frames <= 0 || !(plan->sourceStart < static_cast<double>(frames))) return prefetch;
    // The samples read: one past the last frame for the fraction, held to the valid ones.
    const int first = static_cast<int>(std::max(plan->sourceStart, 0.0));
    const int end = static_cast<int>(std::min<int64_t>(frames, int64_t{first} + (plan->last - plan->first) + 2));
    if (end <= first) return prefetch;
    constexpr int kLineFloats = 16;
    prefetch.channels[0] = voice.left.data() + first;
    prefetch.floats = end - first;
    prefetch.lines = (prefetch.floats + kLineFloats - 1) / kLineFloats + 1;
    if (plan->stereo) prefetch.channels[1] = voice.right.data() + first;
    return prefetch;
}

namespace {

// The lines of `curve` between positions pos0 and pos1 (and the knot after), held inside it.
void PrefetchCurveStretch(const float* curve, int points, double pos0, double pos1) {
    constexpr int kLineFloats = 16;
    if (!curve || points < 2 || !(pos0 <= pos1)) return;  // also skips non-finite positions
    const double last = points - 1;
    const int from = static_cast<int>(std::clamp(pos0, 0.0, last));
    const int to = static_cast<int>(std::clamp(pos1, 0.0, last - 1.0)) + 1;
    for (int at = from; at < to + kLineFloats; at += kLineFloats) __builtin_prefetch(curve + std::min(at, to));
}

}  // namespace

void PrefetchGainCurves(const VoiceBlockPlan* plan) {
    if (!plan) return;
    // Seconds since the voice's start at the first and the last frame, as FrameGainsBody reads them.
    const double t0 = plan->timeStart;
    const double t1 = plan->timeStart + (plan->last - plan->first) * plan->secondsPerFrame;
    const double perSecond = plan->duration > 0.0f ? 1.0 / plan->duration : 0.0;
    if (plan->intensity) {
        const double scale = perSecond * (plan->intensityPoints - 1);
        PrefetchCurveStretch(plan->intensity, plan->intensityPoints, t0 * scale, t1 * scale);
    } else if (plan->intGain) {
        const double scale = perSecond * (kLayerCurvePoints - 1);
        PrefetchCurveStretch(plan->intGain, kLayerCurvePoints, t0 * scale, t1 * scale);
    }
    if (plan->fillGain && plan->fillSeconds > 0.0) {
        const double scale = (kFillGainPoints - 1) / plan->fillSeconds;
        PrefetchCurveStretch(plan->fillGain, kFillGainPoints, t0 * scale, t1 * scale);
    }
    if (plan->deconGain) {
        const double scale = perSecond * (kShortCurvePoints - 1);
        PrefetchCurveStretch(plan->deconGain, kShortCurvePoints, t0 * scale, t1 * scale);
    }
}

void ComputeVoiceFrameGains(const VoiceBlockPlan& plan, int from, int count, float* gains) {
#ifdef QV_AVX2_CLONES
    if (CpuHasAvx2()) {
        FrameGainsAvx2(plan, from, count, gains);
        return;
    }
#endif
    FrameGainsPortable(plan, from, count, gains);
}

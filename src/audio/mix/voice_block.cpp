#include "audio/mix/voice_block.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "audio/dsp/cpu_features.h"
#include "audio/mix/live_mix_steps.h"
#include "audio/mix/mix_engine.h"
#include "audio/render/voice.h"
#include "audio/render/voice_gain.h"
#include "project/sounding_time.h"

namespace {

constexpr float kLeastFade = 0.015f;
constexpr float kLeastShortAttack = 0.0015f;

// The stretch of a curve that starts at gain i, read at `pos` there and `step` a frame: the knot
// before it, its end (the frame where the position reaches the next knot; `count` where the last
// segment extends past the last knot, unless holdEnd), and its ramp, start + perFrame x (k - i).
struct CurveStretch {
    int index;
    int end;
    float start;
    float perFrame;
};

QV_CLONE_INLINE CurveStretch StretchAt(const float* __restrict curve, int points, double pos, double step,
                                       bool holdEnd, int i, int count) {
    const int lastIndex = points - 2;
    const int index = pos < 0.0 ? 0 : (pos > lastIndex ? lastIndex : static_cast<int>(pos));
    int end = count;
    if ((index < lastIndex || holdEnd) && step > 0.0) {
        const double toKnot = std::ceil((index + 1 - pos) / step);
        if (toKnot < count - i) end = i + std::max(1, static_cast<int>(toKnot));
    }
    const float a = curve[index];
    const float slope = curve[index + 1] - a;
    return CurveStretch{index, end, a + slope * static_cast<float>(pos - index), slope * static_cast<float>(step)};
}

// MultiplyByCurve one stretch after another, for any curve and chunk. Between two knots the curve
// is a straight line, so each stretch is a ramp the compiler can vectorise; `holdEnd` keeps the last
// point once the position passes it (the fill curve), otherwise the last segment extends.
template <typename Map>
QV_CLONE_INLINE void MultiplyByCurveStretchwise(float* __restrict gains, int count, const float* __restrict curve,
                                                int points, double pos0, double step, bool holdEnd, Map map) {
    int i = 0;
    while (i < count) {
        const double pos = pos0 + i * step;
        if (holdEnd && pos >= points - 1) {
            float held = curve[points - 1];
            map(held);
            for (; i < count; ++i) gains[i] *= held;
            return;
        }
        const CurveStretch stretch = StretchAt(curve, points, pos, step, holdEnd, i, count);
        for (int k = i; k < stretch.end; ++k) {
            float v = stretch.start + stretch.perFrame * static_cast<float>(k - i);
            map(v);
            gains[k] *= v;
        }
        i = stretch.end;
    }
}

// A curve used as it is; a lambda rather than a function, so the ramp loops inline it. The maps
// change a float or a group of frames in place (a function that returns a group of eight would
// have a different calling convention in the baseline copy).
constexpr auto kAsIs = [](auto&) {};

// The curve read at pos0 + k x step over `count` frames, handed to `put` as
// MultiplyByCurveStretchwise reads it: the same stretches with the same start and slope, each frame
// start + perFrame x (k - first) of its own stretch, and the last point from where holdEnd holds it.
// put(k, v) takes frame k, a float, or the group of Frames from frame k (by const reference, as the
// maps); a frame may be put more than once, and the last put is its value. False where the quick
// way does not apply (a curve read backwards, more than one knot per group of frames, or a stretch
// whose end is not where its knot predicts it), with the frames put so far to be written again.
//
// Stretch after stretch, the start of each waits for the division that ended the one before, some
// 45 cycles a stretch; each end is instead predicted from the knot it runs to, counted from the
// first stretch, and checked against the end its own division gives, so the stretches do not wait
// for each other. Every stretch but the last is put as the same number of groups of frames, enough
// for the longest, the groups past its end rewritten by the stretches after it: the loops then
// run the same length stretch after stretch.
template <typename Frames, typename Put>
QV_CLONE_INLINE bool PutCurve(int count, const float* __restrict curve, int points, double pos0, double step,
                              bool holdEnd, Put put) {
    constexpr int kLanes = Lanes<Frames>::kCount;
    if (!(step > 0.0) || !(step * kLanes <= 1.0) || !std::isfinite(pos0)) return false;
    // A knot interval is 1/step frames, give or take one; no stretch but the last is longer.
    const int groups = static_cast<int>(std::min((1.0 / step + 2.0) / kLanes, count / kLanes + 1.0)) + 1;
    Frames lanes;
    for (int lane = 0; lane < kLanes; ++lane) lanes[lane] = static_cast<float>(lane);
    int stretches = 0;
    int firstIndex = 0;
    int i = 0;
    while (i < count) {
        const double pos = pos0 + i * step;
        if (holdEnd && pos >= points - 1) {
            for (int k = i; k < count; ++k) put(k, curve[points - 1]);
            return true;
        }
        const CurveStretch stretch = StretchAt(curve, points, pos, step, holdEnd, i, count);
        if (stretches++ == 0) firstIndex = stretch.index;
        const int end = stretch.end;
        const float start = stretch.start;
        const float perFrame = stretch.perFrame;
        const bool last = end == count;
        if (!last && end - i > groups * kLanes) return false;
        const int stop = last ? count : std::min(i + groups * kLanes, count);
        int k = i;
        Frames x = lanes;  // k - i, exact in floats
        for (; k + kLanes <= stop; k += kLanes) {
            const Frames v = start + perFrame * x;
            put(k, v);
            x += static_cast<float>(kLanes);
        }
        for (; k < stop; ++k) put(k, start + perFrame * static_cast<float>(k - i));
        if (last) return true;
        const double next = std::ceil((firstIndex + stretches - pos0) / step);
        if (next != static_cast<double>(end)) return false;
        i = static_cast<int>(next);
    }
    return true;
}

// Sets `count` gains to gain x the curve read at pos0 + k x step, `map` applied to each value read,
// as filling them with `gain` and multiplying by the curve would.
template <typename Frames, typename Map>
QV_CLONE_INLINE void SetGainTimesCurve(float* __restrict gains, int count, float gain, const float* __restrict curve,
                                       int points, double pos0, double step, bool holdEnd, Map map) {
    const auto put = [&](int k, const auto& value) {
        auto v = value;
        map(v);
        if constexpr (std::is_same_v<decltype(v), Frames>) {
            FramesAt<Frames>(gains + k) = gain * v;
        } else {
            gains[k] = gain * v;
        }
    };
    if (PutCurve<Frames>(count, curve, points, pos0, step, holdEnd, put)) return;
    std::fill(gains, gains + count, gain);
    MultiplyByCurveStretchwise(gains, count, curve, points, pos0, step, holdEnd, map);
}

// Multiplies `count` gains by a curve read at pos0 + k x step, `map` applied to each value read:
// the curve is put into a scratch first where PutCurve can, since it puts some frames twice.
template <typename Frames, typename Map>
QV_CLONE_INLINE void MultiplyByCurve(float* __restrict gains, int count, const float* __restrict curve, int points,
                                     double pos0, double step, bool holdEnd, Map map) {
    float values[kGainChunk];
    const auto put = [&](int k, const auto& value) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, Frames>) {
            FramesAt<Frames>(values + k) = value;
        } else {
            values[k] = value;
        }
    };
    if (count > kGainChunk || !PutCurve<Frames>(count, curve, points, pos0, step, holdEnd, put)) {
        MultiplyByCurveStretchwise(gains, count, curve, points, pos0, step, holdEnd, map);
        return;
    }
    int k = 0;
    for (; k + Lanes<Frames>::kCount <= count; k += Lanes<Frames>::kCount) {
        Frames v = FramesAt<Frames>(values + k);
        map(v);
        FramesAt<Frames>(gains + k) *= v;
    }
    for (; k < count; ++k) {
        float v = values[k];
        map(v);
        gains[k] *= v;
    }
}

// An event's intensity read as a gain: scaled, held to 0..1 (NaN reads as 0) and, unless raw,
// lifted to 0.3..1.
QV_CLONE_INLINE void IntensityGain(float& v, float gainScale, bool raw) {
    v *= gainScale;
    v = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
    if (!raw) v = 0.7f * v + 0.3f;
}

// IntensityGain on a group of values, lane by lane the same operations.
template <typename Frames>
QV_CLONE_INLINE void IntensityGain(Frames& v, float gainScale, bool raw) {
    v *= gainScale;
    const Frames one = Frames{} + 1.0f;
    const Frames zero = Frames{};
    v = v > 0.0f ? (one < v ? one : v) : zero;
    if (!raw) v = 0.7f * v + 0.3f;
}

// The gains of ComputeVoiceFrameGains, built into its baseline and its AVX2 copies.
template <typename Frames>
QV_CLONE_INLINE void FrameGainsBody(const VoiceBlockPlan& plan, int from, int count, float* gains) {
    const double spf = plan.secondsPerFrame;
    const double time0 = plan.timeStart + (from - plan.first) * spf;
    const double perSecond = plan.duration > 0.0f ? 1.0 / plan.duration : 0.0;

    if (plan.intensity) {
        const double scale = perSecond * (plan.intensityPoints - 1);
        const float gainScale = plan.intensityScale;
        const bool raw = plan.intensityRaw;
        SetGainTimesCurve<Frames>(gains, count, plan.gain, plan.intensity, plan.intensityPoints, time0 * scale,
                                  spf * scale, false, [gainScale, raw](auto& v) { IntensityGain(v, gainScale, raw); });
    } else if (plan.intGain) {
        const double scale = perSecond * (kLayerCurvePoints - 1);
        SetGainTimesCurve<Frames>(gains, count, plan.gain, plan.intGain, kLayerCurvePoints, time0 * scale,
                                  spf * scale, false, kAsIs);
    } else {
        std::fill(gains, gains + count, plan.gain);
    }
    if (plan.fillGain) {
        const double scale = (kFillGainPoints - 1) / plan.fillSeconds;
        MultiplyByCurve<Frames>(gains, count, plan.fillGain, kFillGainPoints, time0 * scale, spf * scale, true, kAsIs);
    }
    if (plan.deconGain) {
        const double scale = perSecond * (kShortCurvePoints - 1);
        MultiplyByCurve<Frames>(gains, count, plan.deconGain, kShortCurvePoints, time0 * scale, spf * scale, false,
                                kAsIs);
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
    FrameGainsBody<Frames4>(plan, from, count, gains);
}

#ifdef QV_AVX2_CLONES
[[gnu::target("avx2")]] void FrameGainsAvx2(const VoiceBlockPlan& plan, int from, int count, float* gains) {
    FrameGainsBody<Frames8>(plan, from, count, gains);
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

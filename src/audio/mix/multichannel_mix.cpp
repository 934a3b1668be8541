#include "audio/mix/multichannel_mix.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>

#include "audio/dsp/ambix.h"
#include "audio/dsp/cpu_features.h"
#include "audio/dsp/dsp_filters.h"
#include "audio/dsp/loudness.h"
#include "audio/mix/channel_test_noise.h"
#include "audio/mix/live_mix_steps.h"
#include "audio/mix/output_stage.h"
#include "audio/mix/voice_block.h"
#include "audio/render/spatial_placement.h"
#include "audio/render/speaker_panning.h"
#include "audio/source/render_preferences.h"

namespace {

constexpr int kPrefetchPerAdd = 6;  // lines of each of the next voice's channels asked for per add
constexpr int kLineFloats = 16;     // a 64-byte cache line
constexpr int kAmbixComponents = 4;
constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;
constexpr double kDiffuseCrossover = 250.0;  // Hz: the diffuse share keeps only what lies above

// Where the reverb's eight spatial outputs sit: azimuth and elevation in degrees.
constexpr float kReverbAzimuths[kReverbSpatialOutputs] = {22.5f, -22.5f, 67.5f, -67.5f,
                                                          112.5f, -112.5f, 157.5f, -157.5f};
constexpr float kReverbElevations[kReverbSpatialOutputs] = {12.0f, 28.0f, 12.0f, 28.0f, 12.0f, 28.0f, 12.0f, 28.0f};

struct SpeakerTargets {
    float* speakers[kMonitorChannels] = {};  // planar, from the sub-block's first frame
    int speakerCount = 0;                    // speakers of the layout that the stream carries
    float* sendLeft = nullptr;               // reverb sends; null when the reverb is off
    float* sendRight = nullptr;
    float* diffuseLeft = nullptr;            // null when the diffuse path is off
    float* diffuseRight = nullptr;
    float* busPeak = nullptr;                // 16
};

// One voice as the frame loop needs it; gain rows are copied here before the loop.
struct SpeakerVoice {
    const VoiceBlockPlan* plan = nullptr;
    int channelCount = 0;                 // AmbiX or by-role voice: source channels used; 0 otherwise
    const float* channels[kMonitorChannels] = {};
    float rows[kMonitorChannels][kMonitorChannels] = {};
    float sendLL = 0.0f, sendLR = 0.0f, sendRR = 0.0f;  // left to each send; right to the right send
    float diffuse = 0.0f;
    SamplePrefetch* prefetch = nullptr;  // samples of the voice after next, asked for a few lines at a time
    // The speakers a mono or stereo voice reaches, those that take both channels first and then those
    // that take only the left one.
    int reached = 0;
    int pairs = 0;
    float* reachedSpeakers[kMonitorChannels] = {};
    float reachedA[kMonitorChannels] = {};
    float reachedB[kMonitorChannels] = {};
};

// out[k] = (source k, leaning `frac` toward the sample `nextStep` further on) x gains[k].
QV_CLONE_INLINE void ReadWeighted(const float* __restrict src, int n, float frac, int nextStep,
                                  const float* __restrict gains, float* __restrict out) {
    const float keep = 1.0f - frac;
    for (int k = 0; k < n; ++k) out[k] = (keep * src[k] + frac * src[k + nextStep]) * gains[k];
}

// The bits of |x|: non-negative floats order as their bits do as integers, and an integer maximum
// vectorises where a float one does not.
// ReadWeighted that also raises `peak` to the largest magnitude read.
QV_CLONE_INLINE void ReadWeightedPeak(const float* __restrict src, int n, float frac, int nextStep,
                                      const float* __restrict gains, float* __restrict out, float& peak) {
    const float keep = 1.0f - frac;
    int32_t most = MagnitudeBits(peak);
    for (int k = 0; k < n; ++k) {
        const float v = (keep * src[k] + frac * src[k + nextStep]) * gains[k];
        out[k] = v;
        const int32_t m = MagnitudeBits(v);
        most = m > most ? m : most;
    }
    peak = std::bit_cast<float>(most);
}

QV_CLONE_INLINE void AddScaled(float* __restrict out, const float* __restrict in, float gain, int n) {
    for (int k = 0; k < n; ++k) out[k] += gain * in[k];
}

// Two outputs fed from two inputs (which may be the same) in one pass.
QV_CLONE_INLINE void AddScaledTwice(float* __restrict outA, float* __restrict outB, const float* a, float gainA,
                                    const float* b, float gainB, int n) {
    for (int k = 0; k < n; ++k) {
        outA[k] += gainA * a[k];
        outB[k] += gainB * b[k];
    }
}

// One frame of a mono or stereo voice into its sends, diffuse share and speakers, as a lane of
// FusedFrames does.
QV_CLONE_INLINE void FusedFrame(const SpeakerVoice& sv, const SpeakerTargets& out, bool stereo, const float* left,
                                const float* right, float gain, float keep, float frac, int nextStep, int at,
                                int32_t& most) {
    const float l = (keep * left[0] + frac * left[nextStep]) * gain;
    most = std::max(most, MagnitudeBits(l));
    float r = l;
    if (stereo) {
        r = (keep * right[0] + frac * right[nextStep]) * gain;
        most = std::max(most, MagnitudeBits(r));
    }
    if (out.sendLeft) {
        out.sendLeft[at] += sv.sendLL * l;
        out.sendRight[at] += (stereo ? sv.sendRR : sv.sendLR) * r;
    }
    if (out.diffuseLeft && sv.diffuse > 0.0f) {
        out.diffuseLeft[at] += sv.diffuse * l;
        out.diffuseRight[at] += sv.diffuse * r;
    }
    for (int j = 0; j < sv.reached; ++j) {
        sv.reachedSpeakers[j][at] += j < sv.pairs ? sv.reachedA[j] * l + sv.reachedB[j] * r : sv.reachedA[j] * l;
    }
}

// The group of frames from `src`, leaning `frac` toward the frames `nextStep` further on, times the
// gains: ReadWeighted's operations on each lane.
template <typename Frames>
QV_CLONE_INLINE void Weigh(Frames& out, const float* src, int nextStep, const Frames& keep, const Frames& frac,
                           const Frames& gains) {
    out = (keep * FramesAt<Frames>(src) + frac * FramesAt<Frames>(src + nextStep)) * gains;
}

// `most` raised, lane by lane, to the bits of |v| (MagnitudeBits).
template <typename Frames, typename Ints = typename Lanes<Frames>::Ints>
QV_CLONE_INLINE void RaiseMostBits(Ints& most, const Frames& v, const Ints& magnitude) {
    const Ints m = reinterpret_cast<Ints>(v) & magnitude;
    most = m > most ? m : most;
}

// A mono or stereo voice that reaches `kReached` speakers, into every output in one pass. Each
// output frame gets the same operations in the same order as a pass per output would give it; but
// the voice's frames stay in registers, and the speakers and their gains are fixed for the loop
// (walked from a list of run-time length, they cost several times as much).
template <int kReached, typename Frames>
QV_CLONE_INLINE void FusedFrames(const SpeakerVoice& sv, const SpeakerTargets& out, const float* left,
                                 const float* right, const float* gains, int n, float frac, int nextStep, int at,
                                 float& peak) {
    using Ints = typename Lanes<Frames>::Ints;
    constexpr int kLanes = Lanes<Frames>::kCount;
    constexpr int kSlots = kReached > 0 ? kReached : 1;
    float* speakers[kSlots];
    Frames gainA[kSlots];
    Frames gainB[kSlots];
    for (int j = 0; j < kReached; ++j) {
        speakers[j] = sv.reachedSpeakers[j] + at;
        gainA[j] = Frames{} + sv.reachedA[j];
        gainB[j] = Frames{} + sv.reachedB[j];
    }
    const int pairs = sv.pairs;
    const bool stereo = sv.plan->stereo;
    float* sendLeft = out.sendLeft ? out.sendLeft + at : nullptr;
    float* sendRight = out.sendLeft ? out.sendRight + at : nullptr;
    const bool diffuse = out.diffuseLeft && sv.diffuse > 0.0f;
    float* diffuseLeft = diffuse ? out.diffuseLeft + at : nullptr;
    float* diffuseRight = diffuse ? out.diffuseRight + at : nullptr;
    const float keepS = 1.0f - frac;
    const Frames keep = Frames{} + keepS;
    const Frames fracV = Frames{} + frac;
    const Frames sendL = Frames{} + sv.sendLL;
    const Frames sendR = Frames{} + (stereo ? sv.sendRR : sv.sendLR);
    const Frames spread = Frames{} + sv.diffuse;
    const Ints magnitude = Ints{} + 0x7FFFFFFF;
    Ints most = Ints{} + MagnitudeBits(peak);
    // The lines of the voice after next still to ask for, a line of each channel a step, so that
    // they arrive through this voice (PrefetchSamples one line at a time, without its loop).
    const SamplePrefetch& ahead = *sv.prefetch;
    const float* aheadLeft = ahead.channels[0];
    const float* aheadRight = ahead.channels[1] ? ahead.channels[1] : aheadLeft;
    const int aheadLast = ahead.floats - 1;
    const int aheadLines = ahead.lines;
    int aheadLine = ahead.issued;
    int k = 0;
    // Sixteen frames a step: the speakers' pointers, gains and counts are read once for both eights.
    for (; k + 2 * kLanes <= n; k += 2 * kLanes) {
        if (aheadLine < aheadLines) {
            const int at = std::min(aheadLine++ * kLineFloats, aheadLast);
            __builtin_prefetch(aheadLeft + at);
            __builtin_prefetch(aheadRight + at);
        }
        const Frames g0 = FramesAt<Frames>(gains + k);
        const Frames g1 = FramesAt<Frames>(gains + k + kLanes);
        Frames l0, l1;
        Weigh(l0, left + k, nextStep, keep, fracV, g0);
        Weigh(l1, left + k + kLanes, nextStep, keep, fracV, g1);
        RaiseMostBits(most, l0, magnitude);
        RaiseMostBits(most, l1, magnitude);
        Frames r0 = l0;
        Frames r1 = l1;
        if (stereo) {
            Weigh(r0, right + k, nextStep, keep, fracV, g0);
            Weigh(r1, right + k + kLanes, nextStep, keep, fracV, g1);
            RaiseMostBits(most, r0, magnitude);
            RaiseMostBits(most, r1, magnitude);
        }
        if (sendLeft) {
            FramesAt<Frames>(sendLeft + k) += sendL * l0;
            FramesAt<Frames>(sendLeft + k + kLanes) += sendL * l1;
            FramesAt<Frames>(sendRight + k) += sendR * r0;
            FramesAt<Frames>(sendRight + k + kLanes) += sendR * r1;
        }
        if (diffuse) {
            FramesAt<Frames>(diffuseLeft + k) += spread * l0;
            FramesAt<Frames>(diffuseLeft + k + kLanes) += spread * l1;
            FramesAt<Frames>(diffuseRight + k) += spread * r0;
            FramesAt<Frames>(diffuseRight + k + kLanes) += spread * r1;
        }
#pragma GCC unroll 12
        for (int j = 0; j < kReached; ++j) {
            Frames add0 = gainA[j] * l0;
            Frames add1 = gainA[j] * l1;
            if (j < pairs) {
                add0 = add0 + gainB[j] * r0;
                add1 = add1 + gainB[j] * r1;
            }
            FramesAt<Frames>(speakers[j] + k) += add0;
            FramesAt<Frames>(speakers[j] + k + kLanes) += add1;
        }
    }
    sv.prefetch->issued = aheadLine;
    int32_t mostS = 0;
    for (int lane = 0; lane < kLanes; ++lane) mostS = std::max(mostS, most[lane]);
    for (; k < n; ++k) {
        FusedFrame(sv, out, stereo, left + k, right + k, gains[k], keepS, frac, nextStep, at + k, mostS);
    }
    peak = std::bit_cast<float>(mostS);
}

// FusedFrames for the voice's count of speakers.
template <typename Frames>
QV_CLONE_INLINE void FusedFramesAny(const SpeakerVoice& sv, const SpeakerTargets& out, const float* left,
                                    const float* right, const float* gains, int n, float frac, int nextStep, int at,
                                    float& peak) {
    switch (sv.reached) {
#define QV_FUSED_CASE(count)                                                          \
    case count:                                                                       \
        FusedFrames<count, Frames>(sv, out, left, right, gains, n, frac, nextStep, at, peak); \
        return;
        QV_FUSED_CASE(0)
        QV_FUSED_CASE(1)
        QV_FUSED_CASE(2)
        QV_FUSED_CASE(3)
        QV_FUSED_CASE(4)
        QV_FUSED_CASE(5)
        QV_FUSED_CASE(6)
        QV_FUSED_CASE(7)
        QV_FUSED_CASE(8)
        QV_FUSED_CASE(9)
        QV_FUSED_CASE(10)
        QV_FUSED_CASE(11)
        QV_FUSED_CASE(12)
#undef QV_FUSED_CASE
    default:
        return;
    }
}

template <typename Frames>
QV_CLONE_INLINE void AddSpanBody(const SpeakerVoice& sv, const SpeakerTargets& out, int from, int count,
                                 int64_t index, float frac, int nextStep, float& peak) {
    const VoiceBlockPlan& plan = *sv.plan;
    const Voice& voice = *plan.voice;
    float gains[kGainChunk];
    float sl[kGainChunk];
    float sr[kGainChunk];
    float channel[kGainChunk];
    for (int done = 0; done < count; done += kGainChunk) {
        const int n = std::min(kGainChunk, count - done);
        const int at = from + done;
        const int64_t base = index + done;
        ComputeVoiceFrameGains(plan, at, n, gains);
        if (sv.channelCount == 0) {
            const float* left = voice.left.data() + base;
            const float* right = plan.stereo ? voice.right.data() + base : left;
            FusedFramesAny<Frames>(sv, out, left, right, gains, n, frac, nextStep, at, peak);
            continue;
        }
        ReadWeightedPeak(voice.left.data() + base, n, frac, nextStep, gains, sl, peak);
        if (plan.stereo) ReadWeightedPeak(voice.right.data() + base, n, frac, nextStep, gains, sr, peak);
        const float* right = plan.stereo ? sr : sl;

        if (out.sendLeft) {
            PrefetchSamples(*sv.prefetch, kPrefetchPerAdd);
            AddScaledTwice(out.sendLeft + at, out.sendRight + at, sl, sv.sendLL, right,
                           plan.stereo ? sv.sendRR : sv.sendLR, n);
        }
        if (out.diffuseLeft && sv.diffuse > 0.0f) {
            AddScaledTwice(out.diffuseLeft + at, out.diffuseRight + at, sl, sv.diffuse, right, sv.diffuse, n);
        }

        for (int l = 0; l < sv.channelCount; ++l) {
            if (!sv.channels[l]) continue;
            ReadWeighted(sv.channels[l] + base, n, frac, nextStep, gains, channel);
            PrefetchSamples(*sv.prefetch, kPrefetchPerAdd);
            for (int s = 0; s < out.speakerCount; ++s) {
                if (sv.rows[l][s] != 0.0f) AddScaled(out.speakers[s] + at, channel, sv.rows[l][s], n);
            }
        }
    }
}

void AddSpanPortable(const SpeakerVoice& sv, const SpeakerTargets& out, int from, int count, int64_t index, float frac,
                     int nextStep, float& peak) {
    AddSpanBody<Frames4>(sv, out, from, count, index, frac, nextStep, peak);
}

#ifdef QV_AVX2_CLONES
[[gnu::target("avx2")]] void AddSpanAvx2(const SpeakerVoice& sv, const SpeakerTargets& out, int from, int count,
                                         int64_t index, float frac, int nextStep, float& peak) {
    AddSpanBody<Frames8>(sv, out, from, count, index, frac, nextStep, peak);
}
#endif

void AddSpan(const SpeakerVoice& sv, const SpeakerTargets& out, int from, int count, int64_t index, float frac,
             int nextStep, float& peak) {
#ifdef QV_AVX2_CLONES
    if (CpuHasAvx2()) {
        AddSpanAvx2(sv, out, from, count, index, frac, nextStep, peak);
        return;
    }
#endif
    AddSpanPortable(sv, out, from, count, index, frac, nextStep, peak);
}

// The source channels a voice plays by role or as AmbiX, with their speaker rows; false for a voice
// that plays as mono or stereo.
bool RouteChannels(MixEngine& engine, const Voice& voice, const VoiceBlockPlan& plan, SpeakerLayout layout,
                   int speakerCount, SpeakerVoice& sv) {
    if (!voice.hasChannelData || voice.channelData.empty()) return false;
    const size_t needed = static_cast<size_t>(std::max(voice.frameCount, 0));
    if (voice.channelData[0].size() < needed) return false;
    const bool ambix = voice.channelsAmbix;
    if (!ambix && voice.channelRoles.size() != voice.channelData.size()) return false;
    const int count = std::min(static_cast<int>(voice.channelData.size()), ambix ? kAmbixComponents : kMonitorChannels);
    // Every channel is read over the same frames as the voice's left samples.
    const size_t readable = static_cast<size_t>(plan.sourceFrames);
    std::vector<float>& mask = engine.spatialGains[0];
    for (int l = 0; l < count; ++l) {
        const std::vector<float>& data = voice.channelData[l];
        sv.channels[l] = data.size() >= readable ? data.data() : nullptr;
        if (ambix) {
            for (int s = 0; s < speakerCount; ++s) {
                const size_t at = static_cast<size_t>(l + kAmbixComponents * s);
                sv.rows[l][s] = at < engine.decodeTable.size() ? engine.decodeTable[at] : 0.0f;
            }
        } else {
            BuildChannelGainMask(voice.channelRoles[l], layout, mask);
            for (int s = 0; s < speakerCount; ++s) sv.rows[l][s] = s < static_cast<int>(mask.size()) ? mask[s] : 0.0f;
        }
    }
    sv.channelCount = count;
    return true;
}

// The speakers a mono or stereo voice reaches with its kept gains, in speaker order: a speaker with
// a gain for the right channel takes both, one with only a left gain the left channel alone.
void ListSpeakers(const SpatialGainMemo& memo, bool stereo, int speakerCount, const SpeakerTargets& targets,
                  SpeakerVoice& sv) {
    int singles = 0;
    float* singleSpeakers[kMonitorChannels];
    float singleA[kMonitorChannels];
    sv.pairs = 0;
    for (int s = 0; s < speakerCount; ++s) {
        const float gA = memo.gainsA[s];
        const float gB = stereo ? memo.gainsB[s] : 0.0f;
        if (gB != 0.0f) {
            sv.reachedSpeakers[sv.pairs] = targets.speakers[s];
            sv.reachedA[sv.pairs] = gA;
            sv.reachedB[sv.pairs++] = gB;
        } else if (gA != 0.0f) {
            singleSpeakers[singles] = targets.speakers[s];
            singleA[singles++] = gA;
        }
    }
    for (int j = 0; j < singles; ++j) {
        sv.reachedSpeakers[sv.pairs + j] = singleSpeakers[j];
        sv.reachedA[sv.pairs + j] = singleA[j];
        sv.reachedB[sv.pairs + j] = 0.0f;
    }
    sv.reached = sv.pairs + singles;
}

struct SubBlockState {
    SpeakerLayout layout;
    int channels = 0;       // floats per frame of the stream
    int carried = 0;        // C: channels the mix writes
    int speakerCount = 0;   // N
    float master = 1.0f;
    float diffuseAmount = 0.0f;
    bool diffuseArmed = false;
    bool reverbOn = false;
    bool playing = false;
    bool binaural = false;
    bool muted = false;
    float smallestGain = 1.0f;
    float outputPeak = 0.0f;
    float busPeak[kEngineBusses] = {};
};

// The voices of one sub-block into the speaker buffers; true when some voice has a diffuse share.
bool MixSpeakerVoices(MixEngine& engine, const MixBlockContext& block, const SubBlockState& st,
                      const SpeakerTargets& targets) {
    bool anyDiffuse = false;
    SpeakerVoice sv;
    ForEachSoundingVoice(engine, block, [&](const VoiceBlockPlan& plan, SamplePrefetch& prefetch) {
        sv.plan = &plan;
        sv.prefetch = &prefetch;
        const Voice& voice = *plan.voice;
        sv.channelCount = 0;
        sv.diffuse = 0.0f;
        if (!RouteChannels(engine, voice, plan, st.layout, st.speakerCount, sv)) {
            SpatialGainMemo& memo = voice.spatialMemo;
            MemoStereoSpatialCurves(voice, plan.stereo, st.layout, plan.panAmount, memo, engine.spatialGains[0],
                                    engine.spatialGains[1], engine.spatialScratch);
            ListSpeakers(memo, plan.stereo, st.speakerCount, targets, sv);
            if (st.diffuseArmed) sv.diffuse = ComputeDiffuseSend(st.diffuseAmount, voice.weight, voice.rearAmount);
            anyDiffuse = anyDiffuse || sv.diffuse > 0.0f;
        }
        const float factor = plan.sendLevel * 0.5f;
        if (plan.stereo) {
            sv.sendLL = factor;
            sv.sendRR = factor;
        } else {
            // A mono voice sits in the stereo send where its placement puts it.
            const float azimuth = std::isfinite(voice.azimuth) ? voice.azimuth : 0.0f;
            const float p = std::clamp(std::sin(plan.panAmount * azimuth), -1.0f, 1.0f);
            const float theta = (1.0f - (std::isfinite(p) ? p : 0.0f)) * std::numbers::pi_v<float> / 4.0f;
            sv.sendLL = std::cos(theta) * factor;
            sv.sendLR = std::sin(theta) * factor;
        }
        float peak = 0.0f;
        ForEachSourceSpan(plan, [&](int from, int n, int64_t index, float frac, int nextStep) {
            AddSpan(sv, targets, from, n, index, frac, nextStep, peak);
        });
        targets.busPeak[plan.bus] = std::max(targets.busPeak[plan.bus], peak);
    });
    return anyDiffuse;
}

// Spreads the diffuse share over every speaker with a direction, decorrelated per speaker and
// leaning toward the side the speaker is on.
void SpreadDiffuse(MixEngine& engine, const SubBlockState& st, const SpeakerTargets& targets, int frames) {
    float* dl = targets.diffuseLeft;
    float* dr = targets.diffuseRight;
    // The decorrelators feed back: a non-finite sample would stay in them for good.
    float* shares[2] = {dl, dr};
    ZeroNonFiniteSamples(shares, 2, frames);
    SubtractLowPass(dl, frames, engine.sampleRate, kDiffuseCrossover);
    SubtractLowPass(dr, frames, engine.sampleRate, kDiffuseCrossover);
    int directed = 0;
    float az = 0.0f, el = 0.0f;
    for (int role : st.layout) {
        if (SpeakerDirection(role, az, el)) ++directed;
    }
    const float g = (directed > 0 ? std::sqrt(1.0f / static_cast<float>(directed)) : 1.0f) * st.master;
    for (int s = 0; s < st.speakerCount; ++s) {
        if (!SpeakerDirection(st.layout[s], az, el)) continue;
        const float q = 0.5f + 0.5f * std::sin(az);
        Decorrelator& decorrelator = engine.decorrelatorsA[s];
        float* speaker = targets.speakers[s];
        for (int i = 0; i < frames; ++i) {
            const float x = (1.0f - q) * dr[i] + q * dl[i];
            speaker[i] += g * DecorrelateSample(decorrelator, x);
        }
    }
}

// The reverb of one sub-block: its eight outputs placed around the listener once the monitor paths
// are prepared, else its stereo return on the layout's L and R.
void AddReverb(MixEngine& engine, const SubBlockState& st, const SpeakerTargets& targets, int frames) {
    float* outputs[kReverbSpatialOutputs];
    for (int j = 0; j < kReverbSpatialOutputs; ++j) outputs[j] = engine.reverbOutputs.data() + j * kMixBlockFrames;
    if (!engine.monitorPrepared) {
        ProcessReverbBlock(engine.reverb, targets.sendLeft, targets.sendRight,
                           engine.reverbReturnL.data(), engine.reverbReturnR.data(), frames);
        const int l = FindRoleChannel(st.layout, kRoleL);
        const int r = FindRoleChannel(st.layout, kRoleR);
        if (l >= 0 && l < st.speakerCount) AddScaled(targets.speakers[l], engine.reverbReturnL.data(), st.master, frames);
        if (r >= 0 && r < st.speakerCount) AddScaled(targets.speakers[r], engine.reverbReturnR.data(), st.master, frames);
        return;
    }
    ProcessReverbBlock(engine.reverb, targets.sendLeft, targets.sendRight,
                       engine.reverbReturnL.data(), engine.reverbReturnR.data(), frames, outputs,
                       kReverbSpatialOutputs);
    std::vector<float>& gains = engine.spatialScratch.placed;
    for (int j = 0; j < kReverbSpatialOutputs; ++j) {
        PanToLayout(kReverbAzimuths[j] * kDegrees, kReverbElevations[j] * kDegrees, st.layout, gains);
        for (int s = 0; s < st.speakerCount && s < static_cast<int>(gains.size()); ++s) {
            const float factor = 0.5f * st.master * gains[s];
            if (factor > 1e-6f) AddScaled(targets.speakers[s], outputs[j], factor, frames);
        }
    }
}

// Speaker k goes to the channel channelMap names when the monitor paths are prepared and the
// channel is carried, else to channel k.
int SpeakerChannel(const MixEngine& engine, int speaker, int carried) {
    if (!engine.monitorPrepared) return speaker;
    const int mapped = engine.channelMap[speaker].load(std::memory_order_relaxed);
    return mapped >= 0 && mapped < carried ? mapped : speaker;
}

// Plane `plane` of the mix's planes (speakers first), cleared for `frames` frames.
float* ClearedPlane(MixEngine& engine, int plane, int frames) {
    float* at = engine.speakerBuffers.data() + static_cast<size_t>(plane) * kMonitorPlaneStride;
    std::fill_n(at, frames, 0.0f);
    return at;
}

void MixSubBlock(MixEngine& engine, const MixBlockContext& block, SubBlockState& st, float* output) {
    const int m = block.frames;
    SpeakerTargets targets;
    targets.speakerCount = st.speakerCount;
    for (int s = 0; s < st.carried; ++s) targets.speakers[s] = ClearedPlane(engine, s, m);
    if (st.diffuseArmed) {
        targets.diffuseLeft = ClearedPlane(engine, kMonitorChannels, m);
        targets.diffuseRight = ClearedPlane(engine, kMonitorChannels + 1, m);
    }
    if (st.reverbOn) {
        targets.sendLeft = ClearedPlane(engine, kMonitorChannels + 2, m);
        targets.sendRight = ClearedPlane(engine, kMonitorChannels + 3, m);
    }
    float blockBusPeak[kEngineBusses] = {};
    targets.busPeak = blockBusPeak;
    const bool anyDiffuse = MixSpeakerVoices(engine, block, st, targets);

    ScaleChannels(targets.speakers, st.speakerCount, m, st.master);
    if (st.diffuseArmed && anyDiffuse && engine.monitorPrepared && m > 0) SpreadDiffuse(engine, st, targets, m);
    if (st.reverbOn && m > 0) AddReverb(engine, st, targets, m);

    ApplyRampDipAndTrim(engine, targets.speakers, st.carried, m, st.playing);
    ZeroNonFiniteSamples(targets.speakers, st.carried, m);
    if (!st.binaural) {
        // The headphone path limits the two ears instead.
        const float smallest = LimitAndClip(engine.limiterEnvelope, engine.limiterThreshold, engine.limiterAttack,
                                            engine.limiterRelease, targets.speakers, st.carried, m);
        st.smallestGain = std::min(st.smallestGain, smallest);
    }

    for (int b = 0; b < kEngineBusses; ++b) st.busPeak[b] = std::max(st.busPeak[b], blockBusPeak[b]);
    if (st.muted) return;
    for (int s = 0; s < st.carried; ++s) {
        const float* speaker = targets.speakers[s];
        float* out = output + SpeakerChannel(engine, s, st.carried);
        for (int i = 0; i < m; ++i) out[static_cast<size_t>(i) * st.channels] += speaker[i];
        st.outputPeak = std::max(st.outputPeak, LargestFiniteMagnitude(speaker, m));
    }
}

// The picture's sound at the block's playback time, its left and right placed as a stereo pair at
// +-30 degrees in the layout. Engine mutex held; the binaural path adds it to the ears instead.
void AddReferenceAudio(MixEngine& engine, SpeakerLayout layout, float* output, int channels, int carried,
                       int64_t playhead, int frames) {
    if (!mixVideoRefAudio) return;
    const int rate = engine.sampleRate;
    std::vector<float>& gains = engine.spatialScratch.placed;
    float gainsLeft[kMonitorChannels] = {};
    float gainsRight[kMonitorChannels] = {};
    const int speakers = std::min({carried, static_cast<int>(layout.size()), kMonitorChannels});
    if (engine.monitorFormat.load(std::memory_order_relaxed) == kOutputAmbix) {
        // An AmbiX monitor: the pair encoded at +-30 degrees.
        float left[kAmbixComponents];
        float right[kAmbixComponents];
        ComputeAmbixCoefficients(30.0f * kDegrees, 0.0f, left);
        ComputeAmbixCoefficients(-30.0f * kDegrees, 0.0f, right);
        for (int s = 0; s < speakers; ++s) {
            gainsLeft[s] = left[s];
            gainsRight[s] = right[s];
        }
    } else {
        PanToLayout(30.0f * kDegrees, 0.0f, layout, gains);
        for (int s = 0; s < speakers && s < static_cast<int>(gains.size()); ++s) gainsLeft[s] = gains[s];
        PanToLayout(-30.0f * kDegrees, 0.0f, layout, gains);
        for (int s = 0; s < speakers && s < static_cast<int>(gains.size()); ++s) gainsRight[s] = gains[s];
    }
    float* left = engine.stereoScratchL.data();
    float* right = engine.stereoScratchR.data();
    for (int offset = 0; offset < frames; offset += kMixBlockFrames) {
        const int m = std::min(kMixBlockFrames, frames - offset);
        std::fill_n(left, m, 0.0f);
        std::fill_n(right, m, 0.0f);
        mixVideoRefAudio(left, right, m, static_cast<double>(playhead + offset) / rate, rate);
        for (int s = 0; s < speakers; ++s) {
            if (gainsLeft[s] == 0.0f && gainsRight[s] == 0.0f) continue;
            float* out = output + static_cast<size_t>(offset) * channels + SpeakerChannel(engine, s, carried);
            for (int i = 0; i < m; ++i) out[static_cast<size_t>(i) * channels] += gainsLeft[s] * left[i] + gainsRight[s] * right[i];
        }
    }
}

void MixLockedBlock(MixEngine& engine, float* output, int channels, int carried, int frames, bool playing) {
    const int64_t p = engine.playhead.load();
    SubBlockState st;
    st.layout = OutputFormatLayout(engine.monitorFormat.load(std::memory_order_relaxed));
    st.channels = channels;
    st.carried = carried;
    st.speakerCount = std::min(carried, static_cast<int>(st.layout.size()));
    st.master = engine.masterGain.load(std::memory_order_relaxed);
    st.diffuseAmount = std::clamp(spatialDiffuse.load(std::memory_order_relaxed), 0.0f, 1.0f);
    st.diffuseArmed = st.diffuseAmount > 0.001f;  // NaN leaves the path off
    st.reverbOn = engine.reverbSettings.enabled;
    st.playing = playing;
    st.binaural = engine.binaural.load(std::memory_order_relaxed);
    st.muted = engine.masterMute.load(std::memory_order_relaxed) || engine.muted.load(std::memory_order_relaxed);
    ComputeAmbixDecodeWeights(st.layout, engine.decodeTable);

    MixBlockContext block;
    block.sampleRate = engine.sampleRate;
    block.soloVoice = engine.isolatedVoice.load(std::memory_order_relaxed);
    block.bypassApplied = engine.deconBypassApplied;
    block.anyBusSolo = AnyBusSolo(engine);
    block.spatialAmount = spatialAmount.load(std::memory_order_relaxed);
    if (st.reverbOn) {
        SetReverbParams(engine.reverb, engine.reverbSettings);
        if (engine.seekPending.exchange(false)) ClearReverbState(engine.reverb);
    }
    for (int offset = 0; offset < frames; offset += kMixBlockFrames) {
        block.playhead = p + offset;
        block.frames = std::min(kMixBlockFrames, frames - offset);
        // The A/B switch may have happened in the previous sub-block.
        block.bypassApplied = engine.deconBypassApplied;
        MixSubBlock(engine, block, st, output + static_cast<size_t>(offset) * channels);
    }

    if (!st.binaural) engine.gainReduction.store(1.0f - st.smallestGain, std::memory_order_relaxed);
    engine.peakLeft.store(st.outputPeak, std::memory_order_relaxed);
    engine.peakRight.store(st.outputPeak, std::memory_order_relaxed);
    for (int b = 0; b < kEngineBusses; ++b) {
        const float peak = st.muted || !std::isfinite(st.busPeak[b]) ? 0.0f : st.master * st.busPeak[b];
        engine.busPeakLeft[b].store(peak, std::memory_order_relaxed);
        engine.busPeakRight[b].store(peak, std::memory_order_relaxed);
    }
    if (!st.binaural) AddReferenceAudio(engine, st.layout, output, channels, carried, p, frames);
    AdvancePlayheadAfterBlock(engine, p, frames);
}

}  // namespace

void MixMultichannelBlock(MixEngine& engine, float* output, int channels, int frames) {
    if (!output || channels <= 0 || frames <= 0) return;
    std::fill(output, output + static_cast<size_t>(channels) * frames, 0.0f);
    if (engine.sampleRate <= 0) return;
    if (RenderChannelTestNoise(engine, output, channels, frames)) return;

    const bool playing = engine.playing.load();
    if ((!playing && engine.transportGain <= kSilentTransportGain) || !engine.voicesReady.load()) {
        if (!playing) engine.transportGain = 0.0f;
        ClearMixMeters(engine);
        // The transport and the picture's sound keep running while nothing is ready to mix, as in the
        // stereo mix.
        if (!playing) return;
        const int64_t p = engine.playhead.load();
        if (!engine.binaural.load(std::memory_order_relaxed) && mixVideoRefAudio && TryLockEngineForAudio(engine)) {
            std::lock_guard<std::mutex> lock(engine.mutex, std::adopt_lock);
            const int carried = std::min(channels, kMonitorChannels);
            AddReferenceAudio(engine, OutputFormatLayout(engine.monitorFormat.load(std::memory_order_relaxed)), output,
                              channels, carried, p, frames);
        }
        AdvancePlayheadAfterBlock(engine, p, frames);
        return;
    }

    engine.blocksMixed.fetch_add(1);
    if (!TryLockEngineForBlock(engine)) return;
    std::lock_guard<std::mutex> lock(engine.mutex, std::adopt_lock);
    MixLockedBlock(engine, output, channels, std::min(channels, kMonitorChannels), frames, playing);
}

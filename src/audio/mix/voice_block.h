#pragma once
// What the live mixes share for each voice in a block: whether it sounds, its fade times, bus,
// gain and gain curves, the output frames it covers and where its samples are read, and its
// per-frame gain. Callers hold the engine mutex.

#include <algorithm>
#include <cstdint>

struct MixEngine;
struct Voice;

// One block as the voice loop sees it; constant over the block.
struct MixBlockContext {
    int64_t playhead = 0;       // first frame of the block at sampleRate
    int frames = 0;
    int sampleRate = 0;
    int soloVoice = -1;         // index over voices then preview voices; -1 none
    bool bypassApplied = false; // the deconfliction A/B bypass in force
    bool anyBusSolo = false;
    float spatialAmount = 0.0f; // scales automatic placement
};

struct VoiceBlockPlan {
    const Voice* voice = nullptr;
    int bus = 0;                // clamped to 0..15
    bool stereo = false;        // right holds every frame
    int sourceFrames = 0;       // readable samples per channel
    int first = 0;              // output frames [first, last) of the block
    int last = 0;
    double sourceStart = 0.0;   // source position at `first`; +1 per frame
    double timeStart = 0.0;     // seconds since the voice's start at `first`
    double secondsPerFrame = 0.0;
    float duration = 0.0f;
    float attack = 0.0f;
    float release = 0.0f;
    float gain = 0.0f;          // loudness x layer x event x bus gain
    float panAmount = 0.0f;     // placement, scaled by spatialAmount unless hand-placed
    float sendLevel = 0.0f;     // reverb send before halving
    // Gain curves in force this block; null when not used.
    const float* intensity = nullptr;
    int intensityPoints = 0;
    float intensityScale = 1.0f;
    bool intensityRaw = false;  // a Bed uses the curve as it is
    const float* intGain = nullptr;
    const float* fillGain = nullptr;
    double fillSeconds = 0.0;   // seconds the fill curve spans
    const float* deconGain = nullptr;
};

// The fade-in and fade-out a voice of `duration` plays with, from its wanted times: at least
// 15 ms each (1.5 ms fade-in for a voice with a short attack, capped by its sync offset), at most
// 45% of the length, and together at most 90% of it.
void ClampLiveFadeTimes(const Voice& voice, float wantedAttack, float wantedRelease, float& attack, float& release);

// Number of voices the block walks: the voices, then the preview voices while the preview plays.
int MixVoiceCount(const MixEngine& engine);

// Plans voice k (over voices then preview voices) for the block; false when it is silent: not the
// solo voice, hidden by the preview, muted, evicted, outside the block, or on a muted or
// not-soloed bus.
bool PlanVoiceBlock(const MixEngine& engine, int k, const MixBlockContext& block, VoiceBlockPlan& plan);

// The samples a planned voice reads this block, handed to the processor a few cache lines at a
// time while the voice before it mixes, so that they arrive without stalling it. A hint only: it
// changes nothing the mix computes.
struct SamplePrefetch {
    const float* channels[2] = {};  // from the first sample read; null when not read
    int floats = 0;                 // samples read per channel
    int lines = 0;                  // cache lines per channel, one more for a start off a line boundary
    int issued = 0;                 // lines of each channel asked for so far
};

// What the planned voice reads; nothing for a null plan.
SamplePrefetch PlanSamplePrefetch(const VoiceBlockPlan* plan);

// Asks for up to `count` more lines of each channel.
inline void PrefetchSamples(SamplePrefetch& prefetch, int count) {
    constexpr int kLineFloats = 16;  // a 64-byte cache line
    const int end = std::min(prefetch.lines, prefetch.issued + count);
    for (const float* channel : prefetch.channels) {
        if (!channel) continue;
        for (int line = prefetch.issued; line < end; ++line) {
            __builtin_prefetch(channel + std::min(line * kLineFloats, prefetch.floats - 1));
        }
    }
    prefetch.issued = end;
}

// Asks for the stretches of the planned voice's gain curves that its block reads: a few cache lines
// each, but a block's samples evict them, and waiting for them voice after voice was a good part of
// the gains' time. Nothing for a null plan; a hint only, like the samples'.
void PrefetchGainCurves(const VoiceBlockPlan* plan);

// Asks for the parts of voice k's record (over voices then preview voices) that planning and the
// gains read; nothing past the last voice.
void PrefetchVoiceRecord(const MixEngine& engine, int k);

// Calls mix(plan, prefetch) for every voice of the block that sounds, in voice order, planning two
// voices ahead: `prefetch` holds the samples of the voice after next, which mix asks for bit by bit
// as it goes (what it leaves is asked for after it returns). A block reads fresh samples for every
// voice, and waiting for them one voice at a time was most of a many-voice mix; with a voice's
// adds done in one pass, one voice's time was too short for the next one's samples to arrive.
template <typename Mix>
void ForEachSoundingVoice(const MixEngine& engine, const MixBlockContext& block, Mix&& mix) {
    const int count = MixVoiceCount(engine);
    int k = 0;
    const auto planNext = [&](VoiceBlockPlan& plan) {
        while (k < count) {
            PrefetchVoiceRecord(engine, k + 2);
            if (PlanVoiceBlock(engine, k++, block, plan)) return true;
        }
        return false;
    };
    VoiceBlockPlan ring[3];
    bool have[3] = {planNext(ring[0]), false, false};
    if (have[0]) have[1] = planNext(ring[1]);
    for (int v = 0; v < 2; ++v) {
        if (!have[v]) continue;
        PrefetchGainCurves(&ring[v]);
        SamplePrefetch first = PlanSamplePrefetch(&ring[v]);
        PrefetchSamples(first, first.lines);
    }
    int current = 0;
    while (have[current]) {
        const int ahead = (current + 2) % 3;
        have[ahead] = have[(current + 1) % 3] && planNext(ring[ahead]);
        PrefetchGainCurves(have[ahead] ? &ring[ahead] : nullptr);
        SamplePrefetch prefetch = PlanSamplePrefetch(have[ahead] ? &ring[ahead] : nullptr);
        mix(static_cast<const VoiceBlockPlan&>(ring[current]), prefetch);
        PrefetchSamples(prefetch, prefetch.lines);
        current = (current + 1) % 3;
    }
}

// The voice's gain for `count` output frames from frame `from` of the block: fades x gain x
// curves, written into `gains`.
void ComputeVoiceFrameGains(const VoiceBlockPlan& plan, int from, int count, float* gains);

// Walks the output frames [first, last) of a planned voice in spans that read its samples
// evenly: add(from, count, index, frac, nextStep) covers `count` output frames from block frame
// `from`, reading sample index + k with the fraction `frac` toward the sample `nextStep` (1, or 0
// at the voice's last sample) further on. A voice may start up to half a frame before its first
// output frame: that frame reads sample 0 with a negative fraction. Frames past the samples read
// nothing.
template <typename Add>
void ForEachSourceSpan(const VoiceBlockPlan& plan, Add&& add) {
    const int64_t frames = plan.sourceFrames;
    if (frames <= 0) return;
    int i = plan.first;
    for (; i < plan.last; ++i) {
        const double x = plan.sourceStart + (i - plan.first);
        if (x >= 0.0) break;
        if (x > -1.0) add(i, 1, int64_t{0}, static_cast<float>(x), frames > 1 ? 1 : 0);
    }
    if (i >= plan.last) return;
    const double x = plan.sourceStart + (i - plan.first);
    if (!(x < static_cast<double>(frames))) return;
    const int64_t index = static_cast<int64_t>(x);
    const float frac = static_cast<float>(x - static_cast<double>(index));
    const int64_t bulk = std::min<int64_t>(plan.last - i, std::max<int64_t>(frames - 1 - index, 0));
    if (bulk > 0) add(i, static_cast<int>(bulk), index, frac, 1);
    // The last sample has no successor to lean toward.
    if (index + bulk == frames - 1 && i + bulk < plan.last) add(i + static_cast<int>(bulk), 1, frames - 1, frac, 0);
}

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

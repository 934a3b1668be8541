#include "audio/mix/stereo_voice_mix.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "audio/mix/mix_engine.h"
#include "audio/mix/live_mix_steps.h"
#include "audio/mix/stereo_pan.h"
#include "audio/render/voice.h"

namespace {

constexpr int kPiece = 64;       // frames added between two requests for the next voice's samples
constexpr int kPrefetchPerPiece = 4;

struct PannedVoice {
    const VoiceBlockPlan* plan = nullptr;
    float gLL = 0.0f;
    float gLR = 0.0f;
    float gRL = 0.0f;
    float gRR = 0.0f;
    float sendFactor = 0.0f;
    SamplePrefetch* prefetch = nullptr;  // the next voice's samples, asked for a few lines per piece
};

// The bits of |x|: non-negative floats order as their bits do as integers.
// Adds `n` frames of one voice: source samples `l` (and `r`) with the fraction `frac` toward the
// sample `nextStep` further on, weighted by `gains`, panned, and, with kSend, sent to the reverb.
template <bool kStereo, bool kSend>
void AddChunk(const PannedVoice& pv, const float* __restrict l, const float* __restrict r,
              const float* __restrict gains, int n, float frac, int nextStep, float* __restrict outL,
              float* __restrict outR, float* __restrict sendL, float* __restrict sendR, float& peakLeft,
              float& peakRight) {
    // Locals only inside the loop, so nothing aliases the outputs and the loop vectorises.
    const float keep = 1.0f - frac;
    const float sf = pv.sendFactor;
    const float gLL = pv.gLL;
    const float gLR = pv.gLR;
    const float gRL = pv.gRL;
    const float gRR = pv.gRR;
    // Peaks kept as magnitude bits: an integer maximum vectorises where a float one does not.
    int32_t peakL = MagnitudeBits(peakLeft);
    int32_t peakR = MagnitudeBits(peakRight);
    for (int k = 0; k < n; ++k) {
        const float sl = keep * l[k] + frac * l[k + nextStep];
        float a = 0.0f;
        float b = 0.0f;
        if constexpr (kStereo) {
            const float sr = keep * r[k] + frac * r[k + nextStep];
            a = (gLL * sl + gRL * sr) * gains[k];
            b = (gLR * sl + gRR * sr) * gains[k];
        } else {
            const float s = sl * gains[k];
            a = gLL * s;
            b = gLR * s;
        }
        outL[k] += a;
        outR[k] += b;
        const int32_t magL = MagnitudeBits(a);
        const int32_t magR = MagnitudeBits(b);
        peakL = magL > peakL ? magL : peakL;
        peakR = magR > peakR ? magR : peakR;
        if constexpr (kSend) {
            sendL[k] += a * sf;
            sendR[k] += b * sf;
        }
    }
    peakLeft = std::bit_cast<float>(peakL);
    peakRight = std::bit_cast<float>(peakR);
}

// Adds `count` frames from output frame `from`, reading source samples from `index` on with the
// fraction `frac` toward the sample `nextStep` (1, or 0 at the voice's last sample) further on.
void AddFrames(const PannedVoice& pv, const StereoMixTargets& out, int from, int count, int64_t index, float frac,
               int nextStep, float& peakLeft, float& peakRight) {
    const VoiceBlockPlan& plan = *pv.plan;
    const float* srcL = plan.voice->left.data() + index;
    const float* srcR = plan.stereo ? plan.voice->right.data() + index : nullptr;
    const bool send = out.sendLeft && pv.sendFactor != 0.0f;
    float gains[kGainChunk];
    for (int done = 0; done < count; done += kGainChunk) {
        const int n = std::min(kGainChunk, count - done);
        const int at = from + done;
        ComputeVoiceFrameGains(plan, at, n, gains);
        // Every frame is added on its own, so pieces give the same samples as one pass.
        for (int piece = 0; piece < n; piece += kPiece) {
            PrefetchSamples(*pv.prefetch, kPrefetchPerPiece);
            const int m = std::min(kPiece, n - piece);
            const int o = at + piece;
            const float* l = srcL + done + piece;
            const float* r = srcR ? srcR + done + piece : nullptr;
            const float* g = gains + piece;
            float* sendL = send ? out.sendLeft + o : nullptr;
            float* sendR = send ? out.sendRight + o : nullptr;
            if (r && send) {
                AddChunk<true, true>(pv, l, r, g, m, frac, nextStep, out.left + o, out.right + o, sendL, sendR,
                                     peakLeft, peakRight);
            } else if (r) {
                AddChunk<true, false>(pv, l, r, g, m, frac, nextStep, out.left + o, out.right + o, sendL, sendR,
                                      peakLeft, peakRight);
            } else if (send) {
                AddChunk<false, true>(pv, l, r, g, m, frac, nextStep, out.left + o, out.right + o, sendL, sendR,
                                      peakLeft, peakRight);
            } else {
                AddChunk<false, false>(pv, l, r, g, m, frac, nextStep, out.left + o, out.right + o, sendL, sendR,
                                       peakLeft, peakRight);
            }
        }
    }
}

void MixVoice(const PannedVoice& pv, const StereoMixTargets& out) {
    const VoiceBlockPlan& plan = *pv.plan;
    float peakLeft = 0.0f;
    float peakRight = 0.0f;
    ForEachSourceSpan(plan, [&](int from, int count, int64_t index, float frac, int nextStep) {
        AddFrames(pv, out, from, count, index, frac, nextStep, peakLeft, peakRight);
    });
    out.busPeakLeft[plan.bus] = std::max(out.busPeakLeft[plan.bus], peakLeft);
    out.busPeakRight[plan.bus] = std::max(out.busPeakRight[plan.bus], peakRight);
}

}  // namespace

void MixStereoVoices(const MixEngine& engine, const MixBlockContext& block, const StereoMixTargets& targets) {
    ForEachSoundingVoice(engine, block, [&](const VoiceBlockPlan& plan, SamplePrefetch& prefetch) {
        PannedVoice pv;
        pv.plan = &plan;
        pv.prefetch = &prefetch;
        const Voice& voice = *plan.voice;
        ComputeStereoPan(voice.azimuth, voice.spread, plan.stereo, plan.panAmount, pv.gLL, pv.gLR, pv.gRL, pv.gRR);
        pv.sendFactor = plan.sendLevel * 0.5f;
        MixVoice(pv, targets);
    });
}

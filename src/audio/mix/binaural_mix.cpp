/*
 * Renders the monitor mix for headphones: each sub-block is mixed to virtual speakers in the
 * engine's shared buffer, folded to two ears, given reflections and limited. The limiter's
 * envelope, delay lines and position live in the engine, so they carry on across sub-blocks and
 * calls. The picture's audio is added after the limiter and bypasses it.
 */
#include "audio/mix/binaural_mix.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "audio/dsp/dsp_limiters.h"
#include "audio/mix/headphone_virtualizer.h"
#include "audio/mix/live_mix_steps.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/multichannel_mix.h"
#include "audio/mix/output_stage.h"

namespace {

constexpr float kBedTrim = 0.70710677f;  // -3 dB
constexpr int kLookAhead = 48;

// The ears of one sub-block from the bed in the multichannel buffer; engine mutex held.
void FoldToEars(MixEngine& engine, int speakers, int frames, float* left, float* right) {
    ProcessVirtualizer(engine.virtualizer, engine.multichannelBuffer.data(), speakers, frames, left, right);
    float* ears[2] = {left, right};
    ZeroNonFiniteSamples(ears, 2, frames);  // the reflections feed back on what they get
    ProcessEarlyReflections(engine.reflections, left, right, frames);

    const double rate = std::max(engine.sampleRate.load(), 1);
    // Per-sample decay factors for time constants of 0.6 ms and 120 ms: the limiter reacts fast
    // and recovers slowly.
    const float attack = static_cast<float>(std::exp(-1.0 / (rate * 0.0006)));
    const float release = static_cast<float>(std::exp(-1.0 / (rate * 0.12)));
    float& env = engine.binauralLimiterEnvelope;
    // A NaN left in the envelope would feed back into itself on every later sample.
    if (!std::isfinite(env)) env = 0.0f;
    const float threshold = engine.limiterThreshold;
    int pos = std::clamp(engine.lookAheadPos, 0, kLookAhead - 1);
    for (int i = 0; i < frames; ++i) {
        float l = left[i] * kBedTrim;
        float r = right[i] * kBedTrim;
        if (!std::isfinite(l)) l = 0.0f;
        if (!std::isfinite(r)) r = 0.0f;
        const float peak = std::max(std::fabs(l), std::fabs(r));
        env += (peak - env) * (env < peak ? 1.0f - attack : 1.0f - release);
        if (env < 1e-15f) env = 0.0f;
        const float gain = env > threshold ? threshold / env : 1.0f;
        // The slot is read before it is overwritten, which delays the sound by 48 samples, 1 ms at
        // 48 kHz. The gain comes from the undelayed peak, so it starts to fall before that peak is
        // heard.
        const float delayedL = engine.lookAheadL[pos];
        const float delayedR = engine.lookAheadR[pos];
        engine.lookAheadL[pos] = l;
        engine.lookAheadR[pos] = r;
        left[i] = SoftClipSample(delayedL * gain);
        right[i] = SoftClipSample(delayedR * gain);
        pos = (pos + 1) % kLookAhead;
    }
    engine.lookAheadPos = pos;
}

}  // namespace

void MixBinauralMonitorBlock(MixEngine& engine, float* left, float* right, int frames) {
    if (!left || !right || frames <= 0) return;
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    const int speakers = std::min(engine.virtualSpeakerCount.load(std::memory_order_relaxed), kMonitorChannels);
    if (speakers <= 0) return;
    const int room = static_cast<int>(engine.multichannelBuffer.size() / static_cast<size_t>(speakers));
    const int step = std::min(room, kMixBlockFrames);
    // Also catches a buffer with no room, where a step of 0 would keep the loop below from ending.
    if (step < std::min(frames, kMixBlockFrames)) return;  // never a partial block

    for (int offset = 0; offset < frames; offset += step) {
        const int m = std::min(step, frames - offset);
        // Taken before the mix so it marks the block's start; the picture's audio is timed from
        // it, and a later change shows that the transport moved.
        const int64_t playhead = engine.playhead.load();
        const bool playing = engine.playing.load();
        MixMultichannelBlock(engine, engine.multichannelBuffer.data(), speakers, m);
        // The virtualiser's set-up runs on the UI thread under the engine mutex.
        if (!TryLockEngineForBlock(engine)) continue;
        // The mutex is already held, so the guard only adopts it and releases it at the end of
        // each pass. When the lock is not obtained, this stretch stays silent.
        std::lock_guard<std::mutex> lock(engine.mutex, std::adopt_lock);
        FoldToEars(engine, speakers, m, left + offset, right + offset);
        // The picture's sound goes to the ears as it is, as in the stereo mix, while the transport
        // moved over this block.
        if (mixVideoRefAudio && (playing || engine.playhead.load() != playhead)) {
            const int rate = engine.sampleRate;
            mixVideoRefAudio(left + offset, right + offset, m, static_cast<double>(playhead) / rate, rate);
        }
    }
}

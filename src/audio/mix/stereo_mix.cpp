/*
 * Produces one stereo device block. It starts from silence, then hands over to the headphone
 * monitor, takes an idle path when no voices need mixing, or tries the engine mutex and mixes.
 * Under the lock the block is cut into sub-blocks for voices and reverb, while the output stage,
 * meters and playhead advance run once over the whole block. The transport gain, limiter envelope
 * and reverb state stay in the engine and link one block to the next.
 */
#include "audio/mix/stereo_mix.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "audio/dsp/loudness.h"
#include "audio/mix/binaural_mix.h"
#include "audio/mix/live_mix_steps.h"
#include "audio/mix/output_stage.h"
#include "audio/mix/recipe_preview_mix.h"
#include "audio/mix/stereo_voice_mix.h"
#include "audio/source/render_preferences.h"

namespace {


// Nothing to mix: the transport is stopped and faded out, or no voices are ready. The picture's
// sound still plays and the playhead still runs while the transport plays.
void MixIdleBlock(MixEngine& engine, float* left, float* right, int frames, bool playing) {
    ClearMixMeters(engine);
    if (!playing) return;
    const int rate = engine.sampleRate;
    const int64_t p = engine.playhead.load();
    // If the lock is busy, only the picture's sound is missed for this block; the playhead below
    // still advances.
    if (mixVideoRefAudio && TryLockEngineForAudio(engine)) {
        // The successful try already holds the mutex, so the guard only takes over its release.
        std::lock_guard<std::mutex> lock(engine.mutex, std::adopt_lock);
        mixVideoRefAudio(left, right, frames, static_cast<double>(p) / rate, rate);
    }
    AdvancePlayheadAfterBlock(engine, p, frames);
}

// Voices, master gain and reverb for one sub-block of at most 4096 frames.
void MixStereoSubBlock(MixEngine& engine, const MixBlockContext& block, float* left, float* right, float master,
                 bool reverbOn, float* busPeakLeft, float* busPeakRight) {
    const int m = block.frames;
    StereoMixTargets targets;
    targets.left = left;
    targets.right = right;
    targets.busPeakLeft = busPeakLeft;
    targets.busPeakRight = busPeakRight;
    if (reverbOn) {
        // The send buffers are reused by each sub-block, so what the last one left must go before
        // the voices write.
        std::fill_n(engine.reverbSendL.begin(), m, 0.0f);
        std::fill_n(engine.reverbSendR.begin(), m, 0.0f);
        targets.sendLeft = engine.reverbSendL.data();
        targets.sendRight = engine.reverbSendR.data();
    }
    MixStereoVoices(engine, block, targets);

    float* channels[2] = {left, right};
    ScaleChannels(channels, 2, m, master);
    if (!reverbOn) return;
    // The return joins after the master gain: the sends were taken before it.
    ProcessReverbBlock(engine.reverb, engine.reverbSendL.data(), engine.reverbSendR.data(),
                       engine.reverbReturnL.data(), engine.reverbReturnR.data(), m);
    for (int i = 0; i < m; ++i) {
        left[i] += engine.reverbReturnL[i];
        right[i] += engine.reverbReturnR[i];
    }
}

// Everything after the voices: ramp, A/B dip, trim, guard, limiter, mutes.
void RunOutputStage(MixEngine& engine, float* left, float* right, int frames, bool playing) {
    float* channels[2] = {left, right};
    ApplyRampDipAndTrim(engine, channels, 2, frames, playing);
    // The guard must come before the limiter: an infinite sample would otherwise enter its peak
    // and with it the envelope that is kept for later blocks.
    ZeroNonFiniteSamples(channels, 2, frames);
    const float smallest = LimitAndClip(engine.limiterEnvelope, engine.limiterThreshold, engine.limiterAttack,
                                        engine.limiterRelease, channels, 2, frames);
    // Stored as the amount taken away: a smallest gain of 0.75 reads as 0.25, and 0 means no
    // limiting.
    engine.gainReduction.store(1.0f - smallest, std::memory_order_relaxed);
    // Muting comes after the limiter, so the envelope and the gain reduction keep following the
    // signal while the output is silent.
    if (engine.masterMute.load(std::memory_order_relaxed) || engine.muted.load(std::memory_order_relaxed)) {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
    }
}

// The block once the engine mutex is held.
void MixStereoLockedBlock(MixEngine& engine, float* left, float* right, int frames, bool playing) {
    const int rate = engine.sampleRate;
    const int64_t p = engine.playhead.load();
    const float master = engine.masterGain.load(std::memory_order_relaxed);

    MixBlockContext block;
    block.sampleRate = rate;
    block.soloVoice = engine.isolatedVoice.load(std::memory_order_relaxed);
    block.bypassApplied = engine.deconBypassApplied;
    block.anyBusSolo = AnyBusSolo(engine);
    block.spatialAmount = spatialAmount.load(std::memory_order_relaxed);

    const bool reverbOn = engine.reverbSettings.enabled;
    if (reverbOn) {
        SetReverbParams(engine.reverb, engine.reverbSettings);
        // The flag is taken once, so a seek clears the old tail in a single block. With the reverb
        // off it is not consumed here and stays set for a later block.
        if (engine.seekPending.exchange(false)) ClearReverbState(engine.reverb);
    }

    // Shared by all sub-blocks, so the meters are stored once for the whole block.
    float busPeakLeft[kEngineBusses] = {};
    float busPeakRight[kEngineBusses] = {};
    // Cuts the block to the size of the scratch buffers: 10000 frames run as 4096, 4096 and 1808,
    // each with its playhead moved on by the offset.
    for (int offset = 0; offset < frames; offset += kMixBlockFrames) {
        block.playhead = p + offset;
        block.frames = std::min(kMixBlockFrames, frames - offset);
        MixStereoSubBlock(engine, block, left + offset, right + offset, master, reverbOn, busPeakLeft, busPeakRight);
    }

    RunOutputStage(engine, left, right, frames, playing);

    // Measured after the output stage, so these meters show the limited signal and read 0 while
    // muted.
    engine.peakLeft.store(LargestFiniteMagnitude(left, frames), std::memory_order_relaxed);
    engine.peakRight.store(LargestFiniteMagnitude(right, frames), std::memory_order_relaxed);
    for (int b = 0; b < kEngineBusses; ++b) {
        // A non-finite bus peak is shown as 0, since the guard in the output stage covers the mix
        // and not these values.
        engine.busPeakLeft[b].store(std::isfinite(busPeakLeft[b]) ? busPeakLeft[b] : 0.0f, std::memory_order_relaxed);
        engine.busPeakRight[b].store(std::isfinite(busPeakRight[b]) ? busPeakRight[b] : 0.0f,
                                     std::memory_order_relaxed);
    }

    if (mixVideoRefAudio) mixVideoRefAudio(left, right, frames, static_cast<double>(p) / rate, rate);
    AdvancePlayheadAfterBlock(engine, p, frames);
}

}  // namespace

void MixStereoBlock(MixEngine& engine, float* left, float* right, int frames) {
    if (!left || !right || frames <= 0) return;
    // Cleared before the other early returns, so a block that is not mixed plays silence instead
    // of stale memory.
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    if (engine.sampleRate < 1) return;
    if (engine.binaural.load(std::memory_order_relaxed)) {
        MixBinauralMonitorBlock(engine, left, right, frames);
        MixRecipePreview(engine, left, right, frames);
        return;
    }
    MixRecipePreview(engine, left, right, frames);

    const bool playing = engine.playing.load();
    // A stop alone does not end the mixing: voices go on until the ramp has brought the transport
    // gain down to the silent threshold.
    if ((!playing && engine.transportGain <= kSilentTransportGain) || !engine.voicesReady.load()) {
        // Snapped to exactly 0 so that the next start ramps up from true silence. A playing
        // transport still waiting for voices keeps its gain.
        if (!playing) engine.transportGain = 0.0f;
        MixIdleBlock(engine, left, right, frames, playing);
        return;
    }

    engine.blocksMixed.fetch_add(1);
    // The audio thread does not wait for the mutex. On failure the block goes out with just the
    // preview, if one is playing, though it was already counted above.
    if (!TryLockEngineForBlock(engine)) return;
    std::lock_guard<std::mutex> lock(engine.mutex, std::adopt_lock);
    MixStereoLockedBlock(engine, left, right, frames, playing);
}

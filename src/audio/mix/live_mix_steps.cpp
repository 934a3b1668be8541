/*
 * Helpers for one block of a live mix: take the engine lock by trying, shape the mixed channels,
 * advance the playhead, or zero the meters. Ramp gains and the applied bypass stay in the engine,
 * so a ramp cut off by a block's end resumes in the next.
 */
#include "audio/mix/live_mix_steps.h"

#include "audio/mix/output_stage.h"

MixVideoRefAudioHook mixVideoRefAudio = nullptr;

void AdvancePlayheadAfterBlock(MixEngine& engine, int64_t from, int frames) {
    int64_t expected = from;
    // With from 48000 and 512 frames this stores 48512; if a seek has stored 96000, the compare
    // fails and 96000 stays.
    engine.playhead.compare_exchange_strong(expected, from + frames);
}

void ClearMixMeters(MixEngine& engine) {
    engine.peakLeft.store(0.0f, std::memory_order_relaxed);
    engine.peakRight.store(0.0f, std::memory_order_relaxed);
    engine.gainReduction.store(0.0f, std::memory_order_relaxed);
    for (int b = 0; b < kEngineBusses; ++b) {
        engine.busPeakLeft[b].store(0.0f, std::memory_order_relaxed);
        engine.busPeakRight[b].store(0.0f, std::memory_order_relaxed);
    }
}

bool AnyBusSolo(const MixEngine& engine) {
    for (const std::atomic<bool>& solo : engine.busSolo) {
        if (solo.load(std::memory_order_relaxed)) return true;
    }
    return false;
}

void ApplyRampDipAndTrim(MixEngine& engine, float* const* channels, int channelCount, int frames, bool playing) {
    const float step = OutputRampStep(engine.sampleRate);
    ApplyGainRamp(engine.transportGain, playing ? 1.0f : 0.0f, step, channels, channelCount, frames);

    // Read once, so the dip's target and the switch below agree even if the UI flips the request
    // mid-block.
    const bool requested = engine.deconBypassRequested.load(std::memory_order_relaxed);
    ApplyGainRamp(engine.abDipGain, requested == engine.deconBypassApplied ? 1.0f : 0.0f, step, channels,
                  channelCount, frames);
    // The switch happens at the bottom of the dip, so its timing and curves change in silence.
    if (engine.abDipGain <= 0.0f && requested != engine.deconBypassApplied) engine.deconBypassApplied = requested;

    const float trim = engine.monitorGain.load(std::memory_order_relaxed);
    if (trim != 1.0f) ScaleChannels(channels, channelCount, frames, trim);
}

bool TryLockEngineForAudio(MixEngine& engine) { return TryLockForAudio(engine.mutex); }

// On true the caller owns the mutex and must unlock it; nine failed tries count as one dropped
// block.
bool TryLockEngineForBlock(MixEngine& engine) {
    if (TryLockEngineForAudio(engine)) return true;
    engine.blocksDropped.fetch_add(1);
    return false;
}

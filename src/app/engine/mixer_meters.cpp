/*
 * Turns the engine's block peaks into smoothed levels and peak holds. Each frame,
 * ReadMixerMeterInput takes a snapshot of the engine's atomics and AdvanceMixerMeters moves the
 * caller's MixerMeterState towards it. A stopped engine reads as zeros, so the levels then fall at
 * the release rate.
 */
#include "app/engine/mixer_meters.h"

#include <algorithm>
#include <cmath>

namespace {

// A NaN let through would stay in the smoothed level for good, since each step builds on the last.
float FinitePeak(float value) { return std::isfinite(value) && value > 0.0f ? value : 0.0f; }

void FollowLevel(float& shown, float live, float attack, float release) {
    shown += (live - shown) * (live > shown ? attack : release);
}

void FollowHold(float& hold, float& timer, float live, float dt) {
    if (live > hold) {
        hold = live;
        timer = kMeterHoldSeconds;
        return;
    }
    timer -= dt;
    // The fall is proportional: at dt 0.016 a hold of 1.0 drops to 0.952. The max matters once dt
    // exceeds a third of a second, when the product would pass the hold itself.
    if (timer <= 0.0f) hold = std::max(0.0f, hold - hold * 3.0f * dt);
}

void AdvanceStrip(MixerMeterState& state, const MixerMeterInput& input, int strip, float dt, float attack,
                  float release) {
    FollowLevel(state.levelL[strip], input.left[strip], attack, release);
    FollowLevel(state.levelR[strip], input.right[strip], attack, release);
    FollowHold(state.holdL[strip], state.holdTimer[strip], input.left[strip], dt);
    FollowHold(state.holdR[strip], state.holdTimer[strip], input.right[strip], dt);
}

}  // namespace

MixerMeterInput ReadMixerMeterInput(const MixEngine& engine) {
    MixerMeterInput input;
    if (!engine.playing.load(std::memory_order_relaxed)) return input;
    for (int b = 0; b < kEngineBusses; ++b) {
        input.left[b] = FinitePeak(engine.busPeakLeft[b].load(std::memory_order_relaxed));
        input.right[b] = FinitePeak(engine.busPeakRight[b].load(std::memory_order_relaxed));
    }
    input.left[kMixerMasterMeter] = FinitePeak(engine.peakLeft.load(std::memory_order_relaxed));
    input.right[kMixerMasterMeter] = FinitePeak(engine.peakRight.load(std::memory_order_relaxed));
    return input;
}

void AdvanceMixerMeters(MixerMeterState& state, const MixerMeterInput& input, int busCount, float dt) {
    // With dt 0 both factors below become 0, so levels stay put, though a hold can still rise.
    if (!(dt >= 0.0f) || !std::isfinite(dt)) dt = 0.0f;
    // Deriving the factor from dt makes the smoothing independent of frame rate; a 0.015 s step
    // covers about 63% of the gap.
    const float attack = 1.0f - std::exp(-dt / kMeterAttackSeconds);
    const float release = 1.0f - std::exp(-dt / kMeterReleaseSeconds);
    const int count = std::clamp(busCount, 0, kEngineBusses);
    for (int b = 0; b < count; ++b) AdvanceStrip(state, input, b, dt, attack, release);
    AdvanceStrip(state, input, kMixerMasterMeter, dt, attack, release);
}

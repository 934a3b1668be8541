#pragma once
// The mixer's level meters between frames: a displayed level per channel that follows the engine's
// block peaks with a fast attack and a slow release, and a peak hold that stays 1.5 s and then
// falls. Per strip (16 busses and the master) both channels share one hold timer, so while neither
// peaks the timer runs down twice as fast as the clock. UI thread only; the frame's delta time is
// the clock, so tests step it as they like.

#include "audio/mix/mix_engine.h"

inline constexpr int kMixerMasterMeter = kEngineBusses;  // the master's entry after the busses
inline constexpr float kMeterAttackSeconds = 0.015f;
inline constexpr float kMeterReleaseSeconds = 0.28f;
inline constexpr float kMeterHoldSeconds = 1.5f;

struct MixerMeterState {
    float levelL[kEngineBusses + 1] = {};
    float levelR[kEngineBusses + 1] = {};
    float holdL[kEngineBusses + 1] = {};
    float holdR[kEngineBusses + 1] = {};
    float holdTimer[kEngineBusses + 1] = {};  // seconds
};

// The peaks the meters follow this frame: the engine's block peaks of each bus and of the master
// while it plays, zeros while it does not.
struct MixerMeterInput {
    float left[kEngineBusses + 1] = {};
    float right[kEngineBusses + 1] = {};
};
MixerMeterInput ReadMixerMeterInput(const MixEngine& engine);

// Steps the busses 0..busCount-1 (clamped to 0..16) and the master by dt seconds towards input.
void AdvanceMixerMeters(MixerMeterState& state, const MixerMeterInput& input, int busCount, float dt);

/*
 * Drives the mixer's level meters with made-up peaks and a made-up frame time, so no audio device
 * or real clock takes part. An input holds left and right peaks for the busses and the master;
 * each advance moves the levels towards them and keeps a held peak with a timer shared by both
 * channels. State carries over from one advance to the next, so the order of calls within a test
 * matters. The last test covers how that input is taken from the engine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/engine/mixer_meters.h"
#include "audio/mix/mix_engine.h"

namespace {

constexpr float kFrame = 1.0f / 60;

MixerMeterInput Steady(float level) {
    MixerMeterInput input;
    // The loop includes index kEngineBusses, so the master's entry is filled as well as the
    // busses'.
    for (int i = 0; i <= kEngineBusses; ++i) input.left[i] = input.right[i] = level;
    return input;
}

// Runs the meters for seconds at the frame step (the injected clock); returns the frames run.
int RunMeters(MixerMeterState& state, const MixerMeterInput& input, float seconds, float dt = kFrame) {
    int frames = 0;
    // The small margin keeps rounding in the summed t from adding a frame when t ends just short
    // of seconds.
    for (float t = 0; t < seconds - 1e-6f; t += dt, ++frames) AdvanceMixerMeters(state, input, kEngineBusses, dt);
    return frames;
}

TEST(MixerMeters, LevelsRiseFastAndFallSlowly) {
    // A step is followed exponentially with the time constant, whatever the frame rate: after t
    // seconds it has come 1 - exp(-t / tau) of the way.
    const struct {
        float from;
        float to;
        float seconds;
    } cases[] = {{0.0f, 1.0f, kMeterAttackSeconds}, {1.0f, 0.0f, kMeterReleaseSeconds}};
    for (const auto& c : cases) {
        for (const float dt : {kFrame, 0.001f, 0.005f}) {
            MixerMeterState state;
            state.levelL[3] = state.levelR[3] = c.from;
            // Rounding to whole frames means the time run is frames * dt, not exactly the time
            // constant, so the exact check below uses frames * dt.
            const int frames = static_cast<int>(std::lround(c.seconds / dt));
            for (int i = 0; i < frames; ++i) AdvanceMixerMeters(state, Steady(c.to), 16, dt);
            const float moved = std::fabs(state.levelL[3] - c.from);
            EXPECT_NEAR(moved, 1.0f - std::exp(-frames * dt / c.seconds), 1e-4f) << c.from << "->" << c.to << " dt " << dt;
            // After about one time constant the level has come 1 - 1/e, or 63 %, of the way; the
            // wide tolerance takes up the rounding to frames.
            EXPECT_NEAR(moved, 1.0f - std::exp(-1.0f), 0.05f);
            EXPECT_EQ(state.levelL[3], state.levelR[3]);
        }
    }
}

TEST(MixerMeters, HoldStaysThreeQuartersOfASecondWhenBothChannelsAreQuietThenFalls) {
    MixerMeterState state;
    // One frame is enough for the hold to jump to the peak and the timer to fill, while the level
    // itself still climbs.
    AdvanceMixerMeters(state, Steady(0.8f), 16, kFrame);
    EXPECT_FLOAT_EQ(state.holdL[kMixerMasterMeter], 0.8f);
    EXPECT_FLOAT_EQ(state.holdTimer[kMixerMasterMeter], kMeterHoldSeconds);

    const float dt = 0.01f;
    // 0.74 s of silence leaves the hold untouched; the next 0.03 s brings the total to 0.77 s,
    // past the hold time, and it starts to fall.
    RunMeters(state, Steady(0.0f), 0.74f, dt);
    EXPECT_FLOAT_EQ(state.holdL[kMixerMasterMeter], 0.8f);
    EXPECT_FLOAT_EQ(state.holdR[kMixerMasterMeter], 0.8f);
    RunMeters(state, Steady(0.0f), 0.03f, dt);
    EXPECT_LT(state.holdL[kMixerMasterMeter], 0.8f);
    RunMeters(state, Steady(0.0f), 3.0f, dt);
    EXPECT_LT(state.holdL[kMixerMasterMeter], 0.01f);
    EXPECT_GE(state.holdL[kMixerMasterMeter], 0.0f);
}

TEST(MixerMeters, OnePeakingChannelKeepsTheSharedTimerUp) {
    MixerMeterState state;
    MixerMeterInput input;
    input.left[0] = 0.5f;
    AdvanceMixerMeters(state, input, 1, kFrame);
    input.left[0] = 0.6f;  // a new peak every frame on the left
    input.right[0] = 0.0f;
    for (int i = 0; i < 120; ++i) {
        input.left[0] += 0.001f;
        AdvanceMixerMeters(state, input, 1, kFrame);
    }
    // In each frame the new left peak refills the timer and the quiet right channel then takes one
    // frame off it, so it ends one frame below full however long this goes on.
    EXPECT_NEAR(state.holdTimer[0], kMeterHoldSeconds - kFrame, 1e-5f);
    EXPECT_NEAR(state.holdL[0], input.left[0], 1e-6f);
}

TEST(MixerMeters, OnlyLiveBussesAndTheMasterMove) {
    MixerMeterState state;
    // With two live busses, indices 0 and 1 move and index 2 stays at rest although its input is
    // 0.5; the master does not depend on the count.
    AdvanceMixerMeters(state, Steady(0.5f), 2, kFrame);
    EXPECT_GT(state.levelL[1], 0.0f);
    EXPECT_EQ(state.levelL[2], 0.0f);
    EXPECT_GT(state.levelL[kMixerMasterMeter], 0.0f);
    // A clock that runs backwards or not at all moves nothing.
    MixerMeterState still;
    AdvanceMixerMeters(still, Steady(0.5f), 16, -1.0f);
    AdvanceMixerMeters(still, Steady(0.5f), 16, std::nanf(""));
    EXPECT_EQ(still.levelL[0], 0.0f);
}

TEST(MixerMeters, TheEnginePeaksAreReadOnlyWhilePlaying) {
    auto engine = std::make_unique<MixEngine>();
    engine->busPeakLeft[2].store(0.4f);
    engine->busPeakRight[2].store(0.3f);
    engine->peakLeft.store(0.9f);
    // A NaN peak must arrive as 0, or it would stay in the smoothed level from then on.
    engine->peakRight.store(std::nanf(""));
    EXPECT_EQ(ReadMixerMeterInput(*engine).left[2], 0.0f);
    engine->playing.store(true);
    const MixerMeterInput input = ReadMixerMeterInput(*engine);
    EXPECT_EQ(input.left[2], 0.4f);
    EXPECT_EQ(input.right[2], 0.3f);
    EXPECT_EQ(input.left[kMixerMasterMeter], 0.9f);
    EXPECT_EQ(input.right[kMixerMasterMeter], 0.0f);
}

}  // namespace

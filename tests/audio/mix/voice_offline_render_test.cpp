#include "audio/mix/voice_offline_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/dsp/speaker_roles.h"
#include "audio/mix/layer_gain.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/stereo_pan.h"
#include "audio/render/voice_gain.h"
#include "mix_fixtures.h"
#include "support/test_constants.h"

namespace {

using qvtest::kRate;
using qvtest::kDeg;

struct Render {
    std::vector<std::vector<float>> channels;
    std::vector<float*> pointers;
    explicit Render(int count, int64_t length) : channels(std::max(count, 0), std::vector<float>(length, 0.0f)) {
        for (auto& channel : channels) pointers.push_back(channel.data());
    }
    float Peak(int channel) const {
        float peak = 0.0f;
        for (float s : channels[channel]) peak = std::max(peak, std::fabs(s));
        return peak;
    }
};

std::unique_ptr<MixEngine> EngineWith(Voice voice) {
    auto engine = std::make_unique<MixEngine>();
    qvtest::AddVoice(*engine, std::move(voice), 0.02f, 0.02f);
    return engine;
}

// The layout chosen by output count (the fade-in law peaks a little above 1 near its end): none fits 3 to 5; 6 and 7 render 5.1, 8 to 11 render 7.1, 12
// and more 7.1.4. A voice at 150 degrees sits on Lrs where the layout has it, else mostly on Ls.
TEST(RenderVoiceToBuffers, OutputCountPicksTheLayout) {
    struct Case {
        int outputs;
        int loudest;  // -1: nothing rendered
    };
    const Case cases[] = {{1, -1}, {3, -1}, {4, -1}, {5, -1}, {6, kRoleLs}, {7, kRoleLs}, {8, kRoleLrs},
                          {11, kRoleLrs}, {12, kRoleLrs}, {14, kRoleLrs}};
    for (const Case& c : cases) {
        Voice voice = qvtest::MakeVoice(0.0, 4800, [](int) { return 0.5f; });
        voice.placementAmount = 1.0f;
        voice.azimuth = 150 * kDeg;
        auto engine = EngineWith(voice);
        Render out(c.outputs, 6000);
        RenderVoiceToBuffers(engine->voices[0], 0, *engine, out.pointers.data(), c.outputs, 6000, kRate, 1.0f, 0.0f,
                             SpatialRenderArgs{}, false, false, nullptr, nullptr, false);
        int loudest = -1;
        float best = 0.0f;
        for (int ch = 0; ch < c.outputs; ++ch) {
            if (out.Peak(ch) > best) {
                best = out.Peak(ch);
                loudest = ch;
            }
        }
        EXPECT_EQ(loudest, c.loudest) << c.outputs << " outputs";
        if (c.loudest == kRoleLrs) {
            EXPECT_NEAR(best, 0.5f, 5e-3f) << c.outputs << " outputs";
        }
    }
    Voice voice = qvtest::MakeVoice(0.0, 480, [](int) { return 0.5f; });
    auto engine = EngineWith(voice);
    RenderVoiceToBuffers(engine->voices[0], 0, *engine, nullptr, 2, 100, kRate, 1.0f, 0.0f, SpatialRenderArgs{},
                         false, false, nullptr, nullptr, false);  // no buffers: nothing, no crash
}

// The stereo pair follows the live pan and the fade law, from the render's start time.
TEST(RenderVoiceToBuffers, StereoPairFollowsPanAndFadeLaw) {
    Voice voice = qvtest::MakeStereoVoice(
        0.5, 9600, [](int i) { return 0.4f * std::sin(i * 0.01f); }, [](int i) { return 0.3f * std::cos(i * 0.02f); });
    voice.placementAmount = 0.6f;
    voice.azimuth = 0.4f;
    voice.spread = 0.3f;
    auto engine = EngineWith(voice);
    const Voice& v = engine->voices[0];
    const float startTime = 0.55f;  // the first 0.05 s of the voice lie before the render
    Render out(2, 9600);
    RenderVoiceStereo(v, 0, *engine, out.pointers[0], out.pointers[1], 9600, kRate, 2.0f, startTime);
    float gLL, gLR, gRL, gRR;
    ComputeStereoPan(v.azimuth, v.spread, true, v.placementAmount, gLL, gLR, gRL, gRR);
    const VoiceFadeParams params = ComputeVoiceFadeTimes(v, 0, *engine, 2.0f, kRate, startTime);
    ASSERT_EQ(params.startFrame, -2400);
    for (int i : {0, 1, 500, 5000, 7199}) {
        const int j = i + 2400;
        const float w = VoiceGainAt(v, params, j);
        EXPECT_NEAR(out.channels[0][i], w * (v.left[j] * gLL + v.right[j] * gRL), 1e-6f) << i;
        EXPECT_NEAR(out.channels[1][i], w * (v.left[j] * gLR + v.right[j] * gRR), 1e-6f) << i;
    }
    EXPECT_EQ(out.channels[0][7200], 0.0f);  // the voice has ended
}

TEST(RenderVoiceToBuffers, FadeFlagsAndReportedTimes) {
    Voice voice = qvtest::MakeVoice(0.0, 9600, [](int) { return 0.5f; });
    auto engine = EngineWith(voice);
    for (bool noFadeIn : {false, true}) {
        Render out(2, 9600);
        int attack = -1, release = -1;
        RenderVoiceToBuffers(engine->voices[0], 0, *engine, out.pointers.data(), 2, 9600, kRate, 1.0f, 0.0f,
                             SpatialRenderArgs{}, noFadeIn, true, &attack, &release, false);
        EXPECT_EQ(attack, 960);  // 0.02 s, as computed, whatever the flags
        EXPECT_EQ(release, 960);
        EXPECT_NEAR(out.channels[0][0], noFadeIn ? 0.5f * qvtest::kCentre : 0.0f, 1e-6f);
        EXPECT_NEAR(out.channels[0][9599], 0.5f * qvtest::kCentre, 1e-6f) << "no fade-out";
    }
}

// A right channel shorter than the left leaves the tail mono.
TEST(RenderVoiceToBuffers, ShortRightChannelRendersTheTailMono) {
    Voice voice = qvtest::MakeStereoVoice(0.0, 4800, [](int) { return 0.5f; }, [](int) { return 0.25f; });
    voice.right.resize(2000);
    auto engine = EngineWith(voice);
    Render out(2, 4800);
    RenderVoiceToBuffers(engine->voices[0], 0, *engine, out.pointers.data(), 2, 4800, kRate, 1.0f, 0.0f,
                         SpatialRenderArgs{}, true, true, nullptr, nullptr, false);
    EXPECT_NEAR(out.channels[0][1000], 0.5f, 1e-6f);
    EXPECT_NEAR(out.channels[1][1000], 0.25f, 1e-6f);
    EXPECT_NEAR(out.channels[0][3000], 0.5f, 1e-6f);
    EXPECT_NEAR(out.channels[1][3000], 0.0f, 1e-6f);
}

// The layout render adds into the buffers and sends the LFE share.
TEST(RenderVoiceToBuffers, LayoutRenderAddsAndSendsLfe) {
    Voice voice = qvtest::MakeVoice(0.0, 4800, [](int) { return 0.5f; });
    auto engine = EngineWith(voice);
    Render out(6, 4800);
    for (auto& channel : out.channels) channel.assign(4800, 0.125f);
    SpatialRenderArgs args;
    args.lfeSend = 0.5f;
    RenderVoiceToBuffers(engine->voices[0], 0, *engine, out.pointers.data(), 6, 4800, kRate, 1.0f, 0.0f, args, true,
                         true, nullptr, nullptr, false);
    EXPECT_NEAR(out.channels[kRoleC][100], 0.625f, 1e-6f);
    EXPECT_NEAR(out.channels[kRoleLFE][100], 0.375f, 1e-6f);
    EXPECT_NEAR(out.channels[kRoleL][100], 0.125f, 1e-6f);
}

}  // namespace

namespace {

// A render made window by window equals the whole render sample for sample, also for a voice that
// starts between frames and windows that cut through its fades.
TEST(RenderVoiceStereoWindow, WindowsMakeTheWholeRender) {
    Voice voice = qvtest::MakeVoice(0.01234, 9000, [](int i) { return 0.4f * std::sin(0.003f * static_cast<float>(i)); });
    auto engine = EngineWith(voice);
    const int64_t length = 12000;
    const float start = 0.005f;
    Render whole(2, length);
    RenderVoiceStereo(engine->voices[0], 0, *engine, whole.pointers[0], whole.pointers[1], length, kRate, 0.8f, start);
    Render windows(2, length);
    int64_t first = 0;
    for (const int64_t window : {100, 1, 777, 4096, 5000, 2026}) {
        RenderVoiceStereoWindow(engine->voices[0], 0, *engine, windows.pointers[0] + first,
                                windows.pointers[1] + first, first, window, kRate, 0.8f, start);
        first += window;
    }
    ASSERT_EQ(first, length);
    EXPECT_GT(whole.Peak(0), 0.1f);
    EXPECT_EQ(windows.channels, whole.channels);
}

}  // namespace

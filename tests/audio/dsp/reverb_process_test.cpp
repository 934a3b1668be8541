/*
 * Tests the reverb at two levels: directly, block by block, and through the mix engine's offline
 * render. Direct tests set a rate, then parameters, then process audio, and look at both the
 * output and the reverb's fields. Parameters land in the target values, and processing moves the
 * current values towards them. The offline tests build an engine with one voice, render its reverb
 * send into buffers and finally compare that render with the live mix.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio/dsp/reverb.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/mix_fixtures.h"
#include "audio/mix/reverb_offline.h"
#include "audio/mix/stereo_mix.h"

namespace {

using qvtest::kMixRate;

// The rate is set before the parameters because the targets are stored in samples: a 15 ms room is
// 720 samples at 48 kHz but 1440 at 96 kHz.
std::unique_ptr<Reverb> PreparedReverb(int rate, const ReverbSettings& settings) {
    auto reverb = std::make_unique<Reverb>();
    SetReverbSampleRate(*reverb, rate);
    SetReverbParams(*reverb, settings);
    return reverb;
}

// The spatial outputs are indexed by line first and frame second, and have the same length as left
// and right.
struct ReverbResponse {
    std::vector<float> left;
    std::vector<float> right;
    std::vector<std::vector<float>> spatial;
};

// Runs `frames` of the input through the reverb in blocks of 512, with the eight spatial outputs.
ReverbResponse RunReverb(Reverb& reverb, const std::vector<float>& inL, const std::vector<float>& inR) {
    // The left input sets the length, so the right one must hold at least as many frames.
    const int frames = static_cast<int>(inL.size());
    ReverbResponse out;
    out.left.resize(frames);
    out.right.resize(frames);
    out.spatial.assign(kReverbLines, std::vector<float>(frames));
    for (int at = 0; at < frames; at += 512) {
        // The last block may be short: 24000 frames make 46 full blocks and one of 448.
        const int n = std::min(512, frames - at);
        float* spatial[kReverbLines];
        // The block call writes from the start of the pointers it gets, so the spatial pointers
        // are moved on by hand for each block, like the left and right ones.
        for (int j = 0; j < kReverbLines; ++j) spatial[j] = out.spatial[j].data() + at;
        ProcessReverbBlock(reverb, inL.data() + at, inR.data() + at, out.left.data() + at, out.right.data() + at, n,
                           spatial, kReverbLines);
    }
    return out;
}

// Needs at least one frame, since the first sample is written unconditionally.
std::vector<float> Impulse(int frames, float level) {
    std::vector<float> x(frames, 0.0f);
    x[0] = level;
    return x;
}

// Looks at the targets straight after the parameters are set, with no audio processed, so no glide
// is involved.
TEST(SetReverbParams, RoomTimeLinesAndLimits) {
    ReverbSettings settings;
    settings.size = 0.0f;
    auto reverb = PreparedReverb(48000, settings);
    for (int i = 0; i < kReverbLines; ++i) {
        // A 15 ms room: 720 samples, spread by the line's eighth of an octave and its offset.
        EXPECT_NEAR(reverb->target.lineLength[i], 720.0 * std::exp2(i / 8.0), 65.0) << i;
    }
    // Full size is a 150 ms room, 7200 samples at 48 kHz. The last line is 2^(7/8) = 1.834 times
    // as long, about 13205 samples.
    settings.size = 1.0f;
    reverb = PreparedReverb(48000, settings);
    for (int i = 0; i < kReverbLines; ++i) EXPECT_NEAR(reverb->target.lineLength[i], 7200.0 * std::exp2(i / 8.0), 65.0);
    // At 96 kHz the room never exceeds 80 ms, so every line fits its ring.
    reverb = PreparedReverb(96000, settings);
    // The same 150 ms at 96 kHz would put the last line near 26400 samples. Capped at 80 ms it is
    // about 14085, below the 16320 limit even with the 65 sample tolerance.
    for (int i = 0; i < kReverbLines; ++i) {
        EXPECT_NEAR(reverb->target.lineLength[i], 7680.0 * std::exp2(i / 8.0), 65.0) << i;
        EXPECT_LE(reverb->target.lineLength[i], 16320.0f);
    }

    // A decay of 60 dB is a factor of 10^-3, shared out over the loops that fit in the decay time.
    // With a 22.5 ms loop and 10 s that is 10^(-0.00675), about 0.9846 per loop, which is under
    // the 0.9995 ceiling.
    settings = ReverbSettings{};
    settings.decay = 1.0f;
    settings.size = 0.0f;
    reverb = PreparedReverb(48000, settings);
    // RT60 of 10 s over a loop of 1.5 x 15 ms.
    EXPECT_NEAR(reverb->target.feedback, std::pow(10.0, -3.0 * 0.0225 / 10.0), 1e-6);
    EXPECT_LE(reverb->target.feedback, 0.9995f);

    // Half a second would be 24000 samples. The delay stops at 0.4 s less one sample, 19200 - 1 =
    // 19199.
    settings.preDelay = 0.5f;
    reverb = PreparedReverb(48000, settings);
    EXPECT_FLOAT_EQ(reverb->target.preDelay, 19199.0f);

    // A tap delay of at least 1 reads a sample already written, and the polarity changes a tap's
    // sign without changing its level.
    for (int tap = 0; tap < kDiffuserTaps; ++tap) {
        EXPECT_GE(reverb->target.tapDelay[tap], 1.0f);
        EXPECT_LE(reverb->target.tapDelay[tap], 8191.0f);
        EXPECT_EQ(std::abs(reverb->polarity[tap]), 1);
    }
    // Taps of a stage lie in successive eighths of its span (80 ms at size 0.5 for stage 0).
    settings = ReverbSettings{};
    reverb = PreparedReverb(48000, settings);
    // At the default size of 0.5 this is 47.5 ms, or 2280 samples, so an eighth is 285. Tap 3, for
    // example, must lie from 855 up to but not including 1140.
    const float eighth = (130.0f * 0.5f + 30.0f) / 2.0f * 48.0f / 8.0f;
    // Stage 0 owns the first kReverbLines taps, so tap j is also position j within the stage.
    for (int j = 0; j < kReverbLines; ++j) {
        EXPECT_GE(reverb->target.tapDelay[j], eighth * j) << j;
        EXPECT_LT(reverb->target.tapDelay[j], eighth * (j + 1)) << j;
    }
    // The second term is about 4.80 here, so the cap of 5 does not take effect.
    EXPECT_FLOAT_EQ(reverb->target.outputGain, std::min(5.0f, 3.0f / std::sqrt(0.6f * 0.65f)));
}

// Every row must leave the reverb stable and audible, including settings that are out of range or
// not finite, which the setter has to bring into a usable range before they reach the loop.
TEST(ProcessReverbBlock, ImpulseResponseStaysFiniteAndBoundedAtEveryExtreme) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The floats follow the order in which the rows below list them, so a new field or a swap must
    // be made in both places.
    struct Extreme {
        const char* name;
        int rate;
        float size, decay, damping, preDelay, diffusion, modulation;
    };
    const Extreme extremes[] = {
        {"defaults", 48000, 0.5f, 0.5f, 0.3f, 0.015f, 0.7f, 0.5f},
        {"all lowest", 48000, 0, 0, 0, 0, 0, 0},
        {"all highest", 48000, 1, 1, 1, 0.4f, 1, 1},
        {"biggest and longest, no damping", 48000, 1, 1, 0, 0, 1, 1},
        {"smallest room, longest decay", 48000, 0, 1, 0, 0, 0, 1},
        {"longest pre-delay clamps", 48000, 0.5f, 0.5f, 0.5f, 10.0f, 0.5f, 0.5f},
        {"96 kHz highest", 96000, 1, 1, 0, 1, 1, 1},
        {"192 kHz highest", 192000, 1, 1, 0, 1, 1, 1},
        {"8 kHz highest", 8000, 1, 1, 1, 1, 1, 1},
        {"out of range", 48000, 5, -3, 9, -1, 7, 40},
        {"not finite", 48000, nan, inf, -inf, nan, nan, inf},
    };
    for (const Extreme& e : extremes) {
        ReverbSettings settings;
        settings.size = e.size;
        settings.decay = e.decay;
        settings.damping = e.damping;
        settings.preDelay = e.preDelay;
        settings.diffusion = e.diffusion;
        settings.modulation = e.modulation;
        auto reverb = PreparedReverb(e.rate, settings);
        // Three seconds at the row's own rate. The 10 s pre-delay row depends on this: without the
        // clamp the impulse would come out after the render had ended, and the check that it rings
        // would fail.
        const int frames = e.rate * 3;
        // Unequal levels make the two input channels differ.
        const ReverbResponse r = RunReverb(*reverb, Impulse(frames, 1.0f), Impulse(frames, 0.5f));
        float peak = 0.0f;
        // Finiteness needs its own flag because std::max(peak, NaN) returns peak, so a NaN would
        // leave no trace in the peak.
        bool finite = true;
        for (const std::vector<float>* channel : {&r.left, &r.right}) {
            for (float y : *channel) {
                finite = finite && std::isfinite(y);
                peak = std::max(peak, std::fabs(y));
            }
        }
        for (const std::vector<float>& channel : r.spatial) {
            for (float y : channel) {
                finite = finite && std::isfinite(y);
                peak = std::max(peak, std::fabs(y));
            }
        }
        EXPECT_TRUE(finite) << e.name;
        EXPECT_LT(peak, 4.0f) << e.name;
        EXPECT_GT(peak, 1e-4f) << e.name;  // it does ring
    }
}

// The largest room with the longest decay and no damping loses the least energy per loop, which
// makes it the hardest case for the clamp.
TEST(ProcessReverbBlock, FullScaleNoiseCannotRunAway) {
    // The loop clamp holds the lines at +-8 whatever is fed in.
    ReverbSettings settings;
    settings.size = 1.0f;
    settings.decay = 1.0f;
    settings.damping = 0.0f;
    auto reverb = PreparedReverb(48000, settings);
    const int frames = 48000 * 4;
    std::vector<float> noise(frames);
    // A fixed seed makes the noise the same on each run. The unsigned arithmetic wraps modulo
    // 2^32, and the top bit picks the sign because the low bits of such a generator repeat after
    // short periods.
    uint32_t seed = 99;
    for (float& x : noise) {
        seed = seed * 1664525u + 1013904223u;
        x = (seed & 0x80000000u) ? 1.0f : -1.0f;
    }
    const ReverbResponse r = RunReverb(*reverb, noise, noise);
    for (float y : r.left) ASSERT_TRUE(std::isfinite(y) && std::fabs(y) < 200.0f);
    // The stored line samples must meet the clamp exactly, while the output has a looser bound
    // because it is mixed and scaled after the loop.
    for (float v : reverb->lines) ASSERT_LE(std::fabs(v), 8.0f);
}

// A single NaN in a feedback loop would keep circulating, so bad samples have to be dropped at the
// input.
TEST(ProcessReverbBlock, NonFiniteInputCountsAsZero) {
    auto clean = PreparedReverb(48000, ReverbSettings{});
    auto dirty = PreparedReverb(48000, ReverbSettings{});
    std::vector<float> in = Impulse(4800, 0.8f);
    std::vector<float> bad = in;
    // The impulse is zero at these three positions, so reading the bad samples as zero gives the
    // very same input. That is why the outputs can be compared exactly, which also needs two
    // reverbs with equal settings to behave identically.
    bad[100] = std::numeric_limits<float>::quiet_NaN();
    bad[200] = std::numeric_limits<float>::infinity();
    bad[300] = -std::numeric_limits<float>::infinity();
    const ReverbResponse a = RunReverb(*clean, in, in);
    const ReverbResponse b = RunReverb(*dirty, bad, bad);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

// Ten pointers are offered but there are eight lines. The buffers start at 5 so that a write to
// the last two would show.
TEST(ProcessReverbBlock, SpatialOutputsAreDistinctAndOnlyEightAreWritten) {
    auto reverb = PreparedReverb(48000, ReverbSettings{});
    const int frames = 9600;
    std::vector<float> in = Impulse(frames, 1.0f);
    std::vector<float> outL(frames), outR(frames);
    std::vector<std::vector<float>> spatial(10, std::vector<float>(frames, 5.0f));
    float* pointers[10];
    for (int j = 0; j < 10; ++j) pointers[j] = spatial[j].data();
    // Hands over all 9600 frames in one call, so the block size is not tied to the 512 used by the
    // helper.
    ProcessReverbBlock(*reverb, in.data(), in.data(), outL.data(), outR.data(), frames, pointers, 10);
    for (int j = 0; j < kReverbLines; ++j) {
        float energy = 0.0f;
        for (float y : spatial[j]) energy += y * y;
        EXPECT_GT(energy, 1e-6f) << j;
        // Neighbouring lines must differ, otherwise the spatial outputs would be copies of one
        // signal.
        if (j > 0) {
            EXPECT_NE(spatial[j], spatial[j - 1]) << j;
        }
    }
    EXPECT_EQ(spatial[8], std::vector<float>(frames, 5.0f));
    EXPECT_EQ(spatial[9], std::vector<float>(frames, 5.0f));
}

// The outputs start at 3, so the zeros prove that the call overwrites them and does not simply
// return early. The spatial arguments are left out here, as they are optional.
TEST(ProcessReverbBlock, WithoutARateIsSilent) {
    Reverb reverb;  // never prepared
    std::vector<float> in(64, 1.0f), outL(64, 3.0f), outR(64, 3.0f);
    SetReverbParams(reverb, ReverbSettings{});
    ProcessReverbBlock(reverb, in.data(), in.data(), outL.data(), outR.data(), 64);
    EXPECT_EQ(outL, std::vector<float>(64, 0.0f));
    EXPECT_EQ(outR, std::vector<float>(64, 0.0f));
}

// Jumping to a new line length would click, so the length has to pass through values between the
// old and the new one.
TEST(ProcessReverbBlock, AParameterChangeGlides) {
    auto reverb = PreparedReverb(48000, ReverbSettings{});
    std::vector<float> in(48000, 0.0f), outL(48000), outR(48000);
    // One second of silence lets the first settings settle, so that the glide measured below comes
    // from the size change alone.
    ProcessReverbBlock(*reverb, in.data(), in.data(), outL.data(), outR.data(), 48000);
    EXPECT_TRUE(reverb->tapsSettled);
    ReverbSettings bigger;
    bigger.size = 1.0f;
    const float before = reverb->current.lineLength[0];
    SetReverbParams(*reverb, bigger);
    // After 480 frames the length must have left its old value without having reached the new one;
    // the further second below is enough to finish.
    ProcessReverbBlock(*reverb, in.data(), in.data(), outL.data(), outR.data(), 480);  // 10 ms
    EXPECT_FALSE(reverb->tapsSettled);
    EXPECT_GT(reverb->current.lineLength[0], before);
    EXPECT_LT(reverb->current.lineLength[0], reverb->target.lineLength[0]);
    ProcessReverbBlock(*reverb, in.data(), in.data(), outL.data(), outR.data(), 48000);
    EXPECT_FLOAT_EQ(reverb->current.lineLength[0], reverb->target.lineLength[0]);
    EXPECT_TRUE(reverb->tapsSettled);
}

// Stage 0 spans (130 + 30) / 2 = 80 ms at full size, which is 7680 samples at 96 kHz. Even taps
// this long must arrive within one second and end on whole samples, with a fraction of exactly
// zero.
TEST(ProcessReverbBlock, LongTapsSettleAt96kHz) {
    ReverbSettings settings;
    settings.size = 1.0f;  // stage 0 taps reach 7680 samples
    auto reverb = PreparedReverb(96000, settings);
    std::vector<float> in(96000, 0.0f), outL(96000), outR(96000);
    ProcessReverbBlock(*reverb, in.data(), in.data(), outL.data(), outR.data(), 96000);
    EXPECT_TRUE(reverb->tapsSettled);
    for (float frac : reverb->tapFrac) EXPECT_EQ(frac, 0.0f);
}

// ---- The offline render ----

std::unique_ptr<MixEngine> EngineWithOneVoice(double start) {
    auto engine = qvtest::MakePlayingEngine();
    Voice voice = qvtest::MakeVoice(start, 4800, [](int i) { return 0.1f * std::sin(i * 0.05f); });
    voice.reverbSend = 0.6f;
    qvtest::AddVoice(*engine, std::move(voice), 0.0f, 0.0f);
    return engine;
}

// The first call asks for 0.48 of a sample, which is less than one frame. The others have a zero
// rate, a duration that is not a number, and voices that are not ready.
TEST(RenderReverbOffline, RefusesWhatCannotBeRendered) {
    auto engine = EngineWithOneVoice(0.0);
    std::vector<float> l = {1.0f}, r = {1.0f};
    EXPECT_FALSE(RenderReverbOffline(*engine, ReverbSettings{}, 48000, 0.00001, 0.0, l, r, nullptr));
    EXPECT_FALSE(RenderReverbOffline(*engine, ReverbSettings{}, 0, 1.0, 0.0, l, r, nullptr));
    EXPECT_FALSE(RenderReverbOffline(*engine, ReverbSettings{}, 48000, std::nan(""), 0.0, l, r, nullptr));
    // Cleared last, because with the flag off the earlier calls would be refused whatever their
    // arguments.
    engine->voicesReady.store(false);
    EXPECT_FALSE(RenderReverbOffline(*engine, ReverbSettings{}, 48000, 1.0, 0.0, l, r, nullptr));
    EXPECT_EQ(l.size(), 1u);  // nothing written
}

// The render starts with an empty reverb at renderStart. A voice that ended before then leaves no
// tail, although it would still be ringing in a live mix, so the second row expects exact silence.
TEST(RenderReverbOffline, VoicesAfterTheStartSoundAndVoicesBeforeItDoNot) {
    const struct {
        const char* name;
        double voiceStart;
        double renderStart;
        bool sounds;
    } cases[] = {
        {"voice inside", 0.2, 0.0, true},
        {"render starts after the voice ends", 0.0, 0.5, false},
        {"render starts inside the voice", 0.0, 0.05, true},
    };
    for (const auto& c : cases) {
        auto engine = EngineWithOneVoice(c.voiceStart);
        std::vector<float> l, r;
        std::vector<std::vector<float>> spatial;
        ASSERT_TRUE(RenderReverbOffline(*engine, ReverbSettings{}, 48000, 1.0, c.renderStart, l, r, &spatial));
        // One second at 48 kHz, and the spatial vector is sized by the render itself to the eight
        // lines.
        ASSERT_EQ(l.size(), 48000u);
        ASSERT_EQ(spatial.size(), 8u);
        ASSERT_EQ(spatial[7].size(), 48000u);
        const auto peak = [](const std::vector<float>& x, size_t from, size_t to) {
            float p = 0.0f;
            for (size_t i = from; i < to; ++i) p = std::max(p, std::fabs(x[i]));
            return p;
        };
        if (c.sounds) {
            EXPECT_GT(peak(l, 0, l.size()), 1e-4f) << c.name;
            EXPECT_GT(peak(spatial[3], 0, l.size()), 1e-5f) << c.name;
        } else {
            EXPECT_EQ(peak(l, 0, l.size()), 0.0f) << c.name;
        }
        if (c.voiceStart > c.renderStart) {
            // For the first row this is 0.2 * 48000 = 9600 samples, which must be exactly zero
            // because the reverb has had no input yet.
            const size_t onset = static_cast<size_t>((c.voiceStart - c.renderStart) * 48000);
            EXPECT_EQ(peak(l, 0, onset), 0.0f) << c.name;
        }
    }
}

// The render still returns true here: having nothing to play is a valid silent result, unlike the
// refused requests above.
TEST(RenderReverbOffline, MutedAndUnsentVoicesAddNothing) {
    for (int variant = 0; variant < 2; ++variant) {
        auto engine = EngineWithOneVoice(0.1);
        if (variant == 0) engine->voices[0].muted = true;
        if (variant == 1) engine->voices[0].reverbSend = 0.0f;
        std::vector<float> l, r;
        ASSERT_TRUE(RenderReverbOffline(*engine, ReverbSettings{}, 48000, 0.5, 0.0, l, r, nullptr));
        EXPECT_EQ(*std::max_element(l.begin(), l.end()), 0.0f) << variant;
    }
}

TEST(RenderReverbOffline, MatchesTheLiveReturn) {
    // With the dry mix at master 0 the live output is the reverb return alone; the export's render
    // of the same voice from the same start must match it.
    auto engine = EngineWithOneVoice(0.05);
    // Stereo, placement, spread and a gain curve are switched on so that the two paths must agree
    // on more than a plain mono voice. The right channel gets the same 4800 samples as the left.
    engine->voices[0].stereo = true;
    engine->voices[0].right.assign(4800, 0.02f);
    engine->voices[0].manualPlacement = false;
    engine->voices[0].azimuth = 0.4f;
    engine->voices[0].spread = 0.3f;
    engine->voices[0].hasIntGain = true;
    // The curve steps from 0.5 to about 0.93 and starts again every seven points, so reading it at
    // a wrong position would change the level.
    for (int i = 0; i < kLayerCurvePoints; ++i) engine->voices[0].intGain[i] = 0.5f + 0.5f * (i % 7) / 7.0f;
    engine->reverbSettings.enabled = true;
    engine->masterGain.store(0.0f);

    std::vector<float> l, r;
    // Rendering comes first and the live mix then uses the same engine, so the match also requires
    // that the render leaves the live reverb and the play position as they were. Half a second at
    // 48 kHz gives the 24000 frames mixed next.
    ASSERT_TRUE(RenderReverbOffline(*engine, engine->reverbSettings, 48000, 0.5, 0.0, l, r, nullptr));
    const qvtest::StereoBlock live = qvtest::MixBlocks(*engine, 24000, 512);
    float largest = 0.0f;
    for (int i = 0; i < 24000; ++i) {
        EXPECT_NEAR(live.left[i], l[i], 2e-5f) << i;
        EXPECT_NEAR(live.right[i], r[i], 2e-5f) << i;
        largest = std::max(largest, std::fabs(l[i]));
        // Stops at the first mismatch, since one early difference would otherwise report thousands
        // of lines.
        if (HasFailure()) break;
    }
    // Two silent signals would match as well, so the render must be shown to contain sound.
    EXPECT_GT(largest, 1e-3f);
}

}  // namespace

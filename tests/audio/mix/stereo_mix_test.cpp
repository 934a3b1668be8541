/*
 * Checks the live stereo mixer by mixing blocks from hand-built engines and comparing samples,
 * meters and counters with values worked out beforehand. A test builds an engine through the
 * fixtures, adds voices, changes settings, then calls MixBlock for a single block or MixBlocks for
 * a long run cut into pieces. The playhead, transport ramp, A/B dip, limiter envelope and reverb
 * tail live in the engine and carry over from call to call, so the order of the calls inside a
 * test matters. The video sound hook is a global function pointer, which HookGuard resets in the
 * tests that set it.
 */
#include "audio/mix/stereo_mix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "audio/mix/delivery_preview_install.h"
#include "audio/mix/live_mix_steps.h"
#include "audio/mix/transport.h"
#include "audio/mix/voice_block.h"
#include "audio/render/voice_gain.h"
#include "mix_fixtures.h"

namespace {

using qvtest::AddVoice;
using qvtest::kCentre;
using qvtest::kMixRate;
using qvtest::MakePlayingEngine;
using qvtest::MakeVoice;
using qvtest::MixBlock;
using qvtest::MixBlocks;

// Quiet on purpose: even with the monitor trim doubled the level stays near 0.2 at most, far below
// the 0.85 the limiter settles at, so expected outputs are plain products of gains.
constexpr float kLevel = 0.1f;

float Constant(int) { return kLevel; }

// Returns 0 for an empty block. A NaN would be skipped, because std::max keeps its first argument
// when the comparison is false, so the non-finite test looks at single samples as well.
float PeakOf(const std::vector<float>& x) {
    float peak = 0.0f;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    return peak;
}

// One second of constant level on bus 0, heard in the middle, far from its fades.
std::unique_ptr<MixEngine> EngineWithSteadyVoice() {
    auto engine = MakePlayingEngine();
    AddVoice(*engine, MakeVoice(0.0, kMixRate, Constant), 0.0f, 0.0f);
    // Half a second in leaves 24000 frames before the voice ends. That covers the longest run made
    // from here, 20 blocks of 512 or 10240 frames, without reaching the fade-out.
    engine->playhead.store(kMixRate / 2);
    return engine;
}

// Clears the hook whatever a test does.
struct HookGuard {
    // Runs on an early return from a failed ASSERT too, so a later test never calls a lambda that
    // refers to this test's engine.
    ~HookGuard() { mixVideoRefAudio = nullptr; }
};

TEST(MixStereoBlock, EachGainStageScalesTheVoice) {
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing and get the
        // engine as their argument.
        void (*apply)(MixEngine&);
        float factor;
    } stages[] = {
        {"none", [](MixEngine&) {}, 1.0f},
        {"loudness gain", [](MixEngine& e) { e.voices[0].loudnessGain = 0.5f; }, 0.5f},
        {"layer gain", [](MixEngine& e) { e.voices[0].gain = 0.25f; }, 0.25f},
        {"event gain", [](MixEngine& e) { e.voices[0].eventGain = 0.4f; }, 0.4f},
        {"bus gain", [](MixEngine& e) { e.groupGain[0].store(0.3f); }, 0.3f},
        {"other bus gain", [](MixEngine& e) { e.groupGain[1].store(0.3f); }, 1.0f},
        {"master gain", [](MixEngine& e) { e.masterGain.store(0.6f); }, 0.6f},
        {"monitor trim", [](MixEngine& e) { e.monitorGain.store(2.0f); }, 2.0f},
        {"all at once",
         [](MixEngine& e) {
             // Four stages at one half each multiply to 0.5 * 0.5 * 0.5 * 0.5 = 0.0625, which
             // shows that the stages combine as a product.
             e.voices[0].gain = 0.5f;
             e.groupGain[0].store(0.5f);
             e.masterGain.store(0.5f);
             e.monitorGain.store(0.5f);
         },
         0.0625f},
    };
    for (const auto& stage : stages) {
        auto engine = EngineWithSteadyVoice();
        stage.apply(*engine);
        const qvtest::StereoBlock out = MixBlock(*engine, 512);
        // Samples frames 0, 97, 194 and so on up to 485. A gain that ramped in from its old value,
        // instead of holding for the whole block, would miss at frame 0.
        for (int i = 0; i < 512; i += 97) {
            EXPECT_NEAR(out.left[i], kLevel * kCentre * stage.factor, 1e-6f) << stage.name << " frame " << i;
            EXPECT_NEAR(out.right[i], kLevel * kCentre * stage.factor, 1e-6f) << stage.name << " frame " << i;
        }
    }
}

TEST(MixStereoBlock, MutesAndSolos) {
    const struct {
        const char* name;
        void (*apply)(MixEngine&);
        bool heard;
        int meteredBus;  // bus whose peak moves, -1 none
    } cases[] = {
        {"plain", [](MixEngine&) {}, true, 0},
        {"muted voice", [](MixEngine& e) { e.voices[0].muted = true; }, false, -1},
        {"muted voice made the solo voice",
         [](MixEngine& e) {
             // Solo by voice index beats the voice's own mute. The next row solos index 1, which
             // no voice has, and the mix still goes silent.
             e.voices[0].muted = true;
             e.isolatedVoice.store(0);
         },
         true, 0},
        {"another voice soloed", [](MixEngine& e) { e.isolatedVoice.store(1); }, false, -1},
        {"evicted voice", [](MixEngine& e) { e.voices[0].evicted = true; }, false, -1},
        {"bus muted", [](MixEngine& e) { e.busMute[0].store(true); }, false, -1},
        {"another bus soloed", [](MixEngine& e) { e.busSolo[3].store(true); }, false, -1},
        {"own bus soloed",
         [](MixEngine& e) {
             // The voice moves to bus 3 together with the solo, so the meter is expected there and
             // bus 0 stays at zero.
             e.voices[0].group = 3;
             e.busSolo[3].store(true);
         },
         true, 3},
        {"bus 20 plays on bus 15", [](MixEngine& e) { e.voices[0].group = 20; }, true, 15},
        {"bus 20 follows bus 15's mute",
         [](MixEngine& e) {
             // The mute has to be looked up after the bus number is held to 0..15. Looking it up
             // with the raw 20 would miss the mute or read past the bus table.
             e.voices[0].group = 20;
             e.busMute[15].store(true);
         },
         false, -1},
        {"negative bus plays on bus 0", [](MixEngine& e) { e.voices[0].group = -4; }, true, 0},
        {"master mute silences the output, not the bus meter", [](MixEngine& e) { e.masterMute.store(true); }, false,
         0},
        {"output mute", [](MixEngine& e) { e.muted.store(true); }, false, 0},
    };
    for (const auto& c : cases) {
        auto engine = EngineWithSteadyVoice();
        c.apply(*engine);
        const qvtest::StereoBlock out = MixBlock(*engine, 256);
        EXPECT_EQ(PeakOf(out.left) > 0.0f, c.heard) << c.name;
        // The output meter follows what is heard, unlike the bus meters: under a master or output
        // mute it reads zero while bus 0 still shows the voice.
        EXPECT_EQ(engine->peakLeft.load() > 0.0f, c.heard) << c.name;
        // Checks the unused busses as well, so a voice metered on two busses at once would fail.
        for (int b = 0; b < kEngineBusses; ++b) {
            const float expected = b == c.meteredBus ? kLevel * kCentre : 0.0f;
            EXPECT_NEAR(engine->busPeakLeft[b].load(), expected, 1e-6f) << c.name << " bus " << b;
            EXPECT_NEAR(engine->busPeakRight[b].load(), expected, 1e-6f) << c.name << " bus " << b;
        }
    }
}

TEST(ClampLiveFadeTimes, Cases) {
    const struct {
        const char* name;
        float duration;
        bool shortAttack;
        float syncOffset;
        float wantedAttack, wantedRelease;
        float attack, release;
    } cases[] = {
        {"long voice keeps its times", 2.0f, false, 0.0f, 0.04f, 0.05f, 0.04f, 0.05f},
        {"too short times rise to 15 ms", 2.0f, false, 0.0f, 0.001f, 0.0f, 0.015f, 0.015f},
        {"times are capped at 45% of the length", 0.1f, false, 0.0f, 0.2f, 0.2f, 0.045f, 0.045f},
        {"a 20 ms voice shares 90% of its length", 0.02f, false, 0.0f, 0.04f, 0.05f, 0.009f, 0.009f},
        {"short attack may be 1.5 ms", 2.0f, true, 0.001f, 0.0f, 0.05f, 0.0015f, 0.05f},
        {"short attack is capped by the sync offset", 2.0f, true, 0.005f, 0.04f, 0.05f, 0.005f, 0.05f},
        {"short attack keeps shorter wanted times", 2.0f, true, 0.2f, 0.004f, 0.05f, 0.004f, 0.05f},
    };
    for (const auto& c : cases) {
        Voice voice;
        voice.duration = c.duration;
        voice.transient = c.shortAttack;
        voice.syncOffset = c.syncOffset;
        // No valid fade time is negative, so an output that was left unwritten shows up as a
        // mismatch.
        float attack = -1.0f, release = -1.0f;
        ClampLiveFadeTimes(voice, c.wantedAttack, c.wantedRelease, attack, release);
        EXPECT_NEAR(attack, c.attack, 1e-7f) << c.name;
        EXPECT_NEAR(release, c.release, 1e-7f) << c.name;
    }
}

// The live mix follows the same fade and curve law as the offline renders, block after block.
TEST(MixStereoBlock, FadesAndCurvesFollowTheVoiceGainLaw) {
    const struct {
        const char* name;
        bool intensity, intGain, fill, decon, bed;
        bool shortFadeVector;
    } cases[] = {
        {"fades only", false, false, false, false, false, false},
        {"layer curve", false, true, false, false, false, false},
        {"event intensity over the layer curve", true, true, false, false, false, false},
        {"bed intensity, raw", true, false, false, false, true, false},
        {"fill curve over a longer span", false, false, true, false, false, false},
        {"deconfliction curve", false, false, false, true, false, false},
        {"everything", true, false, true, true, false, false},
        {"missing fade entries use 40 and 50 ms", false, true, false, false, false, true},
    };
    // Lives outside the loop because the voices keep only a pointer to its data. It peaks near
    // 1.2, so a mixer that held intensity to 1 would drift from the reference.
    std::vector<float> eventCurve(256);
    for (int i = 0; i < 256; ++i) eventCurve[i] = 1.2f * std::fabs(std::sin(i * 0.07f));
    for (const auto& c : cases) {
        auto engine = MakePlayingEngine();
        const int frames = 30000;
        Voice voice = MakeVoice(0.0, frames, [](int i) { return 0.2f * std::sin(i * 0.01f); });
        if (c.intGain) {
            voice.hasIntGain = true;
            // Neighbouring points jump about, 0.2, 0.52, 0.84, 0.28 and so on, so an error in the
            // position between two points shows clearly, which a smooth curve would hide.
            for (int i = 0; i < kLayerCurvePoints; ++i) voice.intGain[i] = 0.2f + 0.8f * ((i * 37) % 11) / 10.0f;
        }
        if (c.intensity) {
            voice.eventIntensity = eventCurve.data();
            voice.eventIntensityCount = 256;
            voice.intensityScale = 0.9f;
            voice.eventIsBed = c.bed;
        }
        if (c.fill) {
            voice.hasFillGain = true;
            // The curve runs longer than the voice: 30000 frames are 0.625 s and the span becomes
            // 1.0625 s. Reading the curve over the voice's own length would give other gains.
            voice.fillGainSpan = voice.duration * 1.7f;
            for (int i = 0; i < kFillGainPoints; ++i) voice.fillGain[i] = 1.0f - i / 200.0f;
        }
        if (c.decon) {
            voice.hasDeconGain = true;
            // Repeats 0, 0.5, 1, which includes full silence at some points.
            for (int i = 0; i < kShortCurvePoints; ++i) voice.deconGain[i] = (i % 3) / 2.0f;
        }
        // Taken before the move below, since the reference calculation needs the samples and
        // curves afterwards. The intensity pointer is shared by both voices, not the curve itself.
        const Voice copy = voice;
        AddVoice(*engine, std::move(voice), 0.08f, 0.12f);
        if (c.shortFadeVector) {
            // With no entry for voice 0 the mixer has to fall back to its own times instead of
            // indexing an empty vector. The reference parameters below use 0.04 and 0.05 for this
            // row.
            engine->attackTimes.clear();
            engine->releaseTimes.clear();
        }
        // Cut into blocks of 480 so that fades and curves cross many block joins, where a gain
        // restarted per block would step. The extra 512 frames cover the time after the voice has
        // ended.
        const qvtest::StereoBlock out = MixBlocks(*engine, frames + 512, 480);

        VoiceFadeParams params;
        params.valid = true;
        params.gain = 1.0f;
        params.attack = c.shortFadeVector ? 0.04f : 0.08f;
        params.release = c.shortFadeVector ? 0.05f : 0.12f;
        params.secondsPerFrame = 1.0f / kMixRate;
        params.inverseDuration = 1.0f / copy.duration;
        float worst = 0.0f;
        for (int i = 0; i < frames; ++i) {
            // The reference works from the frame number within the voice alone and keeps no state
            // between frames, so any drift the mixer builds up over the run appears in the worst
            // error.
            const float expected = copy.left[i] * kCentre * VoiceGainAt(copy, params, i);
            worst = std::max(worst, std::fabs(out.left[i] - expected));
        }
        EXPECT_LT(worst, 2e-6f) << c.name;
        // Exact zero, not a small value: nothing may be read or left ringing past the voice's last
        // frame.
        EXPECT_EQ(PeakOf(std::vector<float>(out.left.begin() + frames, out.left.end())), 0.0f) << c.name;
    }
}

TEST(MixStereoBlock, SubSampleStartsPlayFromTheNearestSample) {
    // A ramp starting 10.25 and 10.5 frames into the timeline plays from frame 10 and 11, sample for
    // sample, where the offline renders and every delivery put it.
    for (const double at : {10.25, 10.5}) {
        // lround sends halves away from zero, so 10.25 gives 10 and 10.5 gives 11.
        const int first = static_cast<int>(std::lround(at));
        auto engine = MakePlayingEngine();
        // On this ramp even a quarter-sample shift changes the value by 0.000025 before panning,
        // far more than the 2e-7 tolerance, so interpolation between samples would fail the test.
        Voice voice = MakeVoice(at / kMixRate, 4000, [](int i) { return 0.0001f * i; });
        AddVoice(*engine, std::move(voice), 0.0f, 0.0f);
        const qvtest::StereoBlock out = MixBlocks(*engine, 4096, 512);
        // Stays clear of both fades. A requested time of 0 is raised to 15 ms, or 720 frames, at
        // each end of the 4000-frame voice.
        for (int i = 1000; i < 3000; i += 37) {
            EXPECT_NEAR(out.left[i], 0.0001f * float(i - first) * kCentre, 2e-7f) << at << " " << i;
        }
        for (int i = 0; i < first; ++i) EXPECT_EQ(out.left[i], 0.0f) << at << " " << i;
        EXPECT_EQ(out.left[first + 4000], 0.0f) << at;
    }
}

TEST(MixStereoBlock, StereoVoices) {
    // Hard left and right at amount 0.
    auto engine = MakePlayingEngine();
    // Different levels and signs on the two sides make swapped or summed channels visible. The
    // expected values have no kCentre, since each channel goes whole to its own side.
    AddVoice(*engine, qvtest::MakeStereoVoice(0.0, kMixRate, Constant, [](int) { return -0.2f; }), 0.0f, 0.0f);
    engine->playhead.store(1000);
    qvtest::StereoBlock out = MixBlock(*engine, 64);
    EXPECT_NEAR(out.left[10], kLevel, 1e-6f);
    EXPECT_NEAR(out.right[10], -0.2f, 1e-6f);

    // A right channel shorter than the voice: the left channel plays as a centred mono source.
    engine->voices[0].right.resize(100);
    out = MixBlock(*engine, 64);
    EXPECT_NEAR(out.left[10], kLevel * kCentre, 1e-6f);
    EXPECT_NEAR(out.right[10], kLevel * kCentre, 1e-6f);
}

TEST(MixStereoBlock, TransportRampFadesOutAndIn) {
    auto engine = EngineWithSteadyVoice();
    engine->playing.store(false);
    qvtest::StereoBlock out = MixBlock(*engine, 512);
    const float full = kLevel * kCentre;
    const float step = 1.0f / 288.0f;  // 6 ms at 48 kHz
    // The ramp steps before the first frame is scaled, so frame 0 is already one step down and
    // frame 143, after 144 of the 288 steps, sits at half level.
    EXPECT_NEAR(out.left[0], full * (1.0f - step), 1e-6f);
    EXPECT_NEAR(out.left[143], full * (1.0f - 144 * step), 1e-5f);
    EXPECT_LT(out.left[287], 1e-6f);
    // Adding up 288 steps can leave a rounding remainder, so frame 287 gets a tolerance and exact
    // silence is asked for from frame 289 on.
    for (int i = 289; i < 512; ++i) ASSERT_EQ(out.left[i], 0.0f) << i;
    EXPECT_EQ(engine->transportGain, 0.0f);

    // Stopped and silent: the mix no longer runs, the playhead stays.
    const uint64_t mixed = engine->blocksMixed.load();
    const int64_t playhead = engine->playhead.load();
    // The ramp has closed by now, so this block has to skip the mix. The counters were read after
    // the fading block, which still counted as mixed.
    MixBlock(*engine, 512);
    EXPECT_EQ(engine->blocksMixed.load(), mixed);
    EXPECT_EQ(engine->playhead.load(), playhead);

    engine->playing.store(true);
    out = MixBlock(*engine, 512);
    EXPECT_NEAR(out.left[0], full * step, 1e-6f);
    EXPECT_NEAR(out.left[287], full, 1e-6f);
    EXPECT_NEAR(out.left[400], full, 1e-6f);
}

TEST(MixStereoBlock, ABSwitchDipsAndSwapsTiming) {
    auto engine = MakePlayingEngine();
    // Two seconds long, so after four blocks from the half-second mark the voice is still playing
    // and a return to full level can be measured.
    Voice voice = MakeVoice(0.0, 2 * kMixRate, Constant);
    voice.placedStart = 100.0f;  // as placed, before deconfliction moved it: far away
    AddVoice(*engine, std::move(voice), 0.0f, 0.0f);
    engine->playhead.store(kMixRate / 2);
    const float full = kLevel * kCentre;

    // The dip falls over 288 frames, the timing is swapped at zero, and the rest of the block
    // stays silent. The rise starts with the next block, so no frame is heard with the new timing
    // at a partly lowered gain in this one.
    engine->deconBypassRequested.store(true);
    const qvtest::StereoBlock out = MixBlock(*engine, 512);
    EXPECT_NEAR(out.left[0], full * (1.0f - 1.0f / 288.0f), 1e-6f);
    EXPECT_EQ(out.left[300], 0.0f);
    EXPECT_TRUE(engine->deconBypassApplied);  // switched at the bottom of the dip
    EXPECT_EQ(engine->abDipGain, 0.0f);

    // Now the voice plays at its placed start: silent here; the dip rises again.
    MixBlock(*engine, 512);
    EXPECT_EQ(engine->abDipGain, 1.0f);
    EXPECT_EQ(engine->peakLeft.load(), 0.0f);

    // The way back needs two blocks as well: this one dips and swaps, the next one rises from
    // 1/288 of full level at its first frame.
    engine->deconBypassRequested.store(false);
    MixBlock(*engine, 512);
    EXPECT_FALSE(engine->deconBypassApplied);
    const qvtest::StereoBlock back = MixBlock(*engine, 512);
    EXPECT_NEAR(back.left[0], full / 288.0f, 1e-6f);
    EXPECT_NEAR(back.left[511], full, 1e-6f);
}

TEST(MixStereoBlock, LimiterHoldsAFullScaleSine) {
    auto engine = MakePlayingEngine();
    Voice voice = MakeVoice(0.0, 2 * kMixRate,
                            [](int i) { return std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * i / kMixRate); });
    voice.gain = 1.0f / kCentre;  // full scale on both sides
    AddVoice(*engine, std::move(voice), 0.0f, 0.0f);
    // Starts 4800 frames in, past the fade-in, so the limiter meets the full level at once. The
    // 120 blocks then end at frame 66240 of 96000, before the fade-out can lower the last peak.
    engine->playhead.store(kMixRate / 10);
    float worst = 0.0f;
    float lastPeak = 0.0f;
    for (int block = 0; block < 120; ++block) {
        const qvtest::StereoBlock out = MixBlock(*engine, 512);
        worst = std::max({worst, PeakOf(out.left), PeakOf(out.right)});
        // A 440 Hz period is about 109 frames, so each block holds more than four of them and its
        // peak is a fair reading of the level.
        lastPeak = PeakOf(out.left);
    }
    // Counts from the very first block, before the gain has settled, so the ceiling has to hold
    // during the attack too.
    EXPECT_LE(worst, 0.891f);
    EXPECT_GT(engine->gainReduction.load(), 0.1f);
    EXPECT_NEAR(lastPeak, 0.85f, 0.02f);  // the limiter gain settles toward 0.85
    EXPECT_FLOAT_EQ(engine->peakLeft.load(), lastPeak);
}

TEST(MixStereoBlock, NonFiniteSamplesAndLimiterStateBecomeZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {nan, inf, -inf}) {
        auto engine = EngineWithSteadyVoice();
        // The playhead starts at kMixRate / 2, so this sample lands on output frame 100. Frame 300
        // then shows that the damage did not spread.
        engine->voices[0].left[kMixRate / 2 + 100] = bad;
        // The envelope feeds back into itself, so a NaN left here would turn later gains into NaN
        // for as long as the engine runs.
        engine->limiterEnvelope = nan;
        const qvtest::StereoBlock out = MixBlock(*engine, 512);
        EXPECT_EQ(out.left[100], 0.0f) << bad;
        EXPECT_NEAR(out.left[300], kLevel * kCentre, 1e-6f) << bad;
        EXPECT_TRUE(std::isfinite(engine->limiterEnvelope)) << bad;
        EXPECT_TRUE(std::isfinite(engine->busPeakLeft[0].load())) << bad;
        EXPECT_TRUE(std::isfinite(engine->peakLeft.load())) << bad;
    }
}

TEST(MixStereoBlock, ReverbReturnIsNotScaledByTheMasterGain) {
    auto engine = EngineWithSteadyVoice();
    engine->voices[0].reverbSend = 0.8f;
    engine->reverbSettings.enabled = true;
    // Closes the dry path, so whatever is still heard must come from the reverb return.
    engine->masterGain.store(0.0f);
    float peak = 0.0f;
    for (int block = 0; block < 20; ++block) peak = std::max(peak, PeakOf(MixBlock(*engine, 512).left));
    EXPECT_GT(peak, 1e-3f);

    // The bus send stands in for a voice without its own.
    engine = EngineWithSteadyVoice();
    // A negative send means none of its own. The bus send is 0, so exact silence shows that the
    // bus value was used and that -1 was not taken as a level.
    engine->voices[0].reverbSend = -1.0f;
    engine->reverbSettings.groupSends[0] = 0.0f;
    engine->reverbSettings.enabled = true;
    engine->masterGain.store(0.0f);
    for (int block = 0; block < 20; ++block) ASSERT_EQ(PeakOf(MixBlock(*engine, 512).left), 0.0f);
}

TEST(MixStereoBlock, SeekClearsTheReverbTail) {
    // The run without a seek is the control: it proves that a tail is ringing at this point,
    // without which the silence after a seek would prove nothing.
    for (bool seek : {false, true}) {
        auto engine = MakePlayingEngine();
        Voice voice = MakeVoice(0.0, 4800, Constant);
        voice.reverbSend = 1.0f;
        AddVoice(*engine, std::move(voice), 0.0f, 0.0f);
        engine->reverbSettings.enabled = true;
        MixBlocks(*engine, 9600, 512);  // the voice is over, the tail rings
        // Five seconds is far past the 0.1 s voice, so the tail is the only thing that could still
        // sound. The next block carries out the seek and clears seekPending.
        if (seek) SeekEngine(*engine, 5.0);
        const float tail = PeakOf(MixBlock(*engine, 512).left);
        if (seek) {
            EXPECT_EQ(tail, 0.0f);
            EXPECT_FALSE(engine->seekPending.load());
        } else {
            EXPECT_GT(tail, 1e-4f);
        }
    }
}

TEST(MixStereoBlock, BusyMutexDropsExactlyOneBlock) {
    auto engine = EngineWithSteadyVoice();
    MixBlock(*engine, 512);  // meters now hold values
    const float meter = engine->peakLeft.load();
    ASSERT_GT(meter, 0.0f);
    // A recipe preview keeps playing through the dropped block.
    engine->recipePreviewBuffers[0].assign(1000, 0.5f);
    engine->recipePreviewLength.store(1000);

    const int64_t playhead = engine->playhead.load();
    const uint64_t mixed = engine->blocksMixed.load();
    // Static so that the captureless hook below can reach it, and set to zero by hand because a
    // static keeps its value when the test is repeated in one process.
    static int hookCalls;
    hookCalls = 0;
    HookGuard guard;
    mixVideoRefAudio = [](float*, float*, int, double, int) { ++hookCalls; };

    qvtest::StereoBlock out;
    // The block runs on a second thread because a std::mutex must not be tried by the thread that
    // already holds it. Joining before the unlock keeps the lock taken for the whole block.
    engine->mutex.lock();
    std::thread audio([&] { out = MixBlock(*engine, 512); });
    audio.join();
    engine->mutex.unlock();

    EXPECT_EQ(engine->blocksDropped.load(), 1u);
    // The dropped block counts here too, so blocksMixed alone does not tell how often the voices
    // were mixed.
    EXPECT_EQ(engine->blocksMixed.load(), mixed + 1);
    EXPECT_EQ(engine->playhead.load(), playhead);
    EXPECT_EQ(hookCalls, 0);
    // The meters keep their last reading through a dropped block, so a display does not flicker to
    // zero.
    EXPECT_EQ(engine->peakLeft.load(), meter);
    for (int i = 0; i < 512; i += 51) {
        EXPECT_FLOAT_EQ(out.left[i], 0.5f) << i;  // the preview alone, times the master gain
        EXPECT_FLOAT_EQ(out.right[i], 0.5f) << i;
    }
    EXPECT_EQ(engine->recipePreviewPos.load(), 512);

    MixBlock(*engine, 512);  // the next block mixes again
    EXPECT_EQ(engine->blocksDropped.load(), 1u);
    EXPECT_EQ(engine->playhead.load(), playhead + 512);
    EXPECT_EQ(hookCalls, 1);
}

// A mutex that is always taken and counts the tries.
struct BusyMutex {
    int tries = 0;
    bool try_lock() {
        ++tries;
        return false;
    }
};

TEST(MixStereoBlock, TheStreamThreadTriesTheEngineMutexOnlyAFewTimes) {
    BusyMutex busy;
    EXPECT_FALSE(TryLockForAudio(busy));
    EXPECT_EQ(busy.tries, 1 + kAudioLockRetries);
    // A bound on the constant itself: more than 31 retries would fail here, since the stream
    // thread must not spin for long while another thread holds the mutex.
    EXPECT_LE(busy.tries, 32);
}

TEST(MixStereoBlock, LongBlocksMixWholeInSubBlocks) {
    for (int total : {4097, 6000, 10000}) {
        auto one = MakePlayingEngine();
        auto many = MakePlayingEngine();
        for (MixEngine* engine : {one.get(), many.get()}) {
            // Starts at frame 480 and lasts 12000 frames, so the longest total, 10000, ends while
            // the voice still plays. The reverb send adds state that must carry across the joins
            // inside a long block.
            Voice voice = MakeVoice(0.01, 12000, [](int i) { return 0.3f * std::sin(i * 0.003f); });
            voice.reverbSend = 0.5f;
            AddVoice(*engine, std::move(voice), 0.02f, 0.03f);
            engine->reverbSettings.enabled = true;
        }
        const qvtest::StereoBlock whole = MixBlock(*one, total);
        const qvtest::StereoBlock pieces = MixBlocks(*many, total, 512);
        for (int i = 0; i < total; ++i) {
            ASSERT_NEAR(whole.left[i], pieces.left[i], 2e-6f) << total << " frame " << i;
            ASSERT_NEAR(whole.right[i], pieces.right[i], 2e-6f) << total << " frame " << i;
        }
        // Guards against a mixer that fills the first part of a long block and leaves the rest
        // silent.
        EXPECT_GT(PeakOf(std::vector<float>(whole.left.end() - 64, whole.left.end())), 1e-3f) << total;
        EXPECT_EQ(one->playhead.load(), total);
        // One call counts as one block, however many sub-blocks it was split into.
        EXPECT_EQ(one->blocksMixed.load(), 1u);
    }
}

TEST(MixStereoBlock, HookGetsTheBlockStartAndASeekInsideTheBlockWins) {
    static MixEngine* seen;
    static double hookTime;
    static int hookRate;
    static int hookFrames;
    HookGuard guard;
    mixVideoRefAudio = [](float* left, float* right, int frames, double time, int rate) {
        hookTime = time;
        hookRate = rate;
        hookFrames = frames;
        left[0] += 0.25f;  // added after the limiter and the meters
        right[0] += 0.25f;
        SeekEngine(*seen, 3.0);  // the user seeks while the block is mixed
    };
    auto engine = EngineWithSteadyVoice();
    seen = engine.get();
    // With the mix silenced, out.left[0] is exactly what the hook added, and the zero meter shows
    // that the hook's sound is not metered.
    engine->masterMute.store(true);
    const qvtest::StereoBlock out = MixBlock(*engine, 256);
    EXPECT_DOUBLE_EQ(hookTime, 0.5);
    EXPECT_EQ(hookRate, kMixRate);
    EXPECT_EQ(hookFrames, 256);
    EXPECT_EQ(out.left[0], 0.25f);
    EXPECT_EQ(engine->peakLeft.load(), 0.0f);
    // The seek goes to frame 144000. Writing back the old position plus the block length, 24256,
    // would undo it.
    EXPECT_EQ(engine->playhead.load(), 3 * kMixRate);  // not 0.5 s + 256 frames
}

TEST(MixStereoBlock, IdleBlocks) {
    static int hookCalls;
    static int callsWithoutTheLock;
    static MixEngine* seen;
    hookCalls = 0;
    callsWithoutTheLock = 0;
    HookGuard guard;
    // The hook's contract: the engine mutex is held (tried from another thread, as a player would).
    mixVideoRefAudio = [](float*, float*, int, double, int) {
        ++hookCalls;
        // Getting the lock here means the mixer called the hook without holding it. The join
        // orders the write to the plain int before the test reads it.
        std::thread other([] {
            if (!seen->mutex.try_lock()) return;
            seen->mutex.unlock();
            ++callsWithoutTheLock;
        });
        other.join();
    };

    // Not ready while playing: the picture's sound plays and the playhead runs, no voices.
    auto engine = EngineWithSteadyVoice();
    seen = engine.get();
    engine->voicesReady.store(false);
    // Stale readings planted on purpose, so the zeros below prove that an idle block clears the
    // meters.
    engine->peakLeft.store(0.7f);
    engine->busPeakLeft[4].store(0.7f);
    qvtest::StereoBlock out = MixBlock(*engine, 300);
    EXPECT_EQ(PeakOf(out.left), 0.0f);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(callsWithoutTheLock, 0);
    EXPECT_EQ(engine->playhead.load(), kMixRate / 2 + 300);
    EXPECT_EQ(engine->peakLeft.load(), 0.0f);
    EXPECT_EQ(engine->busPeakLeft[4].load(), 0.0f);
    EXPECT_EQ(engine->blocksMixed.load(), 0u);

    // Not ready and stopped: the ramp closes, nothing moves.
    engine->playing.store(false);
    // 300 frames are enough to close the 288-frame ramp within one block.
    MixBlock(*engine, 300);
    EXPECT_EQ(engine->transportGain, 0.0f);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(engine->playhead.load(), kMixRate / 2 + 300);

    // A rate below 1: silence and nothing else.
    engine = EngineWithSteadyVoice();
    engine->sampleRate = 0;
    out = MixBlock(*engine, 300);
    EXPECT_EQ(PeakOf(out.left), 0.0f);
    EXPECT_EQ(engine->playhead.load(), kMixRate / 2);
    EXPECT_EQ(engine->blocksMixed.load(), 0u);
}

TEST(MixStereoBlock, RecipePreview) {
    auto engine = MakePlayingEngine();
    engine->playing.store(false);
    // Stopped with the ramp already closed, so the mix is idle and the preview is the only sound.
    engine->transportGain = 0.0f;
    engine->masterGain.store(0.5f);
    engine->recipePreviewBuffers[1] = {0.1f, 0.2f, 0.3f, 0.4f};
    engine->recipePreviewBuffer.store(1);
    engine->recipePreviewRate.store(24000);  // each preview sample lasts two output frames
    // Position and length count output frames. At half rate the four samples last 8 frames, so the
    // buffer runs out well before the length of 20.
    engine->recipePreviewLength.store(20);
    qvtest::StereoBlock out = MixBlock(*engine, 6);
    const float idle[] = {0.05f, 0.05f, 0.1f, 0.1f, 0.15f, 0.15f};  // master gain once when idle
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(out.left[i], idle[i]) << i;
    EXPECT_EQ(engine->recipePreviewPos.load(), 6);

    // Past the buffer's end the preview falls silent and waits at its position.
    out = MixBlock(*engine, 6);
    EXPECT_FLOAT_EQ(out.left[0], 0.2f);
    EXPECT_FLOAT_EQ(out.left[1], 0.2f);
    EXPECT_EQ(out.left[2], 0.0f);
    EXPECT_EQ(engine->recipePreviewPos.load(), 8);

    // While the mix runs the preview is scaled by the master gain again.
    engine->playing.store(true);
    engine->transportGain = 1.0f;
    engine->recipePreviewPos.store(0);
    // The preview passes the master gain twice here, so its first sample is 0.1 * 0.5 * 0.5 =
    // 0.025 instead of the idle 0.05.
    out = MixBlock(*engine, 2);
    EXPECT_FLOAT_EQ(out.left[0], 0.1f * 0.5f * 0.5f);

    // Length 0 stops it.
    engine->recipePreviewLength.store(0);
    out = MixBlock(*engine, 2);
    EXPECT_EQ(out.left[0], 0.0f);
}

TEST(MixStereoBlock, DeliveryPreviewReplacesFoldedVoices) {
    auto engine = MakePlayingEngine();
    // One voice per bus, so the bus meters tell which of them were mixed.
    for (int k = 0; k < 3; ++k) {
        Voice voice = MakeVoice(0.0, kMixRate, Constant);
        voice.layerIndex = k;
        voice.group = k;
        AddVoice(*engine, std::move(voice), 0.0f, 0.0f);
    }
    engine->playhead.store(kMixRate / 2);
    std::vector<Voice> preview;
    preview.push_back(MakeVoice(0.0, kMixRate, [](int) { return 0.2f; }));
    preview[0].group = 5;
    // The last list holds one flag per ordinary voice: 0 stays audible, 1 and 2 are replaced. The
    // preview voice brings its own fade times and plays on bus 5, which none of the others use.
    InstallDeliveryPreview(*engine, std::move(preview), {0.0f}, {0.0f}, {0, 1, 1});
    EXPECT_TRUE(engine->previewActive);
    EXPECT_EQ(engine->hiddenByPreview, (std::vector<uint8_t>{0, 1, 1}));
    ASSERT_EQ(engine->previewAttackTimes.size(), 1u);

    MixBlock(*engine, 64);
    EXPECT_GT(engine->busPeakLeft[0].load(), 0.0f);
    EXPECT_EQ(engine->busPeakLeft[1].load(), 0.0f);
    EXPECT_EQ(engine->busPeakLeft[2].load(), 0.0f);
    EXPECT_NEAR(engine->busPeakLeft[5].load(), 0.2f * kCentre, 1e-6f);

    // The solo index runs on into the preview voices.
    engine->isolatedVoice.store(3);
    MixBlock(*engine, 64);
    EXPECT_EQ(engine->busPeakLeft[0].load(), 0.0f);
    EXPECT_GT(engine->busPeakLeft[5].load(), 0.0f);

    engine->isolatedVoice.store(-1);
    // Must also lift the hiding flags, or bus 1 would stay silent after the preview is gone.
    ClearPreviewVoices(*engine);
    MixBlock(*engine, 64);
    EXPECT_GT(engine->busPeakLeft[1].load(), 0.0f);
    EXPECT_EQ(engine->busPeakLeft[5].load(), 0.0f);
}

}  // namespace

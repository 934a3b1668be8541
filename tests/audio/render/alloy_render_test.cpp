/*
 * Tests the rendering of a layer made from up to four sources (primary, mid, high and envelope)
 * and the cache that keeps the results. The fixture tests write real sound files and render whole
 * layers, through the cache or directly. The later tests take the stages one by one on buffers in
 * memory: looping and fitting sources to length, curves and fades, loudness, band switching,
 * spectral work and the blend. The source cache and the alloy cache outlive a single test, so the
 * fixture clears them, and tests that remove source files use this to tell a cache hit from a new
 * render.
 */
#include "audio/render/alloy_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/dsp/real_fft.h"
#include "audio/mix/layer_fixtures.h"
#include "audio/render/alloy_blend.h"
#include "audio/render/alloy_grains.h"
#include "audio/render/alloy_sources.h"
#include "audio/render/alloy_spectral.h"
#include "audio/render/voice.h"
#include "audio/source/source_cache.h"
#include "project/layer.h"
#include "support/temp_dir.h"
#include "support/test_constants.h"
#include "support/test_signals.h"

namespace {

using qvtest::kRate;

using qvtest::Rms;

// An empty list counts as finite, which the empty right channel of a mono voice relies on.
bool AllFinite(const std::vector<float>& x) {
    for (float v : x) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// Four short sources of different character and a stereo one, written once per test.
class AlloyRender : public ::testing::Test {
protected:
    // Both caches are cleared first, so audio from an earlier test cannot stand in for the files
    // written here.
    void SetUp() override {
        ClearSourceCache();
        ClearAlloyCache();
        primary = qvtest::WriteSource(dir.File("primary.wav"), kRate, 1, [](std::int64_t i, int) {
            return static_cast<float>(0.4 * std::sin(2.0 * 3.141592653589793 * 180.0 * i / kRate));
        });
        mid = qvtest::WriteNoiseSource(dir.File("mid.wav"), 0.7, 3);
        high = qvtest::WriteNoiseSource(dir.File("high.wav"), 1.3, 9);
        envelope = qvtest::WriteSource(dir.File("env.wav"), kRate / 2, 1, [](std::int64_t i, int) {
            return static_cast<float>(std::exp(-6.0 * i / kRate) * std::sin(0.05 * i));
        });
        // The two sides carry different tones, so a render that copied one side to the other would
        // be noticed.
        stereo = qvtest::WriteSource(dir.File("stereo.wav"), kRate, 2, [](std::int64_t i, int c) {
            return static_cast<float>(0.3 * std::sin((c == 0 ? 0.02 : 0.05) * i));
        });
        // An empty path stands for a file that could not be written. A fatal failure in SetUp also
        // keeps the test body from running.
        ASSERT_FALSE(primary.empty() || mid.empty() || high.empty() || envelope.empty() || stereo.empty());
    }
    // One test shrinks the byte budget, which is shared by the whole program, so it goes back to
    // the default here.
    void TearDown() override {
        ClearAlloyCache();
        SetAlloyCacheByteBudget(kAlloyCacheDefaultByteBudget);
    }

    // A layer with all four sources set. It keeps the id it is constructed with, which is what
    // makes it cacheable; tests that want a fresh render each time set the id to 0.
    Layer AlloyLayer(int algo, float seconds = 1.5f) const {
        Layer layer;
        layer.procMode = kProcAlloy;
        layer.alloyAlgo = algo;
        layer.filepath = primary;
        layer.sourceDuration = 1.0f;
        layer.duration = seconds;
        layer.alloyMid = LayerSource{mid, "", 0.1f, 0.5f, "mid"};
        layer.alloyHigh = LayerSource{high, "", 0.0f, 1.3f, "high"};
        layer.alloyEnv = LayerSource{envelope, "", 0.0f, 0.5f, "env"};
        layer.alloyMorph = 0.6f;
        layer.alloyCurves = true;
        float* weight = layer.alloyWeight.Edit();
        float* intensity = layer.alloyIntensity.Edit();
        // The weight climbs evenly from 0 to 1 and the intensity alternates between 0.5 and 1, so
        // both curves change throughout the layer.
        for (int i = 0; i < kShortCurvePoints; ++i) {
            weight[i] = static_cast<float>(i) / (kShortCurvePoints - 1);
            intensity[i] = 0.5f + 0.5f * static_cast<float>(i % 2);
        }
        return layer;
    }

    qvtest::TempDir dir;
    std::string primary, mid, high, envelope, stereo;
};

TEST_F(AlloyRender, EveryAlgorithmGivesTheExactLengthFiniteAndTheSameTwice) {
    for (int algo : {0, 1, 2, 3, 7}) {
        for (bool wantStereo : {false, true}) {
            for (bool curves : {true, false}) {
                SCOPED_TRACE("algo " + std::to_string(algo) + (wantStereo ? " stereo" : " mono") +
                             (curves ? " curves" : ""));
                Layer layer = AlloyLayer(algo, 0.6f);
                // With id 0 nothing is cached, so the second render is really computed and the
                // comparison shows that rendering is repeatable.
                layer.id = 0;
                layer.alloyCurves = curves;
                if (wantStereo) layer.alloyMid.filepath = stereo;
                Voice first, second;
                ASSERT_TRUE(RenderAlloyCached(layer, kRate, wantStereo, first));
                ASSERT_TRUE(RenderAlloyCached(layer, kRate, wantStereo, second));
                // 0.6 s gives 28800 frames at 48000 frames a second.
                const std::size_t t = static_cast<std::size_t>(0.6f * kRate);
                EXPECT_EQ(first.frameCount, static_cast<int>(t));
                EXPECT_EQ(first.left.size(), t);
                EXPECT_EQ(first.stereo, wantStereo);
                EXPECT_EQ(first.right.size(), wantStereo ? t : 0u);
                EXPECT_TRUE(AllFinite(first.left) && AllFinite(first.right));
                EXPECT_GT(Rms(first.left), 1e-3);
                // Exact equality, not closeness: whatever is random inside must come from a fixed
                // seed.
                EXPECT_EQ(first.left, second.left);
                EXPECT_EQ(first.right, second.right);
                // The envelope opens from and closes to silence.
                EXPECT_EQ(first.left.front(), 0.0f);
                EXPECT_EQ(first.left.back(), 0.0f);
            }
        }
    }
}

// The same layer object is used twice with only the algorithm number changed, so anything that
// depends on its id or sources is equal in both renders.
TEST_F(AlloyRender, AlgorithmSevenIsTheCrossoverBlend) {
    Layer layer = AlloyLayer(7);
    Voice seven, zero;
    ASSERT_TRUE(RenderAlloyAlgorithm(layer, kRate, false, seven));
    layer.alloyAlgo = 0;
    ASSERT_TRUE(RenderAlloyAlgorithm(layer, kRate, false, zero));
    EXPECT_EQ(seven.left, zero.left);
}

TEST_F(AlloyRender, ACacheHitNeedsNoSourceAndIdZeroIsNeverCached) {
    Layer layer = AlloyLayer(1);
    Layer unnumbered = AlloyLayer(1);
    unnumbered.id = 0;
    Voice first, again, plain;
    ASSERT_TRUE(RenderAlloyCached(layer, kRate, true, first));
    ASSERT_TRUE(RenderAlloyCached(unnumbered, kRate, true, plain));
    // Two renders succeeded but only one entry exists, since the layer with id 0 was not stored.
    EXPECT_EQ(GetAlloyCacheUsage().entries, 1u);

    // Without files and without decoded sources, only stored audio can still answer.
    ClearSourceCache();
    for (const std::string& path : {primary, mid, high, envelope}) std::filesystem::remove(path);
    ASSERT_TRUE(RenderAlloyCached(layer, kRate, true, again));
    EXPECT_EQ(again.left, first.left);
    EXPECT_EQ(again.right, first.right);
    EXPECT_EQ(again.frameCount, first.frameCount);
    EXPECT_TRUE(again.stereo);
    Voice none;
    // The same settings under id 0 must now fail, which proves that the sources are really gone
    // and the hit above came from the cache.
    EXPECT_FALSE(RenderAlloyCached(unnumbered, kRate, true, none));

    // Audio made for another rate, channel shape or length is not served.
    Voice other;
    // The sources are gone, so a mismatch shows up as a failed render instead of a silent new one.
    EXPECT_FALSE(RenderAlloyCached(layer, 44100, true, other));
    EXPECT_FALSE(RenderAlloyCached(layer, kRate, false, other));
    // The id is unchanged but the length drops from 1.5 to 1 s; the stored audio no longer fits
    // and must not be cut to size.
    layer.duration = 1.0f;
    EXPECT_FALSE(RenderAlloyCached(layer, kRate, true, other));

    ClearAlloyCache();
    EXPECT_EQ(GetAlloyCacheUsage().entries, 0u);
    EXPECT_EQ(GetAlloyCacheUsage().bytes, 0u);
}

TEST_F(AlloyRender, TheCacheKeepsToItsByteBudgetOldestFirst) {
    // Half a second of mono float audio: 24000 samples of 4 bytes, 96000 bytes. The budget of
    // twice that holds exactly two layers, so reaching it is allowed and only going over it
    // evicts.
    const std::size_t perLayer = static_cast<std::size_t>(0.5f * kRate) * sizeof(float);
    SetAlloyCacheByteBudget(2 * perLayer);
    Layer layers[3] = {AlloyLayer(2, 0.5f), AlloyLayer(2, 0.5f), AlloyLayer(2, 0.5f)};
    Voice voice;
    // The third layer brings the total to 288000 bytes, above the budget of 192000, so the first
    // one has to leave.
    for (Layer& layer : layers) ASSERT_TRUE(RenderAlloyCached(layer, kRate, false, voice));
    EXPECT_EQ(GetAlloyCacheUsage().entries, 2u);
    EXPECT_EQ(GetAlloyCacheUsage().bytes, 2 * perLayer);

    // With these sources gone, a successful call means that the entry is still in the cache.
    ClearSourceCache();
    std::filesystem::remove(primary);
    std::filesystem::remove(mid);
    std::filesystem::remove(high);
    EXPECT_FALSE(RenderAlloyCached(layers[0], kRate, false, voice));  // the oldest left
    EXPECT_TRUE(RenderAlloyCached(layers[1], kRate, false, voice));
    EXPECT_TRUE(RenderAlloyCached(layers[2], kRate, false, voice));

    // Lowering the budget evicts at once, without waiting for the next render.
    SetAlloyCacheByteBudget(perLayer);
    EXPECT_EQ(GetAlloyCacheUsage().entries, 1u);
    // At 95999 bytes the remaining entry is one byte too large, and it goes even though it is the
    // last one.
    SetAlloyCacheByteBudget(perLayer - 1);  // an entry larger than the budget is not kept
    EXPECT_EQ(GetAlloyCacheUsage().entries, 0u);
}

TEST_F(AlloyRender, BadInputFailsAndCachesNothing) {
    struct Case {
        const char* name;
        bool keepPrimary, keepMid, keepHigh;
        float duration;
        bool renders;
    };
    // One of primary, mid or high is enough to render. With none of them the layer fails, although
    // the envelope source is still there. A length that is zero, negative or not a number fails
    // before the sources can matter.
    const Case cases[] = {
        {"no primary, mid or high", false, false, false, 1.0f, false},
        {"zero length", true, true, true, 0.0f, false},
        {"negative length", true, true, true, -1.0f, false},
        {"not a number", true, true, true, NAN, false},
        {"mid alone", false, true, false, 1.0f, true},
        {"high alone", false, false, true, 1.0f, true},
        {"primary alone", true, false, false, 1.0f, true},
    };
    for (const Case& c : cases) {
        for (int algo = 0; algo < 4; ++algo) {
            SCOPED_TRACE(std::string(c.name) + " algo " + std::to_string(algo));
            // Emptied in each round so that the entry count below belongs to this case alone.
            ClearAlloyCache();
            Layer layer = AlloyLayer(algo);
            layer.duration = c.duration;
            // A source can be missing in two ways, a path to no file or an empty path, and both
            // are used here.
            if (!c.keepPrimary) layer.filepath = dir.File("absent.wav");
            if (!c.keepMid) layer.alloyMid.filepath.clear();
            if (!c.keepHigh) layer.alloyHigh.filepath = dir.File("absent.wav");
            Voice voice;
            EXPECT_EQ(RenderAlloyCached(layer, kRate, false, voice), c.renders);
            EXPECT_EQ(GetAlloyCacheUsage().entries, c.renders ? 1u : 0u);
            if (c.renders) {
                EXPECT_EQ(voice.frameCount, kRate);
                EXPECT_TRUE(AllFinite(voice.left));
                EXPECT_GT(Rms(voice.left), 1e-3);
            }
        }
    }
}

// At 0.005 s the layer has 240 frames, fewer than one full fade of 480, so the fades have to
// shrink for both to fit.
TEST_F(AlloyRender, AShortLayerStillRendersWithItsFade) {
    for (int algo = 0; algo < 4; ++algo) {
        Layer layer = AlloyLayer(algo, 0.005f);
        layer.alloyCurves = false;
        Voice voice;
        ASSERT_TRUE(RenderAlloyAlgorithm(layer, kRate, false, voice)) << algo;
        EXPECT_EQ(voice.frameCount, 240);
        EXPECT_TRUE(AllFinite(voice.left));
    }
}

TEST(AlloySources, LoopToLengthCrossfadesEachRepeatOverTheTail) {
    const std::vector<float> source = qvtest::Noise(1000, 5);
    std::vector<float> looped = source;
    LoopToLength(looped, 2500, kRate);
    ASSERT_EQ(looped.size(), 2500u);
    // The crossfade is a quarter of the 1000-sample source.
    const int xf = 250;
    for (int i = 0; i < 2500; ++i) {
        const int j = i % 1000;
        float expected = source[j];
        if (i >= 1000 && j < xf) {
            const float t = static_cast<float>(j) / xf;
            // The start of each repeat blends from the source's last 250 samples into its first.
            // At j = 125, t is 0.5 and the value is half of source[875] plus half of source[125].
            // The first pass stays a plain copy, because nothing plays before it.
            expected = (1.0f - t) * source[j + 1000 - xf] + t * source[j];
        }
        ASSERT_FLOAT_EQ(looped[i], expected) << i;
    }

    std::vector<float> longer = source;
    // A source longer than needed is cut, with no crossfade.
    LoopToLength(longer, 10, kRate);
    EXPECT_EQ(longer, std::vector<float>(source.begin(), source.begin() + 10));
    std::vector<float> empty;
    // An empty source has nothing to repeat and stays empty instead of growing to 100 samples.
    LoopToLength(empty, 100, kRate);
    EXPECT_TRUE(empty.empty());

    // A buffer shorter than the least crossfade fades over its whole length, never before its start.
    std::vector<float> tiny = {1.0f, 2.0f, 3.0f};
    LoopToLength(tiny, 7, kRate);
    // When the fade covers all three samples, its tail and its start are the same samples, so
    // blending changes nothing and the result is a plain repeat.
    EXPECT_EQ(tiny, (std::vector<float>{1.0f, 2.0f, 3.0f, 1.0f, 2.0f, 3.0f, 1.0f}));
}

TEST_F(AlloyRender, FittingBringsEverySourceToTheLayerLength) {
    Layer layer = AlloyLayer(0, 2.0f);
    layer.alloyMid.filepath = stereo;
    // A missing envelope source does not fail the fit: its slot is marked as not loaded and holds
    // silence of full length, so later stages can read every slot.
    layer.alloyEnv.filepath = dir.File("absent.wav");
    AlloySources sources;
    ASSERT_TRUE(FitAlloySources(layer, kRate, true, sources));
    EXPECT_EQ(sources.length, 2 * kRate);
    for (int s = 0; s < kAlloySlots; ++s) {
        EXPECT_EQ(sources.left[s].size(), static_cast<std::size_t>(2 * kRate)) << s;
        EXPECT_EQ(sources.right[s].size(), static_cast<std::size_t>(2 * kRate)) << s;
    }
    EXPECT_TRUE(sources.loaded[kAlloyPrimary] && sources.loaded[kAlloyMid] && sources.loaded[kAlloyHigh]);
    EXPECT_FALSE(sources.loaded[kAlloyEnvelope]);
    EXPECT_EQ(Rms(sources.left[kAlloyEnvelope]), 0.0);
    EXPECT_EQ(sources.right[kAlloyPrimary], sources.left[kAlloyPrimary]);  // a mono source in both
    EXPECT_NE(sources.right[kAlloyMid], sources.left[kAlloyMid]);          // a stereo one keeps its sides

    // The same object is used again after the stereo fit, so the mono fit must also empty the
    // right buffers left from it.
    ASSERT_TRUE(FitAlloySources(layer, kRate, false, sources));
    for (int s = 0; s < kAlloySlots; ++s) EXPECT_TRUE(sources.right[s].empty());
}

TEST(AlloySources, CurvesInterpolateBetweenTheirPoints) {
    float curve[32];
    for (int i = 0; i < 32; ++i) curve[i] = static_cast<float>(i * i);
    EXPECT_FLOAT_EQ(AlloyCurveAt(curve, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(AlloyCurveAt(curve, 1.0f), 961.0f);
    // The 32 points span 0 to 1 in 31 steps. Position 2.5 / 31 falls halfway between points 2 and
    // 3, whose values are 4 and 9, hence 6.5.
    EXPECT_FLOAT_EQ(AlloyCurveAt(curve, 2.5f / 31.0f), 6.5f);  // between 4 and 9
}

// For 240 samples the fade is a quarter of the length, 60 samples: sample 30 is at 0.5 and sample
// 60 at full level. The closing fade mirrors it, reaching 0 at sample 239.
TEST(AlloySources, TheEnvelopeFadesBothEndsAndFollowsIntensity) {
    Layer layer;
    Voice voice;
    voice.left.assign(240, 1.0f);
    voice.right.assign(240, 1.0f);
    ApplyLayerEnvelope(layer, kRate, voice, 240, true);
    EXPECT_FLOAT_EQ(voice.left[0], 0.0f);
    EXPECT_NEAR(voice.left[30], 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(voice.left[60], 1.0f);
    EXPECT_FLOAT_EQ(voice.left[179], 1.0f);
    EXPECT_NEAR(voice.left[209], 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(voice.left[239], 0.0f);
    EXPECT_EQ(voice.left, voice.right);

    layer.alloyCurves = true;
    layer.alloyIntensity.Fill(0.25f);
    voice.left.assign(48000, 1.0f);
    ApplyLayerEnvelope(layer, kRate, voice, 48000, false);
    // The intensity acts through its square root: 0.25 gives a gain of 0.5.
    EXPECT_FLOAT_EQ(voice.left[24000], 0.5f);
    // Fade and intensity multiply: 240 / 480 * 0.5 is 0.25. For this longer voice the fade has its
    // full 480 samples, 10 ms.
    EXPECT_NEAR(voice.left[240], 0.25f, 1e-6f);  // halfway through the 480-sample fade
}

TEST(AlloySources, LoudnessFollowsTheSourcesWithinItsLimits) {
    struct Case {
        float source, voice, peak, expectedRms;
    };
    // Sources of RMS 0.2; a quiet voice is raised at most ten times; a peaky one stops at 0.98.
    const Case cases[] = {{0.2f, 0.1f, 0.1f, 0.2f}, {0.2f, 0.01f, 0.01f, 0.1f}, {0.2f, 0.1f, 0.5f, -1.0f}};
    for (const Case& c : cases) {
        AlloySources sources;
        sources.length = 1000;
        sources.loaded[kAlloyPrimary] = true;
        sources.left[kAlloyPrimary].assign(1000, c.source);
        Voice voice;
        voice.left.assign(1000, c.voice);
        voice.left[0] = c.peak;
        MatchAlloyLoudness(sources, voice, 1000, false);
        if (c.expectedRms > 0.0f) {
            EXPECT_NEAR(Rms(voice.left, 1), c.expectedRms, 1e-3);
        } else {
            EXPECT_FLOAT_EQ(voice.left[0], 0.98f);
        }
    }
}

// The second source is the primary at another scale, so its level relative to the primary is known
// exactly. It starts at 0.2, which lets the primary speak first, and then rises.
TEST(AlloyBands, BandSwitchingFavoursTheSourceAlreadySpeaking) {
    const int length = kRate;
    std::vector<float> primary = qvtest::Noise(length, 1, 0.5f);
    // The primary scaled, so that in every band and block the level ratio is the scale.
    std::vector<float> quietThenLouder(length), quietThenMuchLouder(length);
    for (int i = 0; i < length; ++i) {
        // The first block is kRate / 20 = 2400 samples, or 50 ms.
        const bool firstBlock = i < kRate / 20;
        quietThenLouder[i] = primary[i] * (firstBlock ? 0.2f : 1.2f);      // not enough to take over
        quietThenMuchLouder[i] = primary[i] * (firstBlock ? 0.2f : 2.0f);  // takes over
    }
    const std::vector<float> edges = AlloyGrainEdges(6, kRate);
    const std::vector<float> curve(length, 0.5f);
    // The inputs hold plain pointers to the edges and the curve, so those vectors have to outlive
    // each render that uses them.
    AlloyGrainInputs in;
    in.length = length;
    in.bands = 6;
    in.edges = edges.data();
    in.half = kRate / 2.0f;
    in.sampleRate = kRate;
    in.curve = curve.data();

    const auto render = [&](const float* other, bool otherLoaded) {
        AlloyChannel channel;
        channel.length = length;
        channel.buffer[kAlloyPrimary] = primary.data();
        channel.buffer[kAlloyMid] = other;
        channel.loaded[kAlloyPrimary] = true;
        channel.loaded[kAlloyMid] = otherLoaded;
        std::vector<float> out;
        RenderAlloyGrains(in, channel, out);
        return out;
    };
    const std::vector<float> alone = render(primary.data(), false);
    // Exact equality shows that not one band in any block switched, although the other source is
    // 1.2 times as loud after the first block.
    EXPECT_EQ(render(quietThenLouder.data(), true), alone);
    EXPECT_NE(render(quietThenMuchLouder.data(), true), alone);

    // One source through every band at the even tilt gives the source back, near enough.
    EXPECT_NEAR(Rms(alone), Rms(primary), 0.25 * Rms(primary));
}

TEST(AlloyBands, TheTiltFollowsTheWeightCurve) {
    const int length = kRate;
    // A 60 Hz tone sits in the lowest of the eight bands, so the output level shows the gain of
    // that band alone.
    const std::vector<float> low = qvtest::Sine(length, 60.0, kRate, 0.5);
    const std::vector<float> edges = AlloyGrainEdges(8, kRate);
    AlloyChannel channel;
    channel.length = length;
    channel.buffer[kAlloyPrimary] = low.data();
    channel.loaded[kAlloyPrimary] = true;
    double level[3];
    const float values[3] = {0.0f, 0.5f, 1.0f};
    for (int v = 0; v < 3; ++v) {
        // Declared inside the loop together with the inputs that point to it, so the pointer stays
        // valid for the render.
        const std::vector<float> curve(length, values[v]);
        AlloyGrainInputs in;
        in.length = length;
        in.bands = 8;
        in.edges = edges.data();
        in.half = kRate / 2.0f;
        in.sampleRate = kRate;
        in.curve = curve.data();
        std::vector<float> out;
        RenderAlloyGrains(in, channel, out);
        level[v] = Rms(out, kRate / 4);
    }
    // The lowest band holds the tone: 1.75 times at a weight of 0, 0.25 times at 1.
    EXPECT_NEAR(level[0] / level[1], 1.75, 0.05);
    EXPECT_NEAR(level[2] / level[1], 0.25, 0.05);
}

TEST(AlloyDressing, WithoutDressingTheBodyPassesThrough) {
    const std::vector<float> body = qvtest::Noise(5000, 4);
    const std::vector<float> silence(5000, 0.0f);
    Layer layer;
    AlloyChannel channel;
    channel.length = 5000;
    channel.buffer[kAlloyPrimary] = body.data();
    // The unused slots point to silence, not null, and their loaded flags stay false.
    channel.buffer[kAlloyMid] = channel.buffer[kAlloyHigh] = channel.buffer[kAlloyEnvelope] = silence.data();
    channel.loaded[kAlloyPrimary] = true;
    AlloyCoreInputs in;
    in.length = 5000;
    in.layer = &layer;
    in.sampleRate = kRate;
    // Spread, depth and graft are all above zero, so the body passes unchanged because the
    // dressing sources are not loaded and not because the settings are off.
    in.spread = 0.001f;
    in.depth = 0.5f;
    in.graft = 100;
    std::vector<float> out;
    RenderAlloySpectral(in, channel, out);
    EXPECT_EQ(out, body);

    // With no spread the wander is a plain copy whose last sample is 0.
    WanderBody(body.data(), 5000, 0.0f, 1234u, kRate, out);
    ASSERT_EQ(out.size(), 5000u);
    // Compares the first 4999 samples; the last one is checked apart below.
    EXPECT_TRUE(std::equal(body.begin(), body.end() - 1, out.begin()));
    EXPECT_EQ(out.back(), 0.0f);

    // A wide spread never reads before the start or past the end.
    WanderBody(body.data(), 5000, 5.0f, 99u, 100, out);
    EXPECT_TRUE(AllFinite(out));
}

TEST(AlloyDressing, TheGraftTurnsFromTheAttackSource) {
    std::vector<float> out(100, 1.0f);
    const std::vector<float> attack(100, -1.0f);
    GraftAttack(out, attack.data(), 50);
    EXPECT_FLOAT_EQ(out[0], -1.0f);
    // Halfway through 50 samples the angle is 45 degrees: the body's 1 is weighted by the sine and
    // the attack's -1 by the cosine, so they cancel to about 0. At sample 0 only the attack
    // sounds, and from sample 50 on the body is untouched.
    EXPECT_NEAR(out[25], std::sin(3.14159265 / 4) - std::cos(3.14159265 / 4), 1e-6);
    EXPECT_FLOAT_EQ(out[50], 1.0f);
}

TEST(AlloyDressing, TheSpectralTransferMovesTowardTheModulator) {
    // A dull body takes on the bright modulator's spectrum: its high band rises.
    const int length = kRate / 2;
    std::vector<float> body = qvtest::Sine(length, 200.0, kRate, 0.3);
    const std::vector<float> noise = qvtest::Noise(length, 8, 0.1f);
    // A trace of noise gives the body some content in the high bands for the transfer to raise;
    // the tone alone has next to nothing there.
    for (int i = 0; i < length; ++i) body[i] += 0.01f * noise[i];
    const std::vector<float> bright = qvtest::Noise(length, 11, 0.5f);
    Layer layer;
    std::vector<float> out = body;
    EnvelopeTransferLaw law;
    law.depth = 1.0f;
    TransferSpectralEnvelope(out, bright.data(), layer, kRate, law);
    EXPECT_TRUE(AllFinite(out));
    // Measures the level above 4000 Hz, so body and result are compared by the same filter.
    const auto highPart = [&](const std::vector<float>& x) {
        std::vector<float> band(x.size());
        const float* in[1] = {x.data()};
        float* o[1] = {band.data()};
        FilterAlloyBand(in, o, 1, length, 4000.0, 0.0, kRate);
        return Rms(band, 4096, length - 4096);
    };
    EXPECT_GT(highPart(out), 1.5 * highPart(body));
}

TEST(AlloyBlend, APrimaryAloneComesBackAsItself) {
    const int length = kRate;
    const std::vector<float> body = qvtest::Noise(length, 21, 0.3f);
    const std::vector<float> silence(length, 0.0f);
    Layer layer;
    const RealFftPlan forward = MakeRealFftPlan(kAlloyFftSize, false);
    const RealFftPlan inverse = MakeRealFftPlan(kAlloyFftSize, true);
    // The raw plan pointers are taken from these two further down, so a failed plan has to stop
    // the test first.
    ASSERT_TRUE(forward && inverse);
    int halfWidths[kAlloyBins];
    // Half the bin number, kept between 2 and 256: bins 0 to 5 give 2, bin 100 gives 50 and bins
    // from 512 up give 256.
    for (int j = 0; j < kAlloyBins; ++j) halfWidths[j] = std::clamp(j / 2, 2, 256);
    AlloyBlendInputs in;
    in.length = length;
    in.layer = &layer;
    in.sampleRate = kRate;
    // The width of one bin in Hz: 48000 / 2048 = 23.4375.
    in.spacing = kRate / 2048.0f;
    in.halfWidths = halfWidths;
    // The inputs only borrow the plans; forward and inverse own them and have to live until the
    // last synthesis.
    in.forward = forward.get();
    in.inverse = inverse.get();
    AlloyChannel channel;
    channel.length = length;
    channel.buffer[kAlloyPrimary] = body.data();
    channel.buffer[kAlloyMid] = channel.buffer[kAlloyHigh] = channel.buffer[kAlloyEnvelope] = silence.data();
    // A loaded but silent source still claims its band. This is what separates the first half of
    // the test from the second.
    channel.loaded[kAlloyPrimary] = channel.loaded[kAlloyMid] = channel.loaded[kAlloyHigh] = true;
    std::vector<float> out;
    // Mid and high are loaded but silent: the primary's low band is all that sounds.
    SynthesizeAlloyLayer(in, channel, out);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(length));
    std::vector<float> lowBand(length);
    const float* src[1] = {body.data()};
    float* dst[1] = {lowBand.data()};
    FilterAlloyBand(src, dst, 1, length, 0.0, 400.0, kRate);
    const double outLevel = Rms(out, 4096, length - 4096);
    EXPECT_GT(outLevel, 0.3 * Rms(lowBand, 4096, length - 4096));
    // Staying under half of the full body's level shows that the primary did not spread into the
    // bands of the silent sources.
    EXPECT_LT(outLevel, 0.5 * Rms(body, 4096, length - 4096));

    // Mid and high not loaded hand their bands on: the whole primary sounds, in step with itself.
    channel.loaded[kAlloyMid] = channel.loaded[kAlloyHigh] = false;
    SynthesizeAlloyLayer(in, channel, out);
    double dot = 0.0, a = 0.0, b = 0.0;
    // Leaves out 4096 samples at each end, so the start and end of the render do not affect the
    // result.
    for (int i = 4096; i < length - 4096; ++i) {
        dot += static_cast<double>(out[i]) * body[i];
        a += static_cast<double>(out[i]) * out[i];
        b += static_cast<double>(body[i]) * body[i];
    }
    // This is the normalized correlation, 1 for signals of the same shape whatever their level. A
    // shift in time or scrambled phases would pull it down, even with the right loudness.
    EXPECT_GT(dot / std::sqrt(a * b), 0.9);
}

// An unusable size gives an empty plan that tests false, so callers have to check the plan before
// using it.
TEST(RealFft, OddOrEmptySizesHaveNoPlan) {
    EXPECT_FALSE(MakeRealFftPlan(2047, false));
    EXPECT_FALSE(MakeRealFftPlan(0, true));
    EXPECT_TRUE(MakeRealFftPlan(2048, true));
}

}  // namespace

// The mono mix of a recipe preview's voices and the finishing of its samples.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/recipe_preview_render.h"
#include "audio/mix/mix_engine.h"
#include "audio/render/voice.h"

namespace {

// The frame counts in the tables are literals for 48000 frames a second: 72000 frames are 1.5 s.
constexpr int kMixRate = kRecipePreviewRate;

// A voice of constant `level` lasting `seconds`, starting at `start`, at unit gains.
Voice ConstantPreviewVoice(float start, float seconds, float level) {
    Voice voice;
    voice.start = start;
    voice.duration = seconds;
    // The count is cut to whole frames, and zero seconds gives a voice without samples. The right
    // side stays empty, as the voice is mono unless a case changes it.
    voice.frameCount = static_cast<int>(seconds * kMixRate);
    voice.left.assign(static_cast<size_t>(voice.frameCount), level);
    return voice;
}

struct PreviewMixCase {
    std::string name;
    // May be empty, in which case the voice is mixed as it was made.
    std::function<void(MixEngine&)> setUp;  // gets an engine holding one constant voice of 0.5
    float eventSeconds;
    int expectedFrames;
    float probeSeconds;                     // where the mix is read
    float expected;
};

TEST(RecipePreviewMix, LengthFadesCurvesAndGainsFollowEachVoice) {
    // The voice: 0.5 from 0.5 s to 1.5 s, attack 0.1 s, release 0.2 s.
    const float fadeIn01 = [] {  // the fade-in law 0.05 s into a 0.1 s fade
        // Halfway through the fade m = 0.25 and c = 1.354900 * 0.25 + 0.5 = 0.8387, so the factor
        // is c * c, about 0.7035, and the voice is heard at about 0.352.
        const double x = 0.5, m = x * (1 - x), c = (1.4196 * m + 1) * m + x;
        return static_cast<float>(c * c);
    }();
    // The mix ends with the voice at 1.5 s, or one second after the event if that is sooner: an
    // event of 0.3 s gives 1.3 s, or 62400 frames. Halfway through the release the factor is
    // 0.0625, which is 0.5 to the fourth power.
    const std::vector<PreviewMixCase> cases = {
        {"before the voice", {}, 2.0f, 72000, 0.25f, 0.0f},
        {"middle at unit gains", {}, 2.0f, 72000, 1.0f, 0.5f},
        {"static gains multiply",
         [](MixEngine& e) {
             // The three gains multiply: 2.0 * 0.5 * 0.6 = 0.6, and 0.6 of the voice's 0.5 is 0.3.
             e.voices[0].loudnessGain = 2.0f;
             e.voices[0].gain = 0.5f;
             e.voices[0].eventGain = 0.6f;
         },
         2.0f, 72000, 1.0f, 0.3f},
        {"fade-in halfway", {}, 2.0f, 72000, 0.55f, 0.5f * fadeIn01},
        {"fade-out with 0.1 s left of 0.2 s", {}, 2.0f, 72000, 1.4f, 0.5f * 0.0625f},
        {"short event cuts the mix at its end plus one second",
         [](MixEngine& e) { e.voices[0] = ConstantPreviewVoice(0.0f, 5.0f, 0.5f); }, 0.3f, 62400, 1.0f, 0.5f},
        {"muted voice is left out", [](MixEngine& e) { e.voices[0].muted = true; }, 2.0f, 72000, 1.0f, 0.0f},
        {"stereo voice gives the mean of its sides",
         [](MixEngine& e) {
             // The mean of 0.5 and -0.1 is 0.2; the right side needs as many samples as the left.
             e.voices[0].stereo = true;
             e.voices[0].right.assign(e.voices[0].left.size(), -0.1f);
         },
         2.0f, 72000, 1.0f, 0.2f},
        {"event intensity: 0.7 x value + 0.3, scaled before the floor",
         [](MixEngine& e) {
             // The array is static because the voice refers to it after this lambda has returned,
             // when the mix is made. The scale applies first: 0.5 * 0.5 = 0.25, then 0.7 * 0.25 +
             // 0.3 = 0.475, so 0.2375 is heard.
             static float curve[4] = {0.5f, 0.5f, 0.5f, 0.5f};
             e.voices[0].eventIntensity = curve;
             e.voices[0].eventIntensityCount = 4;
             e.voices[0].intensityScale = 0.5f;
         },
         2.0f, 72000, 1.0f, 0.5f * (0.7f * 0.25f + 0.3f)},
        {"a Bed voice keeps the same floor",
         [](MixEngine& e) {
             static float curve[2] = {0.0f, 0.0f};
             e.voices[0].eventIntensity = curve;
             e.voices[0].eventIntensityCount = 2;
             e.voices[0].eventIsBed = true;
         },
         2.0f, 72000, 1.0f, 0.5f * 0.3f},
        {"a negative intensity scale gives the floor",
         [](MixEngine& e) {
             // The scaled value -1 is raised to 0 before the floor is added; otherwise the factor
             // would be 0.7 * -1 + 0.3 = -0.4 and the voice would be inverted.
             static float curve[2] = {1.0f, 1.0f};
             e.voices[0].eventIntensity = curve;
             e.voices[0].eventIntensityCount = 2;
             e.voices[0].intensityScale = -1.0f;
         },
         2.0f, 72000, 1.0f, 0.5f * 0.3f},
        {"layer intensity curve times fill curve, deconfliction ignored",
         [](MixEngine& e) {
             // Both curves are flat, so the place of the probe on them does not matter: 0.5 * 0.8
             // * 0.5 = 0.2.
             Voice& v = e.voices[0];
             v.hasIntGain = true;
             for (float& g : v.intGain) g = 0.8f;
             v.hasFillGain = true;
             for (float& g : v.fillGain) g = 0.5f;
             v.hasDeconGain = true;  // all zero: would silence the voice if used
         },
         2.0f, 72000, 1.0f, 0.5f * 0.8f * 0.5f},
        {"a fade shorter than 3 % of the voice becomes 3 %",
         [](MixEngine& e) { e.attackTimes[0] = 0.001f; }, 2.0f, 72000, 0.515f, 0.5f * fadeIn01},
        {"without fade entries the default fades apply",
         [](MixEngine& e) {
             // The probe is 0.02 s into the voice and expects the halfway factor, which puts the
             // default attack at 0.04 s for this one-second voice.
             e.attackTimes.clear();
             e.releaseTimes.clear();
         },
         2.0f, 72000, 0.52f, 0.5f * fadeIn01},
    };
    for (const PreviewMixCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_unique<MixEngine>();
        engine->voices.push_back(ConstantPreviewVoice(0.5f, 1.0f, 0.5f));
        // Fade times are matched to voices by index. They are set before setUp runs, so that a
        // case can change or clear them.
        engine->attackTimes = {0.1f};
        engine->releaseTimes = {0.2f};
        if (c.setUp) c.setUp(*engine);
        const std::vector<float> mix = MixRecipePreviewVoices(*engine, c.eventSeconds);
        // The length is asserted first because the probe below indexes the mix.
        ASSERT_EQ(static_cast<int>(mix.size()), c.expectedFrames);
        EXPECT_NEAR(mix[static_cast<size_t>(std::lround(c.probeSeconds * kMixRate))], c.expected, 2e-4f);
    }
}

TEST(RecipePreviewMix, VoicesAddAndTheMixEndsWithTheLatestOne) {
    auto engine = std::make_unique<MixEngine>();
    engine->voices.push_back(ConstantPreviewVoice(0.0f, 1.0f, 0.25f));
    engine->voices.push_back(ConstantPreviewVoice(0.5f, 0.75f, 0.125f));
    // The event would allow 6 s, but the later voice ends at 0.5 + 0.75 = 1.25 s and the mix stops
    // there. No fade times are given, so the probes sit away from the voices' ends, where the
    // default fades leave the level alone: first voice alone, both together, second alone.
    const std::vector<float> mix = MixRecipePreviewVoices(*engine, 5.0f);
    ASSERT_EQ(mix.size(), size_t(1.25 * kMixRate));
    EXPECT_NEAR(mix[size_t(0.25 * kMixRate)], 0.25f, 1e-6f);
    EXPECT_NEAR(mix[size_t(0.75 * kMixRate)], 0.375f, 1e-6f);
    EXPECT_NEAR(mix[size_t(1.1 * kMixRate)], 0.125f, 1e-6f);
}

TEST(RecipePreviewMix, NoVoiceOrNothingToHearGivesNoFrames) {
    auto engine = std::make_unique<MixEngine>();
    EXPECT_TRUE(MixRecipePreviewVoices(*engine, 2.0f).empty());
    // A voice of zero length ends at 0 s, so even at full level it adds no frames.
    engine->voices.push_back(ConstantPreviewVoice(0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(MixRecipePreviewVoices(*engine, 2.0f).empty());
}

TEST(RecipePreviewFinish, PeakNormalisedTrailingSilenceTrimmedAndTheTailFaded) {
    // 1 s at 0.35 then 2 s of silence.
    std::vector<float> samples(3 * kMixRate, 0.0f);
    // The sign alternates, even indices positive, so the checks below cover both signs and can
    // tell neighbouring samples apart.
    for (int i = 0; i < kMixRate; ++i) samples[static_cast<size_t>(i)] = (i % 2 ? -0.35f : 0.35f);
    FinishRecipePreviewSamples(samples);
    ASSERT_EQ(samples.size(), size_t(kMixRate));
    // The peak of 0.35 is raised to 0.708, a gain of about 2.02.
    EXPECT_NEAR(samples[0], 0.708f, 1e-5f);
    EXPECT_NEAR(samples[1000], 0.708f, 1e-5f);
    EXPECT_NEAR(samples[kMixRate - 481], -0.708f, 1e-5f);  // just before the fade
    // The fade covers the last 480 samples kept: its first still has factor 480 / 480, the last 1
    // / 480, so it never quite reaches zero.
    EXPECT_NEAR(samples[kMixRate - 480], 0.708f * 480.0f / 480.0f, 1e-5f);
    EXPECT_NEAR(samples[kMixRate - 2], 0.708f * 2.0f / 480.0f, 1e-6f);
    EXPECT_NEAR(samples[kMixRate - 1], -0.708f / 480.0f, 1e-6f);
}

TEST(RecipePreviewFinish, EdgeCases) {
    struct Case {
        std::string name;
        std::vector<float> in;
        std::vector<float> out;
    };
    // Normalising multiplies by 0.708 over the peak: 0.708 / 0.4 = 1.77 turns 0.1 into 0.177. A
    // peak of 0.0005 is too low to be scaled yet is kept, while 1e-6 is trimmed. When fewer
    // samples remain than the fade is long, it shrinks to fit: two samples get 2 / 2 and 1 / 2.
    const std::vector<Case> cases = {
        {"nothing trimmed: no fade", {0.1f, -0.2f, 0.4f}, {0.177f, -0.354f, 0.708f}},
        {"all but silent is not scaled but trimmed", {0.0005f, 0.0f}, {0.0005f}},
        {"silence leaves nothing", {0.0f, 1e-6f, -1e-6f}, {}},
        {"fewer kept samples than the fade", {0.708f, 0.708f, 0.0f}, {0.708f, 0.354f}},
        {"NaN at the end is trimmed", {0.708f, NAN}, {0.708f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> samples = c.in;
        FinishRecipePreviewSamples(samples);
        // Sizes must agree before the loop, which indexes the expected samples by the result's
        // length.
        ASSERT_EQ(samples.size(), c.out.size());
        for (size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(samples[i], c.out[i], 1e-6f) << i;
    }
}

}  // namespace

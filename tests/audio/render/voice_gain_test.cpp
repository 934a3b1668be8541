/*
 * Pins the gain VoiceGainAt gives one voice at one frame: a base gain times the fades and up to
 * three curves. The fade cases leave the curves unset and the curve cases set both fades to zero,
 * so that a failure points at one factor. Params and FrameAt turn seconds into the per-frame
 * values the function takes. The last tests hold the edges, a voice of zero length and parameters
 * or curves that are NaN or infinite.
 */
#include "audio/render/voice_gain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "audio/render/voice.h"
#include "support/test_constants.h"

namespace {

using qvtest::kRate;

// With gain 1 the result is the fades alone. A duration of 0 gives an inverse of 0 instead of a
// division by zero.
VoiceFadeParams Params(float attack, float release, float duration) {
    VoiceFadeParams params;
    params.valid = true;
    params.gain = 1.0f;
    params.attack = attack;
    params.release = release;
    params.secondsPerFrame = 1.0f / kRate;
    params.inverseDuration = duration > 0.0f ? 1.0f / duration : 0.0f;
    return params;
}

// Rounds to the nearest frame, since times such as 1/3 s need not fall on one.
int64_t FrameAt(double seconds) { return static_cast<int64_t>(std::llround(seconds * kRate)); }

double FadeInLaw(double x) {
    const double m = x * (1.0 - x);
    const double c = (1.4196 * m + 1.0) * m + x;
    return c * c;
}

TEST(VoiceGainAt, FadesFollowTheirLaws) {
    auto voice = std::make_unique<Voice>();
    voice->duration = 1.0f;
    struct Case {
        const char* name;
        float attack;
        float release;
        double t;
        double expected;
    };
    // The release follows the fourth power of the share still left: at 0.95 s of a 1 s voice with
    // a 0.1 s release half is left, so 0.0625. Overlapping fades multiply; neither is shortened to
    // make room.
    const Case cases[] = {
        {"start of the attack", 0.01f, 0.0f, 0.0, 0.0},
        {"half the attack", 0.01f, 0.0f, 0.005, 0.70346},
        {"a quarter of the attack", 0.01f, 0.0f, 0.0025, FadeInLaw(0.25)},
        {"after the attack", 0.01f, 0.0f, 0.5, 1.0},
        {"no attack", 0.0f, 0.0f, 0.0, 1.0},
        {"half the release", 0.0f, 0.1f, 0.95, std::pow(0.5, 4)},
        {"end of the release", 0.0f, 0.1f, 1.0, 0.0},
        {"before the release", 0.0f, 0.1f, 0.8, 1.0},
        {"both fades overlap", 0.6f, 0.6f, 0.5, FadeInLaw(0.5 / 0.6) * std::pow(0.5 / 0.6, 4)},
    };
    for (const Case& c : cases) {
        const float gain = VoiceGainAt(*voice, Params(c.attack, c.release, 1.0f), FrameAt(c.t));
        EXPECT_NEAR(gain, c.expected, 1e-4) << c.name;
    }
}

TEST(VoiceGainAt, CurvesMultiplyIn) {
    // The four points lie at 0, 1/3, 2/3 and 1 of the voice, with straight lines between: 1/6
    // reads 0.5 and 1/2 reads 0.75.
    float intensity[4] = {0.0f, 1.0f, 0.5f, 0.5f};
    struct Case {
        const char* name;
        void (*setUp)(Voice&, float*);
        bool flat;
        double t;
        double expected;
    };
    const Case cases[] = {
        {"event intensity, mapped for a non-bed event",
         [](Voice& v, float* curve) { v.eventIntensity = curve; v.eventIntensityCount = 4; }, false, 1.0 / 6.0,
         0.7 * 0.5 + 0.3},
        {"event intensity of a bed is raw",
         [](Voice& v, float* curve) { v.eventIntensity = curve; v.eventIntensityCount = 4; v.eventIsBed = true; },
         false, 0.5, 0.75},
        {"event intensity scaled and clamped",
         [](Voice& v, float* curve) { v.eventIntensity = curve; v.eventIntensityCount = 4; v.intensityScale = 3.0f; },
         false, 1.0 / 3.0, 1.0},
        {"flat leaves the intensity out",
         [](Voice& v, float* curve) { v.eventIntensity = curve; v.eventIntensityCount = 4; }, true, 1.0 / 6.0, 1.0},
        {"a one-point event curve falls back to intGain",
         [](Voice& v, float* curve) {
             // The expected 0.25 is the raw ramp; the 0.7 x + 0.3 mapping would have given 0.475.
             v.eventIntensity = curve; v.eventIntensityCount = 1; v.hasIntGain = true;
             for (int i = 0; i < kLayerCurvePoints; ++i) v.intGain[i] = i / 255.0f;
         },
         false, 0.25, 0.25},
        {"fill gain over its own span",
         [](Voice& v, float*) {
             // 0.25 s is half of the 0.5 s span, hence 0.5; measured against the duration it would
             // be 0.25.
             v.hasFillGain = true; v.fillGainSpan = 0.5f;
             for (int i = 0; i < kFillGainPoints; ++i) v.fillGain[i] = i / 127.0f;
         },
         false, 0.25, 0.5},
        {"fill gain holds its end past the span",
         [](Voice& v, float*) {
             v.hasFillGain = true; v.fillGainSpan = 0.5f;
             for (int i = 0; i < kFillGainPoints; ++i) v.fillGain[i] = i / 127.0f;
         },
         false, 0.9, 1.0},
        {"fill gain over the duration without a span",
         [](Voice& v, float*) {
             v.hasFillGain = true;
             for (int i = 0; i < kFillGainPoints; ++i) v.fillGain[i] = i / 127.0f;
         },
         false, 0.25, 0.25},
        {"deconfliction curve",
         [](Voice& v, float*) {
             v.hasDeconGain = true;
             for (int i = 0; i < kShortCurvePoints; ++i) v.deconGain[i] = 1.0f - i / 31.0f;
         },
         false, 0.5, 0.5},
        {"all three together",
         [](Voice& v, float* curve) {
             v.eventIntensity = curve; v.eventIntensityCount = 4; v.eventIsBed = true;
             v.hasFillGain = true;
             for (int i = 0; i < kFillGainPoints; ++i) v.fillGain[i] = 0.5f;
             v.hasDeconGain = true;
             for (int i = 0; i < kShortCurvePoints; ++i) v.deconGain[i] = 0.5f;
         },
         false, 0.5, 0.75 * 0.25},
    };
    for (const Case& c : cases) {
        auto voice = std::make_unique<Voice>();
        voice->duration = 1.0f;
        c.setUp(*voice, intensity);
        VoiceFadeParams params = Params(0.0f, 0.0f, 1.0f);
        params.flat = c.flat;
        // A base gain of 2 doubles each expectation. The clamped intensity case then expects 2.0,
        // so the clamp holds the intensity and not the final gain.
        params.gain = 2.0f;
        EXPECT_NEAR(VoiceGainAt(*voice, params, FrameAt(c.t)), 2.0 * c.expected, 1e-4) << c.name;
    }
}

TEST(VoiceGainAt, ZeroLengthVoiceIgnoresItsCurves) {
    auto voice = std::make_unique<Voice>();
    voice->duration = 0.0f;
    voice->hasDeconGain = true;  // all zeros: would silence the voice if read
    EXPECT_FLOAT_EQ(VoiceGainAt(*voice, Params(0.0f, 0.0f, 0.0f), 0), 1.0f);
}

TEST(VoiceGainAt, NeverReturnsNaN) {
    auto voice = std::make_unique<Voice>();
    voice->duration = 1.0f;
    VoiceFadeParams params = Params(0.01f, 0.01f, 1.0f);
    params.gain = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(VoiceGainAt(*voice, params, 100), 0.0f);
    // Rebuilt so that the NaN gain above cannot be what makes the next result zero.
    params = Params(0.01f, 0.01f, 1.0f);
    params.secondsPerFrame = std::numeric_limits<float>::infinity();
    EXPECT_EQ(VoiceGainAt(*voice, params, 100), 0.0f);
    float nanCurve[2] = {std::nanf(""), std::nanf("")};
    voice->eventIntensity = nanCurve;
    voice->eventIntensityCount = 2;
    // For a NaN curve only a finite result is required, not a particular value.
    EXPECT_TRUE(std::isfinite(VoiceGainAt(*voice, Params(0.0f, 0.0f, 1.0f), 100)));
}

}  // namespace

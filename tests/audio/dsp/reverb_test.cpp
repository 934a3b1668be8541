/*
 * Checks how far the two reset calls of the reverb reach. SetReverbSampleRate derives the
 * coefficients from the new rate, empties buffers, positions and filter states, puts both
 * parameter sets back to their defaults and restarts the oscillators. ClearReverbState empties the
 * sound memory but leaves rate, coefficients, targets and oscillator phase alone. Each test
 * dirties a Reverb first, so a field that a reset skips keeps a value the checks notice.
 */
#include "audio/dsp/reverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

bool AllZero(const std::vector<float>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return v == 0.0f; });
}

TEST(Reverb, SampleRatePreparesCoefficientsAndSilence) {
    auto reverb = std::make_unique<Reverb>();
    // Leave traces everywhere a previous run would.
    std::fill(reverb->lines.begin(), reverb->lines.end(), 0.5f);
    std::fill(reverb->diffuser.begin(), reverb->diffuser.end(), 0.5f);
    reverb->preDelayLeft[100] = 0.3f;
    reverb->writeCounter = 77;
    reverb->diffuserPos[2] = 9;
    reverb->dampStateA[3] = 0.2f;
    reverb->dcState[1] = 0.1f;
    reverb->target.outputGain = 2.0f;
    reverb->current.feedback = 0.99f;

    SetReverbSampleRate(*reverb, 96000);

    EXPECT_EQ(reverb->sampleRate, 96000);
    // One-pole coefficient 1 - exp(-2 pi f / rate): 300 Hz at 96 kHz gives an exponent of about
    // -0.0196 and a value of about 0.0194.
    EXPECT_FLOAT_EQ(reverb->shelfCoef,
                    static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * 300.0 / 96000.0)));
    // These two come from time constants instead: 5 ms is 480 samples at 96 kHz, about 0.00208,
    // and 50 ms is 4800 samples, about 0.00021.
    EXPECT_FLOAT_EQ(reverb->fastCoef, static_cast<float>(1.0 - std::exp(-1.0 / (96000.0 * 0.005))));
    EXPECT_FLOAT_EQ(reverb->slowCoef, static_cast<float>(1.0 - std::exp(-1.0 / (96000.0 * 0.05))));
    EXPECT_TRUE(AllZero(reverb->lines));
    EXPECT_TRUE(AllZero(reverb->diffuser));
    EXPECT_TRUE(AllZero(reverb->preDelayLeft));
    EXPECT_EQ(reverb->writeCounter, 0);
    EXPECT_EQ(reverb->diffuserPos[2], 0);
    EXPECT_FLOAT_EQ(reverb->dampStateA[3], 0.0f);
    EXPECT_FLOAT_EQ(reverb->dcState[1], 0.0f);

    // Both sets must hold the same defaults. The 2.0 planted in target and the 0.99 planted in
    // current would show if just one of them were reset.
    for (const ReverbParams* params : {&reverb->target, &reverb->current}) {
        EXPECT_FLOAT_EQ(params->outputGain, 0.0f);  // the reverb fades in from silence
        EXPECT_FLOAT_EQ(params->loopDamping, 0.5f);
        EXPECT_FLOAT_EQ(params->feedback, 0.85f);
        EXPECT_FLOAT_EQ(params->diffusion, 0.7f);
        EXPECT_FLOAT_EQ(params->inputTone, 0.8f);
        EXPECT_FLOAT_EQ(params->lowShelfKeep, 1.0f);
        EXPECT_FLOAT_EQ(params->preDelay, 0.0f);
        EXPECT_FLOAT_EQ(params->modDepth, 0.04f);
        EXPECT_FLOAT_EQ(params->lineLength[7], 2000.0f);
        EXPECT_FLOAT_EQ(params->tapDelay[23], 100.0f);
    }

    // Line 2 of the first set starts a quarter turn in at 0.67 Hz; the second set half a turn on.
    const ReverbOscillator& a = reverb->modulatorsA[2];
    // Near a quarter or half turn the sine or cosine that should be zero comes out as a tiny
    // rounding residue, so these need an absolute tolerance.
    EXPECT_NEAR(a.sinValue, 1.0f, 1e-6f);
    EXPECT_NEAR(a.cosValue, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(a.stepSin, static_cast<float>(std::sin(2.0 * std::numbers::pi * 0.67 / 96000.0)));
    const ReverbOscillator& b = reverb->modulatorsB[0];
    EXPECT_NEAR(b.sinValue, 0.0f, 1e-6f);
    EXPECT_NEAR(b.cosValue, -1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(b.stepCos, static_cast<float>(std::cos(2.0 * std::numbers::pi * 1.13 / 96000.0)));
}

TEST(Reverb, ClearKeepsCoefficientsAndTargets) {
    auto reverb = std::make_unique<Reverb>();
    SetReverbSampleRate(*reverb, 48000);
    // 0.9 differs from the default 0.85, so falling back to the defaults would fail the check
    // below.
    reverb->target.feedback = 0.9f;
    const float shelf = reverb->shelfCoef;
    const float oscillator = reverb->modulatorsA[1].sinValue;
    reverb->lines[5] = 1.0f;
    reverb->preDelayRight[7] = 1.0f;
    reverb->preDelayPos = 40;

    ClearReverbState(*reverb);

    EXPECT_TRUE(AllZero(reverb->lines));
    EXPECT_TRUE(AllZero(reverb->preDelayRight));
    EXPECT_EQ(reverb->preDelayPos, 0);
    EXPECT_FLOAT_EQ(reverb->target.feedback, 0.9f);
    EXPECT_FLOAT_EQ(reverb->shelfCoef, shelf);
    EXPECT_FLOAT_EQ(reverb->modulatorsA[1].sinValue, oscillator);
    EXPECT_EQ(reverb->sampleRate, 48000);
}

}  // namespace

/*
 * Checks two in-place resamplers, one windowed-sinc and one linear, which replace a vector of
 * samples with a requested number of frames, frame i being read at input position i * step. The
 * sinc one is compared with a double-precision reference that evaluates each weight directly, then
 * held to properties that need no reference: identity at step 1, a constant that stays constant, a
 * sine that survives a rate change. The linear one is checked against hand-computed values and a
 * slow sine. The last test runs both over the same malformed requests and samples.
 */
#include "audio/dsp/dsp_resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "support/test_constants.h"
#include "support/test_signals.h"

namespace {

using qvtest::Noise;
using qvtest::Sine;

using qvtest::kPi;

// The kernel written out term by term: taps floor(p) - 7 .. floor(p) + 8, weight
// sinc(x) sinc(x / 8), normalised by the sum of the weights of the taps that exist.
std::vector<float> ReferenceSinc(const std::vector<float>& in, int length, double step) {
    std::vector<float> out(length, 0.0f);
    const auto sinc = [](double x) { return std::sin(kPi * x) / (kPi * x); };
    for (int i = 0; i < length; ++i) {
        // The position is computed from i rather than accumulated, so rounding does not build up
        // along the output.
        const double b = i * step;
        const int64_t n = static_cast<int64_t>(std::floor(b));
        const double f = b - n;
        double acc = 0.0, total = 0.0;
        for (int k = -7; k <= 8; ++k) {
            const int64_t j = n + k;
            if (j < 0 || j >= static_cast<int64_t>(in.size())) continue;
            const double x = k - f;
            // At x = 0 the formula is 0 / 0, so the weight is set to its limit, 1. Step 1 + 1e-10
            // exercises both sides of the threshold: frame 5 lies 5e-10 past an integer, frame 40
            // lies 4e-9 past one.
            const double w = std::fabs(x) < 1e-9 ? 1.0 : sinc(x) * sinc(x / 8.0);
            acc += in[j] * w;
            total += w;
        }
        // A frame too far past the end to have any tap becomes silence. With step 0.999999 and 100
        // input samples, frame 119 lies near 118.9999, its taps would be 111 to 126, and the
        // output is 0.
        out[i] = total > 1e-12 ? static_cast<float>(acc / total) : 0.0f;
    }
    return out;
}

TEST(ResampleSinc, MatchesTheKernelTermByTerm) {
    struct Case {
        double step;
        int inputLength;
        int outputLength;
    };
    const Case cases[] = {
        {1.0, 300, 300},          {0.5, 300, 600},          {44100.0 / 48000.0, 441, 480},
        {48000.0 / 44100.0, 480, 441}, {std::pow(2.0, 1.0 / 12.0), 400, 378}, {std::pow(2.0, -7.0 / 12.0), 200, 300},
        {3.0, 300, 100},          {0.999999, 100, 120},     {1.0 + 1e-10, 50, 50},
    };
    for (const Case& c : cases) {
        const std::vector<float> input = Noise(c.inputLength, 7);
        // The resampler overwrites its argument, so the input is kept apart for the reference.
        std::vector<float> samples = input;
        ResampleSinc({c.outputLength, c.step}, samples);
        const std::vector<float> expected = ReferenceSinc(input, c.outputLength, c.step);
        ASSERT_EQ(samples.size(), expected.size()) << c.step;
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_NEAR(samples[i], expected[i], 2e-6) << "step " << c.step << " frame " << i;
        }
    }
}

TEST(ResampleSinc, UnitStepReturnsTheInput) {
    const std::vector<float> input = Noise(1000, 3);
    std::vector<float> samples = input;
    ResampleSinc({1000, 1.0}, samples);
    // At whole positions the sinc is zero, up to rounding, at every tap but the centre one.
    for (size_t i = 0; i < input.size(); ++i) ASSERT_NEAR(samples[i], input[i], 1e-6) << i;
}

TEST(ResampleSinc, ConstantStaysConstantUpToTheEdges) {
    for (double step : {0.37, 0.91875, 1.0, 1.5}) {
        std::vector<float> samples(200, 0.5f);
        // Step 0.37 gives 540 frames, the last at 199.43, beyond the final sample at 199. Taps are
        // missing there, and dividing by the sum of the remaining weights is what holds the level
        // at 0.5.
        const int length = static_cast<int>(200 / step);
        ResampleSinc({length, step}, samples);
        for (float s : samples) ASSERT_NEAR(s, 0.5f, 1e-6) << step;
    }
}

// A sine converted between rates is the same sine at the new rate: same frequency, same level.
TEST(ResampleSinc, SineKeepsFrequencyAndLevel) {
    struct Case {
        double hz;
        double fromRate;
        double toRate;
    };
    const Case cases[] = {{1000.0, 44100.0, 48000.0}, {440.0, 48000.0, 44100.0}, {5000.0, 48000.0, 96000.0},
                          {100.0, 96000.0, 48000.0}};
    for (const Case& c : cases) {
        const int inLength = static_cast<int>(c.fromRate);  // one second
        const int outLength = static_cast<int>(std::floor(inLength * c.toRate / c.fromRate + 0.5));
        std::vector<float> samples = Sine(inLength, c.hz, c.fromRate, 0.8);
        ResampleSinc({outLength, c.fromRate / c.toRate}, samples);
        const std::vector<float> ideal = Sine(outLength, c.hz, c.toRate, 0.8);
        double err = 0.0, power = 0.0, idealPower = 0.0;
        // Away from the edges, where taps are missing.
        for (int i = 100; i < outLength - 100; ++i) {
            // Comparing sample by sample over a second also tests frequency: 0.001 Hz off would
            // drift 0.006 rad by the end, an error of about 0.005.
            err = std::max(err, static_cast<double>(std::fabs(samples[i] - ideal[i])));
            power += static_cast<double>(samples[i]) * samples[i];
            idealPower += static_cast<double>(ideal[i]) * ideal[i];
        }
        EXPECT_LT(err, 2e-3) << c.hz << " Hz " << c.fromRate << " -> " << c.toRate;
        // In decibels; tighter on gain than the bound above, which a uniform error of 0.02 dB
        // would still pass.
        EXPECT_NEAR(10.0 * std::log10(power / idealPower), 0.0, 0.01) << c.hz;
    }
}

TEST(ResampleLinear, InterpolatesAndHoldsTheLastSample) {
    std::vector<float> samples = {0.0f, 1.0f};
    // Positions 0, 0.5, 1 and 1.5; the last has no right-hand neighbour and takes the final
    // sample.
    ResampleLinear({4, 0.5}, samples);
    EXPECT_EQ(samples, (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f}));

    std::vector<float> ramp = {0.0f, 2.0f, 4.0f, 6.0f};
    // Positions 0, 1.25 and 2.5: 2 + 0.25 * 2 = 2.5 and 4 + 0.5 * 2 = 5.
    ResampleLinear({3, 1.25}, ramp);
    EXPECT_FLOAT_EQ(ramp[0], 0.0f);
    EXPECT_FLOAT_EQ(ramp[1], 2.5f);
    EXPECT_FLOAT_EQ(ramp[2], 5.0f);
}

TEST(ResampleLinear, SlowSineKeepsFrequencyAndLevel) {
    std::vector<float> samples = Sine(44100, 200.0, 44100.0, 0.5);
    ResampleLinear({48000, 44100.0 / 48000.0}, samples);
    const std::vector<float> ideal = Sine(48000, 200.0, 48000.0, 0.5);
    // Stops short of the end because frame 47999 lies at 44099.08, past the last input sample,
    // where the value is held instead of interpolated.
    for (int i = 0; i < 47990; ++i) ASSERT_NEAR(samples[i], ideal[i], 1e-3) << i;
}

TEST(Resamplers, BadInputGivesDefinedOutput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<float> input;
        ResampleRequest request;
        size_t expectedSize;
        bool allZero;
    };
    const std::vector<Case> cases = {
        {"empty input", {}, {5, 1.0}, 5, true},
        {"zero length", {1.0f, 2.0f}, {0, 1.0}, 0, true},
        {"negative length", {1.0f, 2.0f}, {-3, 1.0}, 0, true},
        {"NaN step", {1.0f, 2.0f}, {4, std::nan("")}, 4, true},
        {"infinite step", {1.0f, 2.0f}, {4, 1e308 * 10.0}, 4, true},
        {"NaN and infinite samples", {nan, 1.0f, inf, -inf, 0.5f}, {8, 0.6}, 8, false},
        {"negative step", {1.0f, 2.0f, 3.0f}, {6, -0.7}, 6, false},
        {"huge step", {1.0f, 2.0f, 3.0f}, {6, 1e300}, 6, false},
    };
    for (const Case& c : cases) {
        for (auto resample : {&ResampleSinc, &ResampleLinear}) {
            // A fresh copy for each resampler, since the first call replaces the samples.
            std::vector<float> samples = c.input;
            resample(c.request, samples);
            ASSERT_EQ(samples.size(), c.expectedSize) << c.name;
            for (float s : samples) {
                ASSERT_TRUE(std::isfinite(s)) << c.name;
                // Where the flag is false, finite output is all that is required; the values
                // themselves are left open.
                if (c.allZero) {
                    ASSERT_EQ(s, 0.0f) << c.name;
                }
            }
        }
    }
}

}  // namespace

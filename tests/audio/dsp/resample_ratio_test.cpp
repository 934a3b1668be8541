/*
 * Checks the resampling, downmix and filter design helpers against hand-worked values. The buffer
 * resampler and the downmix get small inputs and are judged on length and samples. The length
 * function and the K-weighting design return plain numbers, which are compared with a table and
 * with published coefficients. The tests share no state, so they can run in any order.
 */
#include "audio/dsp/resample_ratio.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>
#include <vector>

#include "audio/dsp/dsp_filters.h"
#include "audio/dsp/dsp_resample.h"
#include "audio/source/role_downmix.h"

namespace {

// Expected lengths follow floor(frames / ratio + 0.5): 5 frames at ratio 2 give floor(3.0) = 3,
// and at ratio 100 floor(0.55) = 0. Ratios that are zero, negative or not a number leave the
// buffer as it was.
TEST(ResampleBufferByRatio, LengthsAndNoOps) {
    const struct {
        const char* name;
        std::size_t frames;
        double ratio;
        std::size_t expected;
    } cases[] = {
        {"ratio 2 on 5 frames", 5, 2.0, 3},
        {"ratio 0.5 doubles", 5, 0.5, 10},
        {"near 1 changes nothing", 5, 1.0000000001, 5},
        {"zero ratio changes nothing", 5, 0.0, 5},
        {"negative ratio changes nothing", 5, -2.0, 5},
        {"not a number changes nothing", 5, std::nan(""), 5},
        {"too few frames empties", 5, 100.0, 0},
        {"empty stays empty", 0, 0.5, 0},
    };
    for (const auto& c : cases) {
        std::vector<float> buffer(c.frames, 0.25f);
        ResampleBufferByRatio(buffer, c.ratio);
        EXPECT_EQ(buffer.size(), c.expected) << c.name;
    }
    // Length alone would not show a needless filter pass, so the samples are compared exactly
    // here.
    std::vector<float> same = {1.0f, -2.0f, 3.0f, 0.5f};
    ResampleBufferByRatio(same, 1.0000000001);
    EXPECT_EQ(same, (std::vector<float>{1.0f, -2.0f, 3.0f, 0.5f}));
}

// Weights are divided by their sum, so a constant stays constant up to the edges.
TEST(ResampleBufferByRatio, KeepsDirectCurrentAndFollowsASine) {
    std::vector<float> flat(200, 0.75f);
    ResampleBufferByRatio(flat, 0.37);
    for (float v : flat) ASSERT_NEAR(v, 0.75f, 1e-6);

    const int n = 4000;
    // Output sample i sits at input position i * ratio, so the 300 Hz tone reads as the same tone
    // sampled at 44100 Hz. The length is 4000 * 44100 / 48000 = 3675.
    const double ratio = 48000.0 / 44100.0;
    std::vector<float> sine(n);
    for (int i = 0; i < n; ++i) sine[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 300.0 * i / 48000.0));
    ResampleBufferByRatio(sine, ratio);
    ASSERT_EQ(sine.size(), static_cast<std::size_t>(std::floor(n / ratio + 0.5)));
    // The first and last 20 samples are skipped because the filter lacks neighbours on one side
    // there.
    for (std::size_t i = 20; i + 20 < sine.size(); i += 13) {
        ASSERT_NEAR(sine[i], std::sin(2.0 * std::numbers::pi * 300.0 * i / 44100.0), 5e-4) << i;
    }
}

// With frames above zero the result is max(floor(phase + step * frames), floor(phase + step *
// (frames - 1)) + 3). For 0.5, 1.0, 4 that is max(4, 3 + 3) = 6. Zero frames give 1 instead: the
// formula would give 2 for phase 0 and step 1.
TEST(ResampledLength, Table) {
    const struct {
        double phase, step;
        int frames, expected;
    } cases[] = {
        {0.5, 1.0, 4, 6},
        {0.0, 1.0, 0, 1},
        {0.9, 2.0, 0, 1},
        {0.0, 1.0, 1, 3},
        {0.25, 0.5, 10, 7},    // max(floor(5.25), floor(4.75) + 3)
        {0.0, 3.0, 10, 30},    // max(30, 27 + 3)
        {0.0, 1e12, 10, INT_MIN + 3},  // both floors outside the int range
        {0.0, std::nan(""), 3, INT_MIN + 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResampledLength(c.phase, c.step, c.frames), c.expected)
            << c.phase << " " << c.step << " " << c.frames;
    }
}

TEST(ResamplerHelpers, SincAtUnitStepAndLinearTable) {
    std::vector<float> samples = {0.1f, -0.4f, 0.9f, 0.3f, -0.7f};
    const std::vector<float> input = samples;
    ResampleSinc(ResampleRequest{5, 1.0}, samples);
    for (std::size_t i = 0; i < input.size(); ++i) EXPECT_NEAR(samples[i], input[i], 1e-7);

    std::vector<float> ramp = {0.0f, 1.0f};
    // Reads at 0, 0.5, 1 and 1.5; the last lies past the end and holds the final sample.
    ResampleLinear(ResampleRequest{4, 0.5}, ramp);
    EXPECT_EQ(ramp, (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f}));
}

TEST(ResamplerHelpers, DownmixByRole) {
    const std::vector<int> roles51 = {0, 1, 2, 3, 4, 5};
    std::vector<float> left, right;
    const float centre[6] = {0, 0, 1, 0, 0, 0};
    DownmixToStereoByRole(centre, 1, 6, roles51, left, right);
    EXPECT_FLOAT_EQ(left[0], 0.70710677f);
    EXPECT_FLOAT_EQ(right[0], 0.70710677f);
    const float lfe[6] = {0, 0, 0, 1, 0, 0};
    // Reusing the vectors shows that a call replaces their old contents: 0.707 from the centre
    // must be gone.
    DownmixToStereoByRole(lfe, 1, 6, roles51, left, right);
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_EQ(right[0], 0.0f);
    // Heights go to their side at half power; a channel without a role goes to both in full.
    const std::vector<int> roles = {8, 11, 12};
    const float frame[3] = {1, 1, 0.5f};
    DownmixToStereoByRole(frame, 1, 3, roles, left, right);
    EXPECT_FLOAT_EQ(left[0], 0.70710677f + 0.5f);
    EXPECT_FLOAT_EQ(right[0], 0.70710677f + 0.5f);
}

// At 48 kHz the design gives the published K-weighting coefficients; the shelf gain is a round
// +4 dB where the published filter has 3.99984 dB, a 0.0002 dB difference.
TEST(ResamplerHelpers, KWeightingAt48k) {
    BiquadCoefficients shelf, highPass;
    DesignKWeightingShelf(48000, shelf, highPass);
    EXPECT_NEAR(shelf.b0, 1.53512485958697, 1e-4);
    EXPECT_NEAR(shelf.b1, -2.69169618940638, 1e-4);
    EXPECT_NEAR(shelf.b2, 1.19839281085285, 1e-4);
    // The feedback coefficients are held to 1e-9, since the rounded shelf gain shows up in the b
    // terms.
    EXPECT_NEAR(shelf.a1, -1.69065929318241, 1e-9);
    EXPECT_NEAR(shelf.a2, 0.73248077421585, 1e-9);
    EXPECT_NEAR(highPass.a1, -1.99004745483398, 1e-9);
    EXPECT_NEAR(highPass.a2, 0.99007225036621, 1e-9);
    EXPECT_NEAR(highPass.b1, -2.0 * highPass.b0, 1e-15);
}

}  // namespace

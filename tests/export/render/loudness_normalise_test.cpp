/*
 * Checks how loudness normalisation derives and applies its gain, and how samples are made finite
 * and bounded, on synthetic tones and silence. The clamp cases set their target relative to the
 * loudness measured on the same tone, so the expected decibels follow from the offset and not from
 * an assumed level. The function that computes the factor also serves as the reference for the one
 * that scales a channel list.
 */
#include "export/render/loudness_normalise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "audio/dsp/loudness.h"
#include "export/render/sample_sanitise.h"
#include "support/test_constants.h"

namespace {

using qvtest::kRate;

// A 1 kHz sine of `seconds` at `amplitude`.
std::vector<float> Sine(float amplitude, double seconds) {
    std::vector<float> samples(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        samples[i] = amplitude * static_cast<float>(std::sin(2.0 * qvtest::kPi * 1000.0 * t));
    }
    return samples;
}

// Indices outside the table take the value of the nearer end: 9 gives the -23 of index 4, and -3
// the -16 of index 0.
TEST(ExportLUFSTarget, IndexTable) {
    const std::pair<int, float> table[] = {{0, -16.0f}, {1, -14.0f}, {2, -16.0f}, {3, -18.0f},
                                           {4, -23.0f}, {9, -23.0f}, {-3, -16.0f}};
    for (const auto& [index, target] : table) EXPECT_EQ(ExportLUFSTarget(index), target) << index;
}

// The gain brings the mix to the target within the meter's tolerance; a mix 40 dB below it is
// raised by exactly the 30 dB the clamp allows (and one far above lowered by 30 dB); silence is
// left alone without a log line.
TEST(ComputeLUFSNormaliseGain, ReachesTargetWithinTheClamp) {
    const std::vector<float> left = Sine(0.1f, 3.0);
    const std::vector<float> right = Sine(0.1f, 3.0);
    const int frames = static_cast<int>(left.size());
    const float before = MeasureIntegratedLoudness(left.data(), right.data(), frames, kRate);

    struct Case {
        float offsetDb;   // target = before + offset
        float expectDb;   // the gain in dB
    };
    const Case cases[] = {{-6.0f, -6.0f}, {4.5f, 4.5f}, {40.0f, 30.0f}, {-45.0f, -30.0f}};
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        const float gain = ComputeLUFSNormaliseGain(left.data(), right.data(), frames, kRate, before + c.offsetDb);
        const std::string log = testing::internal::GetCapturedStdout();
        // Target minus measured level is the gain in dB, so an offset of 4.5 becomes a factor of
        // about 1.679 and the logarithm must give 4.5 back.
        EXPECT_NEAR(20.0f * std::log10(gain), c.expectDb, 1e-3f) << c.offsetDb;
        EXPECT_NE(log.find("[ExportWAV] LUFS normalise: "), std::string::npos) << log;
    }

    std::vector<std::vector<float>> channels = {left, right};
    NormaliseLoudness(channels, frames, kRate, -23.0f);
    EXPECT_NEAR(MeasureIntegratedLoudness(channels[0].data(), channels[1].data(), frames, kRate), -23.0f, 0.1f);

    const std::vector<float> silence(48000, 0.0f);
    testing::internal::CaptureStdout();
    // The right pointer is null for a mono mix; with no level to correct, the factor is exactly 1.
    EXPECT_EQ(ComputeLUFSNormaliseGain(silence.data(), nullptr, 48000, kRate, -14.0f), 1.0f);
    EXPECT_EQ(ComputeLUFSNormaliseGain(left.data(), right.data(), 0, kRate, -14.0f), 1.0f);
    std::vector<std::vector<float>> quiet = {silence};
    NormaliseLoudness(quiet, 48000, kRate, -14.0f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(quiet[0], silence);
}

// Only the first two channels are measured; every channel is scaled.
TEST(NormaliseLoudness, MeasuresTwoChannelsScalesAll) {
    const std::vector<float> tone = Sine(0.1f, 2.0);
    const int frames = static_cast<int>(tone.size());
    std::vector<std::vector<float>> channels = {tone, tone, Sine(0.9f, 2.0)};
    const float gain = ComputeLUFSNormaliseGain(tone.data(), tone.data(), frames, kRate, -27.0f);
    // The factor must be well away from 1, or an unscaled third channel could pass the comparison
    // below.
    ASSERT_LT(gain, 0.5f);
    NormaliseLoudness(channels, frames, kRate, -27.0f);
    // At 48000 Hz, sample 12 of a 1 kHz sine is a quarter period in, at the crest, where a wrong
    // factor shows most.
    EXPECT_NEAR(channels[2][12], Sine(0.9f, 2.0)[12] * gain, 1e-6f);
    EXPECT_NEAR(channels[0][12], tone[12] * gain, 1e-6f);

    // A gain within 1e-4 of 1 changes nothing.
    std::vector<std::vector<float>> same = {tone, tone};
    const float level = MeasureIntegratedLoudness(tone.data(), tone.data(), frames, kRate);
    NormaliseLoudness(same, frames, kRate, level);
    EXPECT_EQ(same[0], tone);
    // An empty channel list must return without reaching for a first channel, although the frame
    // count is not zero.
    std::vector<std::vector<float>> none;
    NormaliseLoudness(none, frames, kRate, -20.0f);
}

// Infinities become 0 and not full scale, so they have to be caught before the clamp would turn
// them into 1 or -1. A null pointer with a nonzero count must be left unread.
TEST(SanitiseSamples, NonFiniteToZeroRestClamped) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> samples = {qvtest::kNaN, inf, -inf, 1.5f, -0.25f, -3.0f, 1.0f};
    SanitiseSamples(samples.data(), static_cast<int64_t>(samples.size()));
    EXPECT_EQ(samples, (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f, -0.25f, -1.0f, 1.0f}));
    SanitiseSamples(nullptr, 3);
}

}  // namespace

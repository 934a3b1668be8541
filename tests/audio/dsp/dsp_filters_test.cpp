/*
 * Tests the five-band gain filter, the design of the two K-weighting biquads, and the lookup of
 * bit depth from a libsndfile format. The band filter is compared with a plain double-precision
 * model, then with its limits: gains near 1, bad arguments and non-finite samples. The biquads are
 * checked both as coefficients at 48 kHz and as frequency responses at several rates, since a
 * formula can match at one rate and drift at another.
 */
#include "audio/dsp/dsp_filters.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "audio/source/sample_format.h"
#include "support/test_constants.h"
#include "support/test_signals.h"

namespace {

using qvtest::Noise;

using qvtest::kPi;

// The band split written out: four one-pole low-passes at 200, 800, 3000 and 8000 Hz, bands as
// differences of neighbours.
std::vector<float> ReferenceBands(std::vector<float> x, int rate, const float (&g)[5]) {
    const double edges[4] = {200.0, 800.0, 3000.0, 8000.0};
    double c[4], s[4] = {0, 0, 0, 0};
    // The decay per sample for each edge: at 48 kHz the 200 Hz pole is exp(-0.0262) = 0.974, so
    // its state moves 2.6 percent of the way to the input each time.
    for (int k = 0; k < 4; ++k) c[k] = std::exp(-2.0 * kPi * edges[k] / rate);
    for (float& v : x) {
        // All four low-passes take the same input side by side; none feeds the next.
        for (int k = 0; k < 4; ++k) s[k] += (v - s[k]) * (1.0 - c[k]);
        // With equal gains the differences cancel out and leave v itself, so gains of 1 give the
        // input back.
        v = static_cast<float>(g[0] * s[0] + g[1] * (s[1] - s[0]) + g[2] * (s[2] - s[1]) + g[3] * (s[3] - s[2]) +
                               g[4] * (v - s[3]));
    }
    return x;
}

using qvtest::Rms;

TEST(ApplyBandGains, FollowsTheBandSplit) {
    // The last set is only 0.02 away from 1 in one band, just enough that the filter has to run
    // and not be skipped.
    const float gainSets[][5] = {
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {2.0f, 1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.5f, 1.5f, 0.25f, 1.0f},
        {0.8f, 1.2f, 0.6f, 1.0f, 0.5f}, {1.0f, 1.0f, 1.0f, 1.0f, 1.02f},
    };
    for (int rate : {44100, 48000, 96000}) {
        for (const auto& gains : gainSets) {
            std::vector<float> samples = Noise(4000, 11);
            const std::vector<float> expected = ReferenceBands(samples, rate, gains);
            ApplyBandGains(samples.data(), static_cast<int>(samples.size()), rate, gains);
            for (size_t i = 0; i < samples.size(); ++i) ASSERT_NEAR(samples[i], expected[i], 1e-4) << rate << " " << i;
        }
    }
}

TEST(ApplyBandGains, NearUnityAndBadArgumentsLeaveTheBufferUntouched) {
    const float nearUnity[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.005f};
    // Zero gains would silence the buffer, so if a bad count or rate let any processing through,
    // the comparison below would show it.
    const float cut[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    struct Case {
        const char* name;
        // Pointing to the whole array keeps its length in the type, so *c.gains is again an array
        // of five.
        const float (*gains)[5];
        int count;
        int rate;
    };
    const Case cases[] = {
        {"gains within 0.01 of 1", &nearUnity, 100, 48000},
        {"count 0", &cut, 0, 48000},
        {"negative count", &cut, -5, 48000},
        {"rate 0", &cut, 100, 0},
        {"negative rate", &cut, 100, -48000},
    };
    for (const Case& c : cases) {
        const std::vector<float> original = Noise(100, 5);
        std::vector<float> samples = original;
        ApplyBandGains(samples.data(), c.count, c.rate, *c.gains);
        // Comparing bytes demands the very same samples; a filter run at nearly unity gain would
        // leave small rounding differences.
        EXPECT_EQ(std::memcmp(samples.data(), original.data(), original.size() * sizeof(float)), 0) << c.name;
    }
    ApplyBandGains(nullptr, 10, 48000, cut);  // no crash
}

TEST(ApplyBandGains, OnlyTheFirstCountSamplesChange) {
    const float cut[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::vector<float> samples(10, 0.5f);
    // With all bands at zero a processed sample is exactly 0, which makes the border at index 4
    // plain to see.
    ApplyBandGains(samples.data(), 4, 48000, cut);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(samples[i], 0.0f);
    for (int i = 4; i < 10; ++i) EXPECT_EQ(samples[i], 0.5f);
}

TEST(ApplyBandGains, CuttingTheLowBandTakesOutALowTone) {
    // 40 Hz lies well under the 200 Hz edge and 16 kHz well over the 8 kHz one, so each tone falls
    // mostly in the band that is cut.
    const float noLow[5] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    const float noHigh[5] = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    std::vector<float> low(48000), high(48000);
    for (int i = 0; i < 48000; ++i) {
        low[i] = static_cast<float>(std::sin(2.0 * kPi * 40.0 * i / 48000.0));
        high[i] = static_cast<float>(std::sin(2.0 * kPi * 16000.0 * i / 48000.0));
    }
    const double lowBefore = Rms(low, 4800), highBefore = Rms(high, 4800);
    ApplyBandGains(low.data(), 48000, 48000, noLow);
    ApplyBandGains(high.data(), 48000, 48000, noHigh);
    EXPECT_LT(Rms(low, 4800) / lowBefore, 0.25);
    // The 8 kHz low-pass still lets through about 0.53 of a 16 kHz tone at this rate, hence the
    // loose bound; for the 40 Hz tone about 0.2 remains.
    EXPECT_LT(Rms(high, 4800) / highBefore, 0.55);  // one-pole slopes are gentle
}

TEST(ApplyBandGains, NonFiniteSamplesDoNotPoisonTheFilter) {
    const float gains[5] = {0.5f, 1.0f, 1.0f, 1.0f, 2.0f};
    std::vector<float> samples = Noise(64, 2);
    // The low-passes feed back on their own state, so one NaN taken in would spoil all later
    // samples. Checking the whole buffer covers the bad samples and those after them.
    samples[3] = std::numeric_limits<float>::quiet_NaN();
    samples[9] = std::numeric_limits<float>::infinity();
    ApplyBandGains(samples.data(), 64, 48000, gains);
    for (float s : samples) ASSERT_TRUE(std::isfinite(s));
}

// Evaluates the filter on the unit circle at the given frequency. The denominator starts with 1,
// so the coefficients must already be divided by a0, and a1 and a2 carry the sign they have in the
// denominator.
std::complex<double> Response(const BiquadCoefficients& c, double hz, double rate) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / rate);
    return (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
}

// The shelf's gain constant is exactly +4 dB (1.58489319246111), so its numerators sit 2.4e-5
// from the usual published 48 kHz table, whose gain is 3.99984 dB; the poles and the high-pass
// match that table.
TEST(DesignKWeightingShelf, MatchesTheDesignAt48k) {
    BiquadCoefficients shelf, highPass;
    DesignKWeightingShelf(48000.0, shelf, highPass);
    EXPECT_NEAR(shelf.b0, 1.5351492420412207, 1e-12);
    EXPECT_NEAR(shelf.b1, -2.691744954313464, 1e-12);
    EXPECT_NEAR(shelf.b2, 1.1984171933056833, 1e-12);
    EXPECT_NEAR(shelf.a1, -1.69065929318241, 1e-12);
    EXPECT_NEAR(shelf.a2, 0.73248077421585, 1e-12);
    // The looser tolerance allows for the slightly different shelf gain in the published table;
    // the tight checks above hold the exact design.
    EXPECT_NEAR(shelf.b0, 1.53512485958697, 1e-4);
    EXPECT_NEAR(shelf.b1, -2.69169618940638, 1e-4);
    EXPECT_NEAR(shelf.b2, 1.19839281085285, 1e-4);
    EXPECT_NEAR(highPass.a1, -1.99004745483398, 1e-12);
    EXPECT_NEAR(highPass.a2, 0.99007225036621, 1e-12);
    // The high-pass numerator is 1, -2, 1 divided by a0, so b0 gives a0 back. It is then compared
    // with 1 + K / Q + K squared, where K is the prewarped corner frequency.
    const double a0 = 1.0 / highPass.b0;
    const double K = std::tan(kPi * 38.13547087602444 / 48000.0);
    EXPECT_NEAR(a0, 1.0 + K / 0.5003270373238773 + K * K, 1e-12);
    EXPECT_DOUBLE_EQ(highPass.b1, -2.0 / a0);
    EXPECT_DOUBLE_EQ(highPass.b2, 1.0 / a0);
}

TEST(DesignKWeightingShelf, KeepsItsShapeAtEveryRate) {
    // Even at 22050 Hz the 9 kHz probe stays below half the rate, so the shelf's plateau can be
    // measured at all of these rates.
    for (double rate : {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0}) {
        BiquadCoefficients shelf, highPass;
        DesignKWeightingShelf(rate, shelf, highPass);
        EXPECT_NEAR(std::abs(Response(shelf, 0.0, rate)), 1.0, 1e-9) << rate;
        EXPECT_NEAR(20.0 * std::log10(std::abs(Response(shelf, 9000.0, rate))), 4.0, 0.3) << rate;
        // The double zero at 0 Hz must block a constant offset completely. At the corner, a
        // second-order high-pass has a gain equal to Q, and 20 log10(0.5003) is -6.015 dB.
        EXPECT_NEAR(std::abs(Response(highPass, 0.0, rate)), 0.0, 1e-9) << rate;
        // Q 0.5003 puts the cut-off 6 dB down.
        EXPECT_NEAR(20.0 * std::log10(std::abs(Response(highPass, 38.13547087602444, rate))), -6.015, 0.01) << rate;
        EXPECT_NEAR(std::abs(Response(highPass, 1000.0, rate)), 1.0, 1e-2) << rate;
    }
}

TEST(DesignKWeightingShelf, RateAtOrBelowZeroGivesPassThrough) {
    // NaN fails every ordered comparison, so a test for rate <= 0 alone would let it through to
    // the design formulas.
    for (double rate : {0.0, -48000.0, std::nan("")}) {
        // Starting from 2 shows that each coefficient is written, not merely left at a default
        // that happens to pass the signal through.
        BiquadCoefficients shelf{2, 2, 2, 2, 2}, highPass{2, 2, 2, 2, 2};
        DesignKWeightingShelf(rate, shelf, highPass);
        for (const BiquadCoefficients* c : {&shelf, &highPass}) {
            EXPECT_EQ(c->b0, 1.0);
            EXPECT_EQ(c->b1, 0.0);
            EXPECT_EQ(c->b2, 0.0);
            EXPECT_EQ(c->a1, 0.0);
            EXPECT_EQ(c->a2, 0.0);
        }
    }
}

TEST(BitsPerSample, BySubFormat) {
    // Only the sub-format decides; the container doesn't matter, as WAV and FLAC with 24-bit PCM
    // both give 24. Encodings without a listed width, such as Vorbis and u-law, and unknown codes
    // fall back to 16.
    const struct {
        int format;
        int bits;
    } cases[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_S8, 8}, {SF_FORMAT_AIFF | SF_FORMAT_PCM_U8, 8}, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24}, {SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32}, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 32},
        {SF_FORMAT_W64 | SF_FORMAT_DOUBLE, 64}, {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24}, {SF_FORMAT_OGG | SF_FORMAT_VORBIS, 16},
        {SF_FORMAT_WAV | SF_FORMAT_ULAW, 16},  {0, 16},  {-1, 16}, {0x7FFF, 16},
    };
    for (const auto& c : cases) EXPECT_EQ(BitsPerSample(c.format), c.bits) << std::hex << c.format;
}

}  // namespace

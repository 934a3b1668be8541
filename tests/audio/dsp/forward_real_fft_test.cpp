#include "audio/dsp/forward_real_fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/dsp/cpu_features.h"
#include "audio/dsp/real_fft.h"
#include "support/test_constants.h"
#include "support/test_signals.h"

namespace {

using qvtest::kPi;

struct FftSignal {
    const char* name;
    std::function<float(int i, int size)> sample;  // none for noise alone
    float noise = 0.0f;                            // the amplitude of noise added
};

// Signals that reach every bin, a single bin, between bins, and the ends of the sample range.
const std::vector<FftSignal>& FftSignals() {
    static const std::vector<FftSignal> signals = {
        {"silence", [](int, int) { return 0.0f; }},
        {"impulse at 0", [](int i, int) { return i == 0 ? 1.0f : 0.0f; }},
        {"impulse at 37", [](int i, int) { return i == 37 ? 1.0f : 0.0f; }},
        {"dc", [](int, int) { return 0.25f; }},
        {"sine on bin 5", [](int i, int size) { return static_cast<float>(std::sin(2.0 * kPi * 5.0 * i / size)); }},
        {"cosine on the last bin but one",
         [](int i, int size) { return static_cast<float>(0.5 * std::cos(2.0 * kPi * (size / 2 - 1) * i / size)); }},
        {"sine between bins 17 and 18",
         [](int i, int size) { return static_cast<float>(0.7 * std::sin(2.0 * kPi * 17.37 * i / size + 0.3)); }},
        {"full-scale alternation", [](int i, int) { return i % 2 == 0 ? 1.0f : -1.0f; }},
        {"full-scale square", [](int i, int size) { return (i / (size / 16)) % 2 == 0 ? 1.0f : -1.0f; }},
        {"noise", nullptr, 1.0f},
        {"quiet noise and a tone",
         [](int i, int size) { return static_cast<float>(0.9 * std::sin(2.0 * kPi * 100.2 * i / size)); }, 1e-4f},
    };
    return signals;
}

std::vector<float> FftSamples(const FftSignal& signal, int size) {
    std::vector<float> samples = qvtest::Noise(size, 99, signal.noise);
    if (signal.sample) {
        for (int i = 0; i < size; ++i) samples[static_cast<std::size_t>(i)] += signal.sample(i, size);
    }
    return samples;
}

// The bins kiss_fftr gives, as (real, imaginary) pairs.
std::vector<float> KissBins(const std::vector<float>& samples) {
    const int size = static_cast<int>(samples.size());
    const RealFftPlan plan = MakeRealFftPlan(size, false);
    std::vector<kiss_fft_cpx> bins(static_cast<std::size_t>(size / 2 + 1));
    kiss_fftr(plan.get(), samples.data(), bins.data());
    std::vector<float> pairs;
    for (const kiss_fft_cpx& bin : bins) {
        pairs.push_back(bin.r);
        pairs.push_back(bin.i);
    }
    return pairs;
}

std::vector<float> OurBins(const std::vector<float>& samples) {
    ForwardRealFft plan;
    EXPECT_TRUE(MakeForwardRealFft(static_cast<int>(samples.size()), plan));
    std::vector<float> bins(samples.size() + 2, -12345.0f);
    ForwardRealTransform(plan, samples.data(), bins.data());
    return bins;
}

class ForwardRealFftTest : public ::testing::Test {
protected:
    void TearDown() override { AllowAvx2(true); }
};

// Each bin within a few float roundings of kiss_fftr's, measured against the spectrum's whole
// energy: 2e-7 of the root of the summed squared magnitudes (about 6e-6 of the root-mean-square bin
// at 2048 points), some ten times what either transform's rounding gives.
TEST_F(ForwardRealFftTest, BinsMatchKissFftWithinRounding) {
    for (const int size : {64, 128, 512, 2048, 16384}) {
        for (const FftSignal& signal : FftSignals()) {
            SCOPED_TRACE(std::string(signal.name) + ", " + std::to_string(size) + " points");
            const std::vector<float> samples = FftSamples(signal, size);
            const std::vector<float> expected = KissBins(samples);
            const std::vector<float> bins = OurBins(samples);
            ASSERT_EQ(bins.size(), expected.size());
            double energy = 0.0;
            for (const float v : expected) energy += static_cast<double>(v) * v;
            const double allowed = 2e-7 * std::sqrt(energy);
            double largest = 0.0;
            for (std::size_t k = 0; k < bins.size(); ++k) {
                largest = std::max(largest, std::fabs(static_cast<double>(bins[k]) - expected[k]));
            }
            EXPECT_LE(largest, allowed);
            // The first and the last bin are real.
            EXPECT_EQ(bins[1], 0.0f);
            EXPECT_EQ(bins[bins.size() - 1], 0.0f);
        }
    }
}

// Bins of a known signal, independent of any other transform: a cosine on bin 5 of amplitude a
// gives a n / 2 there and nothing elsewhere; DC of value d gives d n in bin 0.
TEST_F(ForwardRealFftTest, KnownSpectra) {
    const int n = 2048;
    ForwardRealFft plan;
    ASSERT_TRUE(MakeForwardRealFft(n, plan));
    std::vector<float> samples(n);
    std::vector<float> bins(n + 2);
    for (int i = 0; i < n; ++i) samples[i] = static_cast<float>(0.5 * std::cos(2.0 * kPi * 5.0 * i / n));
    ForwardRealTransform(plan, samples.data(), bins.data());
    for (int k = 0; k <= n / 2; ++k) {
        EXPECT_NEAR(bins[2 * k], k == 5 ? 0.25 * n : 0.0, 1e-3) << k;
        EXPECT_NEAR(bins[2 * k + 1], 0.0, 1e-3) << k;
    }
    std::fill(samples.begin(), samples.end(), 0.125f);
    ForwardRealTransform(plan, samples.data(), bins.data());
    EXPECT_EQ(bins[0], 0.125f * n);
    for (int k = 1; k <= n / 2; ++k) {
        EXPECT_EQ(bins[2 * k], 0.0f) << k;
        EXPECT_EQ(bins[2 * k + 1], 0.0f) << k;
    }
}

// The baseline copy and the AVX2 copy give the same bits, and a plan gives the same bits on every
// call.
TEST_F(ForwardRealFftTest, BothCopiesGiveTheSameBits) {
    for (const int size : {64, 128, 2048, 8192}) {
        SCOPED_TRACE(size);
        const std::vector<float> samples = qvtest::Noise(size, 5, 0.8f);
        ForwardRealFft plan;
        ASSERT_TRUE(MakeForwardRealFft(size, plan));
        std::vector<float> wide(static_cast<std::size_t>(size + 2));
        std::vector<float> again(wide.size());
        std::vector<float> baseline(wide.size());
        AllowAvx2(true);
        ForwardRealTransform(plan, samples.data(), wide.data());
        ForwardRealTransform(plan, samples.data(), again.data());
        AllowAvx2(false);
        ForwardRealTransform(plan, samples.data(), baseline.data());
        EXPECT_EQ(std::memcmp(wide.data(), again.data(), wide.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(wide.data(), baseline.data(), wide.size() * sizeof(float)), 0);
    }
}

// The magnitudes are those of the bins to the bit, in both copies.
TEST_F(ForwardRealFftTest, MagnitudesAreThoseOfTheBins) {
    for (const bool wide : {true, false}) {
        AllowAvx2(wide);
        for (const int size : {64, 2048}) {
            for (const FftSignal& signal : FftSignals()) {
                SCOPED_TRACE(std::string(signal.name) + ", " + std::to_string(size) + " points");
                const std::vector<float> samples = FftSamples(signal, size);
                const std::vector<float> bins = OurBins(samples);
                ForwardRealFft plan;
                ASSERT_TRUE(MakeForwardRealFft(size, plan));
                std::vector<float> magnitudes(static_cast<std::size_t>(size / 2 + 1), -1.0f);
                ForwardRealMagnitudes(plan, samples.data(), magnitudes.data());
                for (int k = 0; k <= size / 2; ++k) {
                    const float re = bins[static_cast<std::size_t>(2 * k)];
                    const float im = bins[static_cast<std::size_t>(2 * k + 1)];
                    const float expected = std::sqrt(re * re + im * im);
                    ASSERT_EQ(std::memcmp(&magnitudes[static_cast<std::size_t>(k)], &expected, sizeof expected), 0)
                        << "bin " << k << ": " << magnitudes[static_cast<std::size_t>(k)] << " against " << expected;
                }
            }
        }
    }
}

TEST_F(ForwardRealFftTest, RefusesSizesItCannotTake) {
    for (const int size : {-2048, 0, 2, 32, 48, 96, 1000, 2047, 3072, (1 << 24) * 2}) {
        ForwardRealFft plan;
        EXPECT_FALSE(MakeForwardRealFft(size, plan)) << size;
        EXPECT_EQ(plan.size, 0) << size;
    }
}

}  // namespace

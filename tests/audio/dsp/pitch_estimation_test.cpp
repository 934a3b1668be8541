/*
 * Checks a pitch estimator built on autocorrelation, a search for the strongest peak near a
 * frequency in a magnitude spectrum, and the conversion of a frequency to a MIDI note with a cents
 * offset. Synthetic tones of known pitch go through EstimatePitch, which is also compared with
 * direct calls to AutocorrelatePitch to pin down when and how a low note is estimated a second
 * time. Failure is reported as frequency 0 with confidence 0, and the tests hold the functions to
 * that. One test fixes results to the bit with the AVX2 code both allowed and disallowed; that
 * switch outlives the test, so it has to be set back afterwards.
 */
#include "audio/dsp/pitch_estimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

#include "audio/dsp/cpu_features.h"
#include "support/test_constants.h"
#include "support/test_signals.h"

namespace {

using qvtest::Noise;

using qvtest::kPi;

// A tone with a few harmonics (amplitudes 1, 1/2, 1/3, ... up to `harmonics`).
std::vector<float> Tone(double hz, double rate, int n, int harmonics = 1) {
    // The fundamental has amplitude 0.5 and harmonic h has 0.5 / h, all starting at phase 0.
    std::vector<float> v(n, 0.0f);
    for (int h = 1; h <= harmonics; ++h) {
        // Harmonics at or above half the rate would alias to other frequencies and spoil the known
        // pitch. At 48 kHz a 6000 Hz tone could have three at most, as the fourth falls on 24000
        // Hz.
        if (h * hz >= rate / 2) break;
        for (int i = 0; i < n; ++i) v[i] += static_cast<float>(0.5 / h * std::sin(2.0 * kPi * h * hz * i / rate));
    }
    return v;
}

// An estimate of 0 gives minus infinity here, so a tone for which no pitch was found fails the
// tolerance checks as well. Five cents is about 0.29 percent, or 1.27 Hz at 440 Hz.
double Cents(double f, double reference) { return 1200.0 * std::log2(f / reference); }

TEST(EstimatePitch, SyntheticTonesWithinFiveCents) {
    struct Case {
        double hz;
        double rate;
        int samples;
        int harmonics;
    };
    // The lengths fall on both sides of 16384 samples, below which
    // LowNoteRetryAgreesWithTheFirstEstimate expects no second estimate.
    const Case cases[] = {
        {440.0, 48000.0, 8192, 1},   {440.0, 44100.0, 8192, 4},  {261.63, 48000.0, 8192, 3},
        {1000.0, 48000.0, 8192, 1},  {3520.0, 96000.0, 8192, 2}, {6000.0, 48000.0, 8192, 1},
        {100.0, 48000.0, 20000, 3},  {55.0, 48000.0, 32768, 1},  {82.41, 44100.0, 16384, 5},
        {150.0, 48000.0, 10000, 2},  {220.0, 22050.0, 4096, 1},
    };
    for (const Case& c : cases) {
        const std::vector<float> tone = Tone(c.hz, c.rate, c.samples, c.harmonics);
        float confidence = 0.0f;
        const float f = EstimatePitch(tone.data(), c.samples, static_cast<float>(c.rate), confidence);
        EXPECT_NEAR(Cents(f, c.hz), 0.0, 5.0) << c.hz << " Hz at " << c.rate;
        EXPECT_GT(confidence, 0.9f) << c.hz;
        EXPECT_LE(confidence, 1.0f) << c.hz;
    }
}

TEST(EstimatePitch, A440GivesNote69) {
    const std::vector<float> tone = Tone(440.0, 48000.0, 8192);
    float confidence = 0.0f;
    const float f = EstimatePitch(tone.data(), 8192, 48000.0f, confidence);
    int note = 0;
    float cents = 0.0f;
    // Both results come back through reference parameters.
    FrequencyToMidiNote(f, note, cents);
    EXPECT_EQ(note, 69);
    EXPECT_NEAR(cents, 0.0f, 2.0f);
    EXPECT_GT(confidence, 0.95f);
}

// The quarter-rate retry of a low note: its answer agrees with the full-rate one when both see the
// same steady tone, and only a long enough buffer is retried.
TEST(EstimatePitch, LowNoteRetryAgreesWithTheFirstEstimate) {
    // 16383 and 16384 straddle the length from which a retry may happen.
    for (int samples : {10000, 16383, 16384, 20000, 40000}) {
        const std::vector<float> tone = Tone(100.0, 48000.0, samples, 2);
        float c0 = 0.0f, confidence = 0.0f;
        // The first estimate on its own, with a limit of 8192 samples, to compare with what
        // EstimatePitch makes of the same buffer.
        const float f0 = AutocorrelatePitch(tone.data(), samples, 48000.0f, c0, 8192);
        const float f = EstimatePitch(tone.data(), samples, 48000.0f, confidence);
        if (samples < 16384) {
            // Exact equality is fair here: without a retry the first estimate must be passed on
            // unchanged, confidence included.
            EXPECT_EQ(f, f0) << samples;
            EXPECT_EQ(confidence, c0) << samples;
        }
        EXPECT_NEAR(Cents(f, 100.0), 0.0, 5.0) << samples;
    }
    // The retry itself: 20000 samples become 5000 at 12 kHz.
    const std::vector<float> tone = Tone(100.0, 48000.0, 20000);
    std::vector<float> decimated(5000);
    for (int i = 0; i < 5000; ++i) {
        // Averaging groups of four lowers the rate to a quarter. The result is compared exactly
        // further down, so the order of the additions matters: another grouping could round
        // differently in the last bit.
        decimated[i] = (tone[4 * i] + tone[4 * i + 1] + tone[4 * i + 2] + tone[4 * i + 3]) * 0.25f;
    }
    float c1 = 0.0f, confidence = 0.0f;
    // At 12 kHz a 100 Hz period is 120 samples instead of 480, so the 5000 averaged samples span
    // about 41 periods, where 8192 samples at the full rate span 17.
    const float f1 = AutocorrelatePitch(decimated.data(), 5000, 12000.0f, c1, 8192);
    // When the retry is used, both its frequency and its confidence replace those of the first
    // estimate.
    EXPECT_EQ(EstimatePitch(tone.data(), 20000, 48000.0f, confidence), f1);
    EXPECT_EQ(confidence, c1);
}

TEST(EstimatePitch, NoPitchCases) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> noise = Noise(8192, 99);
    const std::vector<float> tone = Tone(440.0, 48000.0, 8192);
    std::vector<float> nanTone = tone;
    for (size_t i = 0; i < nanTone.size(); ++i) {
        // 2731 of the 8192 samples become NaN, spread so that no long stretch is free of them.
        if (i % 3 == 0) nanTone[i] = nan;
    }
    const std::vector<float> silence(8192, 0.0f);
    struct Case {
        const char* name;
        const float* samples;
        int count;
        float rate;
    };
    // The count and rate cases use a clear 440 Hz tone, so a result of 0 can only come from the
    // bad argument and not from the signal.
    const Case cases[] = {
        {"white noise", noise.data(), 8192, 48000.0f},
        {"fewer than 128 samples", tone.data(), 127, 48000.0f},
        {"silence", silence.data(), 8192, 48000.0f},
        {"null buffer", nullptr, 8192, 48000.0f},
        {"zero count", tone.data(), 0, 48000.0f},
        {"negative count", tone.data(), -10, 48000.0f},
        {"rate 0", tone.data(), 8192, 0.0f},
        {"negative rate", tone.data(), 8192, -48000.0f},
        {"NaN rate", tone.data(), 8192, nan},
        {"rate too low for any lag", tone.data(), 8192, 60.0f},
    };
    for (const Case& c : cases) {
        // Starts away from 0 to show that the function writes the confidence even when it gives
        // up.
        float confidence = 0.5f;
        EXPECT_EQ(EstimatePitch(c.samples, c.count, c.rate, confidence), 0.0f) << c.name;
        EXPECT_EQ(confidence, 0.0f) << c.name;
    }
    float confidence = 0.0f;
    const float f = EstimatePitch(nanTone.data(), 8192, 48000.0f, confidence);
    // With NaN among the samples no particular pitch is expected, only that NaN does not reach the
    // results.
    EXPECT_TRUE(std::isfinite(f));
    EXPECT_TRUE(std::isfinite(confidence));
}

TEST(AutocorrelatePitch, WindowLimitAndShortBuffers) {
    const std::vector<float> tone = Tone(440.0, 48000.0, 8192);
    float confidence = 0.0f;
    // One sample under the minimum of 128, with a limit that plays no part. The next call has
    // plenty of samples but a limit that is too small, and must fail in the same way.
    EXPECT_EQ(AutocorrelatePitch(tone.data(), 127, 48000.0f, confidence, 8192), 0.0f);
    EXPECT_EQ(AutocorrelatePitch(tone.data(), 8192, 48000.0f, confidence, 100), 0.0f);  // window 50
    EXPECT_EQ(AutocorrelatePitch(tone.data(), 8192, 48000.0f, confidence, 0), 0.0f);
    EXPECT_EQ(confidence, 0.0f);
    // 1024 samples give a window of 512: a few periods of 440 Hz are enough.
    const float f = AutocorrelatePitch(tone.data(), 1024, 48000.0f, confidence, 8192);
    // A period of 440 Hz is about 109 samples, so the window holds 4.7 of them. The tolerance is
    // twice that used for the longer tones.
    EXPECT_NEAR(Cents(f, 440.0), 0.0, 10.0);
}

// Builds a spectrum that is zero except at the listed bins. Bins are 10 Hz apart, so bin 50 stands
// for 500 Hz. Indices must lie in 0 to 100, as the vector holds one magnitude more than `bins` and
// the access is unchecked; a bin listed twice keeps its last value.
MagnitudeSpectrum PeakSpectrum(std::initializer_list<std::pair<int, float>> peaks) {
    MagnitudeSpectrum spectrum;
    spectrum.binWidth = 10.0;
    spectrum.bins = 100;
    spectrum.magnitudes.assign(101, 0.0f);
    for (const auto& [bin, value] : peaks) spectrum.magnitudes[bin] = value;
    return spectrum;
}

// The estimates of two partials and noise, and of one partial in loud noise, over buffers whose
// difference windows are short, odd and long, with and without the wide-vector copy of the
// difference sums, equal the kept values to the bit. With two partials a lag falls below the
// threshold early and the search stops there; in loud noise none does, and the search takes the
// lowest of all lags.
TEST(AutocorrelatePitch, EstimatesEqualTheKeptValuesToTheBit) {
    struct Kept {
        int count;
        // Float bit patterns: the first pair is what AutocorrelatePitch returns for the count, the
        // second what EstimatePitch does. They differ even for short buffers, as in the noisy
        // 611-sample row, where the confidence goes from 0.823548 to 0.973548.
        std::uint32_t frequency, confidence, estimate, estimateConfidence;
    };
    struct Signal {
        double secondPartial;
        double noise;
        std::uint32_t seed;
        std::vector<Kept> kept;
    };
    // The rows fix the arithmetic, not its accuracy. The tone's period is about 256 samples, so
    // 130 samples cannot hold one, and the 761.905 Hz kept for them is simply what the search
    // yields. The rows for 8192 and 9001 samples are identical, since samples past the limit of
    // 8192 change nothing there.
    const Signal signals[] = {
        {0.3, 0.05, 5,
         {
             {130, 0x443e79e8, 0x3f439102, 0x44432829, 0x3f439102},  // 761.905 0.763931 780.628 0.763931
             {611, 0x433b4bf1, 0x3f7ecb8a, 0x433b933c, 0x3f800000},  // 187.297 0.995293 187.575 1
             {2048, 0x433b57a0, 0x3f7ecbe8, 0x433b4f5f, 0x3f800000},  // 187.342 0.995299 187.31 1
             {2051, 0x433b5722, 0x3f7ecbcf, 0x433b4c25, 0x3f800000},  // 187.34 0.995297 187.297 1
             {8192, 0x433b4c6e, 0x3f7ec01b, 0x433b5131, 0x3f800000},  // 187.299 0.995119 187.317 1
             {9001, 0x433b4c6e, 0x3f7ec01b, 0x433b5131, 0x3f800000},  // 187.299 0.995119 187.317 1
         }},
        {0.0, 0.3, 9,
         {
             {611, 0x433bf3ae, 0x3f52d411, 0x43397316, 0x3f793a78},   // 187.952 0.823548 185.45 0.973548
             {2048, 0x433cd7ca, 0x3f52cff9, 0x433b38df, 0x3f6c6993},  // 188.843 0.823486 187.222 0.923486
             {2051, 0x433cd7c7, 0x3f52d3d3, 0x433b393d, 0x3f6c6d6d},  // 188.843 0.823545 187.224 0.923545
             {8192, 0x433bd7d3, 0x3f50023c, 0x433b624c, 0x3f7668a2},  // 187.843 0.812534 187.384 0.962534
         }},
    };
    // Comparing bits rather than floats also tells 0 from -0 and lets equal NaN patterns match.
    auto bits = [](float v) {
        std::uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    for (const Signal& signal : signals) {
        // As long as the largest count; each shorter count reads a prefix of the same signal.
        std::vector<float> x(9001);
        std::uint32_t state = signal.seed;
        for (int i = 0; i < 9001; ++i) {
            // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every
            // platform. The kept values depend on it: changing a constant or a seed invalidates
            // the table.
            state = state * 1664525u + 1013904223u;
            // Pi is written out here to 15 digits. Putting kPi in its place could alter the last
            // bits of some samples and with them the kept results.
            const double first = 0.5 * std::sin(2.0 * 3.14159265358979 * 187.3 * i / 48000.0);
            // 561.9 Hz is three times 187.3 Hz, so the sum still repeats with the period of the
            // first partial.
            const double second = signal.secondPartial * std::sin(2.0 * 3.14159265358979 * 561.9 * i / 48000.0);
            // The top 24 bits of the state, scaled to the range from -1 up to but not including 1.
            // Seed 5 first gives state 1022226848, hence 3993073 after the shift, 0.476 after the
            // division and -0.524 after the subtraction; times 0.05 that is -0.026.
            const double noise = signal.noise * (static_cast<double>(state >> 8) / 8388608.0 - 1.0);
            x[i] = static_cast<float>(signal.secondPartial > 0.0 ? first + second + noise : first + noise);
        }
        for (const bool wide : {true, false}) {
            AllowAvx2(wide);
            for (const Kept& k : signal.kept) {
                SCOPED_TRACE(std::to_string(k.count) + (wide ? " wide" : " baseline") + ", noise " +
                             std::to_string(signal.noise));
                float confidence = 0.0f;
                EXPECT_EQ(bits(AutocorrelatePitch(x.data(), k.count, 48000.0f, confidence, 8192)), k.frequency);
                // Has to come before the next call, which overwrites the same variable.
                EXPECT_EQ(bits(confidence), k.confidence);
                EXPECT_EQ(bits(EstimatePitch(x.data(), k.count, 48000.0f, confidence)), k.estimate);
                EXPECT_EQ(bits(confidence), k.estimateConfidence);
            }
        }
    }
    // Later tests in the process would otherwise run with AVX2 disallowed. The checks above are
    // EXPECT and not ASSERT, so a mismatch does not return before this line.
    AllowAvx2(true);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Whether the upper halves of the vector registers are in use (bit 2 of what XGETBV reports for
// ECX = 1); false, with `known` false, where the processor cannot say.
bool UpperVectorHalvesInUse(bool& known) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Bit 2 of EAX says whether XGETBV accepts ECX = 1. Executing it without that support raises a
    // fault, so this test must come first.
    known = __get_cpuid_count(0xd, 1, &a, &b, &c, &d) && (a & 4u) != 0;
    if (!known) return false;
    unsigned low = 0, high = 0;
    // The instruction writes EDX as well as EAX, so both are declared as outputs although only the
    // low half is used.
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return (low & 4u) != 0;
}

// The wide copy of the difference sums leaves the upper halves of the vector registers unused, so
// that the legacy SSE code run after it (the library analysis decodes with libsndfile's) does not
// wait on them.
TEST(AutocorrelatePitch, LeavesTheUpperVectorHalvesUnused) {
    if (!CpuHasAvx2()) GTEST_SKIP() << "no AVX2 copy on this processor";
    const std::vector<float> tone = qvtest::Sine(2051, 187.3, 48000.0, 0.5);
    for (const int count : {2048, 2051, 611}) {
        // Clears the upper halves first, so that any use found afterwards was left by the call
        // under test and not by earlier code.
        asm volatile("vzeroupper");
        float confidence = 0.0f;
        AutocorrelatePitch(tone.data(), count, 48000.0f, confidence, 8192);
        bool known = false;
        // Read directly after the call, before the test macros run code that could itself touch
        // the vector registers.
        const bool inUse = UpperVectorHalvesInUse(known);
        if (!known) GTEST_SKIP() << "the processor does not report the state in use";
        EXPECT_FALSE(inUse) << count;
    }
}
#endif

TEST(FindSpectralPeak, RefinesTheLargestLocalMaximum) {
    struct Case {
        const char* name;
        MagnitudeSpectrum spectrum;
        float frequency;
        float width;
        float expected;
    };
    // A width of 0.06 around 500 Hz reaches 30 Hz to either side, which is bins 47 to 53. Bin 60
    // is therefore out of reach, and bin 47 does not count as a peak when bin 46, just outside, is
    // larger. Every rejected case expects 0.
    const Case cases[] = {
        {"symmetric peak", PeakSpectrum({{49, 0.5f}, {50, 1.0f}, {51, 0.5f}}), 500.0f, 0.06f, 500.0f},
        // Parabola through 0.5, 1, 0.75: offset (0.5 - 0.75) / (2 (0.5 - 2 + 0.75)) = 1/6 bin.
        {"skewed peak", PeakSpectrum({{49, 0.5f}, {50, 1.0f}, {51, 0.75f}}), 500.0f, 0.06f, 500.0f + 10.0f / 6.0f},
        {"largest of two in range", PeakSpectrum({{47, 0.9f}, {52, 1.0f}}), 500.0f, 0.06f, 520.0f},
        {"the first of equal maxima", PeakSpectrum({{48, 1.0f}, {52, 1.0f}}), 500.0f, 0.06f, 480.0f},
        {"out of reach", PeakSpectrum({{60, 1.0f}}), 500.0f, 0.06f, 0.0f},
        {"below the floor", PeakSpectrum({{50, 1e-11f}}), 500.0f, 0.06f, 0.0f},
        {"at bin 1", PeakSpectrum({{1, 1.0f}}), 10.0f, 0.06f, 0.0f},
        {"at the last searched bin", PeakSpectrum({{99, 1.0f}}), 990.0f, 0.06f, 0.0f},
        {"not a local maximum", PeakSpectrum({{46, 2.0f}, {47, 1.0f}}), 500.0f, 0.06f, 0.0f},
        {"zero frequency", PeakSpectrum({{50, 1.0f}}), 0.0f, 0.06f, 0.0f},
        {"frequency far past the spectrum", PeakSpectrum({{50, 1.0f}}), 1e30f, 0.06f, 0.0f},
        {"NaN frequency", PeakSpectrum({{50, 1.0f}}), std::nanf(""), 0.06f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(FindSpectralPeak(c.spectrum, c.frequency, c.width), c.expected, 1e-3f) << c.name;
    }
    // A default-constructed spectrum must give 0 like any other search that finds nothing.
    MagnitudeSpectrum empty;
    EXPECT_EQ(FindSpectralPeak(empty, 500.0f, 0.06f), 0.0f);
    MagnitudeSpectrum short_ = PeakSpectrum({{50, 1.0f}});
    short_.magnitudes.resize(40);  // fewer magnitudes than bins: the search stays inside them
    // The only peak, at bin 50, was cut off by the resize, while `bins` still claims 100; the
    // range 47 to 53 lies wholly past the stored magnitudes.
    EXPECT_EQ(FindSpectralPeak(short_, 500.0f, 0.06f), 0.0f);
}

TEST(FrequencyToMidiNote, NearestNoteAndCents) {
    struct Case {
        float hz;
        int note;
        float cents;
    };
    // The note is 69 + 12 log2(hz / 440), rounded, and the cents are what rounding left over. The
    // switch from note 69 to 70 comes at about 452.893 Hz, so 452.89 and 453 lie on either side of
    // it. For 4 Hz the formula gives -12.376, hence note -12 and -37.6 cents before the note is
    // clamped to 0.
    const Case cases[] = {
        {440.0f, 69, 0.0f},
        {261.6256f, 60, 0.0f},
        {27.5f, 21, 0.0f},
        {452.89f, 69, 49.99f},
        {453.0f, 70, -49.59f},
        {8.1758f, 0, 0.0f},
        {4.0f, 0, -37.63f},  // note -12 clamped; cents come from the unclamped note
        {20000.0f, 127, 7.62f},  // note 135 clamped
        {0.0f, -1, 0.0f},
        {-440.0f, -1, 0.0f},
        {std::nanf(""), -1, 0.0f},
        {std::numeric_limits<float>::infinity(), -1, 0.0f},
    };
    for (const Case& c : cases) {
        // Values that no case expects, so an invalid frequency passes only if the function really
        // writes -1 and 0.
        int note = 99;
        float cents = 99.0f;
        FrequencyToMidiNote(c.hz, note, cents);
        EXPECT_EQ(note, c.note) << c.hz;
        EXPECT_NEAR(cents, c.cents, 0.5f) << c.hz;
    }
}

}  // namespace

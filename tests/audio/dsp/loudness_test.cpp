#include "audio/dsp/loudness.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "audio/dsp/dsp_filters.h"
#include "audio/source/sound_fixtures.h"

namespace {

// libebur128's integrated loudness of the same audio, as an independent measurement.
double ReferenceLoudness(const std::vector<float>& left, const std::vector<float>* right, int rate) {
    const unsigned channels = right != nullptr ? 2 : 1;
    ebur128_state* state = ebur128_init(channels, static_cast<unsigned long>(rate), EBUR128_MODE_I);
    std::vector<float> interleaved(left.size() * channels);
    for (std::size_t i = 0; i < left.size(); ++i) {
        interleaved[i * channels] = left[i];
        if (right != nullptr) interleaved[i * channels + 1] = (*right)[i];
    }
    ebur128_add_frames_float(state, interleaved.data(), left.size());
    double loudness = 0.0;
    ebur128_loudness_global(state, &loudness);
    ebur128_destroy(&state);
    return loudness;
}

std::vector<float> SineSignal(double hz, double dbfs, int rate, double seconds) {
    std::vector<float> out(static_cast<std::size_t>(rate * seconds));
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = qvtest::Sine(hz, amplitude, rate, static_cast<std::int64_t>(i));
    return out;
}

// Loud and quiet passages with silence between: both gates have work to do.
std::vector<float> GatedSignal(int rate, unsigned seed) {
    const std::vector<float> noise = qvtest::PinkNoise(static_cast<std::size_t>(rate) * 12, 1.0f, seed);
    std::vector<float> out(noise.size(), 0.0f);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        double gain = 0.0;
        if (t < 3.0) gain = std::pow(10.0, -12.0 / 20.0);          // loud
        else if (t < 4.0) gain = 0.0;                               // silence
        else if (t < 7.0) gain = std::pow(10.0, -45.0 / 20.0);     // below the relative gate
        else if (t < 9.0) gain = std::pow(10.0, -18.0 / 20.0);     // moderate
        else if (t < 10.5) gain = std::pow(10.0, -85.0 / 20.0);    // below the absolute gate
        else gain = std::pow(10.0, -15.0 / 20.0);
        out[i] = static_cast<float>(noise[i] * gain);
    }
    return out;
}

struct Signal {
    std::string name;
    std::vector<float> left;
    std::vector<float> right;  // empty: mono
};

std::vector<Signal> SignalsAt(int rate) {
    std::vector<Signal> s;
    s.push_back({"997 Hz at -20 dBFS, mono", SineSignal(997.0, -20.0, rate, 5.0), {}});
    s.push_back({"100 Hz at -6 dBFS, stereo", SineSignal(100.0, -6.0, rate, 5.0), SineSignal(100.0, -6.0, rate, 5.0)});
    s.push_back({"6 kHz left, 40 Hz right", SineSignal(6000.0, -10.0, rate, 4.0), SineSignal(40.0, -10.0, rate, 4.0)});
    s.push_back({"pink noise, mono", qvtest::PinkNoise(static_cast<std::size_t>(rate) * 6, 0.5f, 11u), {}});
    s.push_back({"pink noise, stereo", qvtest::PinkNoise(static_cast<std::size_t>(rate) * 6, 0.5f, 12u),
                 qvtest::PinkNoise(static_cast<std::size_t>(rate) * 6, 0.3f, 13u)});
    s.push_back({"gated, mono", GatedSignal(rate, 21u), {}});
    s.push_back({"gated, stereo", GatedSignal(rate, 22u), GatedSignal(rate, 23u)});
    return s;
}

TEST(IntegratedLoudness, AgreesWithAnIndependentMeasurement) {
    for (int rate : {44100, 48000, 96000}) {
        for (const Signal& s : SignalsAt(rate)) {
            const bool stereo = !s.right.empty();
            const float ours = MeasureIntegratedLoudness(s.left.data(), stereo ? s.right.data() : nullptr,
                                                         static_cast<int>(s.left.size()), rate);
            const double reference = ReferenceLoudness(s.left, stereo ? &s.right : nullptr, rate);
            EXPECT_NEAR(ours, reference, 0.1) << s.name << " at " << rate;
        }
    }
}

TEST(IntegratedLoudness, FullScaleSineCalibration) {
    const std::vector<float> sine = SineSignal(997.0, 0.0, 48000, 3.0);
    EXPECT_NEAR(MeasureIntegratedLoudness(sine.data(), nullptr, static_cast<int>(sine.size()), 48000), -3.0, 0.1);
    EXPECT_NEAR(MeasureIntegratedLoudness(sine.data(), sine.data(), static_cast<int>(sine.size()), 48000), 0.0, 0.1);
}

TEST(IntegratedLoudness, ShortAudioIsOneBlock) {
    const std::vector<float> noise = qvtest::PinkNoise(48000, 0.5f, 5u);
    // 0.45 s holds only the block over its first 0.4 s.
    EXPECT_EQ(MeasureIntegratedLoudness(noise.data(), nullptr, 21600, 48000),
              MeasureIntegratedLoudness(noise.data(), nullptr, 19200, 48000));
    // 0.3 s is one block over all 14400 frames, whatever its loudness; so is a single frame.
    const float short3 = MeasureIntegratedLoudness(noise.data(), nullptr, 14400, 48000);
    EXPECT_GT(short3, -40.0f);
    EXPECT_LT(short3, 0.0f);
    EXPECT_GT(MeasureIntegratedLoudness(noise.data() + 100, nullptr, 1, 48000), -100.0f);
}

TEST(IntegratedLoudness, NothingToMeasureGivesMinusOneHundred) {
    const std::vector<float> silence(48000 * 2, 0.0f);
    const std::vector<float> faint = SineSignal(997.0, -75.0, 48000, 2.0);
    EXPECT_EQ(MeasureIntegratedLoudness(silence.data(), silence.data(), 96000, 48000), -100.0f);
    EXPECT_EQ(MeasureIntegratedLoudness(faint.data(), nullptr, 96000, 48000), -100.0f);
    // No frames or no rate never touches the buffers.
    EXPECT_EQ(MeasureIntegratedLoudness(nullptr, nullptr, 0, 48000), -100.0f);
    EXPECT_EQ(MeasureIntegratedLoudness(nullptr, nullptr, 1000, 0), -100.0f);
    EXPECT_EQ(MeasureIntegratedLoudness(nullptr, nullptr, -5, 48000), -100.0f);
}

// The measurement written out plainly: a filtered copy, then every block summed afresh.
double PlainLoudness(const std::vector<float>& left, const std::vector<float>* right, int rate) {
    BiquadCoefficients shelf, highPass;
    DesignKWeightingShelf(rate, shelf, highPass);
    const auto filter = [&](const std::vector<float>& in) {
        std::vector<float> out(in.size());
        double a1 = 0, a2 = 0, b1 = 0, b2 = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const double x = in[i];
            const double y = shelf.b0 * x + a1;
            a1 = shelf.b1 * x - shelf.a1 * y + a2;
            a2 = shelf.b2 * x - shelf.a2 * y;
            const double u = static_cast<float>(y);
            const double z = highPass.b0 * u + b1;
            b1 = highPass.b1 * u - highPass.a1 * z + b2;
            b2 = highPass.b2 * u - highPass.a2 * z;
            out[i] = static_cast<float>(z);
        }
        return out;
    };
    const std::vector<float> l = filter(left);
    const std::vector<float> r = right != nullptr ? filter(*right) : std::vector<float>{};
    const std::size_t block = static_cast<std::size_t>(std::max(1, static_cast<int>(rate * 0.4)));
    const std::size_t hop = static_cast<std::size_t>(std::max(1, static_cast<int>(rate * 0.1)));
    std::vector<double> z;
    for (std::size_t start = 0; start + block <= l.size(); start += hop) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + block; ++i) {
            sum += static_cast<double>(l[i]) * l[i];
            if (!r.empty()) sum += static_cast<double>(r[i]) * r[i];
        }
        z.push_back(sum / static_cast<double>(block));
    }
    const double gate = std::pow(10.0, -6.9309);
    double sum = 0;
    int n = 0;
    for (double v : z) if (v > gate) { sum += v; ++n; }
    if (n == 0) return -100.0;
    const double relative = sum / n / 10.0;
    sum = 0;
    n = 0;
    for (double v : z) if (v > gate && v > relative) { sum += v; ++n; }
    return n == 0 ? -100.0 : -0.691 + 10.0 * std::log10(sum / n);
}

// Blocks are assembled from per-hop sums; at rates whose 400 ms block is not a whole number of
// 100 ms hops the tail of each block comes from a partial hop.
TEST(IntegratedLoudness, HopAssemblyMatchesPlainBlockSums) {
    for (int rate : {8000, 11025, 22051, 48000}) {
        const std::vector<float> left = GatedSignal(rate, 31u), right = GatedSignal(rate, 32u);
        EXPECT_NEAR(MeasureIntegratedLoudness(left.data(), right.data(), static_cast<int>(left.size()), rate),
                    PlainLoudness(left, &right, rate), 1e-3)
            << rate;
        EXPECT_NEAR(MeasureIntegratedLoudness(left.data(), nullptr, static_cast<int>(left.size()), rate),
                    PlainLoudness(left, nullptr, rate), 1e-3)
            << rate;
    }
}

// The meter fed in pieces, of every kind of size (single frames, pieces that end on and just past
// hop and block edges, large ones), gives to the bit what one whole measurement gives, for stereo
// and mono, at rates whose blocks are and are not whole hops, and for audio shorter than a block.
TEST(IntegratedLoudness, AMeterFedInPiecesMeasuresAsOneWholeCall) {
    for (int rate : {11025, 22051, 48000}) {
        const std::vector<float> left = GatedSignal(rate, 41u), right = GatedSignal(rate, 42u);
        const int hop = rate / 10;
        for (int frames : {static_cast<int>(left.size()), rate / 3}) {
            for (bool stereo : {true, false}) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, " << frames << " frames" << (stereo ? ", stereo" : ""));
                const float* r = stereo ? right.data() : nullptr;
                const float whole = MeasureIntegratedLoudness(left.data(), r, frames, rate);
                const std::vector<int> steps = {1, 7, hop - 1, hop + 1, 4 * hop, 3 * hop + 5, 65536};
                LoudnessMeter meter;
                StartLoudnessMeter(meter, frames, rate, stereo);
                int at = 0;
                for (std::size_t k = 0; at < frames; ++k) {
                    const int n = std::min(steps[k % steps.size()], frames - at);
                    FeedLoudnessMeter(meter, left.data() + at, stereo ? right.data() + at : nullptr, n);
                    at += n;
                }
                EXPECT_EQ(FinishLoudnessMeter(meter), whole);
                EXPECT_GT(whole, -60.0f);
            }
        }
        // Fed fewer frames than it was started with, it measures nothing rather than a part.
        LoudnessMeter meter;
        StartLoudnessMeter(meter, static_cast<std::int64_t>(left.size()), rate, false);
        FeedLoudnessMeter(meter, left.data(), nullptr, static_cast<std::int64_t>(left.size()) / 2);
        EXPECT_EQ(FinishLoudnessMeter(meter), -100.0f);
    }
}

}  // namespace

namespace {

// The plain reading of the sample peak, one sample at a time.
float ReferencePeak(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (const float x : samples) {
        if (std::isfinite(x)) peak = std::max(peak, std::fabs(x));
    }
    return peak;
}

// Every length up to a few wide steps (so every tail the packed loops leave), with the peak and the
// values it must pass over at every place: NaN, infinities, the largest finite floats, negative
// zeros and subnormals.
TEST(SamplePeak, IsThePeakOfTheFiniteSamplesAtEveryLengthAndPlace) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const struct Case {
        const char* name;
        float background;
        float special;
    } cases[] = {
        {"a negative peak among small values", 0.25f, -0.75f},
        {"NaN among the samples", 0.5f, nan},
        {"an infinity among the samples", 0.5f, inf},
        {"a negative infinity among the samples", -0.5f, -inf},
        {"the largest finite float", 0.5f, -big},
        {"only negative zeros and one subnormal", -0.0f, -tiny},
        {"only NaN", nan, nan},
    };
    for (const Case& c : cases) {
        for (int length = 0; length <= 40; ++length) {
            for (int at = 0; at < std::max(length, 1); ++at) {
                std::vector<float> samples(static_cast<std::size_t>(length), c.background);
                for (int i = 0; i < length; ++i) samples[static_cast<std::size_t>(i)] *= i % 3 == 0 ? -1.0f : 0.5f;
                if (at < length) samples[static_cast<std::size_t>(at)] = c.special;
                const float expected = ReferencePeak(samples);
                const float peak = LargestFiniteMagnitude(samples.data(), length);
                ASSERT_EQ(std::bit_cast<std::uint32_t>(peak), std::bit_cast<std::uint32_t>(expected))
                    << c.name << ", length " << length << ", at " << at;
            }
        }
    }
}

}  // namespace

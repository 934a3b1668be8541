// The sinc resampler and the band EQ on 10 minutes of stereo 48 kHz audio, one thread. The
// x_realtime counter is the audio's duration divided by the time taken (600 s of input per pass).
// Then one forward real transform of the library analysis's block size, ours against KISS FFT.
//
// Resampler steps: 44100 / 48000 (source conversion, a repeating phase pattern) and 2^(1/12)
// (a one-semitone pitch shift, a phase that never repeats).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "audio/dsp/dsp_filters.h"
#include "audio/dsp/dsp_resample.h"
#include "audio/dsp/forward_real_fft.h"
#include "audio/dsp/real_fft.h"

namespace {

constexpr int kRate = 48000;
constexpr double kSeconds = 600.0;
// 48,000 x 600 = 28,800,000 samples a channel, which fits an int. As floats that is about 115 MB a
// channel, so the two cached channels and the two working copies of a stereo pass hold about 460
// MB.
constexpr int kFrames = static_cast<int>(kRate * kSeconds);

// A chord with a little noise, so no path sees silence or a pure tone.
std::vector<float> MakeChannel(double detune) {
    std::vector<float> samples(kFrames);
    uint32_t noise = 0x12345678u;
    for (int i = 0; i < kFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The unsigned product wraps modulo 2^32. The top 24 bits over 2^24 give 0 up to just
        // under 1, so the noise stays within ±0.025 and the sum within ±0.625, clear of full
        // scale. The fixed seed gives every run the same samples.
        noise = noise * 1664525u + 1013904223u;
        const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.05;
        samples[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * detune * t) +
                                        0.2 * std::sin(2.0 * std::numbers::pi * 1375.0 * detune * t) +
                                        0.1 * std::sin(2.0 * std::numbers::pi * 6100.0 * t) + n);
    }
    return samples;
}

const std::vector<float>& Left() {
    static const std::vector<float> channel = MakeChannel(1.0);
    return channel;
}

// Only the two lower partials follow the detune; the 6100 Hz one and the noise are the same as in
// the left channel.
const std::vector<float>& Right() {
    static const std::vector<float> channel = MakeChannel(1.003);
    return channel;
}

void ReportRealTime(benchmark::State& state) {
    // kIsRate divides the total by the elapsed time, which is wall time under UseRealTime: ten
    // passes in 5 s give 6000 / 5 = 1200.
    state.counters["x_realtime"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void ResampleStereo(benchmark::State& state, double step) {
    // Output length rounded to the nearest sample: a step of 0.91875 gives 28,800,000 / 0.91875 =
    // 31,346,938.78, so 31,346,939.
    const int length = static_cast<int>(std::floor(kFrames / step + 0.5));
    for (auto _ : state) {
        // The calls work on the vectors they are given, so each pass takes fresh copies of the
        // cached input. The copying, and building the channels on first use, stay off the clock.
        state.PauseTiming();
        std::vector<float> left = Left();
        std::vector<float> right = Right();
        state.ResumeTiming();
        ResampleSinc({length, step}, left);
        ResampleSinc({length, step}, right);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    ReportRealTime(state);
}

void BM_ResampleSinc_44k1To48k(benchmark::State& state) { ResampleStereo(state, 44100.0 / 48000.0); }
void BM_ResampleSinc_Semitone(benchmark::State& state) { ResampleStereo(state, std::pow(2.0, 1.0 / 12.0)); }

void BM_ApplyBandGains(benchmark::State& state) {
    // Five values are given: a larger kEqBands would leave the remaining gains at zero, a smaller
    // one would not compile.
    const float gains[kEqBands] = {0.8f, 1.2f, 0.6f, 1.0f, 0.5f};
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<float> left = Left();
        std::vector<float> right = Right();
        state.ResumeTiming();
        ApplyBandGains(left.data(), kFrames, kRate, gains);
        ApplyBandGains(right.data(), kFrames, kRate, gains);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    ReportRealTime(state);
}

constexpr int kTransformSize = 2048;

void BM_ForwardRealFft2048(benchmark::State& state) {
    ForwardRealFft plan;
    MakeForwardRealFft(kTransformSize, plan);
    // Room for 1025 complex bins (0 to 1024) as pairs of floats: 2050 values.
    std::vector<float> bins(kTransformSize + 2);
    // Every iteration transforms the same first 2048 samples, and the plan is made before the
    // loop, so only the transform is timed.
    const float* samples = Left().data();
    for (auto _ : state) {
        ForwardRealTransform(plan, samples, bins.data());
        benchmark::DoNotOptimize(bins.data());
    }
}

void BM_KissRealFft2048(benchmark::State& state) {
    const RealFftPlan plan = MakeRealFftPlan(kTransformSize, false);
    // kiss_fftr writes half the size plus one bins, 1025 here, from the same input block as the
    // benchmark above.
    std::vector<kiss_fft_cpx> bins(kTransformSize / 2 + 1);
    const float* samples = Left().data();
    for (auto _ : state) {
        kiss_fftr(plan.get(), samples, bins.data());
        benchmark::DoNotOptimize(bins.data());
    }
}

}  // namespace

BENCHMARK(BM_ResampleSinc_44k1To48k)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ResampleSinc_Semitone)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ApplyBandGains)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Without UseRealTime these two are measured by processor time.
BENCHMARK(BM_ForwardRealFft2048)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_KissRealFft2048)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();

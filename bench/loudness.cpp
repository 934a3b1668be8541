// Integrated loudness of the same 10 minutes of stereo audio, ours against libebur128.
// Prints the ratio of the two mean times after the runs.

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_run_times.h"
#include "audio/dsp/loudness.h"

namespace {

constexpr int kRate = 48000;
// 48000 * 600 = 28,800,000 frames per channel, which fits in an int.
constexpr int kFrames = kRate * 600;

// The same samples in two layouts: separate channels for our meter, interleaved pairs for
// libebur128, so neither side converts inside its timed loop.
struct Audio {
    std::vector<float> left, right, interleaved;
};

// Pink-ish noise with a slow level swell, so that the gates see varied blocks.
const Audio& TenMinutes() {
    // Made once, on the first call. Both benchmarks make that call before their loop, so the
    // generation is never timed.
    static const Audio audio = [] {
        Audio a;
        a.left.resize(kFrames);
        a.right.resize(kFrames);
        a.interleaved.resize(2 * static_cast<std::size_t>(kFrames));
        std::uint32_t state = 12345;
        double b0 = 0, b1 = 0, b2 = 0;
        for (int i = 0; i < kFrames; ++i) {
            // Swings between 0.05 and 0.35, about 17 dB, once every 314,000 frames or 6.5 seconds.
            const float swell = static_cast<float>(0.2 + 0.15 * std::sin(i * 2e-5));
            float v[2];
            for (float& x : v) {
                // Unsigned wrap-around is part of the generator; the fixed seed gives the same
                // audio in every run.
                state = state * 1664525u + 1013904223u;
                // The top 24 bits, 0 to 16777215, map to -1 up to just below 1.
                const double white = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
                // Three one-pole low-passes with different decays, summed to tilt the noise
                // towards the lows. Left and right pass through the same filter state in turn, so
                // the channels are related but not identical.
                b0 = 0.99765 * b0 + white * 0.0990460;
                b1 = 0.96300 * b1 + white * 0.2965164;
                b2 = 0.57000 * b2 + white * 1.0526913;
                x = static_cast<float>((b0 + b1 + b2 + white * 0.1848) * 0.1 * swell);
            }
            a.left[static_cast<std::size_t>(i)] = v[0];
            a.right[static_cast<std::size_t>(i)] = v[1];
            a.interleaved[2 * static_cast<std::size_t>(i)] = v[0];
            a.interleaved[2 * static_cast<std::size_t>(i) + 1] = v[1];
        }
        return a;
    }();
    return audio;
}

void BM_Ours(benchmark::State& state) {
    const Audio& a = TenMinutes();
    float lufs = 0.0f;
    for (auto _ : state) {
        lufs = MeasureIntegratedLoudness(a.left.data(), a.right.data(), kFrames, kRate);
        benchmark::DoNotOptimize(lufs);
    }
    // Shown beside the time so that the two results can be compared.
    state.counters["LUFS"] = lufs;
}
BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Libebur128(benchmark::State& state) {
    const Audio& a = TenMinutes();
    double lufs = 0.0;
    for (auto _ : state) {
        // The state gathers blocks over its lifetime, so each iteration needs a fresh one; making
        // and freeing it counts in the time.
        ebur128_state* st = ebur128_init(2, kRate, EBUR128_MODE_I);
        ebur128_add_frames_float(st, a.interleaved.data(), kFrames);
        ebur128_loudness_global(st, &lufs);
        ebur128_destroy(&st);
        benchmark::DoNotOptimize(lufs);
    }
    state.counters["LUFS"] = lufs;
}
BENCHMARK(BM_Libebur128)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunTimesReporter reporter("median");  // both report their aggregates only
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // libebur128 is the numerator: 300 ms against our 100 ms would print 3.00.
    if (const double ratio = reporter.RealRatio("BM_Libebur128", "BM_Ours"); ratio > 0) {
        std::printf("libebur128 / ours = %.2f (above 1: ours is faster)\n", ratio);
    }
    benchmark::Shutdown();
    return 0;
}

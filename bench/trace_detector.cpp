// The trace detector on the row count of a two-hour picture read (72,000 rows at 10 a second), of
// restless synthetic features with flashes, swells and cuts, against one median pass by
// std::nth_element over the same composite column in the same run. Goal: within 20x of that pass
// and under one second. Prints both and the ratio.
//
//   taskset -c 2 bench_trace_detector [--benchmark_repetitions=N]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_run_times.h"
#include "picture/trace/trace_detector.h"

namespace {

constexpr int kRows = 2 * 3600 * 10;
constexpr float kFps = 10.0f;


// Noise on every feature, a flash every few seconds, a slow swell every half minute and a cut
// every two minutes or so.
void MakeRows(TraceAnalysis& ta) {
    ta.frames.assign(kRows, TraceFrame{});
    ta.analysisFps = kFps;
    ta.durationSec = kRows / kFps;
    std::mt19937 random(42);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    float brightness = 0.4f;
    for (int i = 0; i < kRows; ++i) {
        TraceFrame& f = ta.frames[i];
        f.time = static_cast<float>(i) / kFps;
        const float swell = std::exp(-0.5f * std::pow(std::fmod(static_cast<float>(i), 300.0f) - 150.0f, 2.0f) / 100.0f);
        f.motion = 0.05f * u(random) + 0.3f * swell;
        f.localMotionPeak = 0.1f * u(random) + 0.5f * swell;
        f.foregroundMass = 0.5f * u(random);
        f.histogramDiff = 0.03f * u(random);
        if (i % 1237 == 600) {
            f.histogramDiff = 0.9f;  // a cut
            brightness = 0.3f + 0.4f * u(random);
        }
        f.brightness = brightness + ((i % 37 == 0) ? 0.3f * u(random) : 0.0f) + 0.01f * u(random);
        f.brightnessDelta = i > 0 ? f.brightness - ta.frames[i - 1].brightness : 0.0f;
    }
    ta.framesRead.store(kRows);
}

const TraceAnalysis& Rows() {
    static TraceAnalysis* rows = [] {
        auto* ta = new TraceAnalysis;
        MakeRows(*ta);
        return ta;
    }();
    return *rows;
}

void CopyRows(const TraceAnalysis& from, TraceAnalysis& to) {
    static_cast<TraceAnalysisHead&>(to) = from;
    to.framesRead.store(from.framesRead.load());
    to.model = from.model;
}

void BM_TraceDetector(benchmark::State& state) {
    TraceAnalysis ta;
    size_t events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CopyRows(Rows(), ta);
        state.ResumeTiming();
        AnalyseTraceFrames(ta, TraceParams{});
        events = ta.events.size();
        benchmark::DoNotOptimize(ta.events.data());
    }
    state.counters["events"] = static_cast<double>(events);
}

void BM_MedianPass(benchmark::State& state) {
    TraceAnalysis ta;
    CopyRows(Rows(), ta);
    AnalyseTraceFrames(ta, TraceParams{});
    std::vector<float> column(ta.frames.size());
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < column.size(); ++i) column[i] = ta.frames[i].composite;
        state.ResumeTiming();
        std::nth_element(column.begin(), column.begin() + column.size() / 2, column.end());
        benchmark::DoNotOptimize(column[column.size() / 2]);
    }
}

BENCHMARK(BM_TraceDetector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedianPass)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both run in milliseconds.
    const BenchRunTime detector = reporter.Of("BM_TraceDetector"), median = reporter.Of("BM_MedianPass");
    if (detector.real > 0 && median.real > 0) {
        std::printf("%d rows: detector %.3f s wall / %.3f s processor, one nth_element median %.4f s / %.4f s, "
                    "ratio %.0f wall / %.0f processor (goal <= 20 and under 1 s)\n",
                    kRows, detector.real / 1000, detector.cpu / 1000, median.real / 1000, median.cpu / 1000,
                    detector.real / median.real, median.cpu > 0 ? detector.cpu / median.cpu : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}

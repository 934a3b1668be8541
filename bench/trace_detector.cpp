// The trace detector on the row count of a two-hour picture read (72,000 rows at 10 a second), of
// restless synthetic features with flashes, swells and cuts, against one median pass by
// std::nth_element over the same composite column in the same run. Goal: within 20x of that pass
// and under one second. Prints both and the ratio.
//
// Beside them, the floor of the same computation: the parts of the detector's work that no form of
// it can leave out, each in its fast form and on the same rows: the shot cuts (two selections over
// a column), the sliding window's median and spread at every row of the first pass and at the peak
// rows of the three later ones, the events' 256-point curves and the event records themselves. The
// floor's ratio to the median pass says how near 20x the whole detector could come.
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
#include "picture/trace/trace_sampling.h"
#include "picture/trace/trace_window.h"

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

// The detector's output on the rows, analysed once: the floor's parts read its composite and events.
const TraceAnalysis& Analysed() {
    static TraceAnalysis* analysed = [] {
        auto* ta = new TraceAnalysis;
        CopyRows(Rows(), *ta);
        AnalyseTraceFrames(*ta, TraceParams{});
        return ta;
    }();
    return *analysed;
}

void BM_FloorShots(benchmark::State& state) {
    const TraceAnalysis& ta = Analysed();
    for (auto _ : state) {
        const TraceShots shots = FindTraceShots(ta.frames, ta.analysisFps);
        benchmark::DoNotOptimize(shots.cuts.data());
    }
}

// The window over every row within its shot, as the detector's thresholds move it: its median and
// spread at every row of the first pass and at the composite's peak rows for three more.
void BM_FloorWindows(benchmark::State& state) {
    const TraceAnalysis& ta = Analysed();
    const int rows = static_cast<int>(ta.frames.size());
    const int half = static_cast<int>(TraceParams{}.adaptiveWindowSec * kFps) / 2;
    std::vector<float> composite(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) composite[i] = ta.frames[i].composite;
    std::vector<char> peak(static_cast<size_t>(rows), 0);
    for (int i = 1; i + 1 < rows; ++i) peak[i] = composite[i] > composite[i - 1] && composite[i] >= composite[i + 1];
    const TraceShots shots = FindTraceShots(ta.frames, ta.analysisFps);
    SortedRowWindow window;
    for (auto _ : state) {
        float sum = 0;
        for (int pass = 0; pass < 4; ++pass) {
            window.Forget();
            for (size_t shot = 0; shot + 1 < shots.cuts.size(); ++shot) {
                const int first = shots.cuts[shot], last = shots.cuts[shot + 1] - 1;
                for (int i = first; i <= last; ++i) {
                    const int lo = std::max(first, i - half), hi = std::min(last, i + half);
                    if (hi - lo + 1 < 3) {
                        window.Forget();
                        continue;
                    }
                    window.MoveTo(composite.data(), lo, hi);
                    if (pass > 0 && !peak[i]) continue;
                    const RobustSpread spread = window.MedianAndMad();
                    sum += spread.median + spread.mad;
                }
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_FloorCurves(benchmark::State& state) {
    const TraceAnalysis& ta = Analysed();
    const int rows = static_cast<int>(ta.frames.size());
    std::vector<float> composite(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) composite[i] = ta.frames[i].composite;
    std::vector<float> curves(ta.events.size() * 256);
    for (auto _ : state) {
        for (size_t k = 0; k < ta.events.size(); ++k) {
            const TraceEvent& event = ta.events[k];
            const float start = std::max(0.0f, event.time - event.suggestedSyncOffset);
            SampleColumnCurveRange(composite.data(), rows, kFps, start, std::min(ta.durationSec, start + event.suggestedDuration),
                                   curves.data() + k * 256, 256);
        }
        benchmark::DoNotOptimize(curves.data());
    }
}

// The event records made, in room kept from the run before (as the detector's are).
void BM_FloorRecords(benchmark::State& state) {
    const size_t count = Analysed().events.size();
    std::vector<TraceEvent> records;
    records.reserve(count);
    for (auto _ : state) {
        records.clear();
        for (size_t k = 0; k < count; ++k) records.emplace_back();
        benchmark::DoNotOptimize(records.data());
    }
}

BENCHMARK(BM_TraceDetector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedianPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorShots)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorWindows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorCurves)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorRecords)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // All run in milliseconds.
    const BenchRunTime detector = reporter.Of("BM_TraceDetector"), median = reporter.Of("BM_MedianPass");
    if (detector.real > 0 && median.real > 0) {
        std::printf("%d rows: detector %.3f s wall / %.3f s processor, one nth_element median %.4f s / %.4f s, "
                    "ratio %.0f wall / %.0f processor (goal <= 20 and under 1 s)\n",
                    kRows, detector.real / 1000, detector.cpu / 1000, median.real / 1000, median.cpu / 1000,
                    detector.real / median.real, median.cpu > 0 ? detector.cpu / median.cpu : 0.0);
        const char* parts[] = {"BM_FloorShots", "BM_FloorWindows", "BM_FloorCurves", "BM_FloorRecords"};
        double floor = 0;
        for (const char* part : parts) floor += reporter.Of(part).real;
        if (floor > 0) {
            std::printf("floor of the same computation %.1f ms = %.1f x the median pass (shots %.1f, windows %.1f, "
                        "curves %.1f, records %.1f x); the detector is %.2f x its floor\n",
                        floor, floor / median.real, reporter.Of(parts[0]).real / median.real,
                        reporter.Of(parts[1]).real / median.real, reporter.Of(parts[2]).real / median.real,
                        reporter.Of(parts[3]).real / median.real, detector.real / floor);
        }
    }
    benchmark::Shutdown();
    return 0;
}

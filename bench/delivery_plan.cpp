// The once-a-frame delivery update of a large session: 2,000 events of five layers (0.5 to 4 s)
// over 30 minutes on 16 busses, each bus declaring half the lanes the repack gives it (at least
// one), so every bus folds. Measured: an unchanged frame (goal under 0.1 ms), a rebuild of the
// plan without comps after one bus's declaration changed, after every bus's did and after every
// layer's gain did (goal under one 60 Hz frame, 16.7 ms), and the track repack of the same session as the yardstick every edit
// already pays. A rebuild fits the busses at once on the CPUs the process may use: its goal is
// wall time, and its processor time counts every thread of the process.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/engine/delivery_preview_plan.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "export/plan/delivery_plan.h"
#include "foundation/allowed_cpus.h"
#include "bench_fit_session.h"
#include "bench_run_times.h"
#include "project/bus_layout.h"
#include "project/project_document.h"
#include "project/track_packing.h"

namespace {

constexpr int kEvents = 2000;

// Builds the session in the program's document once per process; every bus declares half the
// lanes the repack gives it, at least one.
void MakeDeliverySession() {
    static bool made = false;
    if (made) return;
    made = true;
    FillFitSession(gDoc, kEvents, true);
    for (int b = 0; b < kMaxBusses; ++b) {
        Bus& bus = gDoc.trackLayout.buses[b];
        bus.slotCount = 1;
        bus.slots[0].trackCount = std::max(1, bus.tracksUsed / 2);
        bus.slots[0].fmt = kFormatStereo;
    }
}

void BM_UpdateUnchangedFrame(benchmark::State& state) {
    MakeDeliverySession();
    gApp.deliverySummary.hash = -1;
    UpdateDeliveryPlanIfChanged();
    const int stamp = gCurrentDeliveryPlan.layoutHash;
    for (auto _ : state) {
        UpdateDeliveryPlanIfChanged();
        benchmark::DoNotOptimize(gApp.deliverySummary.hash);
    }
    if (gCurrentDeliveryPlan.layoutHash != stamp) state.SkipWithError("an unchanged frame rebuilt the plan");
    state.counters["layers"] = static_cast<double>(gDoc.layers.size());
}
BENCHMARK(BM_UpdateUnchangedFrame)->Unit(benchmark::kMicrosecond);

// A rebuild as an edit causes it: each one follows a change of one bus's declaration (a track
// more, then back), going round the busses, so the other busses' groups keep their inputs.
void BM_RebuildPlanWithoutComps(benchmark::State& state) {
    MakeDeliverySession();
    const TrackLayout declared = gDoc.trackLayout;
    int round = 0;
    for (auto _ : state) {
        Bus& bus = gDoc.trackLayout.buses[round % kMaxBusses];
        bus.slots[0].trackCount += (round / kMaxBusses) % 2 == 0 ? 1 : -1;
        ++round;
        UpdateDeliveryPlanIfChanged();
        benchmark::DoNotOptimize(gCurrentDeliveryPlan.layers.data());
    }
    state.counters["layers"] = static_cast<double>(gDoc.layers.size());
    state.counters["folds"] = static_cast<double>(gApp.deliverySummary.folds);
    state.counters["deferred"] = static_cast<double>(gApp.deliverySummary.deferred);
    gDoc.trackLayout = declared;
}
BENCHMARK(BM_RebuildPlanWithoutComps)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Every bus's declaration changed since the last rebuild: every group is fitted onto another track
// count, over the same layers as the last fit.
void BM_RebuildPlanEveryBusChanged(benchmark::State& state) {
    MakeDeliverySession();
    const TrackLayout declared = gDoc.trackLayout;
    int round = 0;
    for (auto _ : state) {
        for (int b = 0; b < kMaxBusses; ++b) gDoc.trackLayout.buses[b].slots[0].trackCount += round % 2 == 0 ? 1 : -1;
        ++round;
        UpdateDeliveryPlanIfChanged();
        benchmark::DoNotOptimize(gCurrentDeliveryPlan.layers.data());
    }
    state.counters["folds"] = static_cast<double>(gApp.deliverySummary.folds);
    gDoc.trackLayout = declared;
}
BENCHMARK(BM_RebuildPlanEveryBusChanged)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The worst rebuild: every layer's gain changed since the last one (as a global edit does), so every
// group is fitted from scratch and every layer copied again.
void BM_RebuildPlanEveryLayerChanged(benchmark::State& state) {
    MakeDeliverySession();
    std::vector<float> gains;
    for (const Layer& layer : gDoc.layers) gains.push_back(layer.layerGain);
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (std::size_t i = 0; i < gains.size(); ++i) {
            gDoc.layers[i].layerGain = round % 2 == 0 ? gains[i] : gains[i] * 1.001f;
        }
        gDoc.layersEditGeneration.fetch_add(1);
        UpdateDeliveryPlanIfChanged();
        benchmark::DoNotOptimize(gCurrentDeliveryPlan.layers.data());
    }
    for (std::size_t i = 0; i < gains.size(); ++i) gDoc.layers[i].layerGain = gains[i];
    gDoc.layersEditGeneration.fetch_add(1);
    state.counters["folds"] = static_cast<double>(gApp.deliverySummary.folds);
}
BENCHMARK(BM_RebuildPlanEveryLayerChanged)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_RepackAllTracks(benchmark::State& state) {
    MakeDeliverySession();
    for (auto _ : state) {
        RepackAllTracks(gDoc);
        benchmark::DoNotOptimize(gDoc.layoutHash);
    }
    state.counters["layers"] = static_cast<double>(gDoc.layers.size());
}
BENCHMARK(BM_RepackAllTracks)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const BenchRunTime frame = reporter.Of("BM_UpdateUnchangedFrame");  // microseconds
    const BenchRunTime rebuild = reporter.Of("BM_RebuildPlanWithoutComps");  // milliseconds
    const BenchRunTime everyBus = reporter.Of("BM_RebuildPlanEveryBusChanged");  // milliseconds
    const BenchRunTime everyLayer = reporter.Of("BM_RebuildPlanEveryLayerChanged");  // milliseconds
    const BenchRunTime repack = reporter.Of("BM_RepackAllTracks");  // milliseconds
    if (frame.cpu > 0) {
        std::printf("unchanged frame %.4f ms processor / %.4f ms wall (goal under 0.1 ms)\n", frame.cpu / 1000,
                    frame.real / 1000);
    }
    const int cpus = AllowedCpuCount();
    const auto rebuildLine = [&](const char* what, const BenchRunTime& time) {
        if (time.cpu <= 0) return;
        std::printf("rebuild without comps after %s %.2f ms wall on %d CPU%s (goal under 16.7 ms), %.2f ms processor "
                    "over all threads\n",
                    what, time.real, cpus, cpus == 1 ? "" : "s", time.cpu);
    };
    rebuildLine("one bus's declaration changed", rebuild);
    rebuildLine("every bus's declaration changed", everyBus);
    rebuildLine("every layer's gain changed", everyLayer);
    if (rebuild.cpu > 0 && repack.cpu > 0) {
        std::printf("track repack %.2f ms processor; rebuild / repack = %.2f processor, %.2f wall\n", repack.cpu,
                    rebuild.cpu / repack.cpu, reporter.RealRatio("BM_RebuildPlanWithoutComps", "BM_RepackAllTracks"));
    }
    benchmark::Shutdown();
    return 0;
}

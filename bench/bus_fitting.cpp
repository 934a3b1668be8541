// The delivery fit of a large session against the track repack of the same layers: events of five
// layers (0.5 to 4 s) spread over 30 minutes on 16 busses, each bus declaring half the lanes the
// repack gives it (at least one), so every bus folds. No comp is rendered. The goal: the fit of
// 5,000 layers within one 60 Hz frame (16.7 ms), since the Track Layout panel and the timeline
// rebuild plans while the user edits. The fit's time includes copying the layers into the plan,
// as every plan build does.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "export/plan/bus_fitting.h"
#include "export/plan/delivery_plan.h"
#include "bench_fit_session.h"
#include "project/bus_layout.h"
#include "project/project_document.h"
#include "project/track_packing.h"

namespace {

std::unique_ptr<ProjectDocument> MakeFitSession(int layerCount) {
    auto document = std::make_unique<ProjectDocument>();
    FillFitSession(*document, layerCount / kFitLayersPerEvent, false);
    return document;
}

// One group per bus: half the bus's repacked lanes, at least one.
std::vector<DeliveryGroup> TightGroups(const ProjectDocument& document) {
    std::vector<DeliveryGroup> groups;
    for (int b = 0; b < kMaxBusses; ++b) {
        DeliveryGroup group;
        group.bus = b;
        const int tracks = std::max(1, document.trackLayout.buses[b].tracksUsed / 2);
        for (int t = 0; t < tracks; ++t) group.tracks.push_back(t);
        groups.push_back(group);
    }
    return groups;
}

void BM_FitBusses(benchmark::State& state) {
    const auto document = MakeFitSession(static_cast<int>(state.range(0)));
    const std::vector<DeliveryGroup> groups = TightGroups(*document);
    std::vector<std::vector<int>> lists(groups.size());
    for (std::size_t i = 0; i < document->layers.size(); ++i) {
        lists[static_cast<std::size_t>(document->layers[i].group)].push_back(static_cast<int>(i));
    }
    std::size_t folds = 0, overflowed = 0;
    for (auto _ : state) {
        DeliveryPlan plan;
        // As a plan build does: room for the comps up front, so appending them never moves the
        // layers (a fit makes fewer comps than it has layers).
        plan.layers.reserve(document->layers.size() * 2);
        plan.layers = document->layers;
        plan.sessionLayerCount = static_cast<int>(plan.layers.size());
        FitContext context;
        context.plan = &plan;
        context.events = &document->events;
        context.groups = &groups;
        std::vector<int> overflow;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            FitBusToDeclaration(context, static_cast<int>(g), lists[g], &overflow);
        }
        folds = plan.folds.size();
        overflowed = overflow.size();
        benchmark::DoNotOptimize(plan.layers.data());
    }
    state.counters["layers"] = static_cast<double>(document->layers.size());
    state.counters["folds"] = static_cast<double>(folds);
    state.counters["unplaced"] = static_cast<double>(overflowed);
}
BENCHMARK(BM_FitBusses)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The share of the fit's time that is the copy every plan build makes.
void BM_CopyIntoPlan(benchmark::State& state) {
    const auto document = MakeFitSession(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        DeliveryPlan plan;
        plan.layers.reserve(document->layers.size() * 2);
        plan.layers = document->layers;
        benchmark::DoNotOptimize(plan.layers.data());
    }
}
BENCHMARK(BM_CopyIntoPlan)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_RepackSameLayers(benchmark::State& state) {
    const auto document = MakeFitSession(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        RepackAllTracks(*document);
        benchmark::DoNotOptimize(document->layoutHash);
    }
    state.counters["layers"] = static_cast<double>(document->layers.size());
}
BENCHMARK(BM_RepackSameLayers)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

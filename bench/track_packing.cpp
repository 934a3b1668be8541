// The full track repack of a large session: 20,000 layers (4,000 events of five layers each) on
// 16 busses, events spread over 30 minutes with layers of 0.5 to 4 s. The goal is well under one
// frame (5 ms), since edits and clip trims repack on the UI thread.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "project/bus_layout.h"
#include "project/project_document.h"
#include "project/track_packing.h"

namespace {

constexpr int kEvents = 4000;
constexpr int kLayersPerEvent = 5;

std::unique_ptr<ProjectDocument> MakeSession() {
    auto document = std::make_unique<ProjectDocument>();
    InitProjectDocument(*document);
    TrackLayout& layout = document->trackLayout;
    for (int b = 3; b < kMaxBusses; ++b) layout.buses[b].busId = layout.nextBusId++;
    layout.busCount = kMaxBusses;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> time(0.0f, 1800.0f);
    std::uniform_real_distribution<float> offset(0.0f, 0.5f);
    std::uniform_real_distribution<float> length(0.5f, 4.0f);
    std::uniform_real_distribution<float> gain(0.2f, 1.5f);
    document->events.resize(kEvents);
    document->layers.reserve(kEvents * kLayersPerEvent);
    for (int e = 0; e < kEvents; ++e) {
        Event& event = document->events[e];
        event.time = time(random);
        event.groupOverride = e % kMaxBusses;
        event.hero = e % 50 == 0;
        for (int k = 0; k < kLayersPerEvent; ++k) {
            Layer layer;
            layer.eventIdx = e;
            layer.startTime = event.time + offset(random);
            layer.duration = length(random);
            layer.layerGain = gain(random);
            document->layers.push_back(layer);
        }
    }
    return document;
}

void BM_RepackAllTracks(benchmark::State& state) {
    auto document = MakeSession();
    RepackAllTracks(*document);
    for (auto _ : state) {
        RepackAllTracks(*document);
        benchmark::DoNotOptimize(document->layoutHash);
    }
    int lanes = 0;
    for (int b = 0; b < kMaxBusses; ++b) lanes += document->trackLayout.buses[b].tracksUsed;
    state.counters["layers"] = static_cast<double>(document->layers.size());
    state.counters["lanes"] = lanes;
}
BENCHMARK(BM_RepackAllTracks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

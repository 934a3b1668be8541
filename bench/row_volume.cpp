// A layer row's volume drag and an event's mute on a large built session: each step gives every
// voice the gain the next build would (the layer's base gain, its event held to unit power, the
// timeline held under its ceiling), and holds the engine lock for all of it. The Events tab calls
// the volume once per frame while a row's fader is dragged, so the goal is well under one frame
// (5 ms, goal_us) for 3,000 and 10,000 voices (events of three layers over 30 minutes). The time
// column is one call, in microseconds; yardstick_us is what setting only the dragged layer's voices
// costs, as the step did before it normalised.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>

#include "app/edit/batch_event_commands.h"
#include "app/edit/layer_row_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/gain_normalisation.h"
#include "audio/mix/layer_render.h"
#include "audio/mix/mix_engine.h"
#include "project/event.h"
#include "project/layer.h"
#include "project/project_document.h"

namespace {

constexpr int kLayersPerEvent = 3;
constexpr double kGoalMicroseconds = 5000.0;

// A built session of `voices` voices, one per layer, as a build leaves it.
void MakeBuiltSession(int voices) {
    InitProjectDocument(gDoc);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> time(0.0f, 1800.0f);
    std::uniform_real_distribution<float> offset(0.0f, 0.3f);
    std::uniform_real_distribution<float> length(0.3f, 4.0f);
    std::uniform_real_distribution<float> peak(0.05f, 0.95f);
    const int events = voices / kLayersPerEvent;
    gDoc.events.resize(static_cast<std::size_t>(events));
    gDoc.layers.clear();
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    gEngine.voices.clear();
    gEngine.voices.resize(static_cast<std::size_t>(events * kLayersPerEvent));
    for (int e = 0; e < events; ++e) {
        gDoc.events[static_cast<std::size_t>(e)].time = time(random);
        for (int k = 0; k < kLayersPerEvent; ++k) {
            Layer layer;
            layer.eventIdx = e;
            layer.startTime = gDoc.events[static_cast<std::size_t>(e)].time + offset(random);
            layer.duration = length(random);
            Voice& voice = gEngine.voices[gDoc.layers.size()];
            voice.layerIndex = static_cast<int>(gDoc.layers.size());
            voice.layerId = layer.id;
            voice.overviewPeak = peak(random);
            CopyLayerFieldsToVoice(voice, layer);
            voice.baseGain = voice.gain;
            gDoc.layers.push_back(layer);
        }
    }
    NormalizeVoiceGainsLocked(gEngine, true);
}

void Report(benchmark::State& state, double yardstick) {
    state.counters["voices"] = static_cast<double>(state.range(0));
    state.counters["goal_us"] = kGoalMicroseconds;
    if (yardstick > 0.0) state.counters["yardstick_us"] = yardstick;
}

// What setting the dragged layer's own voices costs, without the normalisation.
double LayerVoicesOnlyMicroseconds(int layerIndex) {
    constexpr int kRounds = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        const Layer& layer = gDoc.layers[static_cast<std::size_t>(layerIndex)];
        for (Voice& voice : gEngine.voices) {
            if (voice.layerIndex == layerIndex) voice.baseGain = LayerVoiceGain(layer, voice);
        }
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    return took.count() / kRounds;
}

void BM_LayerVolumeStep(benchmark::State& state) {
    MakeBuiltSession(static_cast<int>(state.range(0)));
    const int layer = static_cast<int>(gDoc.layers.size()) / 2;
    float dB = -6.0f;
    for (auto _ : state) {
        SetLayerVolumeDb(layer, dB);
        dB = dB < 5.0f ? dB + 0.25f : -6.0f;
    }
    Report(state, LayerVoicesOnlyMicroseconds(layer));
}
BENCHMARK(BM_LayerVolumeStep)->Arg(3000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_EventMuteToggle(benchmark::State& state) {
    MakeBuiltSession(static_cast<int>(state.range(0)));
    const int event = static_cast<int>(gDoc.events.size()) / 2;
    for (auto _ : state) ToggleEventMute(event);
    Report(state, 0.0);
}
BENCHMARK(BM_EventMuteToggle)->Arg(3000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

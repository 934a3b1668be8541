// Rendering 100 alloy layers of 4 s at 48 kHz on one thread, per algorithm (0 crossover blend,
// 1 spectral, 2 band switching, 3 modulated), mono and stereo. The sources are decoded once before
// timing (the source cache stays warm) and the alloy cache is emptied before every pass, so each
// pass runs every algorithm in full. Counters come from the process's CPU time, the cost on one core
// also on a busy machine: the mean time per layer (mean_layer_ms) and the multiple of real time
// (seconds of layer audio rendered per second of one core).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/render/alloy_cache.h"
#include "audio/render/voice.h"
#include "audio/source/source_cache.h"
#include "bench_sound_files.h"
#include "project/layer.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFiles = 12;
constexpr int kLayers = 100;
constexpr float kLayerSeconds = 4.0f;
constexpr int kFileSeconds = 6;

// Twelve 6-second files, mono and stereo in turn: noise under tones that swell at different rates.
const std::vector<std::string>& SourceFiles() {
    static BenchFolder folder("qv_bench_alloy");
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> out;
        std::uint32_t state = 7;
        for (int f = 0; f < kFiles; ++f) {
            const int channels = 1 + f % 2;
            const int frames = kFileSeconds * kRate;
            std::vector<short> samples(static_cast<std::size_t>(frames) * channels);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                state = state * 1664525u + 1013904223u;
                const double t = static_cast<double>(i / channels) / kRate;
                const double noise = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
                const double tone = std::sin(2.0 * 3.14159265 * (80.0 + 140.0 * f) * t) * (0.5 + 0.5 * std::sin((1 + f) * t));
                samples[i] = static_cast<short>(32767.0 * (0.15 * noise + 0.3 * tone));
            }
            const std::string path = (folder.path / ("source" + std::to_string(f) + ".wav")).string();
            if (WriteBenchWav(path, samples, channels, kRate)) out.push_back(path);
        }
        return out;
    }();
    return paths;
}

std::vector<Layer> AlloyLayers(int algo) {
    const std::vector<std::string>& files = SourceFiles();
    std::vector<Layer> layers(kLayers);
    for (int i = 0; i < kLayers; ++i) {
        Layer& layer = layers[static_cast<std::size_t>(i)];
        const auto file = [&](int k) { return files[static_cast<std::size_t>((i + k) % files.size())]; };
        layer.procMode = kProcAlloy;
        layer.alloyAlgo = algo;
        layer.filepath = file(0);
        layer.sourceOffset = 0.1f * static_cast<float>(i % 10);
        layer.sourceDuration = 3.0f;  // shorter than the layer: looped
        layer.duration = kLayerSeconds;
        layer.alloyMid = LayerSource{file(3), "", 0.5f, 5.0f, "mid"};
        layer.alloyHigh = LayerSource{file(5), "", 0.2f, 5.0f, "high"};
        layer.alloyEnv = LayerSource{file(8), "", 0.0f, 5.0f, "env"};
        layer.alloyMorph = static_cast<float>(i % 5) / 4.0f;
        layer.alloyCurves = true;
        float* weight = layer.alloyWeight.Edit();
        float* intensity = layer.alloyIntensity.Edit();
        for (int p = 0; p < kShortCurvePoints; ++p) {
            weight[p] = 0.5f + 0.4f * std::sin(0.3f * static_cast<float>(p + i));
            intensity[p] = 0.6f + 0.3f * std::cos(0.2f * static_cast<float>(p));
        }
    }
    return layers;
}

void BM_RenderAlloyLayers(benchmark::State& state) {
    const int algo = static_cast<int>(state.range(0));
    const bool stereo = state.range(1) != 0;
    std::vector<Layer> layers = AlloyLayers(algo);
    Voice voice;
    ClearAlloyCache();
    for (const Layer& layer : layers) RenderAlloyCached(layer, kRate, stereo, voice);  // warms the source cache
    int rendered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ClearAlloyCache();
        rendered = 0;
        state.ResumeTiming();
        for (const Layer& layer : layers) rendered += RenderAlloyCached(layer, kRate, stereo, voice) ? 1 : 0;
        benchmark::DoNotOptimize(voice.left.data());
    }
    if (rendered != kLayers) state.SkipWithError("an alloy layer did not render");
    constexpr auto kPerSecond = benchmark::Counter::kIsIterationInvariantRate;
    state.counters["layers/s"] = benchmark::Counter(static_cast<double>(kLayers), kPerSecond);
    state.counters["mean_layer_ms"] =
        benchmark::Counter(1e-3 * kLayers, kPerSecond | benchmark::Counter::kInvert);
    state.counters["x realtime"] = benchmark::Counter(static_cast<double>(kLayers) * kLayerSeconds, kPerSecond);
    ClearAlloyCache();
}

BENCHMARK(BM_RenderAlloyLayers)
    ->ArgNames({"algo", "stereo"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();

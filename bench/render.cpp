// Rendering 500 region layers of 3 s each from 50 source files into an engine, as a full build's
// render pass does: with the source cache cold (every region decoded) and warm (regions copied out
// of the cache). Counters: layers per second and the multiple of real time (seconds of layer audio
// rendered per second), and the slowest single layer (worst_layer_ms) beside the mean (mean_layer_ms).

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/mix/layer_render.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/source_cache.h"
#include "project/layer.h"

namespace {

// Two benchmarks share RenderPass and differ only in what the source cache holds when timing
// starts. SourceFiles writes the WAV files on its first call, and RegionLayers describes 500 cuts
// from them. RenderPass then renders every cut in order into one engine, which is reset before
// each pass. Timing covers the render loop, while cache clearing, engine resets and the warm-up
// pass stay outside it.
constexpr int kRate = 48000;
constexpr int kFiles = 50;
constexpr int kLayers = 500;
constexpr float kLayerSeconds = 3.0f;
constexpr double kFileSeconds = 12.0;

// Fifty 12-second files, mono and stereo in turn, of noise under a swelling tone.
const std::vector<std::string>& SourceFiles() {
    // The static initialiser runs once per process, so the call made for every layer in
    // RegionLayers returns the same list without writing anything again.
    static const std::vector<std::string> paths = [] {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qv_bench_render";
        std::filesystem::create_directories(folder);
        std::vector<std::string> out;
        // The noise state carries on from one file to the next, so the files differ in noise,
        // while the fixed start value makes each run produce the same samples.
        std::uint32_t state = 1;
        for (int f = 0; f < kFiles; ++f) {
            const std::string path = (folder / ("source" + std::to_string(f) + ".wav")).string();
            SF_INFO info{};
            info.samplerate = kRate;
            info.channels = 1 + f % 2;
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
            SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
            const int frames = static_cast<int>(kFileSeconds * kRate);
            std::vector<float> samples(static_cast<std::size_t>(frames * info.channels));
            for (std::size_t i = 0; i < samples.size(); ++i) {
                state = state * 1664525u + 1013904223u;
                // Integer division turns the interleaved sample index into a frame index. In a
                // stereo file samples 6 and 7 both belong to frame 3, so both channels carry the
                // same tone but different noise.
                const double t = static_cast<double>(i / info.channels) / kRate;
                // The shifted state is below 2^24, so the noise stays within 0.1 either way. The
                // tone adds at most 0.3, which keeps the sum clear of clipping.
                samples[i] = static_cast<float>(0.1 * (static_cast<double>(state >> 8) / 8388608.0 - 1.0) +
                                                0.3 * std::sin(2.0 * 3.14159265 * (110.0 + 20.0 * f) * t) *
                                                    (0.5 + 0.5 * std::sin(t)));
            }
            // The count is in frames, not samples: 576,000 here, for a buffer of twice that many
            // floats when the file is stereo.
            sf_writef_float(file, samples.data(), frames);
            sf_close(file);
            out.push_back(path);
        }
        return out;
    }();
    return paths;
}

std::vector<Layer> RegionLayers() {
    std::vector<Layer> layers(kLayers);
    for (int i = 0; i < kLayers; ++i) {
        Layer& layer = layers[static_cast<std::size_t>(i)];
        layer.filepath = SourceFiles()[static_cast<std::size_t>(i % kFiles)];
        // Integer division moves the cut on by 0.8 s after each round of the 50 files. Layer 499
        // starts 7.2 s into its file and ends at 10.2 s, inside the 12 s available. Neighbouring
        // cuts of one file overlap by 2.2 s.
        layer.sourceOffset = 0.8f * static_cast<float>(i / kFiles);
        layer.sourceDuration = kLayerSeconds;
        layer.duration = kLayerSeconds;
        layer.startTime = 0.5f * static_cast<float>(i);
        layer.weight = static_cast<float>(i % 10) / 10.0f;
        // Source channels alternate every layer and the format repeats every three, so mono and
        // stereo sources each meet both formats.
        layer.fmt = i % 3 == 0 ? kFormatStereo : kFormatMono;
        layer.group = i % 4;
    }
    return layers;
}

void RenderPass(benchmark::State& state, bool warm) {
    std::vector<Layer> layers = RegionLayers();
    auto engine = std::make_unique<MixEngine>();
    // Clearing here in both modes keeps sources cached by an earlier repetition or benchmark from
    // leaking into this one.
    ClearSourceCache();
    if (warm) {
        // The untimed pass uses the same layers and arguments as the timed ones, so it requests
        // exactly the regions they will ask for.
        ResetEngine(*engine, kRate, kLayers);
        for (int i = 0; i < kLayers; ++i) RenderLayer(*engine, layers[i], i, kRate, nullptr, 0, nullptr, 0, 0, false);
    }
    double worstSeconds = 0.0;
    double totalSeconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        // The cold case must clear before every pass, otherwise only the first iteration would
        // have to decode.
        if (!warm) ClearSourceCache();
        ResetEngine(*engine, kRate, kLayers);
        state.ResumeTiming();
        for (int i = 0; i < kLayers; ++i) {
            // Each layer has its own clock readings because the benchmark's timer sees only the
            // whole pass and could not show a single slow layer.
            const auto begin = std::chrono::steady_clock::now();
            RenderLayer(*engine, layers[i], i, kRate, nullptr, 0, nullptr, 0, 0, false);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            worstSeconds = std::max(worstSeconds, seconds);
            totalSeconds += seconds;
        }
        benchmark::DoNotOptimize(engine->voices.data());
    }
    const double renders = double(state.iterations()) * kLayers;
    state.counters["worst_layer_ms"] = worstSeconds * 1e3;
    state.counters["mean_layer_ms"] = renders > 0 ? totalSeconds * 1e3 / renders : 0.0;
    // This flag multiplies the value by the iteration count before dividing by elapsed time, so
    // the counters take the figures of one pass. A pass of 0.5 s gives 1000 layers/s and, with
    // 1500 s of audio, 3000 times real time.
    constexpr auto kPerSecond = benchmark::Counter::kIsIterationInvariantRate;
    state.counters["layers/s"] = benchmark::Counter(static_cast<double>(kLayers), kPerSecond);
    state.counters["x realtime"] = benchmark::Counter(static_cast<double>(kLayers) * kLayerSeconds, kPerSecond);
}

void BM_RenderRegionLayersColdCache(benchmark::State& state) { RenderPass(state, false); }
void BM_RenderRegionLayersWarmCache(benchmark::State& state) { RenderPass(state, true); }

// Each repetition calls RenderPass afresh and only aggregates are printed, so the mean shown for
// worst_layer_ms averages the five repetitions' worst layers and is not the slowest of all.
BENCHMARK(BM_RenderRegionLayersColdCache)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RenderRegionLayersWarmCache)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();

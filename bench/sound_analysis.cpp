// Library analysis of 200 ten-second stereo 48 kHz files against libsndfile decoding the same files
// alone, both spread over every core. Prints the ratio of the two mean times after the runs.

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "audio/source/sndfile_open.h"
#include "bench_sound_files.h"
#include "library/analysis/sound_analysis.h"

namespace {

// Three benchmarks run over the same generated files: a bare decode, a decode with transforms, and
// the full analysis. Each hands a callback to ForEachFileOnAllCores and gives every worker its own
// working storage, indexed by worker number. The files are created by the first call to Files(),
// which each benchmark makes before its timed loop. After the runs, main looks up the mean times
// by benchmark name and prints them as ratios to the bare decode.
constexpr int kRate = 48000;
constexpr int kFiles = 200;
constexpr int kFrames = kRate * 10;

// The generated files, in a temporary folder removed at exit.
struct BenchFiles {
    // As a member, the folder is initialised before the constructor body runs, which needs its
    // path for writing the files.
    BenchFolder folder{"qv_bench_analysis"};
    std::vector<std::string> paths;
    BenchFiles() {
        // One interleaved stereo block of 960,000 values serves all the files, since each pass of
        // the outer loop overwrites every entry.
        std::vector<short> block(static_cast<std::size_t>(kFrames) * 2);
        std::uint32_t state = 7;
        for (int f = 0; f < kFiles; ++f) {
            // Tones run from 60 Hz to 7423 Hz for the last file, well below half the sample rate.
            const double hz = 60.0 + 37.0 * f;
            for (int i = 0; i < kFrames; ++i) {
                state = state * 1664525u + 1013904223u;
                const double noise = (static_cast<double>(state >> 8) / 8388608.0 - 1.0) * 0.05;
                const double tone = 0.3 * std::sin(2.0 * 3.14159265358979 * hz * i / kRate);
                // Noise is added on the left and subtracted on the right, so the channels differ:
                // their sum holds only tone, their difference only noise. The peak of 0.35 scales
                // to about 11,468, which fits a short.
                block[2 * static_cast<std::size_t>(i)] = static_cast<short>(std::lround((tone + noise) * 32767));
                block[2 * static_cast<std::size_t>(i) + 1] = static_cast<short>(std::lround((tone - noise) * 32767));
            }
            const std::string path = (folder.path / ("file_" + std::to_string(f) + ".wav")).string();
            // A file that fails to write is left out of the list, so all three benchmarks still
            // work through the same set.
            if (WriteBenchWav(path, block, 2, kRate)) paths.push_back(path);
        }
    }
};

const BenchFiles& Files() {
    static const BenchFiles files;
    return files;
}

void BM_DecodeOnly(benchmark::State& state) {
    Files();
    // Workers run at once, so each needs a buffer of its own. The indexing relies on worker
    // numbers staying below AllowedCpuCount().
    std::vector<std::vector<float>> buffers(static_cast<unsigned>(AllowedCpuCount()));
    std::atomic<std::int64_t> frames{0};
    for (auto _ : state) {
        ForEachFileOnAllCores(Files().paths, [&](const std::string& path, int worker) {
            frames += DecodeWholeFile(path, buffers[static_cast<std::size_t>(worker)]);
        });
    }
    benchmark::DoNotOptimize(frames.load());
}

// Decode and the transforms alone: how close the goal can come.
void BM_DecodeAndTransformsOnly(benchmark::State& state) {
    Files();
    const int workers = AllowedCpuCount();
    std::vector<std::unique_ptr<AnalysisFloor>> floors;
    // Building these before the loop keeps their construction out of the measured time.
    for (int w = 0; w < workers; ++w) floors.push_back(std::make_unique<AnalysisFloor>());
    for (auto _ : state) {
        ForEachFileOnAllCores(Files().paths, [&](const std::string& path, int worker) {
            floors[static_cast<std::size_t>(worker)]->Run(path, false);
        });
    }
}

void BM_Analyse(benchmark::State& state) {
    Files();
    const int workers = AllowedCpuCount();
    std::vector<FftScratch> scratch(static_cast<std::size_t>(workers));
    // Several workers may count a success at the same moment, hence the atomic.
    std::atomic<int> analysed{0};
    for (auto _ : state) {
        ForEachFileOnAllCores(Files().paths, [&](const std::string& path, int worker) {
            LibraryFile row = InitLibraryFile();
            if (AnalyseAudioFile(path, row, &scratch[static_cast<std::size_t>(worker)])) ++analysed;
            benchmark::DoNotOptimize(row.weight);
        });
    }
    // Dividing by the iterations gives files per pass: 1000 successes over 5 iterations show as
    // 200, and a lower figure means some files failed.
    state.counters["analysed"] = analysed.load() / static_cast<double>(state.iterations());
}


}  // namespace

// Real time is used because the default CPU time covers the main thread and would miss work done
// on other threads. Both UseRealTime and Iterations(5) add to the reported name, so changing
// either means changing the lookup keys in main.
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DecodeAndTransformsOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Analyse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MeanReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double decode = reporter.meanTime["BM_DecodeOnly/iterations:5/real_time"];
    const double transforms = reporter.meanTime["BM_DecodeAndTransformsOnly/iterations:5/real_time"];
    const double analyse = reporter.meanTime["BM_Analyse/iterations:5/real_time"];
    // The guard skips the line when either time is zero, which also prevents a division by zero.
    // Means of 100 and 250 would print 2.50.
    if (decode > 0.0 && analyse > 0.0) {
        std::printf("analysis / bare decode: %.2f (goal: at most 3), %u allowed CPUs\n", analyse / decode,
                    AllowedCpuCount());
    }
    if (decode > 0.0 && transforms > 0.0) {
        std::printf("decode and transforms alone / bare decode: %.2f\n", transforms / decode);
    }
    benchmark::Shutdown();
    return 0;
}

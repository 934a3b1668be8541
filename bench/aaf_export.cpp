// The AAF export of a ten-minute session (100 mono layers of six seconds, their Voices already
// rendered, written without handles so the essence is the Voices' samples) beside sox writing the
// same samples as 100 mono 24-bit WAV files from raw floats. Prints our time over sox's after the
// runs (goal: 1.5 or less).
//
// sox is a benchmark-only tool (Debian's sox package); its run is left out when it is missing.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_run_times.h"
#include "aaf/write/aaf_export.h"
#include "audio/mix/mix_engine.h"
#include "export/wav/export_failure.h"

namespace {

// Two benchmarks share one session, built once on first use: TenMinutes fills the layers and
// voices in memory and also writes each voice's samples to a raw file. The export works from the
// layers and voices while sox reads the raw files, so both sides start from the same noise. main
// runs both through a reporter that collects their times, then prints the ratio if it is above
// zero.
constexpr int kRate = 48000;
constexpr int kLayers = 100;
constexpr int kLayerFrames = kRate * 6;

std::string Folder() {
    static const std::string folder = [] {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array, not a
        // pointer to a literal. The static around it keeps later calls from making a second
        // folder.
        char pattern[] = "/tmp/qvbench-aaf-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

struct Session {
    std::unique_ptr<MixEngine> engine = std::make_unique<MixEngine>();
    std::vector<Layer> layers;
    std::vector<std::string> raws;  // each layer's samples as raw floats for sox
};

const Session& TenMinutes() {
    static const Session session = [] {
        Session s;
        // Xorshift state: it must not be zero, which the shifts would keep at zero. The fixed seed
        // repeats the same noise in each run.
        uint32_t state = 2463534242u;
        for (int i = 0; i < kLayers; ++i) {
            Layer layer;
            layer.name = "Layer " + std::to_string(i);
            layer.filepath = "/nonexistent/source.wav";  // never read without handles
            // Layers lie end to end: layer 99 starts at 594 s and ends at 600 s, the duration
            // passed to the export.
            layer.startTime = 6.0f * static_cast<float>(i);
            layer.duration = 6.0f;
            layer.group = 0;
            layer.groupTrack = i % 8;
            layer.track = i % 8;
            s.layers.push_back(layer);
            Voice voice;
            InitVoice(voice);
            voice.left.resize(kLayerFrames);
            for (float& sample : voice.left) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                // The signed 32-bit value over 2^32 lies between -0.5 and 0.5; -2147483648 gives
                // -0.5.
                sample = static_cast<float>(static_cast<int32_t>(state)) / 4294967296.0f;
            }
            voice.frameCount = kLayerFrames;
            voice.layerIndex = i;
            voice.start = layer.startTime;
            const std::string raw = Folder() + "/raw" + std::to_string(i) + ".f32";
            FILE* file = std::fopen(raw.c_str(), "wb");
            if (file != nullptr) {
                std::fwrite(voice.left.data(), sizeof(float), voice.left.size(), file);
                std::fclose(file);
            }
            s.raws.push_back(raw);
            s.engine->voices.push_back(std::move(voice));
        }
        return s;
    }();
    return session;
}

void BM_ExportAAF(benchmark::State& state) {
    const Session& s = TenMinutes();
    AafExportArgs args;
    args.layers = &s.layers;
    args.engine = s.engine.get();
    args.sampleRate = kRate;
    args.busNames = {"FX"};
    args.withHandles = false;
    args.fillVirtual = false;
    args.fps = 25.0f;
    args.duration = 600.0f;
    int run = 0;
    for (auto _ : state) {
        ClearExportFailureReason();
        args.outDir = Folder() + "/out" + std::to_string(run++);
        if (!ExportAAF(args)) state.SkipWithError("export failed");
        // Deleting the output stays out of the measured time.
        state.PauseTiming();
        std::error_code error;
        std::filesystem::remove_all(args.outDir, error);
        state.ResumeTiming();
    }
}

void BM_SoxEssence(benchmark::State& state) {
    if (std::system("command -v sox > /dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed");
        return;
    }
    const Session& s = TenMinutes();
    for (auto _ : state) {
        for (std::size_t i = 0; i < s.raws.size(); ++i) {
            // Raw floats carry no header, so rate and channel count are spelled out and must agree
            // with kRate. Each file costs a shell and a sox start, both inside the measured time.
            const std::string command = "sox -t f32 -r 48000 -c 1 '" + s.raws[i] + "' -b 24 -e signed-integer '" +
                                        Folder() + "/sox" + std::to_string(i) + ".wav'";
            if (std::system(command.c_str()) != 0) state.SkipWithError("sox failed");
        }
    }
}

// Wall-clock time is needed because sox works in child processes, whose CPU time is not this
// process's own.
BENCHMARK(BM_ExportAAF)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(3);
BENCHMARK(BM_SoxEssence)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunTimesReporter reporter("mean");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const double ratio = reporter.RealRatio("BM_ExportAAF", "BM_SoxEssence"); ratio > 0) {
        std::printf("BM_ExportAAF / BM_SoxEssence = %.2f (goal: 1.5 or less)\n", ratio);
    }
    std::error_code error;
    std::filesystem::remove_all(Folder(), error);
    return 0;
}

// The WAV export of a 10-minute session of 200 events on three busses: the mixdown, the stems and
// the tracks, each kind timed whole; then the writing stage alone (the same files written by the
// Broadcast WAV writers from memory) and sox writing the same number of 24-bit samples from raw
// float files. Prints each stage's time, the writing stage over sox and the whole export (rendered
// and written, its files side by side) over sox (goal: 1.2 or less).
//
// sox is a benchmark-only tool (Debian's sox package); its run is left out when it is missing.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/mix/mix_engine.h"
#include "audio/render/voice.h"
#include "export/job/wav_export.h"
#include "export/wav/bext_provenance.h"
#include "export/wav/bwf_writers.h"
#include "bench_export_session.h"

namespace {

constexpr int kRate = 48000;
constexpr float kSeconds = 600.0f;
constexpr int64_t kFrames = int64_t{kRate} * 600;
constexpr int kEvents = kExportBenchEvents;
constexpr int kBusses = kExportBenchBusses;
constexpr int kLanes = kExportBenchLanes;

std::string Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/qvbench-wavexport-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

// 200 events of 2.5 s spread over the ten minutes, each a mono Voice on one of three busses and
// one of two lanes.
struct BenchSession {
    std::unique_ptr<MixEngine> engine = std::make_unique<MixEngine>();
    DeliveryPlan plan;
    ExportJobSettings settings;
    std::vector<std::string> perEventIXML = std::vector<std::string>(kEvents);
    std::string sessionIXML = "<BWFXML>\n</BWFXML>\n";

    BenchSession() {
        settings.outDir = Folder() + "/Export";
        FillExportBenchSession(*engine, plan, kSeconds, kRate);
    }

    int Export(int kind) {
        WavExportOptions options;
        options.kind = kind;
        options.exportName = "Reel";
        options.perEventIXML = &perEventIXML;
        options.sessionIXML = &sessionIXML;
        return ExportWAV(settings, plan, *engine, kRate, plan.layout, kSeconds, options, -1.0f, -1.0f);
    }
};

BenchSession& Session() {
    static BenchSession session;
    return session;
}

// Seconds of each stage of the last run, by name.
std::map<std::string, double>& Stages() {
    static std::map<std::string, double> stages;
    return stages;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ExportKinds(benchmark::State& state) {
    BenchSession& s = Session();
    for (auto _ : state) {
        const std::pair<const char*, int> kinds[] = {
            {"mixdown", kExportMixdown}, {"stems", kExportStems}, {"tracks", kExportTracks}};
        for (const auto& [name, kind] : kinds) {
            const auto start = std::chrono::steady_clock::now();
            if (s.Export(kind) <= 0) state.SkipWithError("export failed");
            Stages()[name] = SecondsSince(start);
        }
        std::filesystem::remove_all(s.settings.outDir);
    }
}

// The files the three kinds write, written again from memory: one stereo mixdown, three stereo
// stems, six mono tracks of the whole range.
void BM_WritingStage(benchmark::State& state) {
    const std::vector<float> samples(static_cast<std::size_t>(kFrames), 0.1f);
    const std::string folder = Folder();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 1 + kBusses; ++i) {
            const std::string path = folder + "/stereo" + std::to_string(i) + ".wav";
            if (!WriteBWFStereo(path, samples.data(), samples.data(), kFrames, kRate, 0.0, "bench", nullptr)) {
                state.SkipWithError("write failed");
            }
            ::unlink(path.c_str());
        }
        for (int i = 0; i < kBusses * kLanes; ++i) {
            const std::string path = folder + "/mono" + std::to_string(i) + ".wav";
            if (!WriteBWFClipMono(path, samples.data(), int32_t(kFrames), kRate, 0.0, "bench")) {
                state.SkipWithError("write failed");
            }
            ::unlink(path.c_str());
        }
        Stages()["writing"] = SecondsSince(start);
    }
}

bool WriteRaw(const std::string& path, const std::vector<float>& samples) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(samples.data(), sizeof(float), samples.size(), file) == samples.size();
    return std::fclose(file) == 0 && ok;
}

// sox converting the same samples, from raw float files in the page cache, to 24-bit WAV.
void BM_SoxSameSamples(benchmark::State& state) {
    if (std::system("command -v sox > /dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed");
        return;
    }
    const std::string folder = Folder();
    const std::string stereo = folder + "/stereo.f32", mono = folder + "/mono.f32";
    if (!WriteRaw(stereo, std::vector<float>(static_cast<std::size_t>(kFrames) * 2, 0.1f)) ||
        !WriteRaw(mono, std::vector<float>(static_cast<std::size_t>(kFrames), 0.1f))) {
        state.SkipWithError("raw files failed");
        return;
    }
    const std::string out = folder + "/sox.wav";
    const auto command = [&](const std::string& raw, int channels) {
        return "sox -t f32 -r 48000 -c " + std::to_string(channels) + " '" + raw + "' -b 24 -e signed-integer '" +
               out + "'";
    };
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 1 + kBusses; ++i) {
            if (std::system(command(stereo, 2).c_str()) != 0) state.SkipWithError("sox failed");
        }
        for (int i = 0; i < kBusses * kLanes; ++i) {
            if (std::system(command(mono, 1).c_str()) != 0) state.SkipWithError("sox failed");
        }
        Stages()["sox"] = SecondsSince(start);
    }
    ::unlink(out.c_str());
    ::unlink(stereo.c_str());
    ::unlink(mono.c_str());
}

BENCHMARK(BM_ExportKinds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_WritingStage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SoxSameSamples)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
    const auto& t = Stages();
    for (const auto& [name, seconds] : t) std::printf("stage %-8s %8.3f s\n", name.c_str(), seconds);
    double kinds = 0.0;
    for (const char* name : {"mixdown", "stems", "tracks"}) {
        const auto it = t.find(name);
        if (it != t.end()) kinds += it->second;
    }
    const auto writing = t.find("writing"), sox = t.find("sox");
    if (writing != t.end() && sox != t.end() && sox->second > 0.0) {
        std::printf("writing / sox = %.2f (goal: 1.2 or less)\n", writing->second / sox->second);
    }
    if (kinds > 0.0) {
        std::printf("the three kinds: %.3f s for %.0f s of session = %.1f x real time on %u CPUs\n", kinds,
                    double(kSeconds), double(kSeconds) / kinds, std::thread::hardware_concurrency());
        if (sox != t.end() && sox->second > 0.0) {
            std::printf("the three kinds (render and write) / sox writing their files = %.2f (goal: 1.2 or less)\n",
                        kinds / sox->second);
        }
    }
    ::rmdir(Folder().c_str());
    benchmark::Shutdown();
    return 0;
}

// A full build of 200 events over a generated library of 5,000 short sounds (ten UCS-named
// categories of 500), as the Build button runs it: layer generation, the deconfliction post-pass
// and the render of every layer. Each run starts with a cold source cache. The argument is the
// number of processors the run may use: the first N of those the process was started on (run it
// under taskset to choose them), every thread pinned to them, so the layer render spreads over that
// many workers. median_s is the median of five runs; digest sums up what the last run built (see
// BuildDigest), to show that a faster build builds the same. Goals: under 0.5 s on 6 CPUs, and at least 3x
// the speed on 1 CPU (speedup beside goal_speedup).

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/edit/event_commands.h"
#include "app/engine/render_changed_events.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "audio/render/voice.h"
#include "audio/source/source_cache.h"
#include "bench_sound_files.h"
#include "foundation/allowed_cpus.h"
#include "foundation/fixed_text.h"
#include "library/analysis/sound_analysis.h"
#include "library/records/generation_random.h"
#include "library/records/library_records.h"
#include "library/records/sound_library.h"
#include "library/words/keyword_index.h"
#include "project/layer.h"
#include "project/project_document.h"

namespace {

constexpr int kRate = 48000;
constexpr int kSoundsPerCategory = 500;
constexpr int kEvents = 200;

struct Category {
    const char* stem;     // file name before the number
    const char* keyword;  // what the events ask for
};
constexpr Category kCategories[] = {
    {"DOORWood_Door Slam", "door"},       {"METLImpt_Metal Hit", "metal"},
    {"WHSH_Whoosh Fast", "whoosh"},       {"CLOTH_Cloth Rustle", "cloth"},
    {"FOOTConc_Footstep Concrete", "footstep"}, {"GLASBrk_Glass Break", "glass"},
    {"WOODCrck_Wood Crack", "wood"},      {"WATRSplsh_Water Splash", "water"},
    {"MECHSwtch_Switch Click", "switch"}, {"ELECZap_Electric Zap", "electric"},
};

// 0.15 to 0.6 s of decaying partials over noise, different for every file.
std::vector<short> ShortSound(uint32_t seed) {
    uint32_t state = seed * 2654435761u + 1u;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0;
    };
    const int frames = static_cast<int>((0.15 + 0.45 * next()) * kRate);
    const double f1 = 80.0 + 900.0 * next(), f2 = 400.0 + 5000.0 * next();
    const double decay = 3.0 + 20.0 * next(), noise = 0.4 * next();
    std::vector<short> samples(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double v = std::exp(-decay * t) * (0.5 * std::sin(6.2831853 * f1 * t) + 0.3 * std::sin(6.2831853 * f2 * t) +
                                                 noise * (2.0 * next() - 1.0));
        samples[static_cast<std::size_t>(i)] = static_cast<short>(std::lround(std::clamp(v, -1.0, 1.0) * 20000.0));
    }
    return samples;
}

// The library, written and analysed once per process.
BenchFolder& LibraryFolder() {
    static BenchFolder folder("qv_bench_full_build");
    return folder;
}

void MakeLibrary() {
    InitSoundLibrary(gLibrary);
    uint32_t seed = 1;
    for (const Category& category : kCategories) {
        LibraryPalette palette = InitLibraryPalette();
        palette.name = std::string(category.keyword) + "s";
        for (int n = 1; n <= kSoundsPerCategory; ++n, ++seed) {
            char name[96];
            std::snprintf(name, sizeof name, "%s_%03d", category.stem, n);
            const std::string path = (LibraryFolder().path / (std::string(name) + ".wav")).string();
            LibraryFile row = InitLibraryFile();
            if (!WriteBenchWav(path, ShortSound(seed), 1, kRate) || !AnalyseAudioFile(path, row)) continue;
            row.path = path;
            row.name = name;
            palette.files.push_back(row);
        }
        gLibrary.palettes.push_back(palette);
    }
    RebuildKeywordIndex(gLibrary);
}

// 200 events of three shapes, one every 1.5 s, each asking for one category.
void MakeProject() {
    InitProjectDocument(gDoc);
    InitMixEngine(gEngine);
    gApp.projectSampleRate = kRate;
    constexpr int kShapes[] = {kShapeSpot, kShapeBloom, kShapeContour};
    for (int i = 0; i < kEvents; ++i) {
        const int e = AddEvent(gDoc, 0.5f + 1.5f * static_cast<float>(i), kShapes[i % 3], 0.2f + 0.6f * float(i % 7) / 6.0f);
        CopyFixedText(gDoc.events[static_cast<std::size_t>(e)].keywords, kCategories[i % 10].keyword);
        gDoc.events[static_cast<std::size_t>(e)].hero = i % 17 == 0;
    }
    gDoc.totalDuration = 0.5f + 1.5f * kEvents + 5.0f;
}

// The CPUs the process was started on; a run on N CPUs uses the first N of them.
const std::vector<int>& StartingCpus() {
    static const std::vector<int> cpus = AllowedCpus();
    return cpus;
}

// Pins every thread of the process (the render helpers are kept between runs) to the given CPUs.
void PinProcess(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const pid_t thread = static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
        if (thread > 0) sched_setaffinity(thread, sizeof set, &set);
    }
}

// FNV-1a 32 over what a build leaves: every layer's source file, region, timing and gains and every voice's
// samples, levels and overview, so that two builds that differ in anything they produce differ here
// (almost surely). A 32-bit value is exact in a counter.
struct Digest {
    uint32_t hash = 0x811C9DC5u;
    void Bytes(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash ^= bytes[i];
            hash *= 16777619u;
        }
    }
    template <typename T>
    void Value(const T& value) {
        Bytes(&value, sizeof value);
    }
    void Text(const std::string& text) {
        Value(text.size());
        Bytes(text.data(), text.size());
    }
    void Floats(const std::vector<float>& values) {
        Value(values.size());
        Bytes(values.data(), values.size() * sizeof(float));
    }
};

double BuildDigest() {
    Digest d;
    for (const Layer& layer : gDoc.layers) {
        // The name only: the library's folder differs from process to process.
        d.Text(std::filesystem::path(layer.filepath).filename().string());
        for (const float v : {layer.sourceOffset, layer.sourceDuration, layer.startTime, layer.duration, layer.weight,
                              layer.fadeIn, layer.fadeOut, layer.layerGain, layer.normGain, layer.deconOffset,
                              layer.pitchShift, layer.detectedPitch, layer.scaleSnap}) {
            d.Value(v);
        }
        for (const int v : {layer.eventIdx, layer.track, layer.procMode, layer.fmt, int(layer.placeholder)}) d.Value(v);
        d.Value(layer.fillChunks.size());
    }
    for (const Voice& voice : gEngine.voices) {
        d.Floats(voice.left);
        d.Floats(voice.right);
        d.Value(voice.start);
        for (const float v : {voice.duration, voice.gain, voice.baseGain, voice.loudnessGain, voice.loudness,
                              voice.samplePeak}) {
            d.Value(v);
        }
        d.Value(voice.frameCount);
        d.Value(voice.layerIndex);
        d.Bytes(voice.peakOverview, sizeof voice.peakOverview);
        d.Bytes(voice.rmsOverview, sizeof voice.rmsOverview);
    }
    return static_cast<double>(d.hash);
}

// Seconds of the last run on one CPU, for the speed-up of the runs on more.
double oneCpuSeconds = 0.0;

void BM_FullBuild(benchmark::State& state) {
    static const bool libraryMade = [] {
        SetGenerationClock([] { return int64_t{1700000000}; });
        MakeLibrary();
        MakeProject();
        return true;
    }();
    (void)libraryMade;
    const int count = static_cast<int>(state.range(0));
    const std::vector<int>& starting = StartingCpus();
    if (count > static_cast<int>(starting.size())) {
        state.SkipWithError("fewer CPUs allowed than the run asks for");
        return;
    }
    PinProcess(std::vector<int>(starting.begin(), starting.begin() + count));
    std::vector<double> seconds;
    for (auto _ : state) {
        state.PauseTiming();
        ClearSourceCache();
        for (Event& event : gDoc.events) event.locked = false;
        gApp.busyTask.cancelRequested.store(false);
        BuildJob job;
        job.mode = 2;
        job.full = true;
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        RenderChangedEvents(job);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds.empty() ? 0.0 : seconds[seconds.size() / 2];
    if (count == 1) oneCpuSeconds = median;
    state.counters["median_s"] = median;
    if (count > 1 && oneCpuSeconds > 0.0 && median > 0.0) state.counters["speedup"] = oneCpuSeconds / median;
    if (count == 6) {
        state.counters["goal_s"] = 0.5;
        state.counters["goal_speedup"] = 3.0;
    }
    state.counters["layers"] = static_cast<double>(gDoc.layers.size());
    state.counters["voices"] = static_cast<double>(gEngine.voices.size());
    state.counters["digest"] = BuildDigest();
    PinProcess(starting);
}

}  // namespace

BENCHMARK(BM_FullBuild)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();

// Importing an AAF composition of 1,000, 10,000 and 50,000 clips on 64 tracks for reconform (the
// walk, every clip's mob chain, the media found beside the AAF) against libgsf alone reading every
// stream of the same file, in turns on the same run. Goals: within 3x of libgsf at 10,000 clips
// (import_to_gsf), and a cost per clip (import_us_per_clip) that stays level from 1,000 to 50,000.

#include <benchmark/benchmark.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "aaf/reconform/aaf_timeline_import.h"
#include "aaf/write/aaf_composition.h"
#include "aaf_gsf_yardstick.h"
#include "bench_aaf_clips.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTrackCount = 64;
constexpr int kEssenceFiles = 2500;

struct ImportSession {
    fs::path folder;
    std::string path;
};

// The session of `clipCount` clips, written once per run.
ImportSession& Session(int clipCount) {
    static std::map<int, ImportSession*> sessions;
    ImportSession*& session = sessions[clipCount];
    if (session == nullptr) session = [clipCount] {
        auto* s = new ImportSession;
        s->folder = fs::temp_directory_path() / ("qv-bench-aaf-import-" + std::to_string(clipCount));
        fs::create_directories(s->folder / "Audio Files");
        s->path = (s->folder / "session.aaf").string();
        for (int f = 0; f < kEssenceFiles; ++f)
            std::ofstream((s->folder / "Audio Files" / ("clip " + std::to_string(f) + ".wav")).string()) << "x";
        bool ok = WriteBenchAaf(s->path, MakeBenchAafClips(clipCount, kTrackCount, kEssenceFiles, 69));
        std::fprintf(stderr, "[bench] %d clips written: %s, %llu bytes\n", clipCount, ok ? "yes" : "NO",
                     static_cast<unsigned long long>(fs::file_size(s->path)));
        SessionImport check;
        ImportAafTimeline(s->path, (s->folder / "media").string(), check);
        std::size_t found = 0;
        for (const SessionClip& clip : check.clips) found += clip.mediaPath.empty() ? 0 : 1;
        std::fprintf(stderr, "[bench] imported %zu clips, %zu with media, %zu messages\n", check.clips.size(), found,
                     check.messages.size());
        return s;
    }();
    return *session;
}

// The import and libgsf taken in turns, so that a change in the machine's load falls on both alike.
void BM_ImportVersusGsf(benchmark::State& state) {
    const int clipCount = static_cast<int>(state.range(0));
    ImportSession& s = Session(clipCount);
    const std::string media = (s.folder / "media").string();
    std::vector<double> import, gsf;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        std::size_t bytes = 0;
        ReadEveryGsfStream(s.path, &bytes);
        benchmark::DoNotOptimize(bytes);
        auto end = std::chrono::steady_clock::now();
        gsf.push_back(std::chrono::duration<double>(end - begin).count());
        begin = end;
        {
            SessionImport session;
            benchmark::DoNotOptimize(ImportAafTimeline(s.path, media, session));
        }
        end = std::chrono::steady_clock::now();
        import.push_back(std::chrono::duration<double>(end - begin).count());
    }
    state.counters["import_ms"] = MedianSeconds(import) * 1e3;
    state.counters["gsf_ms"] = MedianSeconds(gsf) * 1e3;
    state.counters["import_to_gsf"] = MedianSeconds(gsf) > 0 ? MedianSeconds(import) / MedianSeconds(gsf) : 0.0;
    state.counters["import_us_per_clip"] = MedianSeconds(import) * 1e6 / clipCount;
    state.counters["gsf_us_per_clip"] = MedianSeconds(gsf) * 1e6 / clipCount;
}
BENCHMARK(BM_ImportVersusGsf)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(1);

}  // namespace

BENCHMARK_MAIN();

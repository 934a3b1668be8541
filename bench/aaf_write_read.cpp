// Writing an AAF composition of 10,000 clips on 64 tracks, and reading it back with the layer, each
// against libgsf alone on the same run: writing a compound file of the same storages and plain
// streams (the same names and stream sizes, so the same total stream bytes and the same directory),
// and reading every stream of the composition's file. Goals: both within 2x; the ratios are printed
// as write_to_gsf and read_to_gsf. Most of either side is libgsf's own work on the directory: the
// composition's storages hold thousands of entries (mobs, sequence components).

#include <benchmark/benchmark.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "aaf/file/aaf_stored_writer.h"
#include "aaf/read/aaf_stored_reader.h"
#include "aaf/write/aaf_composition.h"
#include "aaf_gsf_yardstick.h"
#include "bench_aaf_clips.h"

namespace {

namespace fs = std::filesystem;

constexpr int kClipCount = 10000;
constexpr int kTrackCount = 64;

struct BenchSession {
    fs::path folder;
    std::string path;
    std::vector<AafClip> clips;
    struct Entry {
        std::string name;
        bool storage = false;
        std::size_t size = 0;
        std::vector<Entry> children;
    };
    Entry tree;  // of the written file, for the libgsf yardstick
};

void CollectTree(GsfInfile* storage, BenchSession::Entry& out) {
    out.storage = true;
    int count = gsf_infile_num_children(storage);
    for (int i = 0; i < count; ++i) {
        GsfInput* child = gsf_infile_child_by_index(storage, i);
        BenchSession::Entry entry;
        entry.name = gsf_infile_name_by_index(storage, i);
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0)
            CollectTree(GSF_INFILE(child), entry);
        else
            entry.size = static_cast<std::size_t>(gsf_input_size(child));
        out.children.push_back(std::move(entry));
        g_object_unref(child);
    }
}

// The writer's "[AAF]" lines are kept out of the bench's report.
bool WriteSession(const BenchSession& s) { return WriteBenchAaf(s.path, s.clips); }

BenchSession& Session() {
    static BenchSession* session = [] {
        auto* s = new BenchSession;
        s->folder = fs::temp_directory_path() / "qv-bench-aaf";
        fs::create_directories(s->folder);
        s->path = (s->folder / "session.aaf").string();
        s->clips = MakeBenchAafClips(kClipCount, kTrackCount, 2500, 68);
        bool ok = WriteSession(*s);
        std::fprintf(stderr, "[bench] written: %s, %llu bytes\n", ok ? "yes" : "NO",
                     static_cast<unsigned long long>(fs::file_size(s->path)));
        GsfInput* input = gsf_input_stdio_new(s->path.c_str(), nullptr);
        GsfInfile* ole = gsf_infile_msole_new(input, nullptr);
        CollectTree(ole, s->tree);
        g_object_unref(ole);
        g_object_unref(input);
        return s;
    }();
    return *session;
}

void WriteEntries(GsfOutfile* storage, const BenchSession::Entry& entry, const std::vector<std::uint8_t>& zeros) {
    for (const BenchSession::Entry& child : entry.children) {
        GsfOutput* out = gsf_outfile_new_child(storage, child.name.c_str(), child.storage);
        if (child.storage)
            WriteEntries(GSF_OUTFILE(out), child, zeros);
        else if (child.size)
            gsf_output_write(out, child.size, zeros.data());
        gsf_output_close(out);
        g_object_unref(out);
    }
}

void WritePlainStreams(const std::string& path, const BenchSession::Entry& tree) {
    static const std::vector<std::uint8_t> zeros(1 << 20, 0);
    GsfOutput* sink = gsf_output_stdio_new(path.c_str(), nullptr);
    GsfOutfile* ole = gsf_outfile_msole_new_full(sink, 512, 64);
    WriteEntries(ole, tree, zeros);
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    g_object_unref(sink);
}

// The layer and libgsf taken in turns, so that a change in the machine's load falls on both alike.
void BM_WriteVersusGsf(benchmark::State& state) {
    BenchSession& s = Session();
    const std::string plain = (s.folder / "plain.cfb").string();
    std::vector<double> layer, gsf;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        WritePlainStreams(plain, s.tree);
        auto end = std::chrono::steady_clock::now();
        gsf.push_back(std::chrono::duration<double>(end - begin).count());
        begin = end;
        benchmark::DoNotOptimize(WriteSession(s));
        end = std::chrono::steady_clock::now();
        layer.push_back(std::chrono::duration<double>(end - begin).count());
    }
    state.counters["layer_ms"] = MedianSeconds(layer) * 1e3;
    state.counters["gsf_ms"] = MedianSeconds(gsf) * 1e3;
    state.counters["write_to_gsf"] = MedianSeconds(gsf) > 0 ? MedianSeconds(layer) / MedianSeconds(gsf) : 0.0;
}
BENCHMARK(BM_WriteVersusGsf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_ReadVersusGsf(benchmark::State& state) {
    BenchSession& s = Session();
    std::vector<double> layer, gsf;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        std::size_t bytes = 0;
        ReadEveryGsfStream(s.path, &bytes);
        benchmark::DoNotOptimize(bytes);
        auto end = std::chrono::steady_clock::now();
        gsf.push_back(std::chrono::duration<double>(end - begin).count());
        begin = end;
        {
            AafStoredFile file;
            std::string error;
            benchmark::DoNotOptimize(ReadAafStoredFile(s.path, file, error));
        }
        end = std::chrono::steady_clock::now();
        layer.push_back(std::chrono::duration<double>(end - begin).count());
    }
    state.counters["layer_ms"] = MedianSeconds(layer) * 1e3;
    state.counters["gsf_ms"] = MedianSeconds(gsf) * 1e3;
    state.counters["read_to_gsf"] = MedianSeconds(gsf) > 0 ? MedianSeconds(layer) / MedianSeconds(gsf) : 0.0;
}
BENCHMARK(BM_ReadVersusGsf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();

// The ledger's two heavy readers against their floors: the PCM hash of a 10-minute 48 kHz 24-bit
// stereo file against a bare libsndfile integer read of the same file (goal: within 1.2x), beside
// the hash as it was first built (one read after another, folded a byte at a time), and the
// index rebuild of 10,000 records against reading and parsing the same record files with the JSON
// reader alone (goal: within 1.5x). Both ratios are printed after the runs, from the medians of five
// runs each, beside two splits: the hash arithmetic alone over samples already in memory (is the
// defined hash by itself over the 1.2x limit?) and the two synced atomic writes that end a rebuild.
//
// Then the recording of a whole export of 500, 2,500 and 10,000 events (three layers each, one clip
// file per event beside a mixdown and two stems): the bytes it adds to the ledger and its sidecar and
// the peak memory the recording takes, with the goal that both grow linearly with the events (the
// 10,000-event figures at most 20x the 500-event ones, times a tenth for slack).

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/source/sndfile_open.h"
#include "bench_run_times.h"
#include "bench_sound_files.h"
#include "foundation/file_helpers.h"
#include "foundation/folder_walk.h"
#include "foundation/json_reader.h"
#include "foundation/path_parts.h"
#include "foundation/quick_file_hash.h"
#include "provenance/ledger/index_rebuild.h"
#include "provenance/ledger/ledger_paths.h"
#include "provenance/ledger/pcm_hash.h"
#include "provenance/ledger/print_recording.h"
#include "project/event.h"
#include "project/layer.h"
#include "project/project_document.h"

namespace {

constexpr int kRecordCount = 10000;
constexpr sf_count_t kLongFileFrames = sf_count_t(48000) * 600;

BenchFolder& Folder() {
    static BenchFolder folder("qv_bench_ledger");
    return folder;
}

// The 10-minute file, written once: a 24-bit stereo ramp of pseudo-random samples.
const std::string& LongFile() {
    static const std::string path = [] {
        const std::string file = (Folder().path / "ten_minutes.wav").string();
        WriteRandomStereo24Wav(file, kLongFileFrames, 12345);
        return file;
    }();
    return path;
}

std::string IdText(int i, char fill) {
    char text[33];
    std::snprintf(text, sizeof text, "%08x%c%c%c%c%c%c%c%c%016x", unsigned(i), fill, fill, fill, fill, fill, fill,
                  fill, fill, unsigned(i * 7));
    return text;
}

// A record as the recorder writes them: identity, output, project, session roots, two events and
// four layers with their file references.
std::string RecordText(int i) {
    const std::string id = IdText(i, 'a');
    std::string text = "{\n  \"qv_print_version\": 1,\n  \"minReaderVersion\": 1,\n  \"printId\": \"" + id +
                       "\",\n  \"printToken\": \"~QV" + id.substr(0, 8) + "\",\n  \"printRef\": \"QV" + id.substr(0, 26) +
                       "\",\n  \"parentPrintId\": \"\",\n  \"createdUTC\": \"2024-05-17T09:03:41Z\",\n"
                       "  \"app\": \"Quorvane\",\n  \"operation\": \"export_stem\",\n"
                       "  \"outputPath\": \"/home/user/Exports/Reel 1/stem_" + std::to_string(i) + ".wav\",\n"
                       "  \"outputName\": \"stem_" + std::to_string(i) + "\",\n  \"sampleRate\": 48000,\n"
                       "  \"bitDepth\": 24,\n  \"channels\": 2,\n  \"channelLayout\": \"stereo\",\n  \"startTC\": 3600,\n"
                       "  \"fps\": 24,\n  \"durationSec\": 93.5,\n  \"frames\": \"4488000\",\n  \"outputSize\": \"26928000\",\n"
                       "  \"outputHash\": \"00ff00ff00ff00ff\",\n  \"project\": {\n    \"name\": \"Reel 1\",\n    \"uuid\": \"\",\n"
                       "    \"path\": \"/home/user/Projects/reel1.qvproj\"\n  },\n"
                       "  \"audioFingerprint\": {\n    \"pcmHash\": \"0123456789abcdef\"\n  },\n"
                       "  \"session\": {\n    \"scaleType\": 0,\n    \"masterGain\": 1,\n"
                       "    \"libraryRoots\": [\n      \"/lib/SFX\",\n      \"/lib/SFX/Foley\"\n    ]\n  },\n  \"events\": [\n";
    for (int e = 0; e < 2; ++e) {
        text += std::string(e ? ",\n" : "") + "    {\n      \"time\": " + std::to_string(e * 4) +
                ",\n      \"duration\": 2.5,\n      \"keywords\": \"door slam wood\",\n      \"pinned\": true,\n"
                "      \"pinnedFile\": \"/lib/SFX/Foley/pin_" + std::to_string(e) + ".wav\",\n"
                "      \"pinnedFileId\": \"" + IdText(e, 'e').substr(0, 16) + "\"\n    }";
    }
    text += "\n  ],\n  \"results\": [\n";
    for (int l = 0; l < 4; ++l) {
        text += std::string(l ? ",\n" : "") + "    {\n      \"name\": \"Door slam " + std::to_string(l) +
                "\",\n      \"filepath\": \"/lib/SFX/door_" + std::to_string(i % 300 + l) + ".wav\",\n"
                "      \"fileId\": \"" + IdText(i % 300 + l, 'f').substr(0, 16) + "\",\n"
                "      \"startTime\": 1.25,\n      \"sourceOffset\": 0.5,\n      \"sourceDuration\": 2,\n"
                "      \"gain\": 0.8,\n      \"procMode\": 0\n    }";
    }
    text += "\n  ],\n  \"fileRefs\": [\n";
    for (int l = 0; l < 4; ++l) {
        text += std::string(l ? ",\n" : "") + "    {\n      \"id\": \"" + IdText(i % 300 + l, 'f').substr(0, 16) +
                "\",\n      \"hash\": \"1122334455667788\",\n      \"size\": \"4096000\",\n"
                "      \"path\": \"/lib/SFX/door_" + std::to_string(i % 300 + l) + ".wav\"\n    }";
    }
    text += "\n  ]\n}\n";
    return text;
}

// The per-user folder holding a ledger of kRecordCount records, written once.
const std::string& UserFolder() {
    static const std::string folder = [] {
        const std::string user = (Folder().path / "user").string();
        for (int i = 0; i < kRecordCount; ++i) {
            const std::string month = (i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1);
            const std::string dir = GetPrintsDir(user) + "/records/2024/" + month;
            if (i < 12) CreateFolders(dir);
            WriteFileAtomic(dir + "/" + IdText(i, 'a') + ".json", RecordText(i));
        }
        return user;
    }();
    return folder;
}

void BM_BareIntRead(benchmark::State& state) {
    const std::string& path = LongFile();
    std::vector<int> buffer(65536 + 2);
    for (auto _ : state) {
        SF_INFO info {};
        std::unique_ptr<SNDFILE, SndFileCloser> file(OpenSndFileForRead(path, info));
        const sf_count_t chunk = 65536 / info.channels + 1;
        std::int64_t sum = 0;
        sf_count_t frames = 0;
        while ((frames = sf_readf_int(file.get(), buffer.data(), chunk)) > 0) sum += buffer[0];
        benchmark::DoNotOptimize(sum);
    }
}

// The hash's own arithmetic, without the decode: the same number of samples as the long file,
// folded chunk by chunk from one buffer of its decoded samples already in memory.
template <std::uint64_t (*Fold)(std::uint64_t, const int*, std::size_t)>
void HashArithmetic(benchmark::State& state) {
    const std::string& path = LongFile();
    SF_INFO info {};
    std::unique_ptr<SNDFILE, SndFileCloser> file(OpenSndFileForRead(path, info));
    const sf_count_t chunk = 65536 / info.channels + 1;
    std::vector<int> buffer(std::size_t(chunk) * std::size_t(info.channels));
    sf_readf_int(file.get(), buffer.data(), chunk);
    const std::size_t total = std::size_t(info.frames) * std::size_t(info.channels);
    for (auto _ : state) {
        std::uint64_t hash = kQuickHashBasis;
        for (std::size_t done = 0; done < total; done += buffer.size()) {
            hash = Fold(hash, buffer.data(), std::min(buffer.size(), total - done));
        }
        benchmark::DoNotOptimize(hash);
    }
}

// The sample fold as it was first built: one byte at a time.
std::uint64_t FoldByteLoop(std::uint64_t hash, const int* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t bits = static_cast<std::uint32_t>(samples[i]);
        for (int b = 0; b < 4; ++b) hash = (hash ^ ((bits >> (8 * b)) & 0xffu)) * kQuickHashPrime;
    }
    return hash;
}

// The hash as it was first built, for the before and after in one run: each chunk read, then
// folded a byte at a time on the same thread.
std::uint64_t HashPcmByteLoop(const std::string& path) {
    SF_INFO info {};
    std::unique_ptr<SNDFILE, SndFileCloser> file(OpenSndFileForRead(path, info));
    const sf_count_t chunk = 65536 / info.channels + 1;
    std::vector<int> buffer(std::size_t(chunk) * std::size_t(info.channels));
    std::uint64_t hash = kQuickHashBasis;
    sf_count_t frames = 0;
    while ((frames = sf_readf_int(file.get(), buffer.data(), chunk)) > 0) {
        hash = FoldByteLoop(hash, buffer.data(), std::size_t(frames) * std::size_t(info.channels));
    }
    return hash;
}

void BM_HashArithmeticOnly(benchmark::State& state) { HashArithmetic<FoldPcmSamples>(state); }
void BM_ByteLoopArithmeticOnly(benchmark::State& state) { HashArithmetic<FoldByteLoop>(state); }

void BM_HashPcmByteLoop(benchmark::State& state) {
    const std::string& path = LongFile();
    for (auto _ : state) benchmark::DoNotOptimize(HashPcmByteLoop(path));
}

void BM_HashPcm(benchmark::State& state) {
    const std::string& path = LongFile();
    for (auto _ : state) benchmark::DoNotOptimize(HashPcm(path));
}

void BM_ReadAndParseRecords(benchmark::State& state) {
    const std::string ledger = GetPrintsDir(UserFolder());
    for (auto _ : state) {
        std::vector<std::string> paths;
        WalkRegularFiles(ledger + "/records", [&](const std::string& file) {
            if (PathExtension(file) == ".json") paths.push_back(file);
            return true;
        });
        int objects = 0;
        for (const std::string& path : paths) {
            std::string text;
            if (ReadWholeFile(path, kMaxPrintRecordBytes, text) != FileReadStatus::Ok) continue;
            JsonValue record;
            ParseJsonDocument(text, record);
            objects += record.type() == JsonType::Object ? 1 : 0;
        }
        benchmark::DoNotOptimize(objects);
    }
}

void BM_RebuildPrintIndex(benchmark::State& state) {
    const std::string& user = UserFolder();
    for (auto _ : state) benchmark::DoNotOptimize(RebuildPrintIndex(user));
}

// The end of a rebuild alone: the index and sources texts one rebuild gives, written whole through
// WriteFileAtomic (temp file, fsync, rename) into a folder beside the ledger.
void BM_RebuildWritesOnly(benchmark::State& state) {
    const std::string& user = UserFolder();
    RebuildPrintIndex(user);
    std::string index;
    std::string sources;
    ReadWholeFile(GetPrintIndexPath(user), std::size_t(1) << 30, index);
    ReadWholeFile(GetPrintSourcesPath(user), std::size_t(1) << 30, sources);
    const std::string folder = (Folder().path / "writes").string();
    CreateFolders(folder);
    for (auto _ : state) {
        const bool ok = WriteFileAtomic(folder + "/index.tsv", index) && WriteFileAtomic(folder + "/sources.tsv", sources);
        benchmark::DoNotOptimize(ok);
    }
}

// The session of an export of `events` events, three layers each, from a library of 300 files.
ProjectDocumentFields ExportSession(int events) {
    ProjectDocumentFields document;
    document.fps = 24.0f;
    document.events.resize(std::size_t(events));
    for (int e = 0; e < events; ++e) {
        Event& event = document.events[std::size_t(e)];
        InitEvent(event);
        event.time = 2.0f * float(e);
        event.duration = 1.5f;
        std::snprintf(event.keywords, sizeof event.keywords, "door slam wood %d", e);
        for (int l = 0; l < 3; ++l) {
            Layer layer;
            InitLayer(layer);
            layer.eventIdx = e;
            layer.startTime = event.time + 0.1f * float(l);
            layer.duration = 1.5f;
            const int file = (e * 3 + l) % 300;
            layer.filepath = "/lib/SFX/Doors/door_" + std::to_string(file) + ".wav";
            layer.fileId = IdText(file, 'f').substr(0, 16);
            document.layers.push_back(std::move(layer));
        }
    }
    return document;
}

// The memory figures of this process from /proc/self/status, in KiB; 0 when not found.
long StatusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, length, key) == 0) return std::atol(line.c_str() + length);
    }
    return 0;
}

// Resets the peak resident size to the present one; false when the kernel does not allow it.
bool ResetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

std::uint64_t FolderBytes(const std::string& folder) {
    std::uint64_t bytes = 0;
    WalkRegularFiles(folder, [&](const std::string& file) {
        std::uint64_t size = 0;
        if (GetFileSize(file, size)) bytes += size;
        return true;
    });
    return bytes;
}

struct ExportRecordingFigures {
    std::uint64_t ledgerBytes = 0;
    std::uint64_t sidecarBytes = 0;
    long peakKiB = -1;  // -1: the peak could not be reset, so it is not known
    double seconds = 0.0;
};
std::map<int, ExportRecordingFigures>& ExportFigures() {
    static std::map<int, ExportRecordingFigures> figures;
    return figures;
}

void BM_RecordExport(benchmark::State& state) {
    const int events = int(state.range(0));
    const ProjectDocumentFields document = ExportSession(events);
    const std::string out = (Folder().path / ("export_" + std::to_string(events))).string();
    CreateFolders(out);
    // The files themselves, tiny, so that the recorder hashes real files as an export's.
    std::vector<ExportedFile> files;
    const auto addFile = [&](const std::string& name, const std::string& kind, int eventIndex) {
        ExportedFile file;
        file.path = out + "/" + name + ".wav";
        file.print = NewPrintIdentity();
        file.kind = kind;
        file.channels = 2;
        file.channelLayout = "stereo";
        file.sampleRate = 48000;
        file.duration = 64.0 / 48000.0;
        file.eventIndex = eventIndex;
        WriteRandomStereo24Wav(file.path, 64, std::uint32_t(files.size() + 1));
        files.push_back(std::move(file));
    };
    addFile("Reel mix", "mixdown", -1);
    addFile("Reel stem 1", "stem", -1);
    addFile("Reel stem 2", "stem", -1);
    for (int e = 0; e < events; ++e) addFile("Clips/Reel clip " + std::to_string(e), "clip", e);
    ExportRecordingFigures figures;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string user = (Folder().path / ("user_" + std::to_string(events) + "_" + std::to_string(run++))).string();
        PrintJobSnapshot job;
        job.userFolder = user;
        job.document = &document;
        job.live.libraryRoots = {"/lib/SFX", "/lib/SFX/Doors"};
        job.projectPath = "/home/user/Projects/Reel 1.qvproj";
        std::fflush(stdout);
        const bool peakKnown = ResetPeakMemory();
        const long before = StatusKiB("VmRSS:");
        state.ResumeTiming();
        const int recorded = RecordExportInLedger(job, "export", out, "Reel", files);
        state.PauseTiming();
        figures.peakKiB = peakKnown ? StatusKiB("VmHWM:") - before : -1;
        figures.ledgerBytes = FolderBytes(GetPrintsDir(user));
        GetFileSize(out + "/Reel.qvprints.json", figures.sidecarBytes);
        benchmark::DoNotOptimize(recorded);
        state.ResumeTiming();
    }
    ExportFigures()[events] = figures;
    state.counters["ledger_MB"] = double(figures.ledgerBytes) / 1e6;
    state.counters["sidecar_MB"] = double(figures.sidecarBytes) / 1e6;
    state.counters["peak_MiB"] = double(figures.peakKiB) / 1024.0;
}

}  // namespace

BENCHMARK(BM_RecordExport)->Arg(500)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_BareIntRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_HashPcmByteLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_HashPcm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ByteLoopArithmeticOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_HashArithmeticOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ReadAndParseRecords)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_RebuildPrintIndex)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_RebuildWritesOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunTimesReporter reporter("median");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double bare = reporter.Of("BM_BareIntRead").real;
    const double hash = reporter.Of("BM_HashPcm").real;
    const double byteLoop = reporter.Of("BM_HashPcmByteLoop").real;
    const double arithmetic = reporter.Of("BM_HashArithmeticOnly").real;
    const double byteLoopArithmetic = reporter.Of("BM_ByteLoopArithmeticOnly").real;
    const double parse = reporter.Of("BM_ReadAndParseRecords").real;
    const double rebuild = reporter.Of("BM_RebuildPrintIndex").real;
    const double writes = reporter.Of("BM_RebuildWritesOnly").real;
    if (bare > 0.0 && byteLoop > 0.0) {
        std::printf("before: PCM hash a byte at a time %.1f ms / bare integer read %.1f ms: %.2f\n", byteLoop, bare,
                    byteLoop / bare);
    }
    if (bare > 0.0 && hash > 0.0) {
        std::printf("after: PCM hash %.1f ms / bare integer read %.1f ms: %.2f (goal: at most 1.2)\n", hash, bare,
                    hash / bare);
    }
    if (bare > 0.0 && byteLoopArithmetic > 0.0) {
        std::printf("before: byte loop arithmetic alone %.1f ms / bare integer read %.1f ms: %.2f\n", byteLoopArithmetic,
                    bare, byteLoopArithmetic / bare);
    }
    if (bare > 0.0 && arithmetic > 0.0) {
        std::printf("after: hash arithmetic alone %.1f ms / bare integer read %.1f ms: %.2f\n", arithmetic, bare,
                    arithmetic / bare);
    }
    if (parse > 0.0 && rebuild > 0.0) {
        std::printf("index rebuild %.1f ms / read and parse %.1f ms: %.2f (goal: at most 1.5)\n", rebuild, parse,
                    rebuild / parse);
    }
    const double parseCpu = reporter.Of("BM_ReadAndParseRecords").cpu;
    const double rebuildCpu = reporter.Of("BM_RebuildPrintIndex").cpu;
    if (parseCpu > 0.0 && rebuildCpu > 0.0) {
        std::printf("index rebuild CPU %.1f ms / read and parse CPU %.1f ms: %.2f\n", rebuildCpu, parseCpu,
                    rebuildCpu / parseCpu);
    }
    if (parse > 0.0 && rebuild > 0.0 && writes > 0.0) {
        std::printf("synced index writes %.1f ms of the rebuild (%.0f%%); rebuild without them / read and parse: %.2f\n",
                    writes, 100.0 * writes / rebuild, (rebuild - writes) / parse);
    }
    const auto& recorded = ExportFigures();
    for (const auto& [events, figures] : recorded) {
        std::printf("export of %d events: ledger %.2f MB, sidecar %.2f MB, peak memory %s%.1f MiB "
                    "(%.0f ledger bytes per event)\n",
                    events, double(figures.ledgerBytes) / 1e6, double(figures.sidecarBytes) / 1e6,
                    figures.peakKiB < 0 ? "unknown " : "", double(std::max(figures.peakKiB, 0L)) / 1024.0,
                    double(figures.ledgerBytes) / events);
    }
    if (recorded.count(500) != 0 && recorded.count(10000) != 0) {
        const ExportRecordingFigures& small = recorded.at(500);
        const ExportRecordingFigures& large = recorded.at(10000);
        std::printf("10,000 / 500 events: ledger bytes %.1fx, sidecar bytes %.1fx (goal: linear, 20x, at most 22x)\n",
                    double(large.ledgerBytes) / double(small.ledgerBytes),
                    double(large.sidecarBytes) / double(small.sidecarBytes));
        if (small.peakKiB > 0 && large.peakKiB >= 0) {
            std::printf("10,000 / 500 events: peak memory %.1fx (goal: linear, at most 22x)\n",
                        double(large.peakKiB) / double(small.peakKiB));
        }
    }
    benchmark::Shutdown();
    return 0;
}

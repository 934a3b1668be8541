// A full library scan of 2,000 short generated files (walk, analysis on every core, grouping,
// description, library file) against libsndfile decoding the same files alone on every core.
// Prints files per second and the ratio of the two mean times after the runs.

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/source/sndfile_open.h"
#include "bench_random.h"
#include "bench_sound_files.h"
#include "library/records/library_file_writer.h"
#include "library/analysis/sound_analysis.h"
#include "library/records/sound_library.h"
#include "library/scan/folder_scan.h"
#include "library/scan/scan_workers.h"

namespace {

// Two groups of measurements share this program. The first writes a tree of noisy, decaying tones
// and times work of growing depth on it: bare decoding, the least an analysis needs, the full
// analysis, and the scan that also saves its results. The second uses made-up rows, with no sound
// files behind them, to compare two ways of saving checkpoints. Both inputs are built on first
// use, ahead of the timed loop, and then shared. The closing summary looks up mean times by full
// benchmark name, so registrations and lookup strings must change together.
constexpr int kRate = 48000;
constexpr int kFiles = 2000;
// With 2,000 files this gives twenty folders, Set0 to Set19.
constexpr int kFilesPerFolder = 100;
constexpr int kFrames = kRate;  // one second each

// The generated tree and a data folder, in a temporary folder removed at exit.
struct BenchTree {
    // Has to stay the first member: members are initialised in the order they are declared, and
    // the two paths below are built from root.path.
    BenchFolder root{"qv_bench_scan"};
    std::filesystem::path library = root.path / "Library";
    std::filesystem::path data = root.path / "data";
    std::vector<std::string> paths;
    BenchTree() {
        std::filesystem::create_directories(data);
        std::vector<short> block(static_cast<std::size_t>(kFrames));
        // A fixed start value gives the same files on every run. The state carries on from file to
        // file instead of starting over, so the noise differs between them.
        std::uint32_t state = 11;
        for (int f = 0; f < kFiles; ++f) {
            const std::filesystem::path folder = library / ("Set" + std::to_string(f / kFilesPerFolder));
            std::filesystem::create_directories(folder);
            // Runs from 80 Hz for file 0 to 6077 Hz for file 1999, well under half the sample rate
            // (24000 Hz), so no tone folds back.
            const double hz = 80.0 + 3.0 * f;
            for (int i = 0; i < kFrames; ++i) {
                state = state * 1664525u + 1013904223u;
                // The upper 24 bits give 0 to 16777215; divided by 8388608 and less 1 that is -1
                // to just under 1, then scaled to 0.05. With the tone at 0.4 or less the sum stays
                // within 0.45, about 14745 after scaling, so the cast to short cannot overflow.
                const double noise = (static_cast<double>(state >> 8) / 8388608.0 - 1.0) * 0.05;
                const double decay = std::exp(-3.0 * i / kRate);
                const double tone = 0.4 * decay * std::sin(2.0 * 3.14159265358979 * hz * i / kRate);
                block[static_cast<std::size_t>(i)] = static_cast<short>(std::lround((tone + noise) * 32767));
            }
            const std::string path = (folder / ("Hit_" + std::to_string(f) + ".wav")).string();
            // A file that could not be written stays out of the list, so the benchmarks that walk
            // the list do not count it.
            if (WriteBenchWav(path, block, 1, kRate)) paths.push_back(path);
        }
    }
};

// Built by the first benchmark that asks for it. Callers fetch it before their timed loop, which
// keeps the writing of the files out of the results.
const BenchTree& Tree() {
    static const BenchTree tree;
    return tree;
}

// One buffer per allowed CPU, picked by worker number, so no two workers share one and no lock is
// needed. Worker numbers must therefore stay below AllowedCpuCount().
std::vector<std::unique_ptr<std::vector<float>>> DecodeBuffers() {
    std::vector<std::unique_ptr<std::vector<float>>> buffers;
    for (unsigned w = 0; w < static_cast<unsigned>(AllowedCpuCount()); ++w) {
        buffers.push_back(std::make_unique<std::vector<float>>());
    }
    return buffers;
}

// libsndfile alone: every file opened and read to its end as floats, one thread per core.
void BM_DecodeOnly(benchmark::State& state) {
    const std::vector<std::string>& paths = Tree().paths;
    auto buffers = DecodeBuffers();
    // Atomic because the workers add to it at the same time. Reading the total after the loop
    // keeps the decoding from being optimised away.
    std::atomic<std::int64_t> frames{0};
    for (auto _ : state) {
        ForEachFileOnAllCores(paths, [&](const std::string& path, int worker) {
            frames += DecodeWholeFile(path, *buffers[static_cast<std::size_t>(worker)]);
        });
    }
    benchmark::DoNotOptimize(frames.load());
    // The rate is the count divided by the measured time, which is wall time because of
    // UseRealTime. Five passes over 2,000 files in 4 s would show 2,500 files/s.
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(paths.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

// The analysis alone of the same files on every core, one FFT scratch per worker: the part of the
// scan that is not walking, reusing, grouping or writing.
void BM_AnalyseOnly(benchmark::State& state) {
    const std::vector<std::string>& paths = Tree().paths;
    // Made once before the loop and reused by all passes, so setting up the scratch is not part of
    // the analysis time.
    std::vector<std::unique_ptr<FftScratch>> scratch;
    for (unsigned w = 0; w < static_cast<unsigned>(AllowedCpuCount()); ++w) {
        scratch.push_back(std::make_unique<FftScratch>());
    }
    for (auto _ : state) {
        ForEachFileOnAllCores(paths, [&](const std::string& path, int worker) {
            LibraryFile row = InitLibraryFile();
            AnalyseAudioFile(path, row, scratch[static_cast<std::size_t>(worker)].get());
            // Uses one result of the row, which is otherwise dropped at the end of the call.
            benchmark::DoNotOptimize(row.weight);
        });
    }
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(paths.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

// Decode, transforms, content signature and one pitch estimate alone: the least any analysis of
// these files does, and so how close the goal can come.
void BM_AnalysisFloor(benchmark::State& state) {
    const std::vector<std::string>& paths = Tree().paths;
    // One object per worker, as with the scratch above. No rate is reported here; the summary in
    // main uses the mean time alone.
    std::vector<std::unique_ptr<AnalysisFloor>> floors;
    for (unsigned w = 0; w < static_cast<unsigned>(AllowedCpuCount()); ++w) {
        floors.push_back(std::make_unique<AnalysisFloor>());
    }
    for (auto _ : state) {
        ForEachFileOnAllCores(paths, [&](const std::string& path, int worker) {
            floors[static_cast<std::size_t>(worker)]->Run(path, true);
        });
    }
}

// The whole scan, forced to analyse every file again, with its library file and checkpoints.
void BM_FolderScan(benchmark::State& state) {
    const BenchTree& tree = Tree();
    static SoundLibrary library;
    library.dataFolder = tree.data.string();
    // The same number of workers the other benchmarks size their buffers for, so that the ratios
    // in the summary compare like with like.
    library.scanWorkerCap = AllowedCpuCount();
    int indexed = 0;
    for (auto _ : state) {
        ScanFolderAsync(library, tree.library.string(), true, -1, true);
        // The scan runs on its own thread, so the join is what brings its whole length into the
        // timing. It also comes before the counter is read and before the next pass starts another
        // scan on the same library.
        if (library.scanThread.joinable()) library.scanThread.join();
        indexed = library.scanAnalysed.load();
    }
    state.counters["analysed"] = indexed;
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(tree.paths.size()) * state.iterations(), benchmark::Counter::kIsRate);
}


// The checkpoints of a 40,000-file scan alone: rows kept one by one in path order, a checkpoint
// every 500 files, each a whole library file of the rows so far written through the atomic write.
constexpr int kCheckpointRows = 40000;

struct CheckpointRows {
    BenchFolder folder{"qv_bench_checkpoints"};
    std::vector<LibraryFile> rows;
    CheckpointRows() {
        // A fixed seed and a fixed order of draws give the same rows on every run. An added or
        // moved draw changes the values of all that follow.
        BenchRandom random{99};
        for (int i = 0; i < kCheckpointRows; ++i) {
            LibraryFile row = InitLibraryFile();
            row.name = "Hit_Metal_Close_" + std::to_string(i);
            row.path = "/home/sound/Libraries/Big Collection/Set" + std::to_string(i / 100) + "/" + row.name + ".wav";
            row.description = "Metal hit recorded close, long ring";
            row.tags = "Metal Hit";
            row.fileId = std::to_string(1000000000000000ull + static_cast<unsigned>(i));
            row.hash = (std::uint64_t(random.Next()) << 40) ^ random.Next();
            row.size = 100000 + random.Below(10000000);
            row.mtime = 1600000000 + random.Below(100000000);
            row.duration = 0.1f + 20.0f * random.Unit();
            row.sampleRate = 48000.0f;
            row.channels = 1;
            row.bits = 24;
            for (float& energy : row.bandEnergy) energy = random.Unit();
            row.weight = random.Unit();
            row.rmsDb = -60.0f * random.Unit();
            row.pitchHz = 1000.0f * random.Unit();
            rows.push_back(std::move(row));
        }
    }
};

const CheckpointRows& Checkpoints() {
    static const CheckpointRows rows;
    return rows;
}

void BM_ScanCheckpoints40k(benchmark::State& state) {
    const CheckpointRows& source = Checkpoints();
    for (auto _ : state) {
        // Copying 40,000 rows into a fresh context is kept out of the time; only marking rows and
        // saving checkpoints is measured.
        state.PauseTiming();
        auto context = std::make_unique<ScanWorkContext>();
        context->fileCount = kCheckpointRows;
        context->rows = source.rows;
        // The flags start out false, so all rows count as not kept until the loop below marks them
        // one at a time.
        context->rowKept = std::make_unique<std::atomic<bool>[]>(kCheckpointRows);
        context->libraryFilePath = (source.folder.path / "Checkpoints.qvlib").string();
        context->folder = "/home/sound/Libraries/Big Collection";
        context->name = "Checkpoints";
        state.ResumeTiming();
        for (int i = 0; i < kCheckpointRows; ++i) {
            context->rowKept[i].store(true, std::memory_order_release);
            // Called after each row, not just when a checkpoint is due, so the cost of the calls
            // between checkpoints is measured too.
            SaveScanCheckpoint(*context);
        }
        state.PauseTiming();
        context.reset();
        state.ResumeTiming();
    }
}

// The same checkpoints as they were first made: the kept rows copied and the whole file formatted
// each time.
void BM_WholeFileCheckpoints40k(benchmark::State& state) {
    const CheckpointRows& source = Checkpoints();
    const std::string path = (source.folder.path / "Whole.qvlib").string();
    for (auto _ : state) {
        // At an interval of 500 this saves 80 times, with 500, 1000 and so on up to 40,000 rows.
        // That adds up to 1,620,000 rows copied and formatted, about 40 times the rows of the
        // scan; this is the growth the other way is compared with.
        for (int kept = kScanCheckpointInterval; kept <= kCheckpointRows; kept += kScanCheckpointInterval) {
            LibraryPalette partial = InitLibraryPalette();
            partial.folder = "/home/sound/Libraries/Big Collection";
            partial.name = "Whole";
            partial.files.assign(source.rows.begin(), source.rows.begin() + kept);
            SaveLibraryFile(partial, path);
        }
    }
}

}  // namespace

// The iteration count and real_time become part of the benchmark's name, which main uses as its
// key.
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_AnalysisFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_AnalyseOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FolderScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ScanCheckpoints40k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WholeFileCheckpoints40k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MeanReporter reporter;
    // The reporter gathers the means while the benchmarks run, so they can be read only after this
    // call.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double decode = reporter.meanTime["BM_DecodeOnly/iterations:5/real_time"];
    const double analyse = reporter.meanTime["BM_AnalyseOnly/iterations:5/real_time"];
    const double scan = reporter.meanTime["BM_FolderScan/iterations:5/real_time"];
    const double floor = reporter.meanTime["BM_AnalysisFloor/iterations:5/real_time"];
    // The tests guard the divisions and drop the line when a mean is absent. Times are in
    // milliseconds, hence the factor 1000: a scan of 4000 ms is 500 files/s.
    if (decode > 0.0 && scan > 0.0 && analyse > 0.0) {
        std::printf("%d files: scan %.0f files/s, analysis alone %.0f files/s, bare decode %.0f files/s; scan / bare "
                    "decode: %.2f (goal: at most 2), scan / analysis alone: %.2f, %u allowed CPUs\n",
                    kFiles, kFiles * 1000.0 / scan, kFiles * 1000.0 / analyse, kFiles * 1000.0 / decode, scan / decode,
                    scan / analyse, AllowedCpuCount());
    }
    if (decode > 0.0 && floor > 0.0) {
        std::printf("decode, transforms, signature and one pitch estimate alone / bare decode: %.2f\n", floor / decode);
    }
    // These two run 3 iterations, not 5, so their keys differ from those above.
    const double checkpoints = reporter.meanTime["BM_ScanCheckpoints40k/iterations:3/real_time"];
    const double whole = reporter.meanTime["BM_WholeFileCheckpoints40k/iterations:3/real_time"];
    if (checkpoints > 0.0 && whole > 0.0) {
        std::printf("checkpoints of a %d-file scan: %.2f s, whole-file checkpoints %.2f s (goal: in proportion to "
                    "what changed, so far below the whole-file ones)\n",
                    kCheckpointRows, checkpoints / 1000.0, whole / 1000.0);
    }
    benchmark::Shutdown();
    return 0;
}

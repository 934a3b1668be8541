// Writing and reading a library file of 100,000 rows, against reading the same bytes with a plain
// line reader (std::getline over a file stream) that only counts the lines. After the runs it
// prints both loads beside their goal, each against the plain line read measured in turns with it,
// so that both sides of a ratio meet the same load on the machine: the repeat load against the
// plain read in this process, and the first load (as start-up makes it) in a fresh process of its
// own against the plain read in another fresh process. Beside them it prints the floor under each:
// the rows' memory alone made and filled, nothing read or parsed, again in this process and in a
// fresh one, against the plain read the same ways. Figures are in wall time and in the CPU time of
// the loading process. A large file's load spreads over the CPUs the process may use (run it under
// taskset to choose them); the plain line read is one thread's.

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_random.h"
#include "foundation/allowed_cpus.h"
#include "foundation/file_identity.h"
#include "foundation/huge_pages.h"
#include "library/records/library_file_reader.h"
#include "library/records/library_file_writer.h"
#include "library/words/palette_description.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRowCount = 100000;

const char* const kWords[] = {"Door", "Slam", "Wood", "Metal", "Impact", "Whoosh", "Rain", "Wind", "Crowd",
                              "Engine", "Glass", "Debris", "Footstep", "Gravel", "Swell", "Riser", "Drone", "Hit"};
constexpr int kWordCount = int(sizeof kWords / sizeof kWords[0]);

struct BenchLibrary {
    fs::path folder;
    std::string path;
    std::string pathWithoutIds;  // the same rows before the file-id job gave them ids
    LibraryPalette palette;
    std::uintmax_t bytes = 0;
};

LibraryFile MakeRow(BenchRandom& random, int index) {
    LibraryFile row = InitLibraryFile();
    const std::string first = kWords[random.Below(kWordCount)];
    const std::string second = kWords[random.Below(kWordCount)];
    row.name = first + "_" + second + "_" + std::to_string(index);
    row.path = "/home/sound/Libraries/Big Collection/" + first + "/" + row.name + ".wav";
    row.description = first + " " + second + " recorded close, " + kWords[random.Below(kWordCount)];
    row.tags = first + " " + second;
    char id[17];
    std::snprintf(id, sizeof id, "%08x%08x", unsigned(random.Next()), unsigned(index));
    row.fileId = id;
    row.hash = (uint64_t(random.Next()) << 40) ^ random.Next();
    row.size = 100000 + random.Below(10000000);
    row.mtime = 1600000000 + random.Below(100000000);
    row.duration = 0.1f + 20.0f * random.Unit();
    row.sampleRate = random.Below(2) ? 48000.0f : 96000.0f;
    row.channels = 1 + random.Below(2);
    row.bits = 24;
    for (float& energy : row.bandEnergy) energy = random.Unit();
    row.weight = random.Unit();
    row.highRatio = random.Unit();
    row.bandCentre = random.Unit();
    row.peakToRmsDb = 30.0f * random.Unit();
    row.peakPos = random.Unit();
    row.zeroCrossRate = random.Unit();
    row.crestDb = row.peakToRmsDb;
    row.rmsDb = -60.0f * random.Unit();
    row.temporalCentroid = random.Unit();
    row.spectralFlux = random.Unit();
    row.pitchHz = 1000.0f * random.Unit();
    row.midiNote = random.Below(128);
    row.pitchCents = 100.0f * random.Unit() - 50.0f;
    row.pitchConfidence = random.Unit();
    row.flatness = random.Unit();
    row.harmonicRatio = random.Unit();
    row.inharmonicity = random.Unit();
    row.onsetPos = random.Unit();
    row.riseTime = 0.1f * random.Unit();
    row.layoutClass = row.channels;
    return row;
}

BenchLibrary& Library() {
    static BenchLibrary* library = [] {
        auto* l = new BenchLibrary;
        l->folder = fs::temp_directory_path() / "qv-bench-library-file";
        fs::create_directories(l->folder);
        l->path = (l->folder / "Big.qvlib").string();
        l->palette = InitLibraryPalette();
        l->palette.name = "Big";
        l->palette.folder = "/home/sound/Libraries/Big Collection";
        l->palette.scanned = 1700000000;
        BenchRandom random{12345};
        for (int i = 0; i < kRowCount; ++i) l->palette.files.push_back(MakeRow(random, i));
        SaveLibraryFile(l->palette, l->path);
        LibraryPalette withoutIds = l->palette;
        for (LibraryFile& row : withoutIds.files) row.fileId.clear();
        l->pathWithoutIds = (l->folder / "BigWithoutIds.qvlib").string();
        SaveLibraryFile(withoutIds, l->pathWithoutIds);
        l->bytes = fs::file_size(l->path);
        return l;
    }();
    return *library;
}

void Report(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * kRowCount);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Library().bytes));
}

void BM_BuildLibraryText(benchmark::State& state) {
    const BenchLibrary& library = Library();
    std::string text;
    for (auto _ : state) {
        BuildLibraryFileText(library.palette, text);
        benchmark::DoNotOptimize(text.data());
    }
    Report(state);
}
BENCHMARK(BM_BuildLibraryText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveLibraryFile(benchmark::State& state) {
    const BenchLibrary& library = Library();
    const std::string path = (library.folder / "Saved.qvlib").string();
    for (auto _ : state) {
        if (!SaveLibraryFile(library.palette, path)) state.SkipWithError("save failed");
    }
    Report(state);
}
BENCHMARK(BM_SaveLibraryFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads `path` as start-up does: every row registers its id with the (fresh) registry. Freeing the
// rows and the registry afterwards is not timed.
void LoadEachIteration(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        auto registry = std::make_unique<FileIdRegistry>();
        auto palette = std::make_unique<LibraryPalette>(InitLibraryPalette());
        if (!LoadLibraryFile(path, *palette, *registry) || palette->files.size() != kRowCount) {
            state.SkipWithError("load failed");
        }
        benchmark::DoNotOptimize(palette->files.data());
        state.PauseTiming();
        palette.reset();
        registry.reset();
        state.ResumeTiming();
    }
    Report(state);
}

// Whether the load ran in this process: the paired figures are printed only then.
bool loadBenchRan = false;

void BM_LoadLibraryFile(benchmark::State& state) {
    loadBenchRan = true;
    LoadEachIteration(state, Library().path);
}
BENCHMARK(BM_LoadLibraryFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The share of the id registration: the same rows without ids.
void BM_LoadLibraryFileWithoutIds(benchmark::State& state) { LoadEachIteration(state, Library().pathWithoutIds); }
BENCHMARK(BM_LoadLibraryFileWithoutIds)->Unit(benchmark::kMillisecond)->UseRealTime();

// A file of 8 MB of one-byte rows: each would become a whole row record, so the reader refuses it
// against the record budget after counting its lines, without making any row.
void BM_LoadOneByteRows(benchmark::State& state) {
    static const std::string path = [] {
        const std::string tiny = (fs::temp_directory_path() / "qv-bench-library-file" / "Tiny.qvlib").string();
        fs::create_directories(fs::path(tiny).parent_path());
        std::string text;
        for (int i = 0; i < 4 << 20; ++i) text += "a\n";
        std::FILE* file = std::fopen(tiny.c_str(), "wb");
        if (file) {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
        return tiny;
    }();
    for (auto _ : state) {
        FileIdRegistry registry;
        LibraryPalette palette = InitLibraryPalette();
        LibraryReadReport report;
        LoadLibraryFile(path, palette, registry, &report);
        if (!report.refused) state.SkipWithError("one-byte rows were read");
        benchmark::DoNotOptimize(palette.files.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (int64_t(8) << 20));
}
BENCHMARK(BM_LoadOneByteRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: the file's bytes through std::getline, lines counted and nothing else.
std::size_t CountLinesPlainly(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::size_t lines = 0;
    while (std::getline(in, line)) ++lines;
    return lines;
}

void BM_PlainLineRead(benchmark::State& state) {
    const BenchLibrary& library = Library();
    for (auto _ : state) {
        const std::size_t lines = CountLinesPlainly(library.path);
        if (lines < kRowCount) state.SkipWithError("short read");
        benchmark::DoNotOptimize(lines);
    }
    Report(state);
}
BENCHMARK(BM_PlainLineRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The least any reader of these rows does beyond the plain line read: every line split at its tabs
// and every field that starts like a number converted, nothing stored.
void BM_SplitAndConvertNumbers(benchmark::State& state) {
    const BenchLibrary& library = Library();
    for (auto _ : state) {
        std::ifstream in(library.path, std::ios::binary);
        std::string line;
        float sum = 0.0f;
        std::size_t fields = 0;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            const char* at = line.data();
            const char* end = line.data() + line.size();
            while (at <= end) {
                const char* tab = static_cast<const char*>(std::memchr(at, '\t', static_cast<std::size_t>(end - at)));
                const char* fieldEnd = tab ? tab : end;
                if (at < fieldEnd && (std::isdigit(static_cast<unsigned char>(*at)) || *at == '-')) {
                    float value = 0.0f;
                    std::from_chars(at, fieldEnd, value);
                    sum += value;
                }
                ++fields;
                at = fieldEnd + 1;
            }
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(fields);
    }
    Report(state);
}
BENCHMARK(BM_SplitAndConvertNumbers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DescribeLibrary(benchmark::State& state) {
    LibraryPalette palette = Library().palette;
    for (auto _ : state) {
        DescribeLibrary(palette);
        benchmark::DoNotOptimize(palette.summary.data());
    }
    Report(state);
}
BENCHMARK(BM_DescribeLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

constexpr const char* kFirstLoadFlag = "--first-load=";
constexpr const char* kPlainReadFlag = "--plain-read=";
constexpr const char* kFillRowsFlag = "--fill-rows=";

// The lengths of one row's texts.
struct RowShape {
    std::uint16_t path, name, description, tags, fileId;
};

// The shapes of the bench library's rows, made again from its seed one row at a time, so that the
// heap they pass through stays small.
std::vector<RowShape> BenchRowShapes() {
    std::vector<RowShape> shapes;
    shapes.reserve(kRowCount);
    BenchRandom random{12345};
    for (int i = 0; i < kRowCount; ++i) {
        const LibraryFile row = MakeRow(random, i);
        const auto length = [](const std::string& text) { return std::uint16_t(text.size()); };
        shapes.push_back({length(row.path), length(row.name), length(row.description), length(row.tags),
                          length(row.fileId)});
    }
    return shapes;
}

// The memory a load leaves, made and filled without reading anything: the row list reserved (in
// large pages, as the reader asks) and every row's texts copied in at their lengths.
bool FillRows(const std::vector<RowShape>& shapes, const char* source, std::vector<LibraryFile>& rows) {
    rows.reserve(shapes.size());
    AdviseHugePages(rows.data(), rows.capacity() * sizeof(LibraryFile));
    for (const RowShape& shape : shapes) {
        LibraryFile& row = rows.emplace_back();
        row.path.assign(source, shape.path);
        row.name.assign(source, shape.name);
        row.description.assign(source, shape.description);
        row.tags.assign(source, shape.tags);
        row.fileId.assign(source, shape.fileId);
    }
    benchmark::DoNotOptimize(rows.data());
    return rows.size() == shapes.size();
}

// Wall and CPU milliseconds of one call.
template <class Work>
std::pair<double, double> TimeMs(Work&& work) {
    const double wall = Seconds(CLOCK_MONOTONIC);
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    work();
    return {(Seconds(CLOCK_MONOTONIC) - wall) * 1000.0, (Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu) * 1000.0};
}

// The bytes the rows' texts are filled from, longer than any of them.
const char* FillSource() {
    static const std::string source(1u << 12, 'x');
    return source.data();
}

// A child's side: one load of the file as start-up makes it, one plain line read of it, or the rows'
// memory filled, its wall and CPU milliseconds printed.
int RunAsChild(const std::string& flag, const std::string& path) {
    bool done = false;
    LibraryPalette palette = InitLibraryPalette();
    const std::vector<RowShape> shapes = flag == kFillRowsFlag ? BenchRowShapes() : std::vector<RowShape>();
    const char* const source = FillSource();
    const auto [wallMs, cpuMs] = TimeMs([&] {
        if (flag == kFirstLoadFlag) {
            done = LoadLibraryFile(path, palette) && palette.files.size() == kRowCount;
        } else if (flag == kFillRowsFlag) {
            done = FillRows(shapes, source, palette.files);
        } else {
            done = CountLinesPlainly(path) >= kRowCount;
        }
    });
    if (!done) return 1;
    std::printf("%f %f\n", wallMs, cpuMs);
    std::fflush(stdout);
    std::_Exit(0);  // freeing the rows is no part of the load
}

// Runs this program as a child with `flag`; false when it cannot be run or fails.
bool RunChild(const char* flagName, const std::string& path, double& wallMs, double& cpuMs) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return false;
    const std::string flag = flagName + path;
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        ::execl("/proc/self/exe", "bench_library_file", flag.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    char text[128] = {};
    std::size_t got = 0;
    while (got + 1 < sizeof text) {
        const ssize_t n = ::read(pipeEnds[0], text + got, sizeof text - 1 - got);
        if (n <= 0) break;
        got += std::size_t(n);
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::sscanf(text, "%lf %lf", &wallMs, &cpuMs) == 2;
}

// A load and a plain line read measured in turns: each pair's times and ratios, wall and CPU.
struct PairedTimes {
    std::vector<double> loadWall, loadCpu, plainWall, plainCpu, wallRatio, cpuRatio;

    void Add(std::pair<double, double> load, std::pair<double, double> plain) {
        loadWall.push_back(load.first);
        loadCpu.push_back(load.second);
        plainWall.push_back(plain.first);
        plainCpu.push_back(plain.second);
        wallRatio.push_back(load.first / plain.first);
        cpuRatio.push_back(load.second / plain.second);
    }

    // "68.0 ms against 24.0 ms = 2.8x (CPU 14.1x)": medians of the times and of the pairs' ratios.
    void Print(const char* what) const {
        if (wallRatio.empty()) return;
        std::printf("%s %.1f ms against %.1f ms = %.1fx (CPU %.1fx)", what, Median(loadWall), Median(plainWall),
                    Median(wallRatio), Median(cpuRatio));
    }
};

constexpr int kPairs = 9;

// timeWork(times) in this process, in turns with a plain read of the file: it sets the times of its
// work (which leaves what it made to be freed untimed) and says whether the work was done. Every other
// pair runs its plain read first, so that neither side always follows the other.
template <class TimeWork>
PairedTimes MeasureInThisProcess(const std::string& path, TimeWork&& timeWork) {
    PairedTimes times;
    for (int pair = 0; pair < kPairs; ++pair) {
        bool done = false;
        std::pair<double, double> work;
        std::size_t lines = 0;
        std::pair<double, double> plain;
        const auto timePlain = [&] { plain = TimeMs([&] { lines = CountLinesPlainly(path); }); };
        if (pair % 2 == 0) {
            done = timeWork(work);
            timePlain();
        } else {
            timePlain();
            done = timeWork(work);
        }
        if (done && lines >= kRowCount) times.Add(work, plain);
    }
    return times;
}

// What the child of `flag` does in a fresh process, in turns with a plain read in another.
PairedTimes MeasureInFreshProcesses(const char* flag, const std::string& path) {
    PairedTimes times;
    for (int pair = 0; pair < kPairs; ++pair) {
        std::pair<double, double> load;
        std::pair<double, double> plain;
        bool ran = false;
        if (pair % 2 == 0) {
            ran = RunChild(flag, path, load.first, load.second) &&
                  RunChild(kPlainReadFlag, path, plain.first, plain.second);
        } else {
            ran = RunChild(kPlainReadFlag, path, plain.first, plain.second) &&
                  RunChild(flag, path, load.first, load.second);
        }
        if (ran) times.Add(load, plain);
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    for (const char* flag : {kFirstLoadFlag, kPlainReadFlag, kFillRowsFlag}) {
        if (argc == 2 && std::strncmp(argv[1], flag, std::strlen(flag)) == 0) {
            return RunAsChild(flag, argv[1] + std::strlen(flag));
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (loadBenchRan) {
        const std::string& path = Library().path;
        const PairedTimes repeat = MeasureInThisProcess(path, [&path](std::pair<double, double>& times) {
            auto registry = std::make_unique<FileIdRegistry>();
            auto palette = std::make_unique<LibraryPalette>(InitLibraryPalette());
            bool loaded = false;
            times = TimeMs([&] { loaded = LoadLibraryFile(path, *palette, *registry); });
            return loaded;
        });
        const PairedTimes first = MeasureInFreshProcesses(kFirstLoadFlag, path);
        const std::vector<RowShape> shapes = BenchRowShapes();
        const PairedTimes repeatFloor = MeasureInThisProcess(path, [&shapes](std::pair<double, double>& times) {
            std::vector<LibraryFile> rows;
            bool filled = false;
            times = TimeMs([&] { filled = FillRows(shapes, FillSource(), rows); });
            return filled;
        });
        const PairedTimes firstFloor = MeasureInFreshProcesses(kFillRowsFlag, path);
        std::printf("library load of %d rows on %d CPUs / plain line read, in %d pairs measured in turns: ", kRowCount,
                    AllowedCpuCount(), kPairs);
        repeat.Print("repeat load");
        first.Print(", first load in a process");
        std::printf(" (goal: within 4x)\n");
        std::printf("floors, the rows' memory alone made and filled: ");
        repeatFloor.Print("again in this process");
        firstFloor.Print(", in a fresh process");
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}

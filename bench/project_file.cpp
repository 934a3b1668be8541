// Saving and opening a project of 2,000 events and 20,000 layers, against the bare JSON work on the
// same text: reading the file and parsing it, and writing the parsed tree back out atomically.
// The project's audio lies in a library folder and is collected by the first save; the timed saves
// find it in place, as every save after the first does.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_random.h"
#include "bench_run_times.h"
#include "foundation/file_helpers.h"
#include "foundation/fixed_text.h"
#include "foundation/json_reader.h"
#include "project/event_curves.h"
#include "project/project_file_format.h"
#include "project/project_file_reader.h"
#include "project/project_file_writer.h"
#include "project/project_settings_reader.h"
#include "support/json_tree_writer.h"

#ifdef QV_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kEventCount = 2000;
constexpr int kLayersPerEvent = 10;
// 20,000 layers drawn from 200 files means each file is used by about 100 layers, so the same
// paths and ids recur throughout the saved text.
constexpr int kSourceFileCount = 200;
constexpr int kTraceFrameCount = 6000;  // ten minutes read at ten frames a second
constexpr int kTraceEventCount = 300;


const char* const kWords[] = {"door", "slam", "wood", "metal", "impact", "whoosh", "rain", "wind", "crowd",
                              "engine", "glass", "debris", "footstep", "gravel", "swell", "riser", "drone", "hit"};
// Taken from the array's size, so words can be added to or removed from the list without touching
// the code that draws from it or wraps around it.
constexpr int kWordCount = int(sizeof kWords / sizeof kWords[0]);

// The context holds pointers to the document and the trace of the same object, so a BenchProject
// must stay at one address once Project() has filled it. sources and sourceIds run in parallel:
// the id at an index belongs to the path at that index.
struct BenchProject {
    fs::path folder;
    std::string path;
    std::string barePath;
    FileIdRegistry registry;
    ProjectDocument document;
    TraceAnalysisHead trace;
    ProjectSaveContext context;
    std::vector<std::string> sources;
    std::vector<std::string> sourceIds;
};

// Must run before MakeEvents and MakeLayers, which pick from the paths and ids gathered here. The
// ids come from the registry that the saves are given later. Words repeat after 18 files, so the
// index in the name keeps the paths apart: file 0 is door_0.wav and file 18 is door_18.wav.
void MakeSources(BenchProject& p, BenchRandom& random) {
    const fs::path library = p.folder / "library";
    fs::create_directories(library);
    for (int i = 0; i < kSourceFileCount; ++i) {
        std::string bytes(8192 + random.Below(8192), '\0');
        for (char& c : bytes) c = char(random.Next());
        const std::string path = (library / (std::string(kWords[i % kWordCount]) + "_" + std::to_string(i) + ".wav")).string();
        WriteFileAtomic(path, bytes);
        p.sources.push_back(path);
        p.sourceIds.push_back(GetFileId(path, p.registry).id);
    }
}

// Needs the sources in place, since bed events pin one of them. The other events keep their pinned
// fields as they were constructed, so the file holds both kinds.
void MakeEvents(BenchProject& p, BenchRandom& random) {
    for (int i = 0; i < kEventCount; ++i) {
        Event event;
        // Starts lie 1.7 s apart, so the last of the 2,000 events begins at 1,999 x 1.7 = 3,398.3
        // s, just inside the 3,400 s the scenes cover.
        event.time = float(i) * 1.7f;
        event.duration = 0.2f + random.Unit() * 6.0f;
        event.shape = random.Below(kEventShapeCount);
        event.weightCenter = random.Unit();
        event.spread = random.Unit() * 0.5f;
        event.gain = random.Unit();
        event.reverbSend = random.Below(2) ? random.Unit() : -1.0f;
        CopyFixedText(event.keywords, std::string(kWords[random.Below(kWordCount)]) + " " + kWords[random.Below(kWordCount)]);
        InitEventCurves(event.shape, event.weightCenter, event.spread, event.weight, event.intensity, random.Unit());
        if (event.shape == kShapeBed) {
            const int source = random.Below(kSourceFileCount);
            event.pinned = true;
            event.pinnedFiles = {p.sources[source]};
            event.pinnedFileIds = {p.sourceIds[source]};
        }
        p.document.events.push_back(event);
    }
}

// Needs both the sources and the events, as each layer takes its path and id from the first and
// its start from the second. Changing the order or number of random draws changes everything drawn
// afterwards, and with it the file the timings are taken on.
void MakeLayers(BenchProject& p, BenchRandom& random) {
    for (int i = 0; i < kEventCount * kLayersPerEvent; ++i) {
        Layer layer;
        const int source = random.Below(kSourceFileCount);
        layer.name = std::string(kWords[source % kWordCount]) + " " + std::to_string(i);
        layer.filepath = p.sources[source];
        layer.fileId = p.sourceIds[source];
        // Integer division hands out the layers in runs of ten: layers 0 to 9 go to event 0, and
        // layer 19,999 goes to event 1,999.
        layer.eventIdx = i / kLayersPerEvent;
        layer.startTime = p.document.events[layer.eventIdx].time + random.Unit();
        layer.duration = 0.1f + random.Unit() * 4.0f;
        layer.sourceOffset = random.Unit() * 2.0f;
        layer.sourceDuration = layer.duration;
        layer.weight = random.Unit();
        layer.group = random.Below(3);
        layer.groupTrack = random.Below(6);
        // The overall track follows from the group and the track within it, six to a group: group
        // 2 with groupTrack 3 gives track 15. The three fields have to agree, so the track is
        // computed here and not drawn.
        layer.track = layer.group * 6 + layer.groupTrack;
        layer.fmt = random.Below(2);
        layer.layerGain = random.Unit();
        layer.pitchShift = random.Unit() * 2.0f - 1.0f;
        // One draw decides the processing: about a tenth of the layers become alloys with a second
        // source, a tenth become fills with two chunks, and the rest keep the default mode and
        // carry neither.
        const int mode = random.Below(10);
        if (mode == 0) {
            layer.procMode = kProcAlloy;
            const int mid = random.Below(kSourceFileCount);
            layer.alloyMid = LayerSource{p.sources[mid], p.sourceIds[mid], random.Unit(), 1.0f, "mid"};
        } else if (mode == 1) {
            layer.procMode = kProcFill;
            layer.fillChunks = {{0, 48000, 0}, {24000, 48000, 480}};
        }
        // About a quarter of the layers carry a full gain curve. The sine is halved and lifted by
        // 0.5, so values stay between 0 and 1, starting at 0.5 for k = 0.
        if (random.Below(4) == 0) {
            layer.hasIntGain = true;
            float* gain = layer.intGain.Edit();
            for (int k = 0; k < kLayerCurvePoints; ++k) gain[k] = 0.5f + 0.5f * std::sin(float(k) * 0.03f);
        }
        p.document.layers.push_back(std::move(layer));
    }
    p.document.built = true;
}

// Keeps the head consistent with its contents: numFrames equals the size of frames, and 6,000
// frames at 10 a second give a duration of 600 s with the last frame at 599.9 s. Event times are
// drawn at random, so the events are not in time order.
void MakeTrace(BenchProject& p, BenchRandom& random) {
    p.trace.valid = true;
    p.trace.analysisFps = 10.0f;
    p.trace.durationSec = float(kTraceFrameCount) / 10.0f;
    p.trace.numFrames = kTraceFrameCount;
    p.trace.maxComposite = 1.0f;
    p.trace.frames.resize(kTraceFrameCount);
    for (int i = 0; i < kTraceFrameCount; ++i) {
        TraceFrame& f = p.trace.frames[i];
        f.time = float(i) / 10.0f;
        f.brightness = random.Unit();
        f.motion = random.Unit() * 0.2f;
        f.histogramDiff = random.Unit() * 0.1f;
        f.colorTemp = random.Unit() - 0.5f;
        f.saturation = random.Unit();
        f.impact = random.Unit();
        f.flow = random.Unit();
        f.composite = random.Unit();
        f.adaptiveThr = random.Unit() * 0.1f;
    }
    for (int i = 0; i < kTraceEventCount; ++i) {
        TraceEvent event;
        event.time = random.Unit() * p.trace.durationSec;
        event.confidence = random.Unit();
        event.hasIntensityCurve = true;
        for (float& v : event.intensityCurve) v = random.Unit();
        p.trace.events.push_back(event);
    }
}

// Builds the project on the first call and returns the same one afterwards. Each benchmark calls
// it ahead of its timed loop, so building and the first save stay out of the figures whichever
// benchmark runs first. The object is never deleted, which keeps the pointers in its context valid
// until the process ends.
BenchProject& Project() {
    static BenchProject* project = [] {
        auto* p = new BenchProject;
        p->folder = fs::temp_directory_path() / "qv-bench-project-file";
        // Clears what an earlier run left, so the first save has to collect the audio anew and the
        // timed saves start from the same state in every run.
        fs::remove_all(p->folder);
        fs::create_directories(p->folder / "project");
        p->path = (p->folder / "project" / "Bench.qvproj").string();
        p->barePath = (p->folder / "project" / "Bare.json").string();
        // The fixed seed gives the same sequence of draws in every run, so timings from different
        // runs refer to the same project.
        BenchRandom random{7};
        MakeSources(*p, random);
        MakeEvents(*p, random);
        MakeLayers(*p, random);
        MakeTrace(*p, random);
        // Twenty scenes of 170 s follow each other without gaps: scene 1 covers 0 to 170 s, and
        // scene 20 covers 3,230 to 3,400 s.
        for (int i = 0; i < 20; ++i) {
            Scene scene;
            CopyFixedText(scene.name, "Scene " + std::to_string(i + 1));
            scene.inTime = float(i) * 170.0f;
            scene.outTime = scene.inTime + 170.0f;
            p->context.scenes.push_back(scene);
        }
        p->context.document = &p->document;
        // The sources are random bytes standing for sound: every one is collected, as sound would be.
        p->context.isAudioFile = [](const std::string&) { return true; };
        p->context.trace = &p->trace;
        p->context.libraryPaths = {(p->folder / "library").string()};
        // This save also writes the file at p->path that the read benchmarks open and the bare
        // write benchmarks take their text from, so it has to come before any of them.
        std::printf("[bench] first save (collects the audio): %s\n",
                    WriteProjectFile(p->path, p->context, p->registry) ? "ok" : "FAILED");
        std::error_code error;
        std::printf("[bench] file size: %llu bytes\n", (unsigned long long)fs::file_size(p->path, error));
        return p;
    }();
    return *project;
}

// Called before the timed loops, so the write benchmarks do not pay for reading their input.
std::string ReadText(const std::string& path) {
    std::string text;
    ReadWholeFile(path, kMaxProjectFileBytes, text);
    return text;
}

// Call it after the loop, when the iteration count is final and a write benchmark has its file on
// disk. Iterations times size gives the throughput: 3 iterations on a file of 20,000,000 bytes
// count as 60,000,000 bytes.
void SetFileSize(benchmark::State& state, const std::string& path) {
    std::error_code error;
    const double size = double(fs::file_size(path, error));
    state.counters["file_bytes"] = size;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// Sends standard output to /dev/null while it lives: every save prints its "[Project] Saved" line.
class QuietStdout {
public:
    // Works on the file descriptor, so it silences whatever is written to standard output and not
    // just one stream. The flush comes first because text still buffered from before would
    // otherwise end up in /dev/null. If /dev/null cannot be opened, output simply goes on as
    // before.
    QuietStdout() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
    }
    // Flushes before switching back, so lines buffered during the silence go to /dev/null and do
    // not appear afterwards. The saved descriptor is closed once restored, or each repetition
    // would leave one open.
    ~QuietStdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, STDOUT_FILENO);
            ::close(saved_);
        }
    }

private:
    // A negative value means there is no copy of standard output to restore.
    int saved_ = -1;
};

void BM_SaveProject(benchmark::State& state) {
    // Fetched before the output is silenced, so the messages of the first save still show. The
    // inner block then ends the silence before the benchmark returns to the reporter.
    BenchProject& p = Project();
    {
        QuietStdout quiet;
        for (auto _ : state) benchmark::DoNotOptimize(WriteProjectFile(p.path, p.context, p.registry));
    }
    SetFileSize(state, p.path);
}
// The rate and the number of iterations go by wall time, because a save also waits for the disk
// and processor time leaves that waiting out. The other benchmarks here do the same.
BENCHMARK(BM_SaveProject)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Parses once outside the loop, so an iteration covers turning the tree into text and writing it.
// The result goes to barePath, which leaves the project file untouched for the benchmarks that
// read it.
void BM_BareJsonWrite(benchmark::State& state) {
    BenchProject& p = Project();
    JsonValue tree;
    const std::string text = ReadText(p.path);
    const char* cursor = text.c_str();
    ParseJsonValue(tree, cursor, 0);
    for (auto _ : state) {
        const std::string written = qvtest::WriteJsonTreeText(tree);
        benchmark::DoNotOptimize(WriteFileAtomic(p.barePath, written));
    }
    SetFileSize(state, p.barePath);
}
BENCHMARK(BM_BareJsonWrite)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

#ifdef QV_HAVE_NLOHMANN_JSON
// The yardstick library's save of the same document: its tree of the file written as text with two
// spaces of indentation, then atomically to disk as a save does.
void BM_NlohmannJsonWrite(benchmark::State& state) {
    BenchProject& p = Project();
    // Parsed ahead of the loop, as in BM_BareJsonWrite, so that only dump and the write are timed.
    // parse throws on text that is not valid JSON.
    const nlohmann::json tree = nlohmann::json::parse(ReadText(p.path));
    for (auto _ : state) {
        const std::string written = tree.dump(2);
        benchmark::DoNotOptimize(WriteFileAtomic(p.barePath, written));
    }
    SetFileSize(state, p.barePath);
}
BENCHMARK(BM_NlohmannJsonWrite)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
#endif

// The floor of a save: the finished text of the project written atomically.
void BM_BareTextWrite(benchmark::State& state) {
    BenchProject& p = Project();
    // The text is ready before timing starts, so the gap between this benchmark and BM_SaveProject
    // is what a save spends on everything but the write.
    const std::string text = ReadText(p.path);
    for (auto _ : state) benchmark::DoNotOptimize(WriteFileAtomic(p.barePath, text));
    SetFileSize(state, p.barePath);
}
BENCHMARK(BM_BareTextWrite)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// An open that reads the project file itself: document, result and settings from one reading.
void BM_OpenProject(benchmark::State& state) {
    BenchProject& p = Project();
    for (auto _ : state) {
        // A fresh registry, document and settings for each iteration keep one open from profiting
        // from the last. They are destroyed inside the loop, so freeing them is timed too.
        FileIdRegistry session;
        ProjectDocument document;
        ProjectFileSettings settings;
        benchmark::DoNotOptimize(ReadProjectFileAndSettings(p.path, document, settings, session).ok);
        benchmark::DoNotOptimize(settings.masterGain);
    }
    SetFileSize(state, p.path);
}
BENCHMARK(BM_OpenProject)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// An open after a recovery reads the backup and then the project file's settings: two readings.
void BM_OpenProjectTwoReadings(benchmark::State& state) {
    BenchProject& p = Project();
    for (auto _ : state) {
        FileIdRegistry session;
        ProjectDocument document;
        // Both readings take p.path, which stands in for the backup as well, so the difference
        // from BM_OpenProject is the cost of going through the same file a second time.
        const ProjectLoadResult result = ReadProjectFile(p.path, document, session);
        const ProjectFileSettings settings = ReadProjectSettings(p.path);
        benchmark::DoNotOptimize(result.ok);
        benchmark::DoNotOptimize(settings.masterGain);
    }
    SetFileSize(state, p.path);
}
BENCHMARK(BM_OpenProjectTwoReadings)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The first of the two readings in BM_OpenProjectTwoReadings on its own;
// BM_ReadProjectSettingsOnly times the second.
void BM_ReadProjectFileOnly(benchmark::State& state) {
    BenchProject& p = Project();
    for (auto _ : state) {
        FileIdRegistry session;
        ProjectDocument document;
        benchmark::DoNotOptimize(ReadProjectFile(p.path, document, session).ok);
    }
    SetFileSize(state, p.path);
}
BENCHMARK(BM_ReadProjectFileOnly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ReadProjectSettingsOnly(benchmark::State& state) {
    BenchProject& p = Project();
    for (auto _ : state) benchmark::DoNotOptimize(ReadProjectSettings(p.path).masterGain);
    SetFileSize(state, p.path);
}
BENCHMARK(BM_ReadProjectSettingsOnly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The read and parse without building a document from the tree. main divides the time of
// BM_OpenProject by this one.
void BM_BareJsonRead(benchmark::State& state) {
    BenchProject& p = Project();
    for (auto _ : state) {
        JsonValue tree;
        benchmark::DoNotOptimize(LoadProjectJson(p.path, tree));
        benchmark::DoNotOptimize(tree.type());
    }
    SetFileSize(state, p.path);
}
BENCHMARK(BM_BareJsonRead)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The CPU time this thread has used, in seconds.
double ThreadCpuSeconds() {
    timespec now{};
    // Counts the calling thread only: time spent waiting, and work done on other threads, is not
    // in it. Seconds and nanoseconds are joined, so 1 s and 500,000,000 ns give 1.5.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Takes a copy because nth_element reorders what it works on. It returns the element at index size
// / 2: the fifth smallest of nine, or the upper of the two middle ones for an even count. An empty
// list gives 0, which the callers' ratio checks treat as no result.
double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// The medians of the last run of BM_OpenVersusBareRead, printed beside the goal at the end.
struct InterleavedMedians {
    // Zeros stand for a benchmark that has not run, for example when a filter left it out; main
    // then prints no line for it.
    double openWall = 0, bareWall = 0, openCpu = 0, bareCpu = 0;
};
InterleavedMedians gInterleaved;

// The open and the bare read of the same file taken in turns, each iteration timing both, so that a
// change in the machine's load falls on both alike: open_to_bare is the ratio of their medians, in
// wall time and in the CPU time of the thread.
void BM_OpenVersusBareRead(benchmark::State& state) {
    BenchProject& p = Project();
    std::vector<double> open, bare, openCpu, bareCpu;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        double cpuBegin = ThreadCpuSeconds();
        {
            // The tree lives in a block of its own, so it is freed before the clocks are read and
            // its release counts towards the bare read, just as freeing the document counts
            // towards the open.
            JsonValue tree;
            benchmark::DoNotOptimize(LoadProjectJson(p.path, tree));
            benchmark::DoNotOptimize(tree.type());
        }
        auto end = std::chrono::steady_clock::now();
        double cpuEnd = ThreadCpuSeconds();
        bare.push_back(std::chrono::duration<double>(end - begin).count());
        bareCpu.push_back(cpuEnd - cpuBegin);
        // The open starts from the readings that ended the bare read, so no time falls between the
        // two. The two push_backs above are thereby charged to the open, which is little beside
        // parsing the whole project.
        begin = end;
        cpuBegin = cpuEnd;
        {
            FileIdRegistry session;
            ProjectDocument document;
            ProjectFileSettings settings;
            benchmark::DoNotOptimize(ReadProjectFileAndSettings(p.path, document, settings, session).ok);
        }
        end = std::chrono::steady_clock::now();
        open.push_back(std::chrono::duration<double>(end - begin).count());
        openCpu.push_back(ThreadCpuSeconds() - cpuBegin);
    }
    InterleavedMedians& m = gInterleaved;
    // The values go in by position, so their order must match the fields: open before bare, wall
    // before CPU. Each repetition overwrites the previous one.
    m = {Median(open), Median(bare), Median(openCpu), Median(bareCpu)};
    state.counters["open_ms"] = m.openWall * 1e3;
    state.counters["bare_ms"] = m.bareWall * 1e3;
    state.counters["open_to_bare"] = m.bareWall > 0 ? m.openWall / m.bareWall : 0.0;
    state.counters["open_to_bare_cpu"] = m.bareCpu > 0 ? m.openCpu / m.bareCpu : 0.0;
}
// The iteration count is fixed at nine, so each repetition takes its medians from nine pairs, and
// an odd count makes the median the true middle value.
BENCHMARK(BM_OpenVersusBareRead)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(9)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunTimesReporter reporter("median");  // every benchmark reports its aggregates only
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const BenchRunTime open = reporter.Of("BM_OpenProject");
    const BenchRunTime bare = reporter.Of("BM_BareJsonRead");
    // Without both times there is nothing to divide, so a filtered run leaves the line out. As an
    // example, 120 ms against 100 ms prints 1.20 and meets the goal.
    if (open.real > 0 && bare.real > 0) {
        std::printf("project open / bare read + parse = %.2f wall, %.2f CPU (goal < 1.3)\n",
                    reporter.RealRatio("BM_OpenProject", "BM_BareJsonRead"), bare.cpu > 0 ? open.cpu / bare.cpu : 0.0);
    }
    const InterleavedMedians& m = gInterleaved;
    // Both divisors are checked here because both ratios are printed on one line. Unlike the ratio
    // above, which compares benchmarks run one after the other, this one is less disturbed by a
    // change in load between them.
    if (m.bareWall > 0 && m.bareCpu > 0) {
        std::printf("taken in turns: project open / bare read + parse = %.2f wall, %.2f CPU (goal < 1.3)\n",
                    m.openWall / m.bareWall, m.openCpu / m.bareCpu);
    }
    benchmark::Shutdown();
    return 0;
}

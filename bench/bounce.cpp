// Bouncing a selection of 100 events spread over 10 and over 20 minutes (RenderBounceWav: block by
// block into the Broadcast WAV writer) beside the engine's offline render of the same voices into
// two whole-span buffers, limited, and written by libsndfile's plain sf_writef_float. The timed runs
// give wall time; then each is run once more in a child process of its own, which prints its CPU
// time and the peak resident memory the run adds (goal: the bounce within 1.2 x of the yardstick's
// time, and its peak memory the same for 10 and 20 minutes within 10%).

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/engine/bounce_render.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/voice_offline_render.h"

namespace {

constexpr int kRate = 48000;
constexpr int kEvents = 100;
constexpr float kVoiceSeconds = 4.0f;

std::string Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/qvbench-bounce-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

// 100 stereo voices of 4 s, one per event, evenly over `minutes`.
std::unique_ptr<MixEngine> MakeEngine(int minutes) {
    auto engine = std::make_unique<MixEngine>();
    SetEngineSampleRate(*engine, kRate);
    const int frames = static_cast<int>(kVoiceSeconds * kRate);
    uint32_t state = 2463534242u;
    for (int e = 0; e < kEvents; ++e) {
        Voice voice;
        voice.left.resize(static_cast<size_t>(frames));
        voice.right.resize(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const float noise = static_cast<float>(state) / 4294967296.0f - 0.5f;
            voice.left[static_cast<size_t>(i)] = 0.3f * noise;
            voice.right[static_cast<size_t>(i)] = 0.2f * noise;
        }
        voice.stereo = true;
        voice.frameCount = frames;
        voice.duration = kVoiceSeconds;
        voice.start = static_cast<float>(minutes * 60 - kVoiceSeconds) * e / (kEvents - 1);
        voice.placedStart = voice.start;
        voice.eventIdx = e;
        engine->voices.push_back(std::move(voice));
    }
    engine->voicesReady.store(true);
    return engine;
}

std::set<int> AllEvents() {
    std::set<int> events;
    for (int e = 0; e < kEvents; ++e) events.insert(e);
    return events;
}

// kB of /proc/self/status's field.
long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::char_traits<char>::length(field));
    }
    return -1;
}

// Resets the peak resident size to the current one, so each run measures its own peak.
void ResetPeakResident() {
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
}

// The yardstick: two whole-span buffers, every voice rendered into them, the limiter, one write.
bool RenderWholeAndWrite(const MixEngine& engine, const std::set<int>& events, const std::string& path) {
    double start = 0.0, end = 0.0;
    if (!ComputeSelectionSpan(engine.voices, events, start, end)) return false;
    const int64_t frames = BounceFrameCount(start, end, kRate);
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (size_t v = 0; v < engine.voices.size(); ++v) {
        RenderVoiceStereo(engine.voices[v], static_cast<int>(v), engine, left.data(), right.data(), frames, kRate,
                          1.0f, static_cast<float>(start));
    }
    SoftLimitStereo(engine, left, right, static_cast<int>(frames));
    std::vector<float> interleaved(static_cast<size_t>(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        interleaved[static_cast<size_t>(2 * i)] = left[static_cast<size_t>(i)];
        interleaved[static_cast<size_t>(2 * i + 1)] = right[static_cast<size_t>(i)];
    }
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    const bool ok = sf_writef_float(file, interleaved.data(), frames) == frames;
    return sf_close(file) == 0 && ok;
}

using RunBody = bool (*)(const MixEngine& engine, const std::set<int>& events);

bool Bounce(const MixEngine& engine, const std::set<int>& events) {
    double start = 0.0, duration = 0.0;
    return !RenderBounceWav(engine, events, Folder(), "bounce", start, duration, nullptr).empty();
}

bool WholeRender(const MixEngine& engine, const std::set<int>& events) {
    return RenderWholeAndWrite(engine, events, Folder() + "/whole.wav");
}

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

struct RunFigures {
    double cpuSeconds = -1.0;
    long peakKb = -1;
};

// One run in a child process of its own, so the peak it reports is its own and not memory an earlier
// run left with the allocator: the peak resident size above the size once the voices are made.
RunFigures MeasureInChild(RunBody body, int minutes) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const std::unique_ptr<MixEngine> engine = MakeEngine(minutes);
        const std::set<int> events = AllEvents();
        const long before = StatusKb("VmRSS:");
        ResetPeakResident();
        const double t0 = ProcessCpuSeconds();
        RunFigures figures;
        if (body(*engine, events)) {
            figures.cpuSeconds = ProcessCpuSeconds() - t0;
            figures.peakKb = StatusKb("VmHWM:") - before;
        }
        const ssize_t put = write(fds[1], &figures, sizeof figures);
        _exit(put == static_cast<ssize_t>(sizeof figures) ? 0 : 1);
    }
    close(fds[1]);
    RunFigures figures;
    if (child > 0 && read(fds[0], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) figures = {};
    close(fds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return figures;
}

template <RunBody body>
void Timed(benchmark::State& state) {
    const std::unique_ptr<MixEngine> engine = MakeEngine(static_cast<int>(state.range(0)));
    const std::set<int> events = AllEvents();
    for (auto _ : state) {
        if (!body(*engine, events)) state.SkipWithError("the render or the write failed");
    }
}

BENCHMARK_TEMPLATE(Timed, Bounce)->Name("Bounce")->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(Timed, WholeRender)->Name("WholeRenderAndWrite")->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::map<int, RunFigures> bounce, whole;
    for (const int minutes : {10, 20}) {
        bounce[minutes] = MeasureInChild(Bounce, minutes);
        whole[minutes] = MeasureInChild(WholeRender, minutes);
        std::printf("%d min: bounce %.3f s CPU, %ld kB peak; whole render + sf_writef_float %.3f s CPU, %ld kB peak; "
                    "CPU time ratio %.2f (goal <= 1.2)\n",
                    minutes, bounce[minutes].cpuSeconds, bounce[minutes].peakKb, whole[minutes].cpuSeconds,
                    whole[minutes].peakKb, bounce[minutes].cpuSeconds / whole[minutes].cpuSeconds);
    }
    std::printf("bounce peak 20 min / 10 min: %.2f (goal within 10%%)\n",
                static_cast<double>(bounce[20].peakKb) / static_cast<double>(std::max(1L, bounce[10].peakKb)));
    std::system(("rm -rf '" + Folder() + "'").c_str());
    benchmark::Shutdown();
    return 0;
}

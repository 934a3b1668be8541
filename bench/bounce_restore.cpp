// The voices a bounce restores first, on a session of 200 events (one 2-second stereo layer each,
// from 200 files) whose voices eviction has given back: the whole session re-rendered under the
// engine mutex, as the bounce did, against the bounce's own selection (two events) restored with the
// renders unlocked, and the whole session restored that way. A thread that takes the engine mutex
// every half millisecond, as the stream callback does, measures the longest wait for it (goal: below
// one frame of the window, 16.7 ms), and each run's wall time is the UI thread's stall.
//
// Then the whole bounce of two and of all 200 events, evicted and resident: what the UI thread did
// before (the restore of the selection's evicted voices and the render and write of the file) against
// what it does now (the copy of the bounce's voices, which the worker then renders), with the
// worker's own time beside it (goal: the UI thread held below one frame, 16.7 ms). Both leave out
// the copies of the selected events and of the print job, which the UI thread makes either way.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/bounce_job.h"
#include "app/engine/bounce_render.h"
#include "audio/mix/layer_render.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/voice_audio.h"
#include "audio/mix/voice_eviction.h"
#include "bench_sound_files.h"
#include "project/layer.h"

namespace {

constexpr int kRate = 48000;
constexpr int kEvents = 200;
constexpr int kSourceFrames = 2 * kRate;
constexpr double kFrameMs = 1000.0 / 60.0;

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

struct Session {
    BenchFolder folder{"qvbench_bounce_restore"};
    std::vector<Layer> layers;
    std::unique_ptr<MixEngine> engine = std::make_unique<MixEngine>();
};

Session& TheSession() {
    static Session* session = [] {
        auto* s = new Session;
        ResetEngine(*s->engine, kRate, kEvents);
        std::uint32_t state = 2463534242u;
        for (int e = 0; e < kEvents; ++e) {
            std::vector<short> samples(static_cast<std::size_t>(kSourceFrames) * 2);
            for (short& sample : samples) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                sample = static_cast<short>(static_cast<int>(state >> 20) - 2048);
            }
            const std::string path = (s->folder.path / ("source" + std::to_string(e) + ".wav")).string();
            if (!WriteBenchWav(path, samples, 2, kRate)) std::abort();
            Layer layer;
            layer.name = "Layer " + std::to_string(e);
            layer.filepath = path;
            layer.eventIdx = e;
            layer.startTime = 3.0f * static_cast<float>(e);
            layer.duration = 2.0f;
            layer.sourceDuration = 2.0f;
            layer.fmt = kFormatStereo;
            s->layers.push_back(layer);
        }
        for (int e = 0; e < kEvents; ++e) {
            RenderLayer(*s->engine, s->layers[static_cast<std::size_t>(e)], e, kRate, nullptr, 0, nullptr, 0, 0,
                        false);
        }
        s->engine->voiceCount.store(static_cast<int>(s->engine->voices.size()));
        s->engine->voicesReady.store(true);
        return s;
    }();
    return *session;
}

void EvictAll(MixEngine& engine) {
    std::lock_guard<std::mutex> lock(engine.mutex);
    for (Voice& voice : engine.voices) EvictVoiceAudio(engine, voice);
}

// The restore the bounce ran before: every evicted voice re-rendered with the engine mutex held.
void RestoreAllUnderTheLock(MixEngine& engine, const std::vector<Layer>& layers) {
    std::lock_guard<std::mutex> lock(engine.mutex);
    for (Voice& voice : engine.voices) {
        if (!voice.evicted || voice.layerIndex < 0 || voice.layerIndex >= static_cast<int>(layers.size())) continue;
        RenderVoiceAudio(engine, voice, layers[static_cast<std::size_t>(voice.layerIndex)], kRate, false);
        voice.evicted = false;
    }
}

// Runs `restore` while a second thread takes the engine mutex every half millisecond; the longest
// wait for it and the restore's wall time, in ms.
template <typename Restore>
void Measure(MixEngine& engine, Restore restore, double& longestWait, double& wall) {
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    double longest = 0.0;
    std::thread callback([&] {
        while (!stop.load()) {
            const Clock::time_point asked = Clock::now();
            {
                std::lock_guard<std::mutex> lock(engine.mutex);
                longest = std::max(longest, Milliseconds(Clock::now() - asked));
            }
            started.store(true);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    while (!started.load()) std::this_thread::yield();
    const Clock::time_point begin = Clock::now();
    restore();
    wall = Milliseconds(Clock::now() - begin);
    stop.store(true);
    callback.join();
    longestWait = longest;
}

enum Kind { kWholeUnderLock, kSelectionUnlocked, kWholeUnlocked };

void BM_BounceRestore(benchmark::State& state) {
    Session& s = TheSession();
    const Kind kind = static_cast<Kind>(state.range(0));
    const std::set<int> selection = {kEvents / 2, kEvents / 2 + 1};
    double worstWait = 0.0, worstWall = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        EvictAll(*s.engine);
        state.ResumeTiming();
        double wait = 0.0, wall = 0.0;
        Measure(
            *s.engine,
            [&] {
                if (kind == kWholeUnderLock) {
                    RestoreAllUnderTheLock(*s.engine, s.layers);
                } else {
                    RestoreEvictedVoices(*s.engine, s.layers, kind == kSelectionUnlocked ? &selection : nullptr);
                }
            },
            wait, wall);
        worstWait = std::max(worstWait, wait);
        worstWall = std::max(worstWall, wall);
    }
    state.counters["longest_lock_wait_ms"] = worstWait;
    state.counters["ui_stall_ms"] = worstWall;
    static const char* const kNames[] = {"the whole session under the lock (before)",
                                         "the bounce's selection, renders unlocked (now)",
                                         "the whole session, renders unlocked"};
    std::printf("%s: longest engine-lock wait %.2f ms, UI thread %.2f ms (a frame is %.1f ms)\n", kNames[kind],
                worstWait, worstWall, kFrameMs);
}
BENCHMARK(BM_BounceRestore)->Arg(kWholeUnderLock)->Arg(kSelectionUnlocked)->Arg(kWholeUnlocked)
    ->Unit(benchmark::kMillisecond)->Iterations(5);

void RestoreAll(MixEngine& engine, const std::vector<Layer>& layers) { RestoreEvictedVoices(engine, layers); }

// The bounce of `selection` as the UI thread ran it before: restore, render and write.
void BounceOnTheCallingThread(MixEngine& engine, const std::vector<Layer>& layers, const std::set<int>& selection,
                              const std::string& folder) {
    std::filesystem::remove(folder + "/before.wav");  // the writer never replaces a file
    RestoreEvictedVoices(engine, layers, &selection);
    double start = 0.0, duration = 0.0;
    if (RenderBounceWav(engine, selection, folder, "before", start, duration, nullptr).empty()) std::abort();
}

// What the UI thread does now: the copy of what the bounce renders.
std::unique_ptr<BounceJobInputs> CopyForTheWorker(MixEngine& engine, const std::vector<Layer>& layers,
                                                  const std::set<int>& selection, const std::string& folder) {
    auto inputs = std::make_unique<BounceJobInputs>();
    inputs->eventIndices.assign(selection.begin(), selection.end());
    inputs->events.resize(selection.size());
    inputs->folder = folder;
    inputs->name = "after";
    CopyBounceVoices(engine, layers, *inputs);
    return inputs;
}

void BM_BounceUiThread(benchmark::State& state) {
    Session& s = TheSession();
    const int count = static_cast<int>(state.range(0));
    const bool evicted = state.range(1) != 0;
    std::set<int> selection;
    for (int e = 0; e < count; ++e) selection.insert(kEvents / 2 - count / 2 + e);
    double before = 0.0, beforeWait = 0.0, after = 0.0, afterWait = 0.0, worker = 0.0;
    for (auto _ : state) {
        EvictAll(*s.engine);
        if (!evicted) RestoreAll(*s.engine, s.layers);
        double wait = 0.0, wall = 0.0;
        Measure(*s.engine, [&] { BounceOnTheCallingThread(*s.engine, s.layers, selection, s.folder.path.string()); },
                wait, wall);
        before = std::max(before, wall);
        beforeWait = std::max(beforeWait, wait);

        EvictAll(*s.engine);
        if (!evicted) RestoreAll(*s.engine, s.layers);
        std::unique_ptr<BounceJobInputs> inputs;
        Measure(*s.engine, [&] { inputs = CopyForTheWorker(*s.engine, s.layers, selection, s.folder.path.string()); },
                wait, wall);
        after = std::max(after, wall);
        afterWait = std::max(afterWait, wait);
        // The worker's part; with no print id the ledger is left out.
        std::atomic<bool> cancel{false};
        std::atomic<float> progress{0.0f};
        std::filesystem::remove(s.folder.path / "after.wav");
        const Clock::time_point begin = Clock::now();
        if (RunBounceJob(*inputs, cancel, progress).path.empty()) std::abort();
        worker = std::max(worker, Milliseconds(Clock::now() - begin));
    }
    state.counters["ui_before_ms"] = before;
    state.counters["ui_now_ms"] = after;
    state.counters["worker_ms"] = worker;
    std::printf("bounce of %d of %d events, %s: UI thread before %.2f ms (lock wait %.2f ms), now %.2f ms (lock wait "
                "%.2f ms), the worker %.2f ms (a frame is %.1f ms)\n",
                count, kEvents, evicted ? "evicted" : "resident", before, beforeWait, after, afterWait, worker, kFrameMs);
}
BENCHMARK(BM_BounceUiThread)->Args({2, 1})->Args({2, 0})->Args({kEvents, 1})->Args({kEvents, 0})
    ->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

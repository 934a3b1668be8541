// The live mixes with many active stereo voices, one 512-frame block per iteration at 48 kHz,
// reverb on: the stereo mix, and the speaker-layout monitor mix on 5.1 and 7.1.4 and the headphone
// monitor (a 7.1.4 bed folded to two ears) with the diffuse path on. core_share is the share of one
// core the mix takes per second of audio (0.25 = a quarter of a core); x_realtime is its inverse.
// worst_block_us is the slowest single block beside mean_block_us, since a block that misses its
// deadline is heard however fast the average is.
//
// A shared or throttled host makes core_share say as much about the host as about the mix, so
// every block is followed by a yardstick on the same core: a fixed loop of float adds, four
// independent chains (one add per cycle where an add takes four cycles; a core with quicker adds
// reads faster than its clock). adds_per_s is its rate over the run,
// and full_speed_share is the blocks' time scaled to a core adding 3.2 G/s, the host the goal was
// set on: a mix slowed down by a busy neighbour and the yardstick slowed down with it cancel out.
//
// Every voice is a stereo sine of 0.3 s with a layer curve (a quarter also carry a fill curve,
// another quarter a deconfliction curve) at its own place and send; starts are spread over the
// first 50 ms and the playhead cycles through the stretch where all of them sound.
//
// Goal: 7.1.4 and the headphone mix with 1,024 voices under 15 % of a full-speed core
// (goal_full_speed_share beside full_speed_share), measured pinned: taskset -c N bench_mix.
// MixFloor times what no mix of the same voices can go below, reading their samples, on the same
// core in the same run: the yardstick scales by the speed of adds, and reading 2,048 stretches of
// fresh samples a block goes at the speed of the host's memory, which need not keep pace.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/dsp/reverb.h"
#include "audio/dsp/speaker_roles.h"
#include "audio/mix/headphone_virtualizer.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/multichannel_mix.h"
#include "audio/mix/stereo_mix.h"
#include "audio/mix/voice_block.h"
#include "audio/source/render_preferences.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;
constexpr int kVoiceFrames = kRate * 3 / 10;
constexpr int64_t kLoopFrom = kRate / 16;      // after every start and most fade-ins
constexpr int64_t kLoopTo = kRate * 24 / 100;  // before the fade-outs
constexpr double kFullSpeedAdds = 3.2e9;        // adds per second of the yardstick on the goal's host
constexpr int kYardstickRounds = 1 << 15;       // four adds each: some 50 us on a full-speed core

// Seconds the yardstick takes for its 4 x kYardstickRounds adds. The empty asm keeps each sum in a
// register of its own, so the compiler neither vectorises nor folds the chains.
double YardstickSeconds() {
    float a = 1.0f, b = 1.25f, c = 1.5f, d = 1.75f;
    const float step = 1e-7f;
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kYardstickRounds; ++i) {
        a += step;
        b += step;
        c += step;
        d += step;
        asm volatile("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    benchmark::DoNotOptimize(a + b + c + d);
    return seconds;
}

std::unique_ptr<MixEngine> MakeEngine(int voiceCount) {
    auto engine = std::make_unique<MixEngine>();
    SetReverbSampleRate(engine->reverb, kRate);
    engine->voices.reserve(voiceCount);
    for (int k = 0; k < voiceCount; ++k) {
        Voice voice;
        voice.start = 0.05f * k / voiceCount;
        voice.placedStart = voice.start;
        voice.frameCount = kVoiceFrames;
        voice.duration = static_cast<float>(kVoiceFrames) / kRate;
        voice.stereo = true;
        voice.left.resize(kVoiceFrames);
        voice.right.resize(kVoiceFrames);
        const float step = 0.01f + 0.0001f * static_cast<float>(k % 97);
        for (int i = 0; i < kVoiceFrames; ++i) {
            voice.left[i] = 0.001f * std::sin(step * static_cast<float>(i));
            voice.right[i] = 0.001f * std::cos(step * static_cast<float>(i));
        }
        voice.hasIntGain = true;
        for (int i = 0; i < kLayerCurvePoints; ++i) voice.intGain[i] = 0.6f + 0.4f * std::sin(0.1f * i + k);
        if (k % 4 == 1) {
            voice.hasFillGain = true;
            for (int i = 0; i < kFillGainPoints; ++i) voice.fillGain[i] = 1.0f - 0.003f * i;
        }
        if (k % 4 == 2) {
            voice.hasDeconGain = true;
            for (int i = 0; i < kShortCurvePoints; ++i) voice.deconGain[i] = 0.5f + 0.5f * ((i + k) % 2);
        }
        voice.group = k % kEngineBusses;
        voice.azimuth = 0.01f * static_cast<float>(k % 157) - 0.78f;
        voice.spread = 0.4f;
        voice.reverbSend = k % 3 == 0 ? -1.0f : 0.3f;
        engine->voices.push_back(std::move(voice));
        engine->attackTimes.push_back(0.01f);
        engine->releaseTimes.push_back(0.05f);
    }
    engine->voicesReady.store(true);
    engine->playing.store(true);
    engine->playhead.store(kLoopFrom);
    return engine;
}

// Times `block` over the iterations, each followed by the yardstick outside the benchmark's
// timing, and reports the share of a core it takes, as measured and scaled to a full-speed core.
template <typename Block>
void TimeBlocks(benchmark::State& state, MixEngine& engine, Block&& block) {
    double worstSeconds = 0.0;
    double totalSeconds = 0.0;
    double yardstickSeconds = 0.0;
    for (auto _ : state) {
        if (engine.playhead.load() + kBlock > kLoopTo) engine.playhead.store(kLoopFrom);
        const auto begin = std::chrono::steady_clock::now();
        block();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        worstSeconds = std::max(worstSeconds, seconds);
        totalSeconds += seconds;
        state.PauseTiming();
        yardstickSeconds += YardstickSeconds();
        state.ResumeTiming();
    }
    const double audioSeconds = static_cast<double>(kBlock) / kRate * static_cast<double>(state.iterations());
    if (yardstickSeconds > 0.0 && audioSeconds > 0.0) {
        const double addsPerSecond = 4.0 * kYardstickRounds * static_cast<double>(state.iterations()) / yardstickSeconds;
        state.counters["adds_per_s"] = addsPerSecond;
        state.counters["full_speed_share"] = totalSeconds / audioSeconds * addsPerSecond / kFullSpeedAdds;
    }
    state.counters["core_share"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["worst_block_us"] = worstSeconds * 1e6;
    state.counters["mean_block_us"] = state.iterations() ? totalSeconds * 1e6 / double(state.iterations()) : 0.0;
    state.counters["dropped"] = static_cast<double>(engine.blocksDropped.load());
}

void MixActiveVoices(benchmark::State& state) {
    const int voiceCount = static_cast<int>(state.range(0));
    std::unique_ptr<MixEngine> engine = MakeEngine(voiceCount);
    std::vector<float> left(kBlock);
    std::vector<float> right(kBlock);
    TimeBlocks(state, *engine, [&] {
        MixStereoBlock(*engine, left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    });
}

enum MonitorMode { kMonitor51, kMonitor714, kMonitorHeadphones };

// The monitor mixes: range(0) the mode, range(1) the voices. Half the voices are placed by hand
// with some elevation, so the height tilt runs too.
void MixMonitor(benchmark::State& state) {
    const auto mode = static_cast<MonitorMode>(state.range(0));
    const int voiceCount = static_cast<int>(state.range(1));
    std::unique_ptr<MixEngine> engine = MakeEngine(voiceCount);
    for (size_t k = 0; k < engine->voices.size(); ++k) {
        engine->voices[k].manualPlacement = k % 2 == 0;
        engine->voices[k].placementAmount = 0.8f;
        engine->voices[k].elevation = 0.2f;
    }
    InitChannelDecorrelators(*engine);
    spatialDiffuse.store(0.5f);
    spatialAmount.store(0.7f);
    const int channels = mode == kMonitor51 ? 6 : 12;
    engine->monitorFormat.store(mode == kMonitor51 ? kOutput51 : kOutput714);
    std::vector<float> interleaved(static_cast<size_t>(channels) * kBlock);
    std::vector<float> left(kBlock);
    std::vector<float> right(kBlock);
    if (mode == kMonitorHeadphones) {
        SetupHeadphoneVirtualizer(engine->virtualizer, OutputFormatLayout(kOutput714), kRate);
        SetupEarlyReflections(engine->reflections, kRate);
        engine->binaural.store(true);
        TimeBlocks(state, *engine, [&] {
            MixStereoBlock(*engine, left.data(), right.data(), kBlock);
            benchmark::DoNotOptimize(left.data());
        });
    } else {
        TimeBlocks(state, *engine, [&] {
            MixMultichannelBlock(*engine, interleaved.data(), channels, kBlock);
            benchmark::DoNotOptimize(interleaved.data());
        });
    }
    spatialDiffuse.store(0.0f);
    spatialAmount.store(0.0f);
    // 7.1.4 and the headphone mix must stay under 15 % of a full-speed core.
    if (mode != kMonitor51) state.counters["goal_full_speed_share"] = 0.15;
}

// A floor under any mix of these voices, timed like the mixes: each block reads every voice's
// stretch of fresh samples (4 MB at 1,024 voices, asked for two voices ahead as the mixes do) and
// adds both channels at a fixed gain into a stereo pair, the least that puts every sample somewhere.
// No fades, curves, placement, sends, reverb or peaks: the live mixes do all of that on top, so
// their share can come down towards this one but never below it.
void MixFloor(benchmark::State& state) {
    const int voiceCount = static_cast<int>(state.range(0));
    std::unique_ptr<MixEngine> engine = MakeEngine(voiceCount);
    std::vector<int64_t> starts;
    for (const Voice& voice : engine->voices) starts.push_back(std::llround(voice.start * kRate));
    std::vector<float> left(kBlock);
    std::vector<float> right(kBlock);
    const auto samplesAt = [&](int v, int64_t playhead, int channel) {
        const Voice& voice = engine->voices[static_cast<size_t>(v)];
        return (channel == 0 ? voice.left.data() : voice.right.data()) + (playhead - starts[static_cast<size_t>(v)]);
    };
    const auto askFor = [&](int v, int64_t playhead) {
        if (v >= voiceCount) return;
        SamplePrefetch prefetch;
        prefetch.channels[0] = samplesAt(v, playhead, 0);
        prefetch.channels[1] = samplesAt(v, playhead, 1);
        prefetch.floats = kBlock;
        prefetch.lines = kBlock / 16 + 1;  // a block's lines, one more for a start off a line boundary
        PrefetchSamples(prefetch, prefetch.lines);
    };
    constexpr float kGain = 0.25f;
    TimeBlocks(state, *engine, [&] {
        const int64_t playhead = engine->playhead.load();
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        askFor(0, playhead);
        askFor(1, playhead);
        for (int v = 0; v < voiceCount; ++v) {
            askFor(v + 2, playhead);
            const float* __restrict l = samplesAt(v, playhead, 0);
            const float* __restrict r = samplesAt(v, playhead, 1);
            for (int i = 0; i < kBlock; ++i) {
                left[static_cast<size_t>(i)] += kGain * l[i];
                right[static_cast<size_t>(i)] += kGain * r[i];
            }
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        engine->playhead.store(playhead + kBlock);
    });
}

BENCHMARK(MixMonitor)
    ->ArgNames({"mode", "voices"})
    ->Args({kMonitor51, 1024})
    ->Args({kMonitor714, 1024})
    ->Args({kMonitorHeadphones, 1024})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK(MixFloor)
    ->ArgNames({"voices"})
    ->Arg(1024)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK(MixActiveVoices)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4096)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();

// Picture against sound while the transport plays: a 60 s session (the export benches' 200 voices)
// plays on the JACK server's dummy driver against a 60 s reference video of 1280 x 720 at 25 fps,
// while a UI loop paced at 60 frames a second runs the frame's playback clock as the window does
// (AdvancePlaybackClock). After each frame it records the shown frame's timeline time less the
// heard time: the engine's playhead, carried forward from the last block by the steady clock, less
// the sync offset (the preference and the device's latency). Prints the median, 95th percentile and
// largest size of that offset, its signed extremes and the frames beyond the goal, beside the goal
// of one frame at 25 fps (40 ms), with the machine's load.
//
//   bench_av_sync [--seconds=60] [--draw-ms=D] [--busy=N] [--null] [--trace]
//
// --draw-ms spins D ms of each frame as a slow draw would (software GL); --busy starts N threads
// that spin for the whole play, a loaded machine; --null plays on the silent null back-end instead
// of JACK; --trace prints each frame beyond the goal. Without a JACK server answering, the null
// back-end is taken and the line says so. Start a server first, as the tests do:
// jackd --no-realtime -d dummy -r 48000 -p 512.
// The video is made in the temporary folder's qv_bench_av_sync at the first run and kept.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/av_sync_offset.h"
#include "app/engine/playback_clock.h"
#include "app/frame/timeline_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/device/audio_backend.h"
#include "audio/device/audio_device.h"
#include "audio/mix/engine_output.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "bench_export_session.h"
#include "picture/video/video_reference.h"
#include "project/project_document.h"
#include "support/test_video.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr int kVideoFps = 25;
constexpr double kGoalMs = 1000.0 / kVideoFps;
constexpr double kUiFrameSeconds = 1.0 / 60.0;

struct Options {
    double seconds = 60.0;
    double drawMs = 0.0;
    int busy = 0;
    bool null = false;
    bool trace = false;
};

Options ReadOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--seconds=", 0) == 0) options.seconds = std::atof(arg.c_str() + 10);
        else if (arg.rfind("--draw-ms=", 0) == 0) options.drawMs = std::atof(arg.c_str() + 10);
        else if (arg.rfind("--busy=", 0) == 0) options.busy = std::atoi(arg.c_str() + 7);
        else if (arg == "--null") options.null = true;
        else if (arg == "--trace") options.trace = true;
    }
    options.seconds = std::clamp(options.seconds, 5.0, 600.0);
    return options;
}

double Seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// The playhead after the last block and the steady time it was rendered at, written by the stream
// thread, so that the heard time can be read between blocks.
std::atomic<int64_t> blockPlayhead{0};
std::atomic<double> blockClock{0.0};

void NoteBlock() {
    blockClock.store(Seconds(Clock::now()), std::memory_order_relaxed);
    blockPlayhead.store(gEngine.playhead.load(), std::memory_order_release);
}

// The time being heard now: the playhead of the last block, carried forward by the time since it
// (at most one block: a stalled stream holds the sound), less the sync offset.
double HeardTime(double now, double blockSeconds) {
    const int64_t playhead = blockPlayhead.load(std::memory_order_acquire);
    const double since = std::clamp(now - blockClock.load(std::memory_order_relaxed), 0.0, blockSeconds);
    return static_cast<double>(playhead) / kRate + since - GetAvSyncOffsetSeconds();
}

std::string MakeVideo(double seconds) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qv_bench_av_sync";
    std::filesystem::create_directories(folder);
    const int frames = static_cast<int>(std::ceil(seconds)) * kVideoFps;
    const bool h264 = qvtest::CanEncodeH264();
    const std::string name = "reference " + std::to_string(frames) + (h264 ? " h264" : " mpeg4") + ".mp4";
    const std::string path = (folder / name).string();
    if (std::filesystem::exists(path)) return path;
    qvtest::TestVideoSettings picture;
    picture.width = 1280;
    picture.height = 720;
    picture.fps = kVideoFps;
    picture.frames = frames;
    picture.keyFrameEvery = 50;
    picture.codec = h264 ? qvtest::VideoCodecKind::H264 : qvtest::VideoCodecKind::Mpeg4;
    std::string error;
    if (!qvtest::WriteTestVideo(path, picture, &error)) {
        std::fprintf(stderr, "video not made: %s\n", error.c_str());
        return {};
    }
    return path;
}

std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(share * static_cast<double>(values.size()));
    const std::size_t at = std::min(values.size() - 1, rank);
    return values[at];
}

Clock::duration Span(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void Spin(double seconds) {
    const Clock::time_point until = Clock::now() + Span(seconds);
    while (Clock::now() < until) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ReadOptions(argc, argv);
    const std::string video = MakeVideo(options.seconds);
    if (video.empty()) return 1;

    InitAppState(gApp);
    InitProjectDocument(gDoc);
    InitMixEngine(gEngine);
    SetEngineSampleRate(gEngine, kRate);
    InitChannelDecorrelators(gEngine);
    gApp.avSyncOffsetMs = 0.0f;
    gDoc.totalDuration = static_cast<float>(options.seconds);
    gDoc.fps = kVideoFps;
    {
        DeliveryPlan plan;
        FillExportBenchSession(gEngine, plan, static_cast<float>(options.seconds), kRate);
    }
    if (!LoadVideo(shownVideo, video)) {
        std::fprintf(stderr, "the video does not load\n");
        return 1;
    }

    const auto stereo = [](float* left, float* right, int frames) {
        RenderStereoForDevice(left, right, frames);
        NoteBlock();
    };
    const auto interleaved = [](float* output, int channels, int frames) {
        RenderInterleavedForDevice(output, channels, frames);
        NoteBlock();
    };
    if (!options.null) {
        OpenAudioDeviceOn(gDevice, MakeRtAudioBackend("jack"), stereo, &gEngine.playing, kRate, interleaved);
    }
    const bool jack = gDevice.streamOpen && gDevice.deviceId != kSilentOutputDeviceId && gDevice.backend &&
                      gDevice.backend->ApiName() == "jack";
    if (!jack) {
        if (gDevice.streamOpen) CloseAudioDevice(gDevice);
        OpenAudioDeviceOn(gDevice, MakeNullBackend(kRate, 2), stereo, &gEngine.playing, kRate, interleaved);
    }
    if (!gDevice.streamOpen) {
        std::fprintf(stderr, "no output opens: %s\n", gDevice.statusMessage.c_str());
        return 1;
    }
    const double blockSeconds = static_cast<double>(gDevice.bufferFrames) / std::max(1, gDevice.deviceRate);

    std::atomic<bool> loadRuns{options.busy > 0};
    std::vector<std::thread> load;
    for (int i = 0; i < options.busy; ++i) {
        load.emplace_back([&loadRuns] {
            while (loadRuns.load(std::memory_order_relaxed)) {
            }
        });
    }

    const std::string loadBefore = LoadAverage();
    rusage usageBefore{};
    getrusage(RUSAGE_SELF, &usageBefore);
    const Clock::time_point started = Clock::now();

    // The user presses Space: the transport and the picture start together.
    TogglePlayback();
    std::vector<double> offsetsMs;
    offsetsMs.reserve(static_cast<std::size_t>(options.seconds * 70));
    Clock::time_point last = Clock::now();
    Clock::time_point next = last;
    const Clock::duration period = Span(kUiFrameSeconds);
    while (gApp.playing && Clock::now() - started < Span(options.seconds + 10.0)) {
        // A frame waits for the display's next refresh, unless it is already late.
        next += period;
        if (next < Clock::now()) next = Clock::now();
        std::this_thread::sleep_until(next);
        const Clock::time_point now = Clock::now();
        const float deltaTime = std::chrono::duration<float>(now - last).count();
        last = now;
        AdvancePlaybackClock(deltaTime);
        if (gApp.playing && shownVideo.currentFrameTime >= 0.0f) {
            const double shown = shownVideo.videoStartTime + static_cast<double>(shownVideo.currentFrameTime);
            const double heard = HeardTime(Seconds(Clock::now()), blockSeconds);
            offsetsMs.push_back((shown - heard) * 1000.0);
            if (options.trace && std::fabs(offsetsMs.back()) > kGoalMs) {
                std::printf("beyond the goal at %.3f s of play: shown %.3f s, heard %.3f s (%+.1f ms)\n",
                            std::chrono::duration<double>(now - started).count(), shown, heard, offsetsMs.back());
            }
        }
        if (options.drawMs > 0) Spin(options.drawMs / 1000.0);
    }
    const double playSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    rusage usageAfter{};
    getrusage(RUSAGE_SELF, &usageAfter);
    const std::string loadAfter = LoadAverage();

    loadRuns.store(false);
    for (std::thread& thread : load) thread.join();
    StopTransport();
    gDevice.streamOpen = false;
    CloseAudioDevice(gDevice);
    UnloadVideo(shownVideo);

    const auto cpu = [](const rusage& u) {
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
    };
    std::vector<double> sizes;
    for (const double ms : offsetsMs) sizes.push_back(std::fabs(ms));
    const auto [lowest, highest] = std::minmax_element(offsetsMs.begin(), offsetsMs.end());
    const long beyond = std::count_if(sizes.begin(), sizes.end(), [](double ms) { return ms > kGoalMs; });

    std::printf("output: %s, %d Hz, %u-frame blocks, latency %.1f ms%s\n", jack ? "JACK" : "null back-end",
                gDevice.deviceRate, gDevice.bufferFrames, 1000.0 * GetAvSyncOffsetSeconds(),
                jack || options.null ? "" : " (no JACK server answered)");
    std::printf("load: %u CPUs, load average %s before and %s after; %d busy threads, %.1f ms drawing a frame; "
                "the bench took %.0f %% of a core\n",
                std::thread::hardware_concurrency(), loadBefore.c_str(), loadAfter.c_str(), options.busy,
                options.drawMs, 100.0 * (cpu(usageAfter) - cpu(usageBefore)) / playSeconds);
    if (offsetsMs.empty()) {
        std::printf("no frame was shown while playing\n");
        return 1;
    }
    std::printf("picture - sound over %.1f s, %zu frames: median %.1f ms, p95 %.1f ms, max %.1f ms "
                "(signed %+.1f .. %+.1f ms, median signed %+.1f ms); %ld frames beyond %.0f ms (goal: every frame "
                "within one frame at 25 fps, %.0f ms)\n",
                playSeconds, offsetsMs.size(), Percentile(sizes, 0.5), Percentile(sizes, 0.95),
                *std::max_element(sizes.begin(), sizes.end()), *lowest, *highest, Percentile(offsetsMs, 0.5), beyond,
                kGoalMs, kGoalMs);
    return 0;
}

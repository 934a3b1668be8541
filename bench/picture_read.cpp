// The picture read against a bare FFmpeg loop in the same run: a generated 1080p video of ten
// minutes read at 10 samples a second into 160-pixel-wide images, with every frame feature
// measured (ExtractVideoFrames + OnTraceFrame), against decoding the same stream and scaling the
// same sampled frames to the same size with FFmpeg alone. Goal: within 1.3x. Prints the ratio.
//
//   taskset -c 2 bench_picture_read [--benchmark_repetitions=N]
//
// The video is made in the temporary folder's qv_bench_video at the first run (a few minutes) and
// kept for the next.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "bench_run_times.h"
#include "picture/trace/frame_features.h"
#include "picture/trace/picture_read.h"
#include "picture/video/frame_extraction.h"
#include "picture/video/video_reference.h"
#include "support/test_video.h"

namespace {

constexpr int kFps = 25;
constexpr int kMinutes = 10;
constexpr float kRate = 10.0f;
constexpr int kWidth = 160;
constexpr int kHeight = 90;

// A grey picture with a dark square crossing it: real motion for the decoder, drawn cheaply (the
// generator keeps the buffer between frames, so only the square's trail is painted again).
void CrossingSquare(int n, int w, int h, uint8_t* rgba) {
    constexpr int kSide = 160;
    if (n == 0) std::memset(rgba, 150, static_cast<size_t>(w) * h * 4);
    const int span = w - kSide;
    const int x0 = (n * 6) % span;
    const int y0 = (h - kSide) / 2 + ((n / 7) % 200) - 100;
    const int previousX = ((n - 1 + span) * 6) % span;
    for (int y = std::max(0, y0 - 200); y < std::min(h, y0 + kSide + 200); ++y) {
        uint8_t* row = rgba + static_cast<size_t>(y) * w * 4;
        const int from = std::max(0, std::min(x0, previousX) - 8);
        const int to = std::min(w, std::max(x0, previousX) + kSide + 8);
        for (int x = from; x < to; ++x) {
            const bool inside = x >= x0 && x < x0 + kSide && y >= y0 && y < y0 + kSide;
            const uint8_t v = inside ? static_cast<uint8_t>(40 + (x - x0 + y - y0) % 60) : 150;
            std::memset(row + x * 4, v, 4);
        }
    }
}

const std::string& VideoPath() {
    static const std::string path = [] {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qv_bench_video";
        std::filesystem::create_directories(folder);
        const std::string file = (folder / "read 1080p 10 min.mkv").string();
        if (std::filesystem::exists(file)) return file;
        qvtest::TestVideoSettings settings;
        settings.width = 1920;
        settings.height = 1080;
        settings.fps = kFps;
        settings.frames = kFps * 60 * kMinutes;
        settings.keyFrameEvery = 50;
        settings.draw = CrossingSquare;
        std::string error;
        if (!qvtest::WriteTestVideo(file, settings, &error)) {
            std::fprintf(stderr, "video not made: %s\n", error.c_str());
            std::filesystem::remove(file);
            return std::string();
        }
        return file;
    }();
    return path;
}

// Wall and processor seconds of each run; on a loaded machine the processor time is the steadier
// figure of the work done (the runs are pinned to one core).

void BM_PictureRead(benchmark::State& state) {
    if (VideoPath().empty()) return state.SkipWithError("no video");
    VideoReference reference;
    if (!LoadVideo(reference, VideoPath())) return state.SkipWithError("no load");
    TraceAnalysis analysis;
    int frames = 0;
    for (auto _ : state) {
        ResetTraceReader(analysis, reference.duration, kRate);
        frames = ExtractVideoFrames(reference, kRate, kWidth, OnTraceFrame, &analysis, nullptr, nullptr);
        benchmark::DoNotOptimize(analysis.frames.data());
    }
    state.counters["frames"] = frames;
    UnloadVideo(reference);
}

// Decodes the stream on and scales the frame of every sample (the first at or after the sample's
// time less half a frame) to 160x90 RGBA.
void BM_PictureReadBare(benchmark::State& state) {
    if (VideoPath().empty()) return state.SkipWithError("no video");
    int frames = 0;
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        avformat_open_input(&format, VideoPath().c_str(), nullptr, nullptr);
        avformat_find_stream_info(format, nullptr);
        const AVCodec* codec = nullptr;
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        AVCodecContext* decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
        decoder->thread_count = 0;
        avcodec_open2(decoder, codec, nullptr);
        const double base = av_q2d(format->streams[stream]->time_base);
        const double duration = static_cast<double>(format->duration) / AV_TIME_BASE;
        const int samples = static_cast<int>(duration * kRate);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* scaler = nullptr;
        std::vector<uint8_t> rgba(kWidth * kHeight * 4);
        int k = 0;
        frames = 0;
        auto take = [&] {
            const double time = frame->best_effort_timestamp * base;
            while (k < samples && time >= k / kRate - 0.5 / kFps) {
                scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                              static_cast<AVPixelFormat>(frame->format), kWidth, kHeight,
                                              AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
                const int strides[4] = {kWidth * 4, 0, 0, 0};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
                benchmark::DoNotOptimize(rgba.data());
                ++k;
                ++frames;
            }
        };
        while (k < samples && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) >= 0) {
                while (avcodec_receive_frame(decoder, frame) >= 0) take();
            }
            av_packet_unref(packet);
        }
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }
    state.counters["frames"] = frames;
}

// The features alone: one 160x90 frame measured against the previous one, per iteration.
void BM_FrameFeatures(benchmark::State& state) {
    std::vector<uint8_t> frames[2];
    for (int f = 0; f < 2; ++f) {
        frames[f].resize(kWidth * kHeight * 4);
        for (int i = 0; i < kWidth * kHeight; ++i) {
            const int x = i % kWidth + 3 * f;
            const int y = i / kWidth;
            frames[f][i * 4 + 0] = static_cast<uint8_t>((x * 7 + y * 3) & 255);
            frames[f][i * 4 + 1] = static_cast<uint8_t>((x * 5 + y * 11) & 255);
            frames[f][i * 4 + 2] = static_cast<uint8_t>((x * x + y) & 255);
            frames[f][i * 4 + 3] = 255;
        }
    }
    TraceAnalysis analysis;
    ResetTraceReader(analysis, 1.0f, 10.0f);
    int k = 0;
    for (auto _ : state) {
        AnalyseVideoFrame(analysis, k & 1, 0.0f, frames[k & 1].data(), kWidth, kHeight);
        ++k;
    }
    benchmark::DoNotOptimize(analysis.frames.data());
}

BENCHMARK(BM_FrameFeatures)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PictureRead)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PictureReadBare)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const BenchRunTime ours = reporter.Of("BM_PictureRead"), bare = reporter.Of("BM_PictureReadBare");
    if (ours.real > 0 && bare.real > 0) {
        std::printf("10 min of 1080p read at 10 a second: ours / bare = %.3f wall, %.3f processor (goal <= 1.3)\n",
                    ours.real / bare.real, ours.cpu > 0 && bare.cpu > 0 ? ours.cpu / bare.cpu : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}

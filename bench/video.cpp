// The picture reference against bare FFmpeg loops in the same run:
// - 200 random seeks in a generated 1080p video of two minutes (SeekVideo, then UpdateVideo until
//   the seek is done) against av_seek_frame plus decoding to the same frames, converted to the same
//   RGBA size;
// - decoding the sound of a 30-minute file (ExtractReferenceAudio) against a bare decode plus
//   resampling of the same stream to 16-bit stereo at 48 kHz.
// Goal: each within 1.2x of its bare loop. Prints the ratios.
//
//   bench_video [--benchmark_repetitions=N]
//
// The media are made in the temporary folder's qv_bench_video at the first run (a minute or so)
// and kept for the next.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "bench_run_times.h"
#include "picture/video/reference_audio.h"
#include "picture/video/video_reference.h"
#include "support/test_video.h"

namespace {

constexpr int kSeeks = 200;
// Used twice: as the rate the picture file is made at, and as the half-frame tolerance in
// BM_SeekBare, so the two must stay equal. Files kept from an earlier run are checked for
// existence only, so after changing a constant here or a setting in GetMedia, delete the folder to
// have them made anew.
constexpr int kFps = 25;
constexpr int kVideoSeconds = 120;
constexpr int kSoundMinutes = 30;

struct Media {
    std::string video;
    std::string sound;
    // Seek times in seconds, drawn once, so both seek benchmarks visit the same places in the same
    // order.
    std::vector<float> targets;
    bool ok = false;
};

// The static local runs its initialiser at the first call only. The benchmarks call this before
// their timing loops, so making the files is not counted in any result.
Media& GetMedia() {
    static Media media = [] {
        Media m;
        // Made once and kept for the next runs.
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qv_bench_video";
        std::filesystem::create_directories(folder);
        qvtest::TestVideoSettings picture;
        picture.width = 1920;
        picture.height = 1080;
        picture.fps = kFps;
        picture.frames = kFps * kVideoSeconds;
        // At 25 frames a second this asks for a key frame every 2 s, so a seek may have to decode
        // up to about 50 frames from the key frame to its target.
        picture.keyFrameEvery = 50;
        picture.pattern = false;
        m.video = (folder / "seek 1080p.mkv").string();
        qvtest::TestVideoSettings sound;
        // The picture of the sound file is kept tiny, 1800 frames of 64 x 36 for the 30 minutes,
        // so that nearly all the work is in the sound.
        sound.width = 64;
        sound.height = 36;
        sound.fps = 1;
        sound.frames = kSoundMinutes * 60;
        sound.sound = qvtest::SoundKind::Aac;
        // Differs from the 48 kHz output, so the bare loop has real rate conversion to do.
        sound.soundRate = 44100;
        sound.soundChannels = 2;
        m.sound = (folder / "sound 30 min.mp4").string();
        std::string error;
        // The && stops at the first file that can't be made, so the message printed below belongs
        // to that one.
        m.ok = (std::filesystem::exists(m.video) || qvtest::WriteTestVideo(m.video, picture, &error)) &&
               (std::filesystem::exists(m.sound) || qvtest::WriteTestVideo(m.sound, sound, &error));
        if (!m.ok) std::fprintf(stderr, "media not made: %s\n", error.c_str());
        std::mt19937 random(7);
        // Ends one second before the end of the video: the last frame starts at 119.96 s, so a
        // target of up to 119 s still has frames after it.
        std::uniform_real_distribution<float> anywhere(0.0f, kVideoSeconds - 1.0f);
        for (int i = 0; i < kSeeks; ++i) m.targets.push_back(anywhere(random));
        return m;
    }();
    return media;
}


void PrintRatio(const char* what, double ratio) {
    if (ratio > 0) std::printf("%s: ours / bare = %.3f (goal <= 1.2)\n", what, ratio);
}

void BM_SeekVideo(benchmark::State& state) {
    Media& media = GetMedia();
    if (!media.ok) return state.SkipWithError("no media");
    VideoReference reference;
    if (!LoadVideo(reference, media.video)) return state.SkipWithError("no load");
    for (auto _ : state) {
        for (float t : media.targets) {
            // Each seek is driven to its end before the next one starts: a pendingSeek of 0 or
            // more means that the target is still to be reached, and UpdateVideo is called until
            // it turns negative.
            SeekVideo(reference, t);
            while (reference.decoder->pendingSeek >= 0) UpdateVideo(reference);
        }
    }
    UnloadVideo(reference);
}

// Seek and decode to the target's frame with FFmpeg alone, converting the frame it lands on.
void BM_SeekBare(benchmark::State& state) {
    Media& media = GetMedia();
    if (!media.ok) return state.SkipWithError("no media");
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, media.video.c_str(), nullptr, nullptr) < 0) return state.SkipWithError("open");
    avformat_find_stream_info(format, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
    // Zero lets FFmpeg choose the number of threads; it has to be set before avcodec_open2 to take
    // effect.
    decoder->thread_count = 0;
    avcodec_open2(decoder, codec, nullptr);
    // Seconds per timestamp tick: dividing by it turns a target into ticks, multiplying turns a
    // frame's timestamp into seconds.
    const double base = av_q2d(format->streams[stream]->time_base);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    std::vector<uint8_t> rgba(1280 * 720 * 4);
    for (auto _ : state) {
        for (float t : media.targets) {
            // The backward flag lands on a key frame at or before the target, from which decoding
            // can run forward to it.
            av_seek_frame(format, stream, static_cast<int64_t>(t / base), AVSEEK_FLAG_BACKWARD);
            // Drops the frames and references held from the previous position, which would
            // otherwise come out first and could pass the test for the new target.
            avcodec_flush_buffers(decoder);
            bool landed = false;
            while (!landed && av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) >= 0) {
                    while (avcodec_receive_frame(decoder, frame) >= 0) {
                        // Half a frame (0.02 s) of tolerance picks the frame nearest the target.
                        // For 10.03 s, the frame at 10.00 gives 10.02 and is passed over, while
                        // the one at 10.04 gives 10.06 and is taken.
                        if (frame->best_effort_timestamp * base + 0.5 / kFps >= t) {
                            landed = true;
                            break;
                        }
                    }
                }
                // Also reached after landing, since the break leaves only the inner loop; each
                // packet read must be released before the next read.
                av_packet_unref(packet);
            }
            // Returns the same context while sizes and format stay the same, so the scaler is set
            // up once, not at each seek.
            scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                          1280, 720, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
            const int strides[4] = {1280 * 4, 0, 0, 0};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
            benchmark::DoNotOptimize(rgba.data());
        }
    }
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
}

void BM_ExtractSound(benchmark::State& state) {
    Media& media = GetMedia();
    if (!media.ok) return state.SkipWithError("no media");
    for (auto _ : state) {
        std::shared_ptr<const VideoRefAudio> sound = ExtractReferenceAudio(media.sound.c_str());
        benchmark::DoNotOptimize(sound.get());
    }
}

void BM_ExtractSoundBare(benchmark::State& state) {
    Media& media = GetMedia();
    if (!media.ok) return state.SkipWithError("no media");
    for (auto _ : state) {
        // Opening and closing are inside the timed loop here, unlike in BM_SeekBare, because
        // ExtractReferenceAudio is given just a path and its whole call is timed.
        AVFormatContext* format = nullptr;
        avformat_open_input(&format, media.sound.c_str(), nullptr, nullptr);
        avformat_find_stream_info(format, nullptr);
        const AVCodec* codec = nullptr;
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        AVCodecContext* decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
        avcodec_open2(decoder, codec, nullptr);
        SwrContext* resampler = nullptr;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        // Output settings come first, then the input's, read from the decoder once it is open.
        swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, 48000, &decoder->ch_layout, decoder->sample_fmt,
                            decoder->sample_rate, 0, nullptr);
        swr_init(resampler);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        std::vector<int16_t> samples;
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) >= 0) {
                while (avcodec_receive_frame(decoder, frame) >= 0) {
                    // An upper bound that includes samples the resampler still holds: 1024 at 44.1
                    // kHz become about 1115 at 48 kHz. Room for that many stereo pairs is added,
                    // then cut back to what was written.
                    const int bound = swr_get_out_samples(resampler, frame->nb_samples);
                    const size_t had = samples.size();
                    samples.resize(had + static_cast<size_t>(bound) * 2);
                    // Taken after the resize, which may move the buffer. One pointer is enough
                    // because the 16-bit output is interleaved.
                    uint8_t* out = reinterpret_cast<uint8_t*>(samples.data() + had);
                    const int got = swr_convert(resampler, &out, bound,
                                                const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
                    // A negative result is an error code; counting it as 0 takes back all the room
                    // just added.
                    samples.resize(had + static_cast<size_t>(std::max(got, 0)) * 2);
                }
            }
            av_packet_unref(packet);
        }
        benchmark::DoNotOptimize(samples.data());
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }
}

// One iteration already covers all 200 seeks or the whole 30 minutes; use --benchmark_repetitions
// for more runs.
BENCHMARK(BM_SeekVideo)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SeekBare)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExtractSound)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExtractSoundBare)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The results are looked up by the names of the registered functions, so renaming a benchmark
    // means changing its string here too.
    PrintRatio("200 random seeks, 1080p", reporter.RealRatio("BM_SeekVideo", "BM_SeekBare"));
    PrintRatio("30 min of sound", reporter.RealRatio("BM_ExtractSound", "BM_ExtractSoundBare"));
    benchmark::Shutdown();
    return 0;
}

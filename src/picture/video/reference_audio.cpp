#include "picture/video/reference_audio.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "picture/video/media_open.h"
#include "picture/video/video_load_progress.h"

namespace {

constexpr int kRefRate = 48000;
constexpr int kProgressEvery = 256;
constexpr float kProgressStart = 0.06f;
constexpr float kProgressSpan = 0.93f;
constexpr float kSilentGain = 1e-4f;
// The sample rates a recorder or an encoder makes. A stream outside them comes from a damaged or
// hostile file: at 1 Hz every stored sample would become 48,000 frames, hours of sound from a few
// kilobytes.
constexpr int kLowestSourceRate = 4000;
constexpr int kHighestSourceRate = 768000;

// The sound the audio thread reads, owned by `publishedOwner`; the slot names the one it is reading.
std::atomic<const VideoRefAudio*> liveRefAudio{nullptr};
std::atomic<const VideoRefAudio*> audioThreadHazard{nullptr};
std::atomic<float> liveVideoStartTime{0.0f};
std::atomic<float> refAudioGain{0.0f};

// Owners on the UI side: the published sound and the replaced ones the audio thread may still read.
std::mutex ownerMutex;
std::shared_ptr<const VideoRefAudio> publishedOwner;
std::vector<std::shared_ptr<const VideoRefAudio>> retiredOwners;

// The FFmpeg objects of one extraction, freed whatever way it ends.
struct ExtractionObjects {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    ~ExtractionObjects() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

bool OpenAudioDecoder(const char* path, ExtractionObjects& o, int& streamIndex) {
    if (!OpenMediaFile(path, &o.format, nullptr)) return false;
    const AVCodec* decoder = nullptr;
    streamIndex = av_find_best_stream(o.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (streamIndex < 0 || !decoder) return false;
    o.codec = avcodec_alloc_context3(decoder);
    if (!o.codec) return false;
    if (avcodec_parameters_to_context(o.codec, o.format->streams[streamIndex]->codecpar) < 0) return false;
    if (avcodec_open2(o.codec, decoder, nullptr) < 0) return false;
    if (o.codec->sample_rate < kLowestSourceRate || o.codec->sample_rate > kHighestSourceRate) {
        std::printf("[Video] reference audio left out: its sample rate %d Hz is no recording's (%s)\n",
                    o.codec->sample_rate, path ? path : "");
        return false;
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout input{};
    if (o.codec->ch_layout.nb_channels > 0) {
        av_channel_layout_copy(&input, &o.codec->ch_layout);
    } else {
        av_channel_layout_default(&input, 1);
    }
    const int made = swr_alloc_set_opts2(&o.resampler, &stereo, AV_SAMPLE_FMT_S16, kRefRate, &input,
                                         o.codec->sample_fmt, o.codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&input);
    if (made < 0 || !o.resampler || swr_init(o.resampler) < 0) return false;
    o.packet = av_packet_alloc();
    o.frame = av_frame_alloc();
    return o.packet && o.frame;
}

// The share of the file read so far, or -1 when it cannot be told.
double ReadShare(const ExtractionObjects& o, const AVPacket& packet, int64_t byteSize, double duration,
                 AVRational timeBase) {
    const int64_t position = o.format->pb ? avio_tell(o.format->pb) : -1;
    if (byteSize > 0 && position > 0) return static_cast<double>(position) / static_cast<double>(byteSize);
    if (duration > 0 && packet.pts != AV_NOPTS_VALUE) {
        const double share = static_cast<double>(packet.pts) * av_q2d(timeBase) / duration;
        if (share > 0) return share;
    }
    return -1.0;
}

// Where the decoded frames go: the held samples up to the held count, the stream after them.
struct ExtractionTarget {
    VideoRefAudio& audio;
    const ReferenceAudioLimits& limits;
    std::vector<int16_t> converted;  // one decoded frame's stereo samples
    bool ended = false;              // the sound takes no more frames
};

// Converts one decoded frame onto the end of the sound; a failed conversion adds nothing.
void AppendFrame(SwrContext* resampler, const AVFrame& frame, ExtractionTarget& target) {
    const int bound = swr_get_out_samples(resampler, frame.nb_samples);
    if (bound <= 0) return;
    target.converted.resize(static_cast<size_t>(bound) * 2);
    uint8_t* out = reinterpret_cast<uint8_t*>(target.converted.data());
    const int written = swr_convert(resampler, &out, bound, const_cast<const uint8_t**>(frame.extended_data),
                                    frame.nb_samples);
    if (written <= 0) return;
    std::vector<int16_t>& samples = target.audio.samples;
    const int64_t heldRoom = std::max<int64_t>(0, target.limits.heldFrames - static_cast<int64_t>(samples.size() / 2));
    const int64_t held = std::min<int64_t>(written, heldRoom);
    // Grow by doubling, but never past what is held: a doubling near the end of the held hour
    // would otherwise keep up to twice its 691 MB.
    const size_t needed = samples.size() + static_cast<size_t>(held) * 2;
    if (needed > samples.capacity()) {
        const size_t most = static_cast<size_t>(std::max<int64_t>(0, target.limits.heldFrames)) * 2;
        samples.reserve(std::max(needed, std::min(samples.capacity() * 2, most)));
    }
    samples.insert(samples.end(), target.converted.begin(), target.converted.begin() + held * 2);
    if (held == written) return;
    if (!target.audio.streamed) {
        target.audio.streamed = CreateReferenceAudioStream(target.limits.scratchFolder, target.limits.scratchReserveBytes);
        if (!target.audio.streamed) {
            target.ended = true;
            return;
        }
    }
    target.ended = !AppendStreamedFrames(*target.audio.streamed, target.converted.data() + held * 2, written - held);
}

// Mixes the frames a published sound holds in memory and those its stream's ring holds; frames the
// ring does not hold yet are left out.
void MixHeldAndStreamed(const VideoRefAudio& audio, float* left, float* right, int frames, double pos, double step,
                        float scale) {
    const int16_t* held = audio.samples.data();
    const int64_t heldCount = static_cast<int64_t>(audio.samples.size() / 2);
    const int64_t count = audio.stereoFrames;
    ReferenceAudioStream* streamed = audio.streamed.get();
    if (streamed) BeginStreamedRead(*streamed, static_cast<int64_t>(pos) - heldCount);
    int64_t block = -1;
    const int16_t* blockFrames = nullptr;
    const auto frameAt = [&](int64_t idx) -> const int16_t* {
        if (idx < heldCount) return held + idx * 2;
        if (!streamed) return nullptr;
        const int64_t inStream = idx - heldCount;
        const int64_t b = inStream / kStreamedBlockFrames;
        if (b != block) {
            block = b;
            blockFrames = StreamedBlock(*streamed, b);
        }
        return blockFrames ? blockFrames + (inStream - b * kStreamedBlockFrames) * 2 : nullptr;
    };
    for (int i = 0; i < frames; ++i, pos += step) {
        const int64_t idx = static_cast<int64_t>(pos);
        if (idx < 0 || idx + 1 >= count) continue;
        const int16_t* a = frameAt(idx);
        const int16_t* b = frameAt(idx + 1);
        if (!a || !b) continue;
        const float frac = static_cast<float>(pos - static_cast<double>(idx));
        left[i] += (a[0] + (b[0] - a[0]) * frac) * scale;
        right[i] += (a[1] + (b[1] - a[1]) * frac) * scale;
    }
    if (streamed) EndStreamedRead(*streamed);
}

// Frees the retired sounds that the audio thread is not reading; ownerMutex held.
void FreeRetiredLocked() {
    const VideoRefAudio* reading = audioThreadHazard.load(std::memory_order_seq_cst);
    std::erase_if(retiredOwners, [reading](const std::shared_ptr<const VideoRefAudio>& owner) {
        return owner.get() != reading;
    });
}

}  // namespace

std::shared_ptr<const VideoRefAudio> ExtractReferenceAudio(const char* path, const ReferenceAudioLimits& limits) {
    ExtractionObjects o;
    int streamIndex = -1;
    if (!OpenAudioDecoder(path, o, streamIndex)) return nullptr;

    auto audio = std::make_shared<VideoRefAudio>();
    audio->sampleRate = kRefRate;
    const int64_t byteSize = o.format->pb ? avio_size(o.format->pb) : -1;
    const double duration = o.format->duration >= 1 ? static_cast<double>(o.format->duration) / 1e6 : 0.0;
    const AVRational timeBase = o.format->streams[streamIndex]->time_base;

    ExtractionTarget target{*audio, limits, {}, false};
    int64_t packets = 0;
    while (!target.ended && av_read_frame(o.format, o.packet) >= 0) {
        if (++packets % kProgressEvery == 0) {
            const double share = ReadShare(o, *o.packet, byteSize, duration, timeBase);
            if (share >= 0) {
                RaiseVideoLoadProgress(std::clamp(static_cast<float>(kProgressStart + kProgressSpan * share), 0.0f, 1.0f));
            }
        }
        if (o.packet->stream_index == streamIndex && avcodec_send_packet(o.codec, o.packet) >= 0) {
            while (avcodec_receive_frame(o.codec, o.frame) >= 0) {
                AppendFrame(o.resampler, *o.frame, target);
                av_frame_unref(o.frame);
                if (target.ended) break;
            }
        }
        av_packet_unref(o.packet);
    }
    audio->stereoFrames = static_cast<int64_t>(audio->samples.size() / 2);
    if (audio->streamed) {
        // A scratch file that could not take every frame, or whose reader cannot start, still plays
        // what it holds.
        StartStreamedReadAhead(*audio->streamed);
        audio->stereoFrames += StreamedFrames(*audio->streamed);
        if (StreamedFrames(*audio->streamed) == 0) audio->streamed.reset();
    }
    if (audio->stereoFrames < 1) return nullptr;
    const double seconds = static_cast<double>(audio->stereoFrames) / kRefRate;
    if (audio->streamed) {
        std::printf("[Video] reference audio: %.1fs stereo 48kHz, %.1fs of it streamed from a scratch file (%s)\n",
                    seconds, static_cast<double>(StreamedFrames(*audio->streamed)) / kRefRate, path ? path : "");
    } else {
        std::printf("[Video] reference audio: %.1fs stereo 48kHz (%s)\n", seconds, path ? path : "");
    }
    return audio;
}

void PublishReferenceAudio(std::shared_ptr<const VideoRefAudio> audio, float videoStartTime) {
    std::lock_guard<std::mutex> lock(ownerMutex);
    // The start time first: a block that sees the new sound also sees where it starts.
    liveVideoStartTime.store(videoStartTime, std::memory_order_seq_cst);
    const VideoRefAudio* next = audio.get();
    if (next != publishedOwner.get()) {
        liveRefAudio.store(next, std::memory_order_seq_cst);
        if (publishedOwner) retiredOwners.push_back(std::move(publishedOwner));
        publishedOwner = std::move(audio);
    }
    FreeRetiredLocked();
}

std::shared_ptr<const VideoRefAudio> PublishedReferenceAudio() {
    std::lock_guard<std::mutex> lock(ownerMutex);
    return publishedOwner;
}

int CollectRetiredReferenceAudio() {
    std::lock_guard<std::mutex> lock(ownerMutex);
    FreeRetiredLocked();
    return static_cast<int>(retiredOwners.size());
}

void SetReferenceAudioGain(float gain) { refAudioGain.store(gain, std::memory_order_relaxed); }

void MixVideoRefAudio(float* left, float* right, int frames, double videoTime, int rate) {
    if (!left || !right || frames <= 0 || rate <= 0) return;
    const float gain = refAudioGain.load(std::memory_order_relaxed);
    if (!(gain > kSilentGain)) return;
    // Mark the sound before reading it, and read again: a publish in between is seen, and a sound
    // marked while it is still live is never freed under us.
    const VideoRefAudio* audio = liveRefAudio.load(std::memory_order_seq_cst);
    for (;;) {
        audioThreadHazard.store(audio, std::memory_order_seq_cst);
        const VideoRefAudio* again = liveRefAudio.load(std::memory_order_seq_cst);
        if (again == audio) break;
        audio = again;
    }
    if (audio && audio->stereoFrames > 1) {
        MixHeldAndStreamed(*audio, left, right, frames, static_cast<double>(audio->sampleRate) * videoTime,
                           static_cast<double>(audio->sampleRate) / rate, gain / 32768.0f);
    }
    audioThreadHazard.store(nullptr, std::memory_order_release);
}

void MixVideoRefAudioAtTimelineTime(float* left, float* right, int frames, double playbackTime, int rate) {
    MixVideoRefAudio(left, right, frames, playbackTime - liveVideoStartTime.load(std::memory_order_seq_cst), rate);
}

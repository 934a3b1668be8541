/*
 * Encodes small synthetic videos with FFmpeg and reads the frame number back from decoded pixels.
 * WriteTestVideo opens the encoders, whose streams must exist before the header is written, then
 * alternates sound and picture frame by frame, flushes both encoders and writes the trailer. The
 * FFmpeg objects hang on one Writer, so every early return releases them. DrawFrame and
 * ReadFrameNumber share a layout: the number stands in binary across the top half, and the bottom
 * half carries the colour from FrameColour.
 */
#include "support/test_video.h"

#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace qvtest {

namespace {

// One cell per bit, so eight cells tell 256 frames apart: frame 300 reads back as 44. Drawing and
// reading both depend on this value.
constexpr int kCells = 8;
constexpr int kPcmFrameSamples = 1024;

// Owns everything except the two streams, which belong to format and go with it. The free
// functions accept null, so a half-filled Writer can be destroyed at any point.
struct Writer {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* soundFrame = nullptr;
    AVPacket* packet = nullptr;
    bool opened = false;
    ~Writer() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_frame_free(&soundFrame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            // avformat_free_context does not close the output file, so it is closed first, and
            // only if avio_open succeeded.
            if (opened) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

// Returns false so that a caller can report and leave in one statement; error may be null.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Sends a frame (null flushes) and writes every packet the encoder gives.
bool Encode(Writer& w, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    if (avcodec_send_frame(codec, frame) < 0) return false;
    for (;;) {
        const int got = avcodec_receive_packet(codec, w.packet);
        // Both are normal ends: EAGAIN means the encoder wants another frame, EOF that a flush is
        // complete.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return false;
        // Writing the header may change the stream's time base. If 1/25 became 1/12800, timestamp
        // 3 turns into 1536.
        av_packet_rescale_ts(w.packet, codec->time_base, stream->time_base);
        w.packet->stream_index = stream->index;
        // Takes over the packet's data and leaves it blank, so one packet can serve both encoders.
        if (av_interleaved_write_frame(w.format, w.packet) < 0) return false;
    }
}

// rgba must already hold width x height x 4 bytes.
void DrawFrame(const TestVideoSettings& settings, int n, std::vector<uint8_t>& rgba) {
    const int w = settings.width;
    const int h = settings.height;
    uint8_t colour[3];
    FrameColour(n, colour);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            if (!settings.pattern) {
                p[0] = p[1] = p[2] = 128;
            } else if (y < h / 2) {
                // The lowest bit is leftmost. At width 320 each cell is 40 pixels wide, and frame
                // 5 lights cells 0 and 2.
                const int cell = x * kCells / w;
                const uint8_t v = (n >> cell) & 1 ? 255 : 0;
                p[0] = p[1] = p[2] = v;
            } else {
                p[0] = colour[0];
                p[1] = colour[1];
                p[2] = colour[2];
            }
            p[3] = 255;
        }
    }
}

bool OpenVideoEncoder(Writer& w, const TestVideoSettings& settings, std::string* error) {
    const AVCodec* codec = nullptr;
    AVPixelFormat pixels = AV_PIX_FMT_YUV420P;
    switch (settings.codec) {
        case VideoCodecKind::Mpeg4: codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4); break;
        case VideoCodecKind::Mjpeg:
            codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
            // MJPEG uses full-range YUV, which is what the J format means.
            pixels = AV_PIX_FMT_YUVJ420P;
            break;
        case VideoCodecKind::H264: codec = avcodec_find_encoder_by_name("libx264"); break;
    }
    if (!codec) return Fail(error, "no video encoder");
    w.video = avcodec_alloc_context3(codec);
    w.video->width = settings.width;
    w.video->height = settings.height;
    w.video->pix_fmt = pixels;
    // One tick is one frame, so the frame index serves directly as the timestamp.
    w.video->time_base = AVRational{1, settings.fps};
    w.video->framerate = AVRational{settings.fps, 1};
    w.video->gop_size = settings.keyFrameEvery;
    // Without B-frames, packets leave the encoder in display order.
    w.video->max_b_frames = 0;
    // Asks for a constant quantiser of 3, given in lambda units, instead of a bit rate.
    w.video->flags |= AV_CODEC_FLAG_QSCALE;
    w.video->global_quality = FF_QP2LAMBDA * 3;
    w.video->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    // Some containers, such as MP4, keep the codec headers in the file header. The flag must be
    // set before the encoder opens, so that the headers are there when the parameters are copied
    // to the stream.
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER) w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (settings.codec == VideoCodecKind::H264) {
        av_dict_set(&options, "preset", "ultrafast", 0);
        av_dict_set(&options, "crf", "18", 0);
    }
    const int opened = avcodec_open2(w.video, codec, &options);
    // Options that the encoder did not use remain in the dictionary, so it is freed before the
    // result is checked.
    av_dict_free(&options);
    if (opened < 0) return Fail(error, "video encoder does not open");
    w.videoStream = avformat_new_stream(w.format, nullptr);
    w.videoStream->time_base = w.video->time_base;
    w.videoStream->avg_frame_rate = w.video->framerate;
    avcodec_parameters_from_context(w.videoStream->codecpar, w.video);
    w.frame = av_frame_alloc();
    w.frame->format = pixels;
    w.frame->width = settings.width;
    w.frame->height = settings.height;
    if (av_frame_get_buffer(w.frame, 0) < 0) return Fail(error, "no frame buffer");
    // Source and target have the same size; only the pixel format changes.
    w.scaler = sws_getContext(settings.width, settings.height, AV_PIX_FMT_RGBA, settings.width, settings.height, pixels, SWS_POINT,
                              nullptr, nullptr, nullptr);
    return w.scaler || Fail(error, "no converter");
}

bool OpenAudioEncoder(Writer& w, const TestVideoSettings& settings, std::string* error) {
    const bool aac = settings.sound == SoundKind::Aac;
    const AVCodec* codec = avcodec_find_encoder(aac ? AV_CODEC_ID_AAC : AV_CODEC_ID_PCM_S16LE);
    if (!codec) return Fail(error, "no audio encoder");
    w.audio = avcodec_alloc_context3(codec);
    w.audio->sample_rate = settings.soundRate;
    av_channel_layout_default(&w.audio->ch_layout, settings.soundChannels);
    w.audio->sample_fmt = aac ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    w.audio->bit_rate = 192000;
    w.audio->time_base = AVRational{1, settings.soundRate};
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER) w.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(w.audio, codec, nullptr) < 0) return Fail(error, "audio encoder does not open");
    w.audioStream = avformat_new_stream(w.format, nullptr);
    w.audioStream->time_base = w.audio->time_base;
    avcodec_parameters_from_context(w.audioStream->codecpar, w.audio);
    w.soundFrame = av_frame_alloc();
    w.soundFrame->format = w.audio->sample_fmt;
    w.soundFrame->sample_rate = settings.soundRate;
    av_channel_layout_copy(&w.soundFrame->ch_layout, &w.audio->ch_layout);
    // The AAC encoder dictates its frame size, while PCM reports 0 and takes kPcmFrameSamples. The
    // count must be set before the buffer is allocated.
    w.soundFrame->nb_samples = w.audio->frame_size > 0 ? w.audio->frame_size : kPcmFrameSamples;
    return av_frame_get_buffer(w.soundFrame, 0) >= 0 || Fail(error, "no sound buffer");
}

double ToneSample(const TestVideoSettings& settings, int64_t i) {
    const double t = static_cast<double>(i) / settings.soundRate;
    // The end is exclusive. The phase counts from the start of the file, so a tone that starts
    // later need not begin at zero.
    if (t < settings.toneStart || t >= settings.toneEnd) return 0.0;
    return settings.toneAmplitude * std::sin(2.0 * M_PI * settings.toneHz * t);
}

// Writes whole sound frames and may therefore pass `until`; written carries the surplus into the
// next call. With 1024-sample frames and an `until` of 1920, it stops at 2048.
bool WriteSoundUpTo(Writer& w, const TestVideoSettings& settings, int64_t& written, int64_t until) {
    while (written < until) {
        // The encoder may still hold the previous buffer; this makes a new one in that case
        // instead of overwriting it.
        if (av_frame_make_writable(w.soundFrame) < 0) return false;
        const int n = w.soundFrame->nb_samples;
        for (int c = 0; c < settings.soundChannels; ++c) {
            for (int i = 0; i < n; ++i) {
                const double v = ToneSample(settings, written + i);
                // Planar float has one plane per channel. The 16-bit form is interleaved in plane
                // 0: in stereo, sample 10 of channel 1 is at index 21.
                if (w.audio->sample_fmt == AV_SAMPLE_FMT_FLTP) {
                    reinterpret_cast<float*>(w.soundFrame->data[c])[i] = static_cast<float>(v);
                } else {
                    reinterpret_cast<int16_t*>(w.soundFrame->data[0])[i * settings.soundChannels + c] =
                        static_cast<int16_t>(std::lround(v * 32767.0));
                }
            }
        }
        w.soundFrame->pts = written;
        if (!Encode(w, w.audio, w.audioStream, w.soundFrame)) return false;
        written += n;
    }
    return true;
}

}  // namespace

bool WriteTestVideo(const std::string& path, const TestVideoSettings& settings, std::string* error) {
    Writer w;
    // The container follows from the file name's extension.
    if (avformat_alloc_output_context2(&w.format, nullptr, nullptr, path.c_str()) < 0 || !w.format) {
        return Fail(error, "no container for " + path);
    }
    if (settings.picture && !OpenVideoEncoder(w, settings, error)) return false;
    if (settings.sound != SoundKind::None && !OpenAudioEncoder(w, settings, error)) return false;
    w.packet = av_packet_alloc();
    if (avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return Fail(error, "cannot write " + path);
    w.opened = true;
    if (avformat_write_header(w.format, nullptr) < 0) return Fail(error, "no header");

    std::vector<uint8_t> rgba(static_cast<size_t>(settings.width) * settings.height * 4);
    int64_t soundWritten = 0;
    for (int n = 0; n < settings.frames; ++n) {
        if (w.audio) {
            // Multiplying before dividing keeps rounding from adding up: 44100 Hz at 24 fps gives
            // 1837, then 3675.
            const int64_t until = static_cast<int64_t>(n + 1) * settings.soundRate / settings.fps;
            if (!WriteSoundUpTo(w, settings, soundWritten, until)) return Fail(error, "sound encode failed");
        }
        // Without a picture the loop still runs, as frames and fps set the length of the sound.
        if (!w.video) continue;
        if (settings.draw) {
            settings.draw(n, settings.width, settings.height, rgba.data());
        } else if (n == 0 || settings.pattern) {
            DrawFrame(settings, n, rgba);
        }
        if (av_frame_make_writable(w.frame) < 0) return Fail(error, "frame not writable");
        const uint8_t* source[4] = {rgba.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {settings.width * 4, 0, 0, 0};
        sws_scale(w.scaler, source, strides, 0, settings.height, w.frame->data, w.frame->linesize);
        w.frame->pts = n;
        if (!Encode(w, w.video, w.videoStream, w.frame)) return Fail(error, "video encode failed");
    }
    // A null frame drains the packets an encoder still holds, which must reach the file before the
    // trailer.
    if (w.video && !Encode(w, w.video, w.videoStream, nullptr)) return Fail(error, "video flush failed");
    if (w.audio && !Encode(w, w.audio, w.audioStream, nullptr)) return Fail(error, "sound flush failed");
    if (av_write_trailer(w.format) < 0) return Fail(error, "no trailer");
    return true;
}

// Asks for the same encoder name as OpenVideoEncoder, so a test can find out beforehand whether
// H264 will work.
bool CanEncodeH264() { return avcodec_find_encoder_by_name("libx264") != nullptr; }

int ReadFrameNumber(const std::vector<uint8_t>& rgba, int width, int height) {
    if (width < kCells || height < 2 || rgba.size() < static_cast<size_t>(width) * height * 4) return -1;
    int n = 0;
    const int y = height / 4;
    for (int cell = 0; cell < kCells; ++cell) {
        // Samples the middle of each cell, away from edges blurred by compression: x is 20, 60 and
        // so on up to 300 at width 320.
        const int x = (2 * cell + 1) * width / (2 * kCells);
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        const int level = (p[0] + p[1] + p[2]) / 3;
        // Lossy coding shifts black and white a little, so only 85 to 170 counts as unreadable.
        // The flat grey of 128 drawn without the pattern gives -1.
        if (level > 170) {
            n |= 1 << cell;
        } else if (level >= 85) {
            return -1;
        }
    }
    return n;
}

// Frame 0 is 40, 64, 128 and frame 1 is 77, 155, 181. The factors are odd, so each channel takes
// all 256 values before it repeats.
void FrameColour(int n, uint8_t rgb[3]) {
    rgb[0] = static_cast<uint8_t>((n * 37 + 40) % 256);
    rgb[1] = static_cast<uint8_t>((n * 91 + 64) % 256);
    rgb[2] = static_cast<uint8_t>((n * 53 + 128) % 256);
}

}  // namespace qvtest

/*
 * Opens a video through FFmpeg, decodes it frame by frame and converts the frames to RGBA pixels
 * in memory. OpenVideoFFmpeg opens container and codec, settles size, rate and length, and decodes
 * the first frame as proof that the file plays. After that, DecodeNextFrameFFmpeg leaves a picture
 * in decodedFrame, and UploadVideoFrameFFmpeg scales it into rgba and sets frameDirty. All state
 * lives in the VideoDecoder passed in, and CloseVideoFFmpeg releases its FFmpeg objects, also
 * after an open that failed halfway.
 */
#include "picture/video/video_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "picture/video/media_open.h"

namespace {

// Bounds the work of one DecodeNextFrameFFmpeg call. Packets of other streams, such as sound, use
// up passes too.
constexpr int kMaxDecodePasses = 4096;
// The longest side of the converted picture, in pixels.
constexpr int kMaxTextureSide = 1280;
constexpr float kDefaultFps = 24.0f;

// Fails the open with its line.
bool OpenFailed(const char* format, const char* path) {
    // `format` must hold exactly one %s, which takes the path.
    std::printf(format, path);
    return false;
}

bool OpenVideoCodec(VideoDecoder& dec, const char* path) {
    const AVCodec* codec = nullptr;
    dec.streamIndex = av_find_best_stream(dec.formatContext, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (dec.streamIndex < 0 || !codec) {
        // A failed search returns a negative error code; -1 is stored in its place as the one
        // value for no stream.
        dec.streamIndex = -1;
        return OpenFailed("[Video] FFmpeg: no decodable video stream (%s)\n", path);
    }
    dec.codecContext = avcodec_alloc_context3(codec);
    if (!dec.codecContext) return false;
    // Size, pixel format and codec headers come from the container and must be in the context
    // before avcodec_open2.
    if (avcodec_parameters_to_context(dec.codecContext, dec.formatContext->streams[dec.streamIndex]->codecpar) < 0) {
        return false;
    }
    dec.codecContext->thread_count = 0;  // as many decoding threads as FFmpeg sees fit
    if (avcodec_open2(dec.codecContext, codec, nullptr) < 0) {
        std::printf("[Video] FFmpeg: decoder open failed (%s, %s)\n", codec->name, path);
        return false;
    }
    return true;
}

}  // namespace

bool OpenVideoStreamFFmpeg(VideoDecoder& dec, const char* path) {
    // An early return below frees nothing: what was made so far stays in `dec` for
    // CloseVideoFFmpeg. Opening again without closing would overwrite these pointers and leak what
    // they hold.
    dec.packet = av_packet_alloc();
    dec.decodedFrame = av_frame_alloc();
    dec.receivedFrame = av_frame_alloc();
    if (!dec.packet || !dec.decodedFrame || !dec.receivedFrame) return false;
    bool streamInfoFailed = false;
    if (!OpenMediaFile(path, &dec.formatContext, &streamInfoFailed)) {
        return OpenFailed(streamInfoFailed ? "[Video] FFmpeg: no stream info (%s)\n"
                                           : "[Video] FFmpeg: cannot open container (%s)\n",
                          path);
    }
    if (!OpenVideoCodec(dec, path)) return false;
    AVStream* stream = dec.formatContext->streams[dec.streamIndex];
    const AVRational rate = av_guess_frame_rate(dec.formatContext, stream, nullptr);
    // An unknown rate comes back with a zero numerator, so both parts are checked before dividing.
    // 30000/1001 gives about 29.97.
    dec.fps = rate.num > 0 && rate.den > 0 ? static_cast<float>(av_q2d(rate)) : kDefaultFps;
    return true;
}

void FitVideoSize(int& width, int& height) {
    if (width <= kMaxTextureSide && height <= kMaxTextureSide) return;
    // One scale, taken from the longer side, keeps the proportions: 3840x2160 becomes 1280x720.
    // Sizes already within the limit are never enlarged.
    const float scale = static_cast<float>(kMaxTextureSide) / static_cast<float>(std::max(width, height));
    // A very thin picture keeps at least one pixel across.
    width = std::max(1, static_cast<int>(static_cast<float>(width) * scale));
    // The cast drops the fraction: 4000x2 scales to a height of 0.64, which would be 0 without the
    // max.
    height = std::max(1, static_cast<int>(static_cast<float>(height) * scale));
}

bool OpenVideoFFmpeg(VideoDecoder& dec, const char* path, OpenedVideo& opened) {
    if (!OpenVideoStreamFFmpeg(dec, path)) return false;
    const AVStream* stream = dec.formatContext->streams[dec.streamIndex];
    int width = stream->codecpar->width;
    int height = stream->codecpar->height;
    if (width < 1 || height < 1) return OpenFailed("[Video] FFmpeg: bad dimensions (%s)\n", path);
    FitVideoSize(width, height);
    // `opened` is filled step by step, so after a false return it may hold some of the values and
    // must not be used.
    opened.width = width;
    opened.height = height;

    opened.fps = dec.fps;
    double duration = 0;
    // The stream counts in its own time base, the container in microseconds: 900000 ticks of
    // 1/90000 s are 10 s. FFmpeg marks an unknown length with a negative number, which the test
    // for at least 1 rules out as well.
    if (stream->duration >= 1) {
        duration = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    } else if (dec.formatContext->duration >= 1) {
        duration = static_cast<double>(dec.formatContext->duration) / 1e6;
    }
    opened.duration = static_cast<float>(duration);
    // A length beyond any float (a damaged header) is as unknown as none.
    if (!(opened.duration > 0) || !std::isfinite(opened.duration)) {
        return OpenFailed("[Video] FFmpeg: zero/unknown duration (%s)\n", path);
    }

    // Must be sized for the fitted picture before the upload below, because ScaleFrameToRgba
    // refuses a buffer that is too small.
    dec.rgba.assign(RgbaFrameBytes(width, height), 0);
    double first = 0;
    // This uses up the first frame, so the next decode call returns the second one. Its time need
    // not be 0, hence firstFrameTime.
    if (!DecodeNextFrameFFmpeg(dec, &first)) {
        return OpenFailed("[Video] FFmpeg: first frame decode failed (%s)\n", path);
    }
    opened.firstFrameTime = static_cast<float>(first);
    UploadVideoFrameFFmpeg(dec, width, height);
    std::printf("[Video] loaded via FFmpeg (%s) %dx%d %.2ffps %.2fs (%s)\n", dec.codecContext->codec->name, width,
                height, static_cast<double>(opened.fps), static_cast<double>(opened.duration), path);
    return true;
}

bool DecodeNextFrameFFmpeg(VideoDecoder& dec, double* time) {
    // Cleared on each call so that, after a false return, it tells a failure from a plain end of
    // the stream.
    dec.decodeError = false;
    if (!dec.codecContext || !dec.formatContext || !dec.decodedFrame || !dec.receivedFrame || !dec.packet) return false;
    // Refused packets count only when no frame comes of the call (a decoder that hides a damaged
    // frame still shows the picture), and one alone does not: a file cut short ends in one.
    int refusedPackets = 0;
    for (int pass = 0; pass < kMaxDecodePasses; ++pass) {
        // A receive that fails empties its frame: the last good frame stays in decodedFrame, so that
        // the end of the stream or a broken frame can still show it.
        const int received = avcodec_receive_frame(dec.codecContext, dec.receivedFrame);
        if (received >= 0) {
            // av_frame_move_ref overwrites its target without releasing it, so the old picture's
            // buffers must be let go first.
            av_frame_unref(dec.decodedFrame);
            av_frame_move_ref(dec.decodedFrame, dec.receivedFrame);
            const AVFrame& frame = *dec.decodedFrame;
            const int64_t stamp = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
            double t = 0;
            if (stamp != AV_NOPTS_VALUE) {
                t = static_cast<double>(stamp) * av_q2d(dec.formatContext->streams[dec.streamIndex]->time_base);
            } else {
                // Without a timestamp the frame is placed one frame length after the last one,
                // 0.04 s at 25 fps.
                t = dec.lastFrameTime + (dec.fps > 0 ? 1.0 / dec.fps : 0.04);
            }
            dec.lastFrameTime = t;
            if (time) *time = t;
            return true;
        }
        // EAGAIN only means that the decoder wants another packet. Anything else ends the call;
        // AVERROR_EOF counts as an error only when more than one packet was refused on the way.
        if (received != AVERROR(EAGAIN)) {
            dec.decodeError = refusedPackets > 1 || received != AVERROR_EOF;
            return false;
        }
        if (av_read_frame(dec.formatContext, dec.packet) < 0) {
            if (dec.draining) {
                dec.decodeError = refusedPackets > 1;
                return false;
            }
            // The null packet tells the decoder that no more input comes, so it hands out the
            // frames it still holds back. `draining` makes sure it is sent once; the following
            // passes collect those frames.
            avcodec_send_packet(dec.codecContext, nullptr);
            dec.draining = true;
            continue;
        }
        if (dec.packet->stream_index == dec.streamIndex) {
            const int sent = avcodec_send_packet(dec.codecContext, dec.packet);
            // EAGAIN says that the decoder is full, not that the packet is damaged, so it does not
            // count as a refusal.
            if (sent < 0 && sent != AVERROR(EAGAIN)) ++refusedPackets;
        }
        // av_read_frame hands over a new reference each time, so packets of other streams must be
        // released as well.
        av_packet_unref(dec.packet);
    }
    // The passes ran out without a frame. This is not an error by itself, as the packets may all
    // have belonged to other streams.
    dec.decodeError = refusedPackets > 1;
    return false;
}

void SeekVideoFFmpeg(VideoDecoder& dec, float time) {
    if (!dec.formatContext || !dec.codecContext) return;
    const AVRational base = dec.formatContext->streams[dec.streamIndex]->time_base;
    if (base.num <= 0 || base.den <= 0) return;
    // Kept inside the 64-bit range whatever the stream's time base.
    const double units = std::clamp(static_cast<double>(time) / av_q2d(base), 0.0, 4.0e18);
    const int64_t stamp = static_cast<int64_t>(units);
    // BACKWARD lands on a keyframe at or before the target, so frames earlier than `time` may come
    // first and must be decoded past. With a time base of 1/90000, 2.5 s is stamp 225000.
    av_seek_frame(dec.formatContext, dec.streamIndex, stamp, AVSEEK_FLAG_BACKWARD);
    // Drops the frames and references of the old position. It also takes the decoder out of its
    // drained state, so `draining` has to be cleared with it, or the next end of the file would
    // not be drained.
    avcodec_flush_buffers(dec.codecContext);
    dec.draining = false;
}

// `scaler` is a reference because the call below may free the context and return another; the
// caller has to keep the new pointer. On the early false returns `rgba` is unchanged.
bool ScaleFrameToRgba(const AVFrame* frame, SwsContext*& scaler, int width, int height, std::vector<uint8_t>& rgba) {
    if (!frame || frame->width < 1 || frame->height < 1 || width < 1 || height < 1) return false;
    if (rgba.size() < RgbaFrameBytes(width, height)) return false;
    // A stream may change its frame size or format midway (or claim to): the converter follows the
    // frame it is given instead of reading past a smaller one.
    scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width,
                                  height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) return false;
    // RGBA is packed into a single plane, so the other three entries stay empty. Rows follow each
    // other without padding: 1280 pixels take 5120 bytes.
    uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {width * 4, 0, 0, 0};
    return sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) > 0;
}

void UploadVideoFrameFFmpeg(VideoDecoder& dec, int width, int height) {
    // When scaling fails the flag keeps its earlier value, so a picture still waiting to be shown
    // is not lost.
    if (ScaleFrameToRgba(dec.decodedFrame, dec.scaler, width, height, dec.rgba)) dec.frameDirty = true;
}

void CloseVideoFFmpeg(VideoDecoder& dec) {
    sws_freeContext(dec.scaler);
    // sws_freeContext takes the pointer by value and cannot clear it, whereas the FFmpeg calls
    // below set theirs to null. A second close therefore finds only nulls, which these functions
    // accept.
    dec.scaler = nullptr;
    av_frame_free(&dec.decodedFrame);
    av_frame_free(&dec.receivedFrame);
    av_packet_free(&dec.packet);
    avcodec_free_context(&dec.codecContext);
    avformat_close_input(&dec.formatContext);
    dec.streamIndex = -1;
}

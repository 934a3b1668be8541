#pragma once
// The decoder of the picture reference (picture/video/video_reference.h, whose design note says which
// thread owns what) and its FFmpeg steps: opening a video into a decoder, decoding the next frame,
// seeking the container and converting the decoded frame into the decoder's rgba buffer. Callers
// hold the decoder's mutex around every step but the open.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct SwsContext;
struct AVFrame;
struct AVPacket;

// One open video (FFmpeg). Created by LoadVideo, deleted by UnloadVideo.
struct VideoDecoder {
    std::string path;
    bool playing = false;
    double playStartClock = 0;   // NowSeconds when the clock was (re)started, moved by each steer
    float playStartTime = 0;     // video time at playStartClock
    double steerClock = -1;      // NowSeconds of the last SteerVideoClock since play started; -1 none
    float pendingSeek = -1;      // video time still to be reached; -1 none
    bool seekBackward = false;   // the last new seek target lay before the shown frame
    bool scrubRapid = false;     // that backward seek came less than 0.3 s after the previous request
    bool awaitingSeekFrame = false;  // a container seek was made and its first frame is still to come
    float lastSeekFrameTime = -1;    // first frame decoded after the previous container seek
    double lastSeekClock = 0;        // NowSeconds of the previous seek request
    std::mutex mutex;                // guards decoding, rgba and frameDirty
    bool useFFmpeg = true;           // always: FFmpeg is the only decoder here
    AVFormatContext* formatContext = nullptr;
    AVCodecContext* codecContext = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* decodedFrame = nullptr;
    AVFrame* receivedFrame = nullptr;  // receives; a failed receive empties it, never decodedFrame
    AVPacket* packet = nullptr;
    int streamIndex = -1;
    bool draining = false;           // end of input reached and the decoder flushed
    bool decodeError = false;        // the last DecodeNextFrameFFmpeg met data the decoder refused
    float fps = 24;
    double lastFrameTime = 0;
    std::vector<uint8_t> rgba;       // the frame on show: RgbaFrameBytes(width, height)
    bool frameDirty = false;         // rgba holds a frame the texture does not show yet
};

// Bytes of a width x height RGBA frame buffer: the pixels and room after them, because the
// converter writes whole vector groups of pixels and so runs past the end of a row whose width
// is not a multiple of its group.
constexpr std::size_t kRgbaFrameTailBytes = 256;
inline std::size_t RgbaFrameBytes(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 + kRgbaFrameTailBytes;
}

// The texture size of a video frame size: the longer side brought down to 1280, never below 1.
void FitVideoSize(int& width, int& height);

// What OpenVideoFFmpeg found for the reference: the frame size (fitted by FitVideoSize), the rate,
// the length, and the video time of the first frame.
struct OpenedVideo {
    int width = 0;
    int height = 0;
    float fps = 0;
    float duration = 0;
    float firstFrameTime = -1.0f;
};

// Opens the file's best video stream: sizes, frame rate, duration, the rgba buffer and the first
// frame converted into it. False, after one "[Video] FFmpeg: ..." line, when it cannot be shown.
bool OpenVideoFFmpeg(VideoDecoder& decoder, const char* path, OpenedVideo& opened);

// Opens the file's best video stream and its decoder without decoding anything; the decoder's fps
// comes from the stream (24 when it gives none). False, after one "[Video] FFmpeg: ..." line when
// the file is readable, when it cannot be opened; CloseVideoFFmpeg frees what was made either way.
bool OpenVideoStreamFFmpeg(VideoDecoder& decoder, const char* path);

// Decodes the next frame of the stream into the decoder's frame; its video time in `time`. False at
// the end of the stream, on a decode error, or after 4096 passes without a frame; `decodeError` then
// tells a decode error (or packets the decoder refused) from the plain end of the stream.
bool DecodeNextFrameFFmpeg(VideoDecoder& decoder, double* time);

// Seeks the container to the key frame at or before video time `time` and empties the decoder.
void SeekVideoFFmpeg(VideoDecoder& decoder, float time);

// Converts `frame` into `rgba`, a width x height RGBA buffer of at least RgbaFrameBytes(width,
// height) bytes, making or reusing `scaler` for the frame's size and format; nothing is written past
// those bytes. False when there is no frame of at least 1x1, the buffer is smaller, or the converter
// fails.
bool ScaleFrameToRgba(const AVFrame* frame, SwsContext*& scaler, int width, int height, std::vector<uint8_t>& rgba);

// Converts the decoded frame into rgba at the reference's size (width x height) and marks it for
// upload; nothing when no frame was decoded.
void UploadVideoFrameFFmpeg(VideoDecoder& decoder, int width, int height);

// Frees the FFmpeg objects of the decoder.
void CloseVideoFFmpeg(VideoDecoder& decoder);

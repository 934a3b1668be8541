#pragma once
// The FFmpeg steps of the picture reference: opening a video into a decoder, decoding the next
// frame, seeking the container and converting the decoded frame into the decoder's rgba buffer.
// Callers hold the decoder's mutex around every step but the open.

#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;
struct VideoReference;
struct VideoDecoder;

// Opens the file's best video stream: sizes, frame rate, duration, the rgba buffer and the first
// frame converted into it. False, after one "[Video] FFmpeg: ..." line, when it cannot be shown.
bool OpenVideoFFmpeg(VideoReference& reference, VideoDecoder& decoder, const char* path);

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

// Converts the decoded frame into rgba at the reference's size and marks it for upload; nothing when
// no frame was decoded.
void UploadVideoFrameFFmpeg(const VideoReference& reference, VideoDecoder& decoder);

// Frees the FFmpeg objects of the decoder.
void CloseVideoFFmpeg(VideoDecoder& decoder);

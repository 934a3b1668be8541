#pragma once
// The picture reference: a video file decoded with FFmpeg into one RGBA frame of at most 1280
// pixels on its longer side, sought to any timeline time within small time budgets and played
// against a clock.
//
// Design note (threads and the frame texture): a reference is loaded on the load thread (or on the
// UI thread for a project's own picture) and then belongs to the UI thread. Decoding and the frame
// buffer are guarded by the decoder's mutex, which the picture read also takes for every frame it
// takes from the shared decoder. The decoder never calls the GPU: it converts each shown frame into
// `rgba` and raises `frameDirty`; the UI thread, which owns the GL context, uploads the buffer into
// the frame texture before it draws (app/picture/video_frame_upload.h) and clears the flag. So the
// load thread makes no GL call, and `texture` is set by the UI thread only.
// The play and seek fields of the decoder are the UI thread's; PlayVideo and PauseVideo set them
// without the mutex.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/texture.h"
#include "picture/video/reference_audio.h"
#include "picture/video/session_markers.h"
#include "picture/video/video_load_progress.h"

struct AVFormatContext;
struct AVCodecContext;
struct SwsContext;
struct AVFrame;
struct AVPacket;

// One open video (FFmpeg). Created by LoadVideo, deleted by UnloadVideo.
struct VideoDecoder {
    std::string path;
    bool playing = false;
    double playStartClock = 0;   // NowSeconds when the clock was (re)started
    float playStartTime = 0;     // video time at playStartClock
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

struct VideoReference {
    bool loaded = false;
    float duration = 0;
    float fps = 0;
    int width = 0;               // frame size: the video's fitted to at most 1280 on the longer side
    int height = 0;
    float videoStartTime = 0;    // timeline time of video time 0; kept by UnloadVideo
    TextureId texture = 0;       // the frame texture; set by the UI thread's upload
    float currentFrameTime = -1.0f;  // video time of the frame in rgba; -1 none
    bool decodeFailed = false;   // the decoder found that frames cannot be decoded
    VideoDecoder* decoder = nullptr;  // owned; null when nothing is open
    // The sound extracted by the load, published by the UI thread when it shows this picture.
    std::shared_ptr<const VideoRefAudio> refAudio;
};

// The reference that is drawn, played and sought (UI thread).
extern VideoReference shownVideo;

// The clock of seek budgets and playback, in seconds; tests replace it (null restores the steady
// clock). UI thread.
using VideoClock = double (*)();
void SetVideoClock(VideoClock clock);
double NowSeconds();

// Resets the reference to the default (nothing open, currentFrameTime -1).
void InitVideoReference(VideoReference& reference);

// The texture size of a video frame size: the longer side brought down to 1280, never below 1.
void FitVideoSize(int& width, int& height);

// Opens a video into the reference: decoder, first frame in rgba and its sound extracted (not
// published). False, after one "[Video]" line and with the reference unloaded, when it cannot be
// shown. Makes no GL call.
bool LoadVideo(VideoReference& reference, const std::string& path);

// Frees the decoder and resets the reference, keeping its start time; the sound it held goes with
// it (the published sound is the UI's business). The texture is the UI thread's to release.
void UnloadVideo(VideoReference& reference);

// Shows the frame of a timeline time (video time clamped to [0, duration]) within a 10 ms decode
// budget; what is left stays pending for UpdateVideo. Targets up to 5 s ahead decode on, others
// seek the container.
void SeekVideo(VideoReference& reference, float timelineTime);

// Starts the play clock from the pending seek or the shown frame; stops it.
void PlayVideo(VideoReference& reference);
void PauseVideo(VideoReference& reference);

// Once per UI frame: continues a pending seek (8 ms budget) or advances playback (at most 16
// frames); returns the timeline time of the shown frame.
float UpdateVideo(VideoReference& reference);

// The open-file dialog of the platform: a title and comma-separated extensions in, the chosen path
// out (empty when cancelled).
using OpenFileDialogHook = std::function<std::string(const char* title, const char* extensions)>;

// Asks through the dialog for a picture file ("Select a video file for reference", video files or
// all files); empty when cancelled or when no dialog is given.
std::string ShowVideoOpenDialog(const OpenFileDialogHook& openFileDialog);

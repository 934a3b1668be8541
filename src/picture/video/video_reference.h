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
// load thread makes no GL call, and `texture` is set by the UI thread only. A seek that outlasts its
// budget shows the frames it passes only while the flag is clear, so it converts no more of them
// than the window uploads; the frame it lands on is always converted.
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
#include "picture/video/video_decoder.h"
#include "picture/video/video_load_progress.h"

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

// Opens a video into the reference: decoder, first frame in rgba and its sound extracted (not
// published; held in memory and streamed past that as `soundLimits` say). False, after one
// "[Video]" line and with the reference unloaded, when it cannot be shown. Makes no GL call.
bool LoadVideo(VideoReference& reference, const std::string& path, const ReferenceAudioLimits& soundLimits = {});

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

// While playing, once per UI frame before UpdateVideo: steers the play clock toward `videoTime`, the
// video time of the sound being heard.
//
// Design note: the play clock counts the steady clock from where playback started, while the sound
// runs on the output device's clock, which drifts from it, stops when the server falls behind and
// moves a block at a time. Left alone the two part by the drift and by every stall, until the
// playback clock's seek brings the picture back a quarter of a second away. Each steer moves the play clock
// by a share of the gap that grows with the time since the last one (all of it after 50 ms), never by
// more than half that time either way: the clock runs between half and one and a half times the
// steady clock, so it never runs back, and a block's step in the sound does not jolt the picture. A
// gap of more than one frame is closed at once: the frame on show then waits for the sound to reach
// it, or the frames up to the sound are decoded.
void SteerVideoClock(VideoReference& reference, double videoTime);

// The open-file dialog of the platform: a title and comma-separated extensions in, the chosen path
// out (empty when cancelled).
using OpenFileDialogHook = std::function<std::string(const char* title, const char* extensions)>;

// Asks through the dialog for a picture file ("Select a video file for reference", video files or
// all files); empty when cancelled or when no dialog is given.
std::string ShowVideoOpenDialog(const OpenFileDialogHook& openFileDialog);

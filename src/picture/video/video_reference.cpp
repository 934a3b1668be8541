/*
 * Brings a decoded picture to a requested time and keeps it in step with a play clock. A seek
 * records its target, decodes for a few milliseconds and leaves the rest to the update, which
 * resumes it while paused or, while playing, decodes up to the clock. Both advance the same
 * decoder, so they work under its mutex. Steering moves only the clock; the next update decodes
 * what that calls for.
 */
#include "picture/video/video_reference.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "picture/video/video_decoder.h"

VideoReference shownVideo;

namespace {

constexpr double kSeekBudget = 0.010;
constexpr double kUpdateBudget = 0.008;
// Ends a pass by count even if a replaced clock stands still and the deadline never comes.
constexpr int kMaxSeekFrames = 4000;
constexpr int kMaxPlayFrames = 16;
constexpr float kNearAhead = 5.0f;
constexpr double kRapidScrub = 0.3;
constexpr float kSameTime = 1e-4f;
constexpr double kSteerSeconds = 0.05;  // a gap is closed over this much time
constexpr double kSteerSlew = 0.5;      // the most a steer moves the clock, per second since the last

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

VideoClock videoClock = SteadySeconds;

// Half a frame is the tolerance for matching a frame to a time: 25 fps gives 0.02 s, which also
// serves when the rate is unknown.
float HalfFrame(float fps) { return fps > 0 ? 0.5f / fps : 0.02f; }

void ShowDecodedFrame(VideoReference& ref, VideoDecoder& dec, double time) {
    UploadVideoFrameFFmpeg(dec, ref.width, ref.height);
    ref.currentFrameTime = static_cast<float>(time);
}

// A frame passed on the way to a seek's target is shown only once the window has taken the frame
// shown before it (its upload clears frameDirty): a conversion costs milliseconds of the seek's
// budget, and one that a newer frame replaces before any upload is never seen.
void ShowPassedFrame(VideoReference& ref, VideoDecoder& dec, double time) {
    if (!dec.frameDirty) ShowDecodedFrame(ref, dec, time);
}

// Decodes towards the pending seek within the budget; true when nothing is left pending. Mutex held.
bool DecodeToPendingSeek(VideoReference& ref, VideoDecoder& dec, double budget) {
    const float target = dec.pendingSeek;
    if (target < 0) return true;
    const float half = HalfFrame(ref.fps);
    const double deadline = NowSeconds() + budget;
    const bool holdBack = dec.seekBackward;
    bool decodedAny = false;
    double latest = 0;
    for (int count = 1;; ++count) {
        double f = 0;
        if (!DecodeNextFrameFFmpeg(dec, &f)) {
            // The end of the stream or a broken frame: the seek ends on the last good frame.
            ref.decodeFailed = ref.decodeFailed || dec.decodeError;
            // A failed receive leaves decodedFrame holding the last good frame, so it can still be
            // converted; with none decoded in this call, the shown frame stays.
            if (decodedAny) ShowDecodedFrame(ref, dec, latest);
            dec.pendingSeek = -1;
            return true;
        }
        decodedAny = true;
        latest = f;
        if (dec.awaitingSeekFrame) {
            dec.awaitingSeekFrame = false;
            const bool moved = std::fabs(f - dec.lastSeekFrameTime) > 0.001;
            dec.lastSeekFrameTime = static_cast<float>(f);
            if (dec.seekBackward && dec.scrubRapid && moved) ShowPassedFrame(ref, dec, f);
        }
        // At 25 fps a target of 1.00 passes the frame at 0.96, since 0.98 falls short, and lands
        // on the one at 1.00.
        if (f + half >= target) {
            ShowDecodedFrame(ref, dec, f);
            dec.pendingSeek = -1;
            return true;
        }
        if (NowSeconds() >= deadline || count >= kMaxSeekFrames) {
            // A backward seek passes frames that lie before its target, so the old picture stays
            // instead of running forward from the key frame; a forward seek may show them as
            // progress.
            if (!holdBack) ShowPassedFrame(ref, dec, f);
            return false;
        }
    }
}

}  // namespace

void SetVideoClock(VideoClock clock) { videoClock = clock ? clock : SteadySeconds; }

double NowSeconds() { return videoClock(); }

// Overwrites the decoder pointer without freeing it, so a reference with an open video must go
// through UnloadVideo instead.
void InitVideoReference(VideoReference& reference) { reference = VideoReference{}; }

bool LoadVideo(VideoReference& reference, const std::string& path, const ReferenceAudioLimits& soundLimits) {
    UnloadVideo(reference);
    ResetVideoLoadProgress();
    auto* decoder = new VideoDecoder;
    decoder->path = path;
    reference.decoder = decoder;
    OpenedVideo opened;
    if (!OpenVideoFFmpeg(*decoder, path.c_str(), opened)) {
        UnloadVideo(reference);
        return false;
    }
    reference.width = opened.width;
    reference.height = opened.height;
    reference.fps = opened.fps;
    reference.duration = opened.duration;
    reference.loaded = true;
    reference.currentFrameTime = opened.firstFrameTime;
    decoder->useFFmpeg = true;
    RaiseVideoLoadProgress(0.06f);
    reference.refAudio = ExtractReferenceAudio(path.c_str(), soundLimits);
    RaiseVideoLoadProgress(1.0f);
    return true;
}

// VideoDecoder has no destructor that frees the FFmpeg objects, so they are closed before the
// delete. The mutex is not taken: no other thread may still be using the decoder.
void UnloadVideo(VideoReference& reference) {
    if (reference.decoder) {
        CloseVideoFFmpeg(*reference.decoder);
        delete reference.decoder;
    }
    const float start = reference.videoStartTime;
    reference = VideoReference{};
    reference.videoStartTime = start;
}

void SeekVideo(VideoReference& ref, float timelineTime) {
    if (!ref.loaded || !ref.decoder) return;
    VideoDecoder& dec = *ref.decoder;
    const float a = std::clamp(timelineTime - ref.videoStartTime, 0.0f, ref.duration);
    // Rounds to the frame grid: at 25 fps 1.01 s becomes frame 25, at 1.00 s, and nothing is
    // decoded when that is on show.
    if (ref.fps > 0 && std::fabs(std::round(a * ref.fps) / ref.fps - ref.currentFrameTime) < kSameTime) return;
    std::lock_guard<std::mutex> lock(dec.mutex);
    const double now = NowSeconds();
    // Asking again for the pending target carries on decoding; a new container seek would throw
    // away the frames already passed.
    const bool sameTarget = dec.pendingSeek >= 0 && std::fabs(dec.pendingSeek - a) < kSameTime;
    if (!sameTarget) {
        if (ref.currentFrameTime >= 0 && a < ref.currentFrameTime - kSameTime) {
            dec.seekBackward = true;
            dec.scrubRapid = now - dec.lastSeekClock < kRapidScrub;
        } else {
            dec.seekBackward = false;
            dec.scrubRapid = false;
        }
    }
    dec.lastSeekClock = now;
    const float ahead = a - ref.currentFrameTime;
    // From a shown frame at 10 s, 12 s is reached by decoding on, while 15 s or 9 s seeks the
    // container first.
    const bool forwardNear = ref.currentFrameTime >= 0 && ahead >= 0 && ahead < kNearAhead;
    if (!sameTarget && !forwardNear) {
        dec.awaitingSeekFrame = true;
        SeekVideoFFmpeg(dec, a);
    }
    dec.pendingSeek = a;
    DecodeToPendingSeek(ref, dec, kSeekBudget);
    if (dec.playing) {
        dec.playStartClock = NowSeconds();
        dec.playStartTime = std::max(0.0f, ref.currentFrameTime);
    }
}

void PlayVideo(VideoReference& ref) {
    if (!ref.decoder) return;
    VideoDecoder& dec = *ref.decoder;
    dec.playing = true;
    dec.steerClock = -1;
    dec.playStartClock = NowSeconds();
    // A seek still pending becomes the start time; UpdateVideo then decodes up to it as ordinary
    // playback.
    dec.playStartTime = dec.pendingSeek >= 0 ? dec.pendingSeek : std::max(0.0f, ref.currentFrameTime);
    dec.pendingSeek = -1;
}

void PauseVideo(VideoReference& ref) {
    if (ref.decoder) ref.decoder->playing = false;
}

float UpdateVideo(VideoReference& ref) {
    if (!ref.loaded || !ref.decoder) return ref.videoStartTime + ref.currentFrameTime;
    VideoDecoder& dec = *ref.decoder;
    if (!dec.playing) {
        if (dec.pendingSeek >= 0) {
            std::lock_guard<std::mutex> lock(dec.mutex);
            DecodeToPendingSeek(ref, dec, kUpdateBudget);
        }
        return ref.videoStartTime + ref.currentFrameTime;
    }
    const double clockTime = std::min(static_cast<double>(ref.duration),
                                      dec.playStartTime + (NowSeconds() - dec.playStartClock));
    const float half = HalfFrame(ref.fps);
    std::lock_guard<std::mutex> lock(dec.mutex);
    // At 25 fps with 1.00 on show, a clock of 1.05 exceeds 1.02, so the frame at 1.04 is decoded;
    // it covers times up to 1.06 and the loop stops.
    if (clockTime > ref.currentFrameTime + half) {
        bool decodedAny = false;
        for (int k = 0; k < kMaxPlayFrames; ++k) {
            double f = 0;
            if (!DecodeNextFrameFFmpeg(dec, &f)) {
                ref.decodeFailed = ref.decodeFailed || dec.decodeError;
                dec.playing = false;
                break;
            }
            decodedAny = true;
            ref.currentFrameTime = static_cast<float>(f);
            if (clockTime <= f + half) break;
        }
        if (decodedAny) UploadVideoFrameFFmpeg(dec, ref.width, ref.height);
    }
    return ref.videoStartTime + ref.currentFrameTime;
}

void SteerVideoClock(VideoReference& ref, double videoTime) {
    if (!ref.loaded || !ref.decoder || !ref.decoder->playing) return;
    VideoDecoder& dec = *ref.decoder;
    const double now = NowSeconds();
    const double clock = dec.playStartTime + (now - dec.playStartClock);
    const double gap = std::clamp(videoTime, 0.0, static_cast<double>(ref.duration)) - clock;
    // The first steer after play starts has no elapsed time, so it corrects only a gap of more
    // than one frame.
    const double since = dec.steerClock < 0 ? 0.0 : std::max(0.0, now - dec.steerClock);
    dec.steerClock = now;
    if (std::fabs(gap) > 2.0 * HalfFrame(ref.fps)) {
        dec.playStartTime = static_cast<float>(clock + gap);
        dec.playStartClock = now;
        return;
    }
    const double share = std::min(1.0, since / kSteerSeconds);
    // Moving the start back advances the clock. With a gap of 0.03 s and 0.016 s since the last
    // steer, the share is 0.32 and the move 0.0096 s, held to 0.008 s.
    dec.playStartClock -= std::clamp(gap * share, -kSteerSlew * since, kSteerSlew * since);
}

std::string ShowVideoOpenDialog(const OpenFileDialogHook& openFileDialog) {
    if (!openFileDialog) return std::string();
    return openFileDialog("Select a video file for reference", "mp4,mov,m4v,avi,mkv,wmv,webm,mxf,*");
}


#include "app/engine/playback_clock.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/engine/av_sync_offset.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "picture/video/video_reference.h"
#include "project/project_document.h"

namespace {

constexpr float kResyncDistance = 0.25f;   // a shown frame further than this from the clock is sought
constexpr float kResyncRemaining = 0.3f;   // ... unless the picture is about to end anyway
constexpr float kAuditionTail = 0.1f;
constexpr float kDecodeToastSeconds = 8.0f;

// The last picture the decode warning was shown for, for the run of the program.
std::string lastDecodeWarningPath;

bool InsidePicture(float t) {
    const float start = shownVideo.videoStartTime;
    return t >= start && t < start + shownVideo.duration;
}

// The picture follows the new clock time while playing: its own clock is steered toward it, and a
// picture far from it is sought.
void FollowPicture(float now, bool wasInside) {
    if (!shownVideo.loaded) return;
    if (InsidePicture(now)) {
        SteerVideoClock(shownVideo, static_cast<double>(now) - shownVideo.videoStartTime);
        const float shown = UpdateVideo(shownVideo);
        const float remaining = shownVideo.videoStartTime + shownVideo.duration - now;
        if (!wasInside || (std::fabs(shown - now) > kResyncDistance && remaining > kResyncRemaining)) {
            SeekVideo(shownVideo, now);
            PlayVideo(shownVideo);
        }
    } else if (wasInside) {
        PauseVideo(shownVideo);
    }
}

// Ends an audition: once stopped the solo goes; while playing it stops after the layer.
void FollowAudition() {
    if (gApp.auditionLayer < 0) return;
    if (!gApp.playing) {
        gEngine.isolatedVoice.store(-1);
        gApp.auditionLayer = -1;
        return;
    }
    if (!gEngine.voicesReady.load()) return;
    float end = -1.0f;
    {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        if (gApp.auditionLayer < static_cast<int>(gDoc.layers.size())) {
            const Layer& layer = gDoc.layers[gApp.auditionLayer];
            end = layer.startTime + layer.duration;
        }
    }
    if (end >= 0 && gApp.playhead > end + kAuditionTail) StopTransport();
}

}  // namespace

void StopTransport() {
    gApp.playing = false;
    gEngine.playing.store(false);
    if (shownVideo.loaded) PauseVideo(shownVideo);
}

void StopAndRewind() {
    StopTransport();
    gApp.playhead = 0;
    SeekEngine(gEngine, 0.0);
    if (shownVideo.loaded) SeekVideo(shownVideo, 0.0f);
}

void AdvancePlaybackClock(float deltaTime) {
    const bool wasInside = shownVideo.loaded && InsidePicture(gApp.playhead);
    if (gApp.playing) {
        float now = gApp.playhead + deltaTime;
        if (gEngine.voicesReady.load() && gEngine.playing.load()) {
            now = std::max(0.0f, static_cast<float>(GetPlayheadSeconds(gEngine) - GetAvSyncOffsetSeconds()));
        }
        FollowPicture(now, wasInside);
        gApp.playhead = now;
        if (gApp.playhead >= gDoc.totalDuration) StopAndRewind();
    } else if (shownVideo.loaded) {
        UpdateVideo(shownVideo);
    }
    if (shownVideo.loaded && shownVideo.decodeFailed && gApp.videoPath != lastDecodeWarningPath) {
        lastDecodeWarningPath = gApp.videoPath;
        ShowStatusToast(gApp.statusToast, "This video's codec can't be decoded - use an H.264 .mp4 proxy",
                        kDecodeToastSeconds);
    }
    FollowAudition();
    if (!gApp.playing && gEngine.voicesReady.load()) SeekEngine(gEngine, gApp.playhead);
}

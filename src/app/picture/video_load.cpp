#include "app/picture/video_load.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "app/picture/trace_analysis_reset.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/file_helpers.h"
#include "picture/trace/trace_file.h"
#include "picture/video/video_reference.h"
#include "project/project_document.h"

namespace {

constexpr int kEventsTab = 0;
constexpr int kTraceTab = 1;
constexpr float kDecodeToastSeconds = 8.0f;
constexpr const char* kPictureNotAvailable = "Loading a picture reference is not available yet";
constexpr float kLoadingToastSeconds = 60.0f;
constexpr float kTraceImportedSeconds = 5.0f;
constexpr float kTraceFailedSeconds = 6.0f;

// The reference the load thread fills; the UI touches it only while videoLoadState is 0, 2 or 3.
VideoReference pendingVideo;
std::thread videoLoadThread;

void ApplyReferenceAudioGain() {
    const float gain = gEngine.refMute.load() ? 0.0f : gEngine.refGain.load();
    SetReferenceAudioGain(shownVideo, gain);
}

// Clears the dismissal of the picture-read suggestion: the new picture may be read.
void ClearReadSuggestionDismissal() { gApp.traceSuggestionDismissed = false; }

}  // namespace

void ClearTraceSelection() {
    gApp.selectedTraceEvents.clear();
    gApp.selectedMarkers.clear();
    gApp.activeTraceItemKind = -1;
    gApp.activeTraceItem = -1;
    gApp.traceHandoffEvents.clear();
    gApp.traceHandoffMarkers.clear();
    gApp.traceImportSelectedRequested = false;
}

void ClearTraceSelectionForUnload() {
    ClearTraceSelection();
    if (gApp.traceImportSource == 0) gApp.traceImportSource = -1;
}

void TakePictureHandOver() {
    if (gApp.videoUnloadRequested) {
        gApp.videoUnloadRequested = false;
        StopAndResetTraceAnalysis(gApp);
        UnloadVideo(shownVideo);
        gApp.videoPath.clear();
        ClearTraceSelectionForUnload();
        if (gApp.activeTab == kTraceTab && !gApp.traceAnalysis.valid && gApp.sessionMarkers.empty()) {
            gApp.activeTab = kEventsTab;
        }
    }
    if (gApp.projectVideoPath.empty()) return;
    const std::string path = std::exchange(gApp.projectVideoPath, std::string());
    if (IsFileReadable(path)) {
        if (LoadVideo(shownVideo, path)) {
            gApp.videoPath = path;
            ClearReadSuggestionDismissal();
            shownVideo.videoStartTime = gApp.projectVideoStart;
            ApplyReferenceAudioGain();
        } else {
            ShowStatusToast(gApp.statusToast, VideoLoadingAvailable()
                                                  ? "Couldn't decode the project's video - use an H.264 .mp4 proxy."
                                                  : kPictureNotAvailable,
                            kDecodeToastSeconds);
            // While the picture cannot be shown the project keeps its reference, so a save does not
            // drop it.
            gApp.videoPath = path;
            shownVideo.videoStartTime = gApp.projectVideoStart;
        }
    } else {
        // An offline picture keeps its place in the project, so a save does not drop it.
        gApp.videoPath = path;
        shownVideo.videoStartTime = gApp.projectVideoStart;
    }
    gApp.projectVideoStart = 0;
}

void TakeVideoLoadRequest() {
    if (gApp.pendingVideoPath.empty() || gApp.videoLoadState.load(std::memory_order_acquire) != 0) return;
    JoinVideoLoadThread();
    gApp.videoLoadingPath = std::exchange(gApp.pendingVideoPath, std::string());
    pendingVideo = VideoReference{};
    ShowStatusToast(gApp.statusToast, "Loading video...", kLoadingToastSeconds);
    gApp.videoLoadState.store(1, std::memory_order_release);
    const std::string path = gApp.videoLoadingPath;
    videoLoadThread = std::thread([path] {
        const bool loaded = LoadVideo(pendingVideo, path);
        gApp.videoLoadState.store(loaded ? 2 : 3, std::memory_order_release);
    });
}

void TakeVideoLoadResult() {
    const int state = gApp.videoLoadState.load(std::memory_order_acquire);
    if (state != 2 && state != 3) return;
    JoinVideoLoadThread();
    if (state == 2) {
        StopAndResetTraceAnalysis(gApp);
        if (shownVideo.loaded) UnloadVideo(shownVideo);
        shownVideo = std::exchange(pendingVideo, VideoReference{});
        ApplyReferenceAudioGain();
        gApp.videoPath = gApp.videoLoadingPath;
        ClearReadSuggestionDismissal();
        gDoc.totalDuration = std::max(gDoc.totalDuration, shownVideo.videoStartTime + shownVideo.duration);
        if (shownVideo.fps > 0) gDoc.fps = shownVideo.fps;
        gApp.viewStart = 0;
        gApp.viewSpan = gDoc.totalDuration;
        gApp.playhead = 0;
        ClearTraceSelectionForUnload();
        ShowStatusToast(gApp.statusToast, std::string(), 0.0f);
    } else {
        ShowStatusToast(gApp.statusToast,
                        VideoLoadingAvailable() ? "Couldn't decode this video - use an H.264 .mp4 proxy."
                                                : kPictureNotAvailable,
                        kDecodeToastSeconds);
    }
    gApp.videoLoadState.store(0, std::memory_order_release);
}

void TakeTraceImport() {
    if (gApp.pendingTracePath.empty()) return;
    const std::string path = std::exchange(gApp.pendingTracePath, std::string());
    StopAndResetTraceAnalysis(gApp);
    if (!LoadTraceFile(path, gApp.traceAnalysis)) {
        ShowStatusToast(gApp.statusToast, "Couldn't read this .qvtrace file.", kTraceFailedSeconds);
        return;
    }
    gApp.activeTab = kTraceTab;
    if (gApp.traceImportSource == 1) gApp.traceImportSource = -1;
    ClearTraceSelection();
    ShowStatusToast(gApp.statusToast,
                    "Imported trace data - " + std::to_string(gApp.traceAnalysis.events.size()) + " events.",
                    kTraceImportedSeconds);
}

void JoinVideoLoadThread() {
    if (videoLoadThread.joinable()) videoLoadThread.join();
}

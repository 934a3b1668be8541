/*
 * Carries out picture requests left in gApp: unloading, opening a project's own video, loading a
 * new one in the background and importing a trace file. Each request is a path or flag that is
 * cleared as it is taken, so it runs once. Project pictures load directly into shownVideo on the
 * calling thread, while requested ones load into pendingVideo and are swapped in when
 * videoLoadState reports the end. Analysis and selection are reset along the way because they
 * describe the picture being replaced.
 */
#include "app/picture/video_load.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "app/picture/trace_analysis_reset.h"
#include "app/picture/video_frame_upload.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/file_helpers.h"
#include "picture/trace/trace_file.h"
#include "picture/video/video_reference.h"
#include "project/project_document.h"
#include "project/project_limits.h"

namespace {

constexpr float kDecodeToastSeconds = 8.0f;
constexpr float kLoadingToastSeconds = 60.0f;
constexpr float kTraceImportedSeconds = 5.0f;
constexpr float kTraceFailedSeconds = 6.0f;

// The reference the load thread fills; the UI touches it only while videoLoadState is 0, 2 or 3.
VideoReference pendingVideo;
std::thread videoLoadThread;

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

// Source 0 would go on hiding the markers after its suggestions are gone; -1 lets them show again.
void ClearTraceSelectionForUnload() {
    ClearTraceSelection();
    if (gApp.traceImportSource == 0) gApp.traceImportSource = -1;
}

void TakePictureHandOver() {
    if (gApp.videoUnloadRequested) {
        gApp.videoUnloadRequested = false;
        // Comes before the unload because a running read still takes frames from shownVideo; this
        // call waits for it to end.
        StopAndResetTraceAnalysis(gApp);
        UnloadShownVideo();
        gApp.videoPath.clear();
        ClearTraceSelectionForUnload();
        // The Trace tab is left only when it has nothing to show: imported markers keep it open.
        if (gApp.activeTab == kTraceTab && !gApp.traceAnalysis.valid && gApp.sessionMarkers.empty()) {
            gApp.activeTab = kEventsTab;
        }
    }
    if (gApp.projectVideoPath.empty()) return;
    const std::string path = std::exchange(gApp.projectVideoPath, std::string());
    if (IsFileReadable(path)) {
        const bool loaded = LoadVideo(shownVideo, path);
        // Must be set before ShowLoadedVideo, which publishes the sound at this start time.
        shownVideo.videoStartTime = gApp.projectVideoStart;
        ShowLoadedVideo();
        if (loaded) {
            gApp.videoPath = path;
            ClearReadSuggestionDismissal();
        } else {
            ShowStatusToast(gApp.statusToast, "Couldn't decode the project's video - use an H.264 .mp4 proxy.",
                            kDecodeToastSeconds, ToastTone::Failed);
            // While the picture cannot be shown the project keeps its reference, so a save does not
            // drop it.
            gApp.videoPath = path;
        }
    } else {
        // An offline picture keeps its place in the project, so a save does not drop it.
        gApp.videoPath = path;
        shownVideo.videoStartTime = gApp.projectVideoStart;
        ShowLoadedVideo();
    }
    gApp.projectVideoStart = 0;
}

void TakeVideoLoadRequest() {
    if (gApp.pendingVideoPath.empty() || gApp.videoLoadState.load(std::memory_order_acquire) != kVideoLoadIdle) return;
    // Assigning to a std::thread that is still joinable ends the program, so an earlier thread is
    // joined first.
    JoinVideoLoadThread();
    gApp.videoLoadPath = std::exchange(gApp.pendingVideoPath, std::string());
    UnloadVideo(pendingVideo);
    InitVideoReference(pendingVideo);
    ShowStatusToast(gApp.statusToast, "Loading video...", kLoadingToastSeconds);
    // Stored before the thread starts; stored afterwards, it could overwrite the result of a load
    // that failed at once and leave the state at loading.
    gApp.videoLoadState.store(kVideoLoadLoading, std::memory_order_release);
    // The thread gets its own copy of the path and does not read gApp's string.
    const std::string path = gApp.videoLoadPath;
    videoLoadThread = std::thread([path] {
        const bool loaded = LoadVideo(pendingVideo, path);
        gApp.videoLoadState.store(loaded ? kVideoLoadLoaded : kVideoLoadFailed, std::memory_order_release);
    });
}

void TakeVideoLoadResult() {
    const int state = gApp.videoLoadState.load(std::memory_order_acquire);
    if (state != kVideoLoadLoaded && state != kVideoLoadFailed) return;
    JoinVideoLoadThread();
    if (state == kVideoLoadLoaded) {
        // Ends any read of the old picture before UnloadVideo takes that picture away.
        StopAndResetTraceAnalysis(gApp);
        // The old picture goes; its sound plays until the new one is published just below.
        UnloadVideo(shownVideo);
        // The exchange leaves pendingVideo as a fresh, empty reference for the next load.
        shownVideo = std::exchange(pendingVideo, VideoReference{});
        ShowLoadedVideo();
        gApp.videoPath = gApp.videoLoadPath;
        ClearReadSuggestionDismissal();
        // Runs before the view is set, so that viewSpan covers the lengthened project.
        const bool beyondLimit =
            LengthenProjectForPicture(double(shownVideo.videoStartTime) + double(shownVideo.duration));
        if (shownVideo.fps > 0) gDoc.fps = shownVideo.fps;
        gApp.viewStart = 0;
        gApp.viewSpan = gDoc.totalDuration;
        gApp.playhead = 0;
        ClearTraceSelectionForUnload();
        if (beyondLimit) {
            ShowStatusToast(gApp.statusToast, kPictureBeyondLimitToast, kDecodeToastSeconds);
        } else {
            // An empty text with zero seconds replaces the "Loading video..." toast, which would
            // otherwise stay up to 60 seconds.
            ShowStatusToast(gApp.statusToast, std::string(), 0.0f);
        }
    } else {
        // The shown picture and its sound stay as they were.
        UnloadVideo(pendingVideo);
        ShowStatusToast(gApp.statusToast, "Couldn't decode this video - use an H.264 .mp4 proxy.", kDecodeToastSeconds,
                        ToastTone::Failed);
    }
    // Going idle comes last, once pendingVideo has been moved or unloaded; only then may
    // TakeVideoLoadRequest fill it again.
    gApp.videoLoadState.store(kVideoLoadIdle, std::memory_order_release);
}

bool LengthenProjectForPicture(double pictureEnd) {
    // Written as a negated comparison so that NaN also returns here. With a 60 s project, an end
    // of 40 changes nothing and an end of 90.5 lengthens it to 90.5.
    if (!(pictureEnd > double(gDoc.totalDuration))) return false;
    gDoc.totalDuration = static_cast<float>(std::min(pictureEnd, double(kMaxProjectSeconds)));
    return pictureEnd > double(kMaxProjectSeconds);
}

void TakeTraceImport() {
    if (gApp.pendingTracePath.empty()) return;
    const std::string path = std::exchange(gApp.pendingTracePath, std::string());
    // Stops a read that would write rows into the same analysis. The earlier events are cleared
    // before the file is opened, so a failed import does not bring them back.
    StopAndResetTraceAnalysis(gApp);
    if (!LoadTraceFile(path, gApp.traceAnalysis)) {
        ShowStatusToast(gApp.statusToast, "Couldn't read this .qvtrace file.", kTraceFailedSeconds, ToastTone::Failed);
        return;
    }
    gApp.activeTab = kTraceTab;
    // Source 1 hides suggestions, and the imported events are suggestions, so it is reset to make
    // them visible.
    if (gApp.traceImportSource == 1) gApp.traceImportSource = -1;
    ClearTraceSelection();
    ShowStatusToast(gApp.statusToast,
                    "Imported trace data - " + std::to_string(gApp.traceAnalysis.events.size()) + " events.",
                    kTraceImportedSeconds);
}

// Does nothing without a thread, and leaves videoLoadState alone, so a finished result still waits
// for TakeVideoLoadResult.
void JoinVideoLoadThread() {
    if (videoLoadThread.joinable()) videoLoadThread.join();
}

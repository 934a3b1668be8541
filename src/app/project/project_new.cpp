// A new, empty project, and the per-project view state that New and Open reset.
#include <mutex>

#include "app/edit/event_clipboard.h"
#include "app/picture/trace_analysis_reset.h"
#include "app/project/project_new.h"
#include "app/project/project_lock.h"
#include "app/project/unnamed_copies.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/render/alloy_cache.h"
#include "audio/source/source_cache.h"
#include "audio/source/waveform_overview.h"
#include "picture/video/video_reference.h"

namespace {

constexpr float kNewProjectSeconds = 30.0f;
constexpr float kNewProjectFps = 24.0f;
constexpr int kNewProjectGainsReset = 3;  // the busses a new layout has; the others keep their faders

// Empties the document's lists. The layers and engine mutexes are held and no voice is left, so
// nothing still points into the events.
void EmptyDocument() {
    gDoc.events.clear();
    gDoc.layers.clear();
    gDoc.userShapes.clear();
    gDoc.bannedFiles.clear();
    gDoc.bannedFileIds.clear();
    gDoc.scenes.clear();
    gDoc.built = false;
    gDoc.startTC = 0;
    gDoc.totalDuration = kNewProjectSeconds;
    gDoc.fps = kNewProjectFps;
    gDoc.trackLayout = TrackLayout();
    gDoc.layersEditGeneration.fetch_add(1);
    gDoc.eventsEditGeneration.fetch_add(1);
}

}  // namespace

void ResetProjectUiState(AppState& app) {
    app.preImportViewStart = -1.0f;
    app.preImportViewSpan = -1.0f;
    app.preImportLength = -1.0f;
}

void NewProject() {
    UndoStack.clear();
    RedoStack.clear();

    gEngine.voicesReady.store(false);
    gEngine.voiceCount.store(0);
    gEngine.voicesRendered.store(0);
    gEngine.playing.store(false);
    {
        // The voices point into the events: they go first, under the lock the audio thread takes.
        std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        ClearPreviewVoices(gEngine);
        gEngine.voices.clear();
        gEngine.attackTimes.clear();
        gEngine.releaseTimes.clear();
        ClearSourceCache();
        ClearAlloyCache();
        EmptyDocument();
        for (int i = 0; i < gDoc.trackLayout.busCount; ++i) gEngine.busTargetLUFS[i] = gDoc.trackLayout.buses[i].targetLUFS;
    }

    StopAndResetTraceAnalysis(gApp);
    // A picture path kept without a shown picture goes with it, so it cannot pass to the new project.
    if (shownVideo.loaded || !gApp.videoPath.empty()) gApp.videoUnloadRequested = true;
    gApp.projectVideoPath.clear();
    gApp.projectVideoStart = 0;
    // The picture's place belongs to the project: unloading keeps it for the same project's next
    // picture, so the new project's is set here, or a save or print would carry the last one's.
    shownVideo.videoStartTime = 0;

    gEngine.masterGain.store(1.0f);
    gEngine.refGain.store(1.0f);
    for (int i = 0; i < kNewProjectGainsReset; ++i) gEngine.groupGain[i].store(1.0f);

    gApp.selectedEvents.clear();
    gApp.selectedEvent = -1;
    gApp.focusedEvent = -1;
    gApp.selectionChanged = true;
    gApp.playhead = 0;
    gApp.playing = false;
    gEngine.playing.exchange(false);
    gApp.viewStart = 0;
    gApp.viewSpan = gDoc.totalDuration;
    gApp.workAreaIn = -1.0f;
    gApp.workAreaOut = -1.0f;

    // The session of the project left is over: copies only it still named go.
    SettleUnnamedCopies(gApp.projectPath, true);
    ReleaseCrashLock();
    gApp.projectDirty = false;
    gApp.autoSaveElapsed = 0;
    gApp.projectPath.clear();
    gApp.projectDescription.clear();
    gApp.projectLibraryPaths.clear();
    gApp.damagedProjectPath.clear();
    gApp.lockFailureShown = gApp.backupFailureShown = false;
    ShowStatusToast(gApp.statusToast, "New project", 2.0f);
    ClearEventClipboard();
    ResetProjectUiState(gApp);
    ClearWaveformOverviews();
}

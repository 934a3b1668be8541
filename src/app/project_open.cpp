// Opening a project file: recovery choice, the file read apart and swapped in under the engine lock, then the state the
// file keeps for the application, the engine and the device.
#include <mutex>
#include <utility>

#include "app/crash_recovery.h"
#include "app/event_clipboard.h"
#include "app/globals.h"
#include "app/preferences.h"
#include "app/project_lifecycle.h"
#include "app/project_lock.h"
#include "app/project_open_state.h"
#include "app/rebuild_cache.h"
#include "app/trace_analysis_reset.h"
#include "app/undo.h"
#include "audio/mix/mix_engine.h"
#include "foundation/file_helpers.h"
#include "foundation/path_parts.h"
#include "project/project_file_reader.h"

namespace {

// Reads the chosen file apart, with no lock held: the player keeps its engine mutex through a long
// parse. Only the swap into the document takes the layers mutex, then the engine lock. On success
// the voices, which point into the old events, go with them; the re-render of a built project
// makes them again.
ProjectLoadResult ReadIntoDocument(const std::string& file, ProjectFileSettings& settings) {
    TrackLayout layout;
    {
        std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
        layout = gDoc.trackLayout;
    }
    ProjectFileRead read = ReadProjectFileApart(file, layout, &settings);
    if (!read.result.ok) return std::move(read.result);
    std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    CommitProjectFileRead(gDoc, read);
    ClearVoiceEventLinks(gEngine);
    ClearPreviewVoices(gEngine);
    gEngine.voices.clear();
    gEngine.attackTimes.clear();
    gEngine.releaseTimes.clear();
    gEngine.voicesReady.store(false);
    gEngine.voiceCount.store(0);
    return std::move(read.result);
}

void ResetSelectionAndView() {
    gApp.selectedEvents.clear();
    gApp.selectedEvent = -1;
    gApp.focusedEvent = -1;
    gApp.selectionChanged = true;
    gApp.playhead = 0;
    gApp.viewStart = 0;
    gApp.viewSpan = gDoc.totalDuration;
}

std::string OpenedToast(const ProjectReadChoice& choice, const ProjectLoadResult& result, CrashLockWrite lock) {
    // What the user must know first: a damaged file, then a lock another instance holds.
    if (result.damaged) return "Project file damaged - opened what could be read";
    if (lock == CrashLockWrite::HeldElsewhere) return "Also open in another instance - saving here may overwrite its work";
    std::string toast = choice.recovered        ? "Recovered from backup"
                        : !result.warning.empty() ? result.warning
                        : result.missingFiles.empty() ? "Project opened"
                                                      : "Opened (some files missing)";
    if (lock == CrashLockWrite::Failed && !gApp.lockFailureShown) {
        gApp.lockFailureShown = true;
        toast += " - no crash lock: the folder cannot be written";
    }
    return toast;
}

}  // namespace

bool OpenProject(const std::string& givenPath) {
    if (givenPath.empty()) return false;
    const std::string path = MakeAbsolutePath(givenPath);
    if (!IsFileReadable(path)) {
        ShowStatusToast(gApp.statusToast, "File not found", 3.0f);
        return false;
    }
    const ProjectReadChoice choice = ChooseProjectFileToRead(path);
    const std::string lockPath = MakeCrashLockPath(path);
    // A lock that a running instance holds is left to it.
    const bool heldElsewhere = gApp.crashLockPath != lockPath && IsCrashLockHeldByLiveInstance(path);
    if (!heldElsewhere) RemovePath(lockPath);

    ProjectFileSettings settings;
    ProjectLoadResult result = ReadIntoDocument(choice.fileToRead, settings);
    if (!result.ok) {
        ShowStatusToast(gApp.statusToast, "Error: " + result.error, 4.0f);
        // Reopening the open project's own file must not leave it without its lock.
        if (gApp.crashLockPath == lockPath && gApp.projectPath == path) WriteCrashLock(path);
        return false;
    }

    UndoStack.clear();
    RedoStack.clear();
    ClearEventClipboard();
    gApp.projectPath = path;
    gApp.projectDescription = result.projectDescription;
    ResetSelectionAndView();
    StopAndResetTraceAnalysis(gApp);
    ResetProjectUiState(gApp);
    TakeProjectFileState(result, settings);
    if (gDoc.built) RebuildCacheAsync("Loading audio…");
    // A damaged project file is kept aside by the next save rather than replaced.
    gApp.damagedProjectPath = result.damaged && choice.fileToRead == path ? path : std::string();
    gApp.lockFailureShown = gApp.backupFailureShown = false;
    const CrashLockWrite lock = WriteCrashLock(path);
    AddRecentProject(gApp, path);
    // A recovered project holds changes its file does not: it stays unsaved, so leaving it asks
    // first rather than losing them.
    gApp.projectDirty = choice.recovered;
    gApp.autoSaveElapsed = 0;
    ShowStatusToast(gApp.statusToast, OpenedToast(choice, result, lock), 4.0f);
    SavePrefs();
    return true;
}

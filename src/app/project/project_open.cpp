// Opening a project file: recovery choice, the file read apart and swapped in under the engine lock, then the state the
// file keeps for the application, the engine and the device.
#include <cstdio>
#include <mutex>
#include <utility>

#include "app/edit/event_clipboard.h"
#include "app/engine/rebuild_cache.h"
#include "app/picture/trace_analysis_reset.h"
#include "app/prefs/preferences_write.h"
#include "app/prefs/recent_projects.h"
#include "app/project/crash_recovery.h"
#include "app/project/project_open.h"
#include "app/project/project_new.h"
#include "app/project/project_lock.h"
#include "app/project/project_open_state.h"
#include "app/project/unnamed_copies.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "foundation/file_helpers.h"
#include "foundation/path_parts.h"
#include "foundation/text_helpers.h"
#include "project/audio_collection.h"
#include "project/project_file_reader.h"

namespace {

// Reads a file apart, with no lock held: the player keeps its engine mutex through a long parse.
ProjectFileRead ReadApart(const std::string& file, ProjectFileSettings& settings) {
    TrackLayout layout;
    {
        std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
        layout = gDoc.trackLayout;
    }
    return ReadProjectFileApart(file, layout, &settings);
}

// The read that Open takes: the chosen file's, or, when the chosen backup is damaged or unreadable
// and the project file reads whole, the project file's (the backup's changes are lost either way,
// the file's are not). backupDamaged tells that the second happened.
ProjectFileRead ReadChosenFile(ProjectReadChoice& choice, const std::string& path, ProjectFileSettings& settings,
                               bool& backupDamaged) {
    ProjectFileRead read = ReadApart(choice.fileToRead, settings);
    backupDamaged = false;
    if (!choice.recovered || (read.result.ok && !read.result.damaged)) return read;
    std::printf("[Recovery] The backup %s is damaged - reading the project file\n", choice.fileToRead.c_str());
    ProjectFileSettings fileSettings;
    ProjectFileRead file = ReadApart(path, fileSettings);
    const bool fileWhole = file.result.ok && !file.result.damaged;
    if (!fileWhole && read.result.ok) return read;  // both damaged: the newer, as far as it reads
    backupDamaged = fileWhole;
    choice = ProjectReadChoice{path, false};
    settings = std::move(fileSettings);
    return file;
}

// Swaps a read into the document under the layers mutex, then the engine lock. The voices, which
// point into the old events, go with them; the re-render of a built project makes them again.
ProjectLoadResult CommitIntoDocument(ProjectFileRead& read) {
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

std::string OpenedToast(const ProjectReadChoice& choice, const ProjectLoadResult& result, bool backupDamaged,
                        CrashLockWrite lock) {
    // What the user must know first: a damaged file, then a lock another instance holds.
    if (result.damaged && choice.recovered) return "Backup damaged - opened what could be read; the project file is kept";
    if (result.damaged) return "Project file damaged - opened what could be read";
    if (backupDamaged) return "Newest backup damaged - opened the saved project file";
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

// What a file that did not read as a project is: an AAF or a session's text is brought in by the
// import, not opened. Empty for a project that is only damaged.
std::string NotAProjectHint(const std::string& path, const std::string& error) {
    if (error != "Invalid JSON" && error != "Not a Quorvane project file") return {};
    const std::string extension = ToLowerString(PathExtension(path));
    const std::string name = PathFileName(path);
    if (extension == ".aaf" || extension == ".txt") {
        return " - " + name + " is not a project: bring it in with File > Reconform from AAF or Session Info";
    }
    return " - " + name + " is not a Quorvane project";
}

}  // namespace

bool OpenProject(const std::string& givenPath) {
    if (givenPath.empty()) return false;
    const std::string path = MakeAbsolutePath(givenPath);
    if (!IsFileReadable(path)) {
        ShowStatusToast(gApp.statusToast, "File not found - " + PathFileName(path), 3.0f, ToastTone::Failed);
        return false;
    }
    ProjectReadChoice choice = ChooseProjectFileToRead(path);
    const std::string lockPath = MakeCrashLockPath(path);
    // A lock that a running instance holds is left to it.
    const bool heldElsewhere = gApp.crashLockPath != lockPath && IsCrashLockHeldByLiveInstance(path);
    if (!heldElsewhere) RemovePath(lockPath);

    ProjectFileSettings settings;
    bool backupDamaged = false;
    ProjectFileRead read = ReadChosenFile(choice, path, settings, backupDamaged);
    ProjectLoadResult result = read.result.ok ? CommitIntoDocument(read) : std::move(read.result);
    if (!result.ok) {
        ShowStatusToast(gApp.statusToast, "Error: " + result.error + NotAProjectHint(path, result.error), 4.0f,
                        ToastTone::Failed);
        // Reopening the open project's own file must not leave it without its lock.
        if (gApp.crashLockPath == lockPath && gApp.projectPath == path) WriteCrashLock(path);
        return false;
    }

    UndoStack.clear();
    RedoStack.clear();
    ClearEventClipboard();
    const std::string previousPath = gApp.projectPath;
    gApp.projectPath = path;
    gApp.projectDescription = result.projectDescription;
    ResetSelectionAndView();
    StopAndResetTraceAnalysis(gApp);
    ResetProjectUiState(gApp);
    TakeProjectFileState(result, settings);
    if (gDoc.built) RebuildCacheAsync("Loading audio…");
    // A document read from a damaged file, the project file or its backup, does not replace the
    // project file at the next save without the file kept aside.
    gApp.damagedProjectPath = result.damaged ? path : std::string();
    gApp.damagedProjectFromBackup = result.damaged && choice.recovered;
    gApp.lockFailureShown = gApp.backupFailureShown = false;
    const CrashLockWrite lock = WriteCrashLock(path);
    // The session of the project left is over; copies that crashed sessions of this one left go,
    // unless another live instance has the project open and may be saving.
    if (!previousPath.empty() && ProjectFolderAbove(previousPath) != ProjectFolderAbove(path))
        SettleUnnamedCopies(previousPath, true);
    if (lock != CrashLockWrite::HeldElsewhere) SettleUnnamedCopies(path, false);
    AddRecentProject(gApp, path);
    // A recovered project holds changes its file does not: it stays unsaved, so leaving it asks
    // first rather than losing them.
    gApp.projectDirty = choice.recovered;
    gApp.autoSaveElapsed = 0;
    ShowStatusToast(gApp.statusToast, OpenedToast(choice, result, backupDamaged, lock), 4.0f);
    SavePrefs();
    return true;
}

// Opening a project file: recovery choice, the file read apart and swapped in under the engine lock, then the state the
// file keeps for the application, the engine and the device.
#include <algorithm>
#include <mutex>

#include "app/crash_recovery.h"
#include "app/event_clipboard.h"
#include "app/globals.h"
#include "app/preferences.h"
#include "app/project_lifecycle.h"
#include "app/project_lock.h"
#include "app/rebuild_cache.h"
#include "app/trace_analysis_reset.h"
#include "app/undo.h"
#include "audio/device/audio_device.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/render_preferences.h"
#include "audio/source/waveform_overview.h"
#include "foundation/file_helpers.h"
#include "foundation/fixed_text.h"
#include "foundation/path_parts.h"
#include "library/folder_scan.h"
#include "picture/video_reference.h"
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

void TakePictureRead(ProjectLoadResult& result) {
    static_cast<TraceAnalysisHead&>(gApp.traceAnalysis) = std::move(result.trace);
    gApp.opticalDetail = result.opticalDetail;
    gApp.traceKeepAbove = result.traceKeepAbove;
    if (result.spatialAmount >= 0) spatialAmount.store(std::min(result.spatialAmount, 1.0f));
    if (result.spatialDiffuse >= 0) spatialDiffuse.store(std::min(result.spatialDiffuse, 1.0f));
    gApp.linkedGroups = std::move(result.linkedGroups);
}

// The picture that was shown goes at the next frame; the project's own is loaded then.
void HandOverPicture(const ProjectLoadResult& result) {
    if (shownVideo.loaded) gApp.videoUnloadRequested = true;
    gApp.videoPath.clear();
    gApp.projectVideoPath = result.videoPath;
    if (!gApp.projectVideoPath.empty() && !IsFileReadable(gApp.projectVideoPath)) {
        const std::string chosen = ShowVideoOpenDialog(gApp.openFileDialog);
        if (!chosen.empty()) gApp.projectVideoPath = chosen;
    }
    gApp.projectVideoStart = result.videoStartTime;
}

void ScanProjectLibraryFolders(const ProjectLoadResult& result) {
    // Folders offline now are written back by the next save all the same.
    gApp.projectLibraryPaths = result.libraryPaths;
    for (const std::string& folder : result.libraryPaths) {
        const bool known = std::any_of(gLibrary.palettes.begin(), gLibrary.palettes.end(),
                                       [&](const LibraryPalette& palette) { return palette.folder == folder; });
        if (!known && IsDirectoryPath(folder)) ScanFolderAsync(gLibrary, folder, true, -1, false);
    }
}

void ApplySettings(ProjectFileSettings& settings) {
    gApp.exportSwitches = settings.exportSwitches;
    gApp.workAreaIn = settings.workAreaIn;
    gApp.workAreaOut = settings.workAreaOut;
    {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        gDoc.scenes = std::move(settings.scenes);
    }
    {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        gEngine.reverbSettings = settings.reverb;
    }
    gEngine.masterGain.store(settings.masterGain);
    gEngine.refGain.store(settings.refGain);
    for (int i = 0; i < kMaxBusses; ++i) gEngine.groupGain[i].store(settings.groupGains[i]);
}

void ApplySampleRate(int rate) {
    gApp.projectSampleRate = rate;
    {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        SetEngineSampleRate(gEngine, rate);
        SetReverbSampleRate(gEngine.reverb, rate);
    }
    SetDeviceSampleRate(gDevice, rate);
}

void LoadClipOverviews() {
    ClearWaveformOverviews();
    for (const Event& event : gDoc.events) {
        if (event.shape == kShapeClip && event.pinnedFile[0] != '\0') LoadWaveformOverview(std::string(FixedTextView(event.pinnedFile)));
    }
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

std::string TrimSpaces(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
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
    TakePictureRead(result);
    HandOverPicture(result);
    ScanProjectLibraryFolders(result);
    RemapEventLibFilters(gLibrary, gDoc);
    ApplySettings(settings);
    ApplySampleRate(result.projectSampleRate);
    LoadClipOverviews();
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

void RemapEventLibFilters(const SoundLibrary& library, ProjectDocument& document) {
    for (Event& event : document.events) {
        if (event.libFilter[0] == '\0') continue;
        const std::string filter(FixedTextView(event.libFilter));
        std::vector<std::string> items;
        for (std::size_t start = 0;;) {
            const std::size_t comma = filter.find(',', start);
            items.push_back(TrimSpaces(filter.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        bool changed = false;
        for (std::string& item : items) {
            const auto named = [&](const LibraryPalette& palette) { return palette.name == item; };
            if (std::any_of(library.palettes.begin(), library.palettes.end(), named)) continue;
            for (const LibraryPalette& palette : library.palettes) {
                const auto& previous = palette.previousName;
                if (std::find(previous.begin(), previous.end(), item) == previous.end()) continue;
                item = palette.name;
                changed = true;
                break;
            }
        }
        if (!changed) continue;
        std::string joined;
        for (std::size_t i = 0; i < items.size(); ++i) joined += (i ? "," : "") + items[i];
        CopyFixedText(event.libFilter, joined);
    }
}

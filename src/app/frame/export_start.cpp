/*
 * Takes an export from the save dialog to a running worker and shows how it ended. StartExportWith
 * asks for the target, has CollectExportJobSettings copy the settings, resets the program's one
 * ExportJob and starts the worker. The job's onFinished callback leads to ShowExportResultToast,
 * which picks its message from the job's cancelled and failed flags and its status text. While the
 * job runs, the last two functions carry its question about existing files to the UI and the
 * answer back.
 */
#include "app/frame/export_start.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/state/app_folders.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/path_parts.h"
#include "library/records/sound_library.h"
#include "picture/video/video_reference.h"
#include "project/project_document.h"

namespace {

constexpr float kExportToastSeconds = 5.0f;

// Whole seconds toward zero, held inside the int range.
int TruncatedSeconds(float seconds) {
    // NaN and infinity leave first, because clamp passes a NaN through and casting that to int is
    // undefined. The limits are compared as doubles since a float cannot hold INT_MAX exactly. 3.9
    // gives 3 and -3.9 gives -3.
    if (!std::isfinite(seconds)) return 0;
    const double whole = std::trunc(static_cast<double>(seconds));
    return static_cast<int>(std::clamp(whole, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

}  // namespace

// "/out/mix" gives the folder "/out" and the name "mix"; a bare "mix" serves as both.
void SplitExportPath(const std::string& path, std::string& outDir, std::string& baseName) {
    outDir = PathParent(path);
    if (outDir.empty()) outDir = path;
    baseName = PathFileName(path);
    if (baseName.empty()) baseName = kDefaultExportBaseName;
}

// An unset end is negative and fails the first tests. The comparison is strict, so 2 to 2 is no
// work area.
bool HasExportWorkArea(float workIn, float workOut) { return workIn >= 0 && workOut >= 0 && workOut > workIn; }

ExportJobSettings CollectExportJobSettings(const AppState& app, const ProjectDocumentFields& document,
                                           const std::string& path) {
    const ExportSwitches& sw = app.exportSwitches;
    ExportJobSettings s;
    SplitExportPath(path, s.outDir, s.baseName);
    s.formatAAF = sw.exportFormatAAF;
    s.formatWAV = sw.exportFormatWAV;
    s.wavMixdown = sw.exportWavMixdown;
    s.wavStems = sw.exportWavStems;
    s.wavTracks = sw.exportWavTracks;
    s.wavClips = sw.exportWavClips;
    s.reverbStem = sw.exportReverbStem;
    // The handles, the frame snapping and the virtual fill of the AAF are fixed in this function;
    // no switch changes them.
    s.aafHandles = true;
    // -1 stands for handles over the full source, in place of a length.
    s.handles = sw.handleFullSource ? -1.0f : sw.handleDuration;
    s.fadeIn = sw.fadeInDuration;
    s.fadeOut = sw.fadeOutDuration;
    s.aafSnapToFrames = false;
    s.aafMarkers = sw.exportAAFMarkers;
    s.aafVolAuto = sw.exportAAFVolAuto;
    s.aafSourceChannels = sw.exportAAFSourceChannels;
    s.aafMultichannelTracks = app.exportAAFMultichannelTracks;
    s.aafFillVirtual = true;
    const bool workArea = HasExportWorkArea(app.workAreaIn, app.workAreaOut);
    // Both ends go to -1 together: an in of 5 with an out of 3 is passed on as no work area, not
    // as half of one.
    s.workIn = workArea ? app.workAreaIn : -1.0f;
    s.workOut = workArea ? app.workAreaOut : -1.0f;
    s.sampleRate = app.projectSampleRate;
    s.fps = document.fps;
    s.duration = document.totalDuration;
    s.startTC = TruncatedSeconds(document.startTC);
    const TrackLayout& layout = document.trackLayout;
    // Holds the loop inside the bus array whatever count the document carries.
    const int busCount = std::clamp(layout.busCount, 0, kMaxBusses);
    for (int b = 0; b < busCount; ++b) {
        const char* name = layout.buses[b].name;
        // The length is bounded by the array, so a name that fills it without a terminator is not
        // read past its end. The string is a copy and does not point into the document.
        s.busNames.emplace_back(name, strnlen(name, sizeof layout.buses[b].name));
    }

    s.exportWavLayout = app.exportWavLayout;
    s.exportWavLUFSIndex = app.exportWavLUFSIndex;
    s.embedPrintToken = app.embedPrintToken;
    s.userFolder = GetAppDataDir();
    s.projectPath = app.projectPath;
    s.videoPath = app.videoPath;
    s.videoStartTime = shownVideo.videoStartTime;
    for (const LibraryPalette& palette : gLibrary.palettes) s.libraryRoots.push_back(palette.folder);
    return s;
}

bool StartExport() { return StartExportWith(RunExportJob); }

bool StartExportWith(const ExportJobBody& run, std::size_t stackBytes) {
    ExportJob& job = gApp.exportJob;
    if (job.running.load() || !gApp.exportSaveDialog) return false;
    const std::string path = gApp.exportSaveDialog();
    if (gApp.releaseHeldInput) gApp.releaseHeldInput();
    // Tested a second time because an export may have begun while the dialog was open.
    if (path.empty() || job.running.load()) return false;
    ExportJobSettings settings = CollectExportJobSettings(gApp, gDoc, path);
    // Worked out now, since the settings are moved into the job below and the callback still needs
    // the folder.
    const std::string folder = ExportDeliveryFolder(settings);

    // The thread of an earlier run has to end before the fields are reset, or it could still write
    // to them.
    JoinExportThread(job);
    SetExportStatusText(job, "Exporting…");
    job.progress.store(-1.0f);
    job.done.store(false);
    job.failed.store(false);
    job.cancelled.store(false);
    gApp.exportDoneTime = 0;
    // The folder is captured by value because the callback runs after this function has returned.
    job.onFinished = [folder] { ShowExportResultToast(folder); };
    // The Export tab answers the job's question about files it would replace.
    job.replaceQuestion.answerable.store(true);
    job.running.store(true);
    if (StartExportJob(job, std::move(settings), run, stackBytes)) return true;

    // The worker never began: back to idle at once, the failure shown now, not after the linger.
    job.onFinished = nullptr;
    job.done.store(false);
    job.running.store(false);
    ShowExportResultToast();
    return false;
}

void ShowExportResultToast(const std::string& folder) {
    std::printf("[Export] %s\n", ExportStatusText(gApp.exportJob).c_str());
    // Tested before the failure, so a job with both flags set is shown as cancelled.
    if (gApp.exportJob.cancelled.load()) {
        // The user's own answer, not a failure; nothing was written, so not in the colour of success.
        ShowStatusToast(gApp.statusToast, "Export cancelled - nothing was written", kExportToastSeconds,
                        ToastTone::Refused);
    } else if (gApp.exportJob.failed.load()) {
        ShowStatusToast(gApp.statusToast, "Export failed", kExportToastSeconds, ToastTone::Failed);
    } else {
        const std::string text =
            folder.empty() ? std::string("Export complete") : "Export complete - in " + ShortFolderText(folder);
        // The files stand, but their provenance left this machine without its sidecar: said beside the
        // result, which is then not in the colour of success.
        const std::string status = ExportStatusText(gApp.exportJob);
        // The position is where the note begins, so the toast takes the status from there to its
        // end and leaves out the words before it.
        const std::size_t note = status.find(kSidecarNotWrittenNote);
        if (note != std::string::npos) {
            ShowStatusToast(gApp.statusToast, text + " - " + status.substr(note), kExportToastSeconds,
                            ToastTone::Refused);
        } else {
            ShowStatusToast(gApp.statusToast, text, kExportToastSeconds,
                            folder.empty() ? ToastTone::ByWords : ToastTone::Success);
        }
    }
}

bool PendingExportReplaceFiles(std::vector<std::string>& files) {
    return PendingExportReplaceQuestion(gApp.exportJob.replaceQuestion, files);
}

// The answer goes to the same replaceQuestion that StartExportWith marked as answerable before the
// worker began.
void AnswerExportReplace(ExportReplaceChoice choice) {
    AnswerExportReplaceQuestion(gApp.exportJob.replaceQuestion, choice);
}

/*
 * Turns requests parked in the global application state into document edits, engine calls and
 * toasts. When a consumer finds a blocker, such as a running export or a busy task, it returns and
 * leaves the request in place for a later call. Edits do not render audio here themselves in the
 * Bed and deletion paths: they leave a pending Bed index or set rebuildRequested. A dropped
 * session passes through several steps: TakeReconformWork raises the prompt, AnswerReconformDrop
 * turns a yes into a pending path, and a later TakeReconformWork starts it and finally applies the
 * result.
 */
#include "app/frame/pending_work.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/edit/clip_bed_commands.h"
#include "app/edit/event_commands.h"
#include "app/edit/scene_group_commands.h"
#include "app/edit/selection_gestures.h"
#include "app/engine/clip_layers.h"
#include "app/project/reconform.h"
#include "app/project/trace_import.h"
#include "app/state/app_folders.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/library_selection.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "export/job/export_job.h"
#include "foundation/fixed_text.h"
#include "foundation/path_parts.h"
#include "library/generate/bed_layers.h"
#include "library/records/sound_library.h"
#include "library/scan/library_folders.h"
#include "library/scan/new_palettes.h"
#include "project/project_document.h"

namespace {

constexpr float kVariationsToastSeconds = 6.0f;
constexpr double kExportLingerSeconds = 0.8;

bool IsEvent(int index) { return index >= 0 && index < static_cast<int>(gDoc.events.size()); }
// The range test comes first, so an index of -1 or one past the end is rejected before it reaches
// the list.
bool IsBed(int index) { return IsEvent(index) && gDoc.events[index].shape == kShapeBed; }

// Adds the files to the Bed, selects it alone and lets the Bed load run.
void FillBed(int bed, const std::vector<std::string>& files) {
    AddFilesToBed(gDoc, bed, files, &gLibrary.palettes);
    SelectEvent(gApp, bed);
    gApp.projectDirty = true;
    gApp.busyTask.pendingBedEvent = bed;
}

void DropOnLibrary(const std::vector<std::string>& files) {
    if (SaveSelectionAsPalette(gLibrary, files, std::string(), std::string()) <= 0) return;
    // Takes the new palette to be the last in the list, so it depends on SaveSelectionAsPalette
    // appending.
    const int last = static_cast<int>(gLibrary.palettes.size()) - 1;
    SelectSingleRow(gApp, last);
    // Opens the rename field on the new row, filled with the palette's present name as the
    // starting text.
    gApp.libraryRenameIndex = last;
    CopyFixedText(gApp.libraryRenameText, gLibrary.palettes[last].name);
    gApp.libraryRenameFocus = true;
}

void DropOnScene(int scene, const std::vector<std::string>& files) {
    PushUndoSnapshot("Drop on Scene");
    // The engine is locked only while the event list grows; filling the Bed happens after the
    // unlock.
    LockEngine();
    const int bed = AddSceneBed(gDoc, scene);
    UnlockEngine();
    // A negative index means no Bed was added, and FillBed would use it to address an event.
    if (bed >= 0) FillBed(bed, files);
}

void DropAsOneBed(const std::vector<std::string>& files) {
    PushUndoSnapshot("Drop as Bed");
    int bed = -1;
    // A Bed that is the only selected event takes the files itself; otherwise a new locked Bed is
    // made at the playhead. The size test must come first, because begin() of an empty set cannot
    // be dereferenced.
    if (gApp.selectedEvents.size() == 1 && IsBed(*gApp.selectedEvents.begin())) {
        bed = *gApp.selectedEvents.begin();
    } else {
        LockEngine();
        bed = AddEvent(gDoc, gApp.playhead, kShapeBed, kPlacedWeightCenter);
        gDoc.events[bed].locked = true;
        UnlockEngine();
    }
    FillBed(bed, files);
}

// One Clip per file, all selected, their voices rendered at once. Paths a Clip cannot keep whole
// are refused: a cut path would name another file.
void DropAsClips(const std::vector<std::string>& files) {
    PushUndoSnapshot("Drop as Clips");
    gApp.selectedEvents.clear();
    gApp.selectedEvent = -1;
    int refused = 0;
    std::vector<int> added;
    for (const std::string& path : files) {
        const int clip = AddPinnedClipAtPlayhead(path);
        if (clip < 0) {
            ++refused;
            continue;
        }
        // Each pass overwrites the primary event, so the last file that was accepted ends up as
        // the primary one.
        gApp.selectedEvents.insert(clip);
        gApp.selectedEvent = clip;
        added.push_back(clip);
    }
    // Shown before the early return below, so a drop in which each file was refused still tells
    // the user why.
    if (refused > 0) ShowStatusToast(gApp.statusToast, kPathTooLongToast, kPathTooLongSeconds);
    if (added.empty()) return;
    gApp.selectionChanged = true;
    gApp.projectDirty = true;
    RefreshAfterEventsEdit(added);
    SeekEngine(gEngine, gApp.playhead);
}

}  // namespace

void TakeTraceImportRequests() {
    if (gApp.exportJob.running.load()) return;
    if (gApp.traceExtendRequested) {
        // Cleared before the call, so a request raised again during it is kept for the next round.
        gApp.traceExtendRequested = false;
        ExtendProjectForTraceContent();
    }
    if (gApp.traceImportSelectedRequested) {
        gApp.traceImportSelectedRequested = false;
        ImportSelectedTraceItems();
    }
}

void TakeDroppedAudio() {
    if (gApp.droppedAudioFiles.empty() || gApp.exportJob.running.load()) return;
    // Moves the list out in one step: the same drop cannot be handled twice, and files stays
    // unchanged while the edits below alter the application state.
    const std::vector<std::string> files = std::exchange(gApp.droppedAudioFiles, {});
    const int scene = gApp.dropScene;
    // The first matching target wins. Alt held over a scene therefore still fills that scene's
    // Bed, and a dropScene that no longer exists falls through to the later cases.
    if (gApp.dropOnLibrary) {
        DropOnLibrary(files);
    } else if (scene >= 0 && scene < static_cast<int>(gDoc.scenes.size())) {
        DropOnScene(scene, files);
    } else if (gApp.dropOnBed && IsBed(gApp.selectedEvent)) {
        PushUndoSnapshot("Drop on Bed");
        FillBed(gApp.selectedEvent, files);
    } else if (gApp.dropAltHeld) {
        DropAsOneBed(files);
    } else {
        DropAsClips(files);
    }
    gApp.dropAltHeld = false;
    gApp.dropScene = -1;
}

void ApplySceneLinks(ProjectDocument& document) {
    const int sceneCount = static_cast<int>(document.scenes.size());
    for (Event& event : document.events) {
        if (event.sceneLink < 0) continue;
        // With three scenes a link of 3 is already past the end; the event is unlinked but keeps
        // the times it last had.
        if (event.sceneLink >= sceneCount) {
            event.sceneLink = -1;
            continue;
        }
        // Written only when they differ: a build worker may be reading the events meanwhile.
        const Scene& scene = document.scenes[event.sceneLink];
        // A scene from 4.0 to 10.0 puts its linked events at 4.0 with a duration of 6.0.
        const float duration = scene.outTime - scene.inTime;
        if (event.time != scene.inTime) {
            event.time = scene.inTime;
            document.eventsEditGeneration.fetch_add(1);
        }
        if (event.syncOffset != 0) event.syncOffset = 0;
        if (event.duration != duration) event.duration = duration;
    }
}

void SyncBedEvents(bool leftMouseHeld) {
    // Waits for the mouse button, so a drag in progress does not ask for a rebuild at each step.
    if (leftMouseHeld || gApp.busyTask.busy.load() || gDoc.events.empty()) return;
    bool changed = false;
    for (int i = 0; i < static_cast<int>(gDoc.events.size()); ++i) {
        // Gathers the changes of the whole list, so several altered Beds lead to one rebuild
        // request.
        if (gDoc.events[i].shape == kShapeBed && SyncBedLayers(gDoc, i)) changed = true;
    }
    // Release order makes the layer changes visible to a thread that reads this flag with acquire.
    if (changed) gApp.busyTask.rebuildRequested.store(true, std::memory_order_release);
}

void TakePendingDeletion() {
    if (gApp.pendingDeleteEvent < 0) return;
    const int index = std::exchange(gApp.pendingDeleteEvent, -1);
    // The command renumbers the voices with the events, so none points at the wrong event meanwhile.
    if (DeleteEventsCommand({index}) == 0) return;
    gApp.busyTask.rebuildRequested.store(true, std::memory_order_release);
    gApp.projectDirty = true;
}

void TakeReconformWork() {
    // While the prompt is open the path stays where it is and this block is skipped, so the
    // question is raised once per drop.
    if (!gApp.reconformDropPath.empty() && !gApp.reconformDropPrompt) {
        // Reconform adds the session's events to those already here: the user says yes first.
        if (gDoc.events.empty()) {
            gApp.pendingReconformPath = std::exchange(gApp.reconformDropPath, std::string());
        } else {
            gApp.reconformDropPrompt = true;
        }
    }
    const bool busy = gApp.busyTask.busy.load();
    // A path accepted just above, in a project without events, can already start in this same
    // call.
    if (!gApp.pendingReconformPath.empty() && !busy && !gApp.pictureReadRunning.load()) {
        StartAAFReconform(std::exchange(gApp.pendingReconformPath, std::string()));
    }
    // The busy flag is read afresh rather than taken from the local copy, since the start just
    // above may have changed it.
    if (gApp.reconformReady.load(std::memory_order_acquire) && !gApp.busyTask.busy.load()) ApplyReconformResult();
}

std::string ReconformDropQuestion() {
    const std::string name = PathFileName(gApp.reconformDropPath);
    char text[400];
    // snprintf cuts the text to the buffer and still terminates it, so a very long file name costs
    // the end of the question and nothing more.
    std::snprintf(text, sizeof text,
                  "Reconform \"%s\" into this project? Its restored events are added beside the %d event(s) "
                  "already here; Undo reverses.",
                  name.c_str(), static_cast<int>(gDoc.events.size()));
    return text;
}

void AnswerReconformDrop(bool reconform) {
    // The path is taken out for either answer, so after a no nothing is left that could raise the
    // prompt again.
    std::string path = std::exchange(gApp.reconformDropPath, std::string());
    gApp.reconformDropPrompt = false;
    if (reconform) gApp.pendingReconformPath = std::move(path);
}

void TakeFinishedVariations() {
    // Either string being set marks the end of a run. Both are emptied below, so the outcome is
    // announced once.
    if ((gApp.variationsFolder.empty() && gApp.variationsFailure.empty()) || gApp.busyTask.busy.load()) return;
    const std::string folder = std::exchange(gApp.variationsFolder, std::string());
    const std::string failure = std::exchange(gApp.variationsFailure, std::string());
    // Runs before the failure test, so a run that failed but left a folder still has it shown.
    if (!folder.empty() && gApp.revealInExplorer) gApp.revealInExplorer(folder);
    if (!failure.empty()) {
        char text[200];
        std::snprintf(text, sizeof text, "Variations FAILED after %d - %s", gApp.variationsWritten, failure.c_str());
        ShowStatusToast(gApp.statusToast, text, kVariationsToastSeconds, ToastTone::Failed);
        return;
    }
    char text[80];
    std::snprintf(text, sizeof text, "Exported %d variation%s", gApp.variationsWritten,
                  gApp.variationsWritten == 1 ? "" : "s");
    // The folder is said as well: the reveal may find no file browser, and the toast outlives it.
    ShowStatusToast(gApp.statusToast, std::string(text) + " to " + ShortFolderText(PathParent(folder)),
                    kVariationsToastSeconds, ToastTone::Success);
}

void TakeExportCompletion() {
    ExportJob& job = gApp.exportJob;
    if (!job.running.load() || !job.done.load(std::memory_order_acquire)) return;
    // Reached on each call during the linger, so JoinExportThread has to accept a thread that is
    // already joined.
    JoinExportThread(job);
    // A negative progress value is left alone instead of being shown as complete.
    if (job.progress.load() >= 0) job.progress.store(1.0f);
    // Zero means not yet stamped. If the end is first seen at clock 12.0, the job closes on the
    // first call at 12.8 or later; until then running stays true and holds back dropped files and
    // trace imports.
    if (gApp.exportDoneTime == 0) gApp.exportDoneTime = gApp.uiClock;
    if (gApp.uiClock < gApp.exportDoneTime + kExportLingerSeconds) return;
    job.running.store(false);
    job.done.store(false);
    gApp.exportDoneTime = 0;
    if (job.onFinished) {
        // The callback is moved out and the job's flags are reset before it runs, so it can start
        // another export or set a new onFinished without this function overwriting either.
        std::function<void()> finished = std::exchange(job.onFinished, nullptr);
        finished();
    }
}

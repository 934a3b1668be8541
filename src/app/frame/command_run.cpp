/*
 * Carries out at most one UI command per step. RunCommandStep gets the code from TakeFrameCommand,
 * where the export and busy masks may turn it into 0, and hands it to the switch in RunUICommand,
 * which works on the program's gApp and gDoc. Some commands act at once through the edit, project
 * and timeline functions; others only leave a request in gApp, such as buildRequest or
 * pendingVideoPath, for another step to take. Codes without a case of their own carry an index,
 * which RunNumberedCommand works out.
 */
#include "app/frame/command_run.h"

#include <string>

#include "app/edit/bounce_to_clip.h"
#include "app/edit/chain_commands.h"
#include "app/edit/clip_bed_commands.h"
#include "app/edit/event_clipboard.h"
#include "app/edit/event_paste.h"
#include "app/edit/recipe_commands.h"
#include "app/edit/scene_group_commands.h"
#include "app/frame/timeline_commands.h"
#include "app/project/marker_import.h"
#include "app/project/project_new.h"
#include "app/project/project_open.h"
#include "app/project/project_save.h"
#include "app/project/unsaved_prompt.h"
#include "app/state/app_folders.h"
#include "app/state/app_state.h"
#include "app/state/export_edit_guard.h"
#include "app/state/globals.h"
#include "app/state/timeline_view.h"
#include "app/state/undo.h"
#include "foundation/file_helpers.h"
#include "foundation/fixed_text.h"
#include "picture/video/video_reference.h"
#include "project/chain_file.h"
#include "project/project_document.h"

namespace {

constexpr float kGuideToastSeconds = 6.0f;
constexpr float kZoomInFactor = 0.7f;
constexpr float kZoomOutFactor = 1.4f;

// Values of activeTab, like kEventsTab or kTraceTab, so they must differ from those of the other
// tabs.
constexpr int kSettingsTab = 5;
constexpr int kProjectTab = 6;

// The hook is optional. Save and Save As call this once past their first checks, so also after a
// dialog that gave no path.
void ReleaseHeldInput() {
    if (gApp.releaseHeldInput) gApp.releaseHeldInput();
}

// A project that already has a path is saved there without a dialog; only one without a path asks.
// Unlike Save As, this does nothing on a project without events.
void SaveCommand() {
    if (!gApp.saveFileDialog || gDoc.events.empty()) return;
    std::string path = gApp.projectPath;
    if (path.empty()) path = gApp.saveFileDialog("Save Quorvane Project", "qvproj");
    if (!path.empty()) SaveProject(path);
    ReleaseHeldInput();
}

void SaveAsCommand() {
    if (!gApp.saveFileDialog) return;
    const std::string path = gApp.saveFileDialog("Save Quorvane Project As", "qvproj");
    if (!path.empty()) SaveProject(path);
    ReleaseHeldInput();
}

void OpenProjectCommand() {
    if (!gApp.openFileDialog) return;
    RequestOpenProject(gApp.openFileDialog("Open Quorvane Project", "qvproj"));
}

// An empty name means that no group was made, and nothing changes. Otherwise the group goes
// straight into renaming: its name leaves collapsedGroups, where an equal name may still stand, so
// that it shows unfolded, and the edit field starts with the present name and asks for the focus.
void GroupCommand() {
    const std::string name = GroupSelectedEvents();
    if (name.empty()) return;
    gApp.collapsedGroups.erase(name);
    gApp.groupRenameName = name;
    CopyFixedText(gApp.groupNameEdit, name);
    gApp.groupNameFocus = true;
}

// Only sets the mode; TakeBuildRequest starts the build at its own step. The checks come before
// the undo snapshot, so a refused command leaves no snapshot behind.
void RenderCommand() {
    if (gDoc.events.empty() || gApp.busyTask.busy.load() || gApp.exportJob.running.load()) return;
    PushUndoSnapshot("Build");
    gApp.buildRequest.mode = kBuildAll;
}

// The guide beside the program: the manual when one is installed, else the README that the build
// places there. The toast says where it is also when no program opens it.
void OpenUserGuide() {
    // The names are tried in this order and the first readable file ends the search, so the PDF
    // wins when both are there.
    for (const char* name : {"/Quorvane User Guide.pdf", "/README.md"}) {
        const std::string path = gApp.exeDir + name;
        // With an empty exeDir the path would be "/README.md", a file at the root that has nothing
        // to do with the program, so it is skipped.
        if (gApp.exeDir.empty() || !IsFileReadable(path)) continue;
        if (gApp.shellOpen) gApp.shellOpen(path);
        ShowStatusToast(gApp.statusToast, "User guide: " + ShortFolderText(path), kGuideToastSeconds);
        return;
    }
    ShowStatusToast(gApp.statusToast, "No user guide beside the program: see README.md in the Quorvane sources",
                    kGuideToastSeconds, ToastTone::Refused);
}

// Only leaves the path in pendingVideoPath. An empty result keeps whatever path already waits
// there.
void ImportVideoCommand() {
    const std::string path = ShowVideoOpenDialog(gApp.openFileDialog);
    if (!path.empty()) gApp.pendingVideoPath = path;
}

void ImportMarkersCommand() {
    bool markersRead = false;
    // Two separate results: a false return ends the command with the tab unchanged, while a true
    // one opens the Trace tab even when markersRead stayed false. Only the request to extend the
    // trace depends on markersRead.
    if (!PickAndReadSessionMarkers(markersRead)) return;
    if (markersRead) gApp.traceExtendRequested = true;
    gApp.activeTab = kTraceTab;
}

void ImportSessionCommand() {
    if (!gApp.openFileDialog) return;
    const std::string path = gApp.openFileDialog("Import AAF Session or Session Info", "aaf,txt");
    // As with the video, the import itself is left to the step that takes this path; an empty one
    // changes nothing.
    if (!path.empty()) gApp.pendingReconformPath = path;
}

// The range of codes allows the indexes 0 to 99 whatever the length of the list, so index 4 in a
// list of 3 has to be dropped here.
void OpenRecentProject(int index) {
    if (index < 0 || index >= static_cast<int>(gApp.recentProjects.size())) return;
    RequestOpenProject(gApp.recentProjects[index]);
}

void ZoomView(float factor) {
    ZoomViewAround(gApp, factor, gApp.playhead, gDoc.totalDuration);
}

// Each family of codes is a base plus an index: PlaceRecipeBase + 7 places recipe 7. Recent
// projects have 100 codes and chains 1000, while the recipes reach up to PlaceChainBase, so moving
// that base changes how many recipes can be addressed. A code in none of the ranges has no effect.
void RunNumberedCommand(int code) {
    if (code >= CommandCode(UICommand::OpenRecentBase) && code < CommandCode(UICommand::OpenRecentBase) + 100) {
        OpenRecentProject(code - CommandCode(UICommand::OpenRecentBase));
    } else if (code >= CommandCode(UICommand::PlaceRecipeBase) && code < CommandCode(UICommand::PlaceChainBase)) {
        PlaceRecipe(code - CommandCode(UICommand::PlaceRecipeBase));
    } else if (code >= CommandCode(UICommand::PlaceChainBase) && code < CommandCode(UICommand::PlaceChainBase) + 1000) {
        PlaceChain(code - CommandCode(UICommand::PlaceChainBase));
    }
}

}  // namespace

bool IsTraceMode(const AppState& app) {
    return app.activeTab == kTraceTab && (app.traceAnalysis.valid || !app.sessionMarkers.empty());
}

int TakeFrameCommand(AppState& app, int keyCommand) {
    // Emptied even when the key command wins: with keyCommand 12 and 30 posted, 12 is returned and
    // 30 is gone, so it cannot run a frame late.
    const int posted = app.pendingCommand.exchange(0);
    int command = keyCommand != 0 ? keyCommand : posted;
    // EditRefusedByExport stands last so that it is asked only about a command the export would
    // mask; a frame without a command, or with an allowed one, brings no toast.
    if (command != 0 && !IsInExportCommandSet(command) && command != CommandCode(UICommand::ShowProject) &&
        EditRefusedByExport(app)) {
        command = 0;
    }
    // A command that passed the export mask can still be dropped here, as the two sets are tested
    // one after the other.
    if (command != 0 && app.busyTask.busy.load() && !IsInBuildCommandSet(command)) command = 0;
    return command;
}

// The code may match no enumerator, as a base plus an index does; the cast keeps its value and the
// default case receives it.
void RunUICommand(int code) {
    switch (static_cast<UICommand>(code)) {
        case UICommand::PlayPause: TogglePlayback(); break;
        case UICommand::Escape: EscapeCommand(IsTraceMode(gApp)); break;
        case UICommand::Undo: UndoCommand(); break;
        case UICommand::Redo: RedoCommand(); break;
        case UICommand::Cut: CutSelectedEvents(); break;
        case UICommand::Copy: CopySelectedEvents(); break;
        case UICommand::Paste: PasteEvents(); break;
        case UICommand::Delete: DeleteSelectedEvents(); break;
        case UICommand::SelectAll: SelectAllEvents(); break;
        case UICommand::Save: SaveCommand(); break;
        case UICommand::ToggleDrawMode: ToggleDrawModeCommand(); break;
        case UICommand::TogglePanner: TogglePannerCommand(); break;
        case UICommand::NudgeBack: NudgeCommand(-1); break;
        case UICommand::NudgeForward: NudgeCommand(1); break;
        case UICommand::ZoomIn: ZoomView(kZoomInFactor); break;
        case UICommand::ZoomOut: ZoomView(kZoomOutFactor); break;
        case UICommand::AudioFocus: AudioFocusCommand(); break;
        case UICommand::ToggleEventLane: gApp.eventLaneExpanded = !gApp.eventLaneExpanded; break;
        case UICommand::PreviousEvent: StepEventSelection(-1); break;
        case UICommand::NextEvent: StepEventSelection(1); break;
        case UICommand::ToggleMute: ToggleMuteSelected(); break;
        case UICommand::Group: GroupCommand(); break;
        case UICommand::Ungroup: UngroupSelectedEvents(); break;
        case UICommand::Render: RenderCommand(); break;
        case UICommand::SetInPoint: SetInPointCommand(); break;
        case UICommand::SetOutPoint: SetOutPointCommand(); break;
        case UICommand::ClearWorkArea: ClearWorkAreaCommand(); break;
        case UICommand::SaveScene: SaveSceneCommand(); break;
        case UICommand::ToggleLock: ToggleLockSelected(); break;
        case UICommand::CreateSpot: CreateEventCommand(kShapeSpot); break;
        case UICommand::CreateBloom: CreateEventCommand(kShapeBloom); break;
        case UICommand::CreateContour: CreateEventCommand(kShapeContour); break;
        case UICommand::CreateFill: CreateEventCommand(kShapeFill); break;
        case UICommand::TraceSelectAll: TraceSelectAllCommand(); break;
        case UICommand::TraceAccept: TraceAcceptCommand(true); break;
        case UICommand::TraceReject: TraceAcceptCommand(false); break;
        case UICommand::TraceHandOff: TraceHandOffCommand(); break;
        // Closing a project is the same request as starting a new one, so both take the same path
        // through RequestNewProject.
        case UICommand::NewProject:
        case UICommand::CloseProject: RequestNewProject(); break;
        case UICommand::OpenProject: OpenProjectCommand(); break;
        case UICommand::SaveAs: SaveAsCommand(); break;
        case UICommand::ShowExport:
        case UICommand::ShowExportTab: gApp.activeTab = kExportTab; break;
        case UICommand::ShowSettings:
        case UICommand::ShowSettingsTab: gApp.activeTab = kSettingsTab; break;
        case UICommand::ShowEvents: gApp.activeTab = kEventsTab; break;
        case UICommand::ShowTrace: gApp.activeTab = kTraceTab; break;
        case UICommand::ShowLibrary: gApp.activeTab = kLibraryTab; break;
        case UICommand::ShowMixer: gApp.activeTab = kMixerTab; break;
        case UICommand::ShowProject: gApp.activeTab = kProjectTab; break;
        case UICommand::ToggleAbout: gApp.aboutOpen = !gApp.aboutOpen; break;
        case UICommand::OpenUserGuide: OpenUserGuide(); break;
        case UICommand::ShowLauncher:
            gApp.launcherOpen = true;
            // Cleared together with the opening, or an earlier dismissal would still stand.
            gApp.launcherDismissed = false;
            break;
        case UICommand::ZoomToFit:
            // The view then runs from 0 to the end: a total duration of 90 gives a start of 0 and
            // a span of 90.
            gApp.viewStart = 0;
            gApp.viewSpan = gDoc.totalDuration;
            break;
        case UICommand::ImportVideo: ImportVideoCommand(); break;
        case UICommand::ImportMarkers: ImportMarkersCommand(); break;
        case UICommand::ImportSession: ImportSessionCommand(); break;
        // Nothing is bound to Ctrl+F yet: the code waits in the post until another replaces it.
        case UICommand::CtrlF: gApp.pendingCommand.store(code); break;
        case UICommand::PlaceClip: PlaceClipEvent(); break;
        case UICommand::PlaceBed: PlaceBedEvent(); break;
        case UICommand::BounceSelection: BounceToClip(); break;
        default: RunNumberedCommand(code); break;
    }
}

void RunCommandStep(int keyCommand) {
    const int command = TakeFrameCommand(gApp, keyCommand);
    // Decided once from the taken command, so only one of the two calls below can run it.
    const bool first = RunsBeforeAudioFocus(command);
    if (command != 0 && first) RunUICommand(command);
    // Runs at every step, also without a command. It sees the effect of a first-group command of
    // this frame, but comes before that of a second-group one.
    FollowAudioFocus();
    if (command != 0 && !first) RunUICommand(command);
}

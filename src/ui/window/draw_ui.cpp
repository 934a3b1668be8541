/*
 * Runs one frame of the user interface, from pending work to drawing. DrawUI first applies the
 * theme and does the one-time startup work, then lets the pending requests and results take
 * effect, then handles commands, and only then computes the layout and draws, so the windows show
 * the state those steps left. A busy task can end the frame halfway, in which case the later steps
 * wait for another frame. The drop flags are worked out during drawing and kept in gApp for the
 * next frame's drop handling.
 */
#include "ui/window/draw_ui.h"

#include <imgui.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "app/edit/bounce_to_clip.h"
#include "app/edit/chain_commands.h"
#include "app/edit/recipe_commands.h"
#include "app/engine/busy_task_control.h"
#include "app/engine/delivery_preview_plan.h"
#include "app/engine/missing_sources_refresh.h"
#include "app/engine/playback_clock.h"
#include "app/engine/weight_probe.h"
#include "app/frame/busy_task_requests.h"
#include "app/frame/command_run.h"
#include "app/frame/pending_work.h"
#include "app/picture/picture_read_worker.h"
#include "app/picture/video_load.h"
#include "app/prefs/demo_content.h"
#include "app/prefs/legacy_preset_migration.h"
#include "app/prefs/preferences_read.h"
#include "app/prefs/update_check.h"
#include "app/project/autosave.h"
#include "app/project/unsaved_prompt.h"
#include "app/state/app_folders.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/status_toast.h"
#include "audio/device/audio_device.h"
#include "audio/dsp/reverb.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/voice_eviction.h"
#include "library/records/sound_library.h"
#include "library/scan/library_store.h"
#include "library/scan/scan_merge.h"
#include "picture/video/video_reference.h"
#include "project/project_document.h"
#include "ui/widgets/busy_overlay.h"
#include "ui/widgets/command_keys.h"
#include "ui/widgets/style_scopes.h"
#include "ui/widgets/theme.h"
#include "ui/window/footer.h"
#include "ui/window/launcher.h"
#include "ui/window/main_menu.h"
#include "ui/window/main_strips.h"
#include "ui/window/transport_bar.h"
#include "ui/window/main_tabs.h"
#include "ui/window/main_title_bar.h"
#include "ui/window/reconform_drop_prompt.h"

bool textEntryActive = false;

namespace {

constexpr int kFramesBeforeLibraryFolders = 2;

bool firstFrameDone = false;
// Stops counting at kFramesBeforeLibraryFolders: frames 1 and 2 raise it to 1 and 2, and from then
// on it stays put.
int framesSeen = 0;

// The one-shot work of the first frame.
void RunFirstFrameWork() {
    if (firstFrameDone) return;
    // The list is passed on to the recipe and chain scans, so damaged files from all three sources
    // end up in one toast.
    std::vector<std::string> damagedFiles = InitLibraryStore(gLibrary, GetAppDataDir());
    LoadPrefs();
    // Legacy presets move in first, so that the scans below list them.
    MigrateLegacyPresets();
    InstallDemoContent(false);
    ScanRecipeFolder(&damagedFiles);
    ScanChainFolder(&damagedFiles);
    // Shown last: a damaged file is what the user must learn first.
    ShowDamagedFilesToast(gApp.statusToast, damagedFiles);
    firstFrameDone = true;
    // Compared after the loading steps above, so a project rate they change reaches the engine
    // within this same frame.
    if (gApp.projectSampleRate != gEngine.sampleRate) {
        const int rate = gApp.projectSampleRate;
        {
            // The engine and its reverb change rate under one lock, so a thread holding the mutex
            // never finds them at different rates. The device call follows after the inner block
            // has released it.
            std::lock_guard<std::mutex> lock(gEngine.mutex);
            SetEngineSampleRate(gEngine, rate);
            SetReverbSampleRate(gEngine.reverb, rate);
        }
        SetDeviceSampleRate(gDevice, rate);
    }
    StartUpdateCheckWhenDue(gApp);
    if (gApp.showLauncherOnStartup) gApp.launcherOpen = true;
}

// Where dragged audio files would land, for the drop handling of the next frame.
void ComputeDropFlags(const UILayout& layout) {
    const float x = gApp.dropPointX;
    const float y = gApp.dropPointY;
    // Half-open range: with titleH 32.4 and topH 380, y counts from 32.4 up to but not including
    // 412.4, where the transport bar starts.
    const bool inTopRow = y >= layout.titleH && y < layout.titleH + layout.topH;
    gApp.dropOnLibrary = gApp.dragHasAudio && gApp.activeTab == kLibraryTab && x >= layout.videoW && inTopRow;
    const int primary = gApp.selectedEvent;
    // The selection may be negative or point past the end of the events, so both bounds are tested
    // before the lookup.
    const bool primaryIsBed = primary >= 0 && static_cast<std::size_t>(primary) < gDoc.events.size() &&
                              gDoc.events[primary].shape == kShapeBed;
    // Only the left half of the tab panel accepts a drop on a bed: with videoW 760 and panelLeftW
    // 420, x from 760 to just under 1180.
    gApp.dropOnBed = gApp.dragHasAudio && gApp.activeTab == kEventsTab && primaryIsBed && x >= layout.videoW &&
                     x < layout.videoW + layout.panelLeftW && inTopRow;
}

void DrawMainWindow(const UILayout& layout) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(layout.displayW, layout.displayH));
    StyleScope padding;
    // Begin reads the window padding, so the push has to come before it; popping straight after
    // keeps the value away from windows opened later inside this one.
    padding.Value(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // NoBringToFrontOnFocus matters because this window covers the whole display: a click on it
    // must not raise it over the other windows.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoSavedSettings;
    ImGui::Begin("##main", nullptr, flags);
    padding.Pop();
    // Widgets scale with the font preset: the theme's spacing gives way for the whole frame.
    ImGuiStyle& style = ImGui::GetStyle();
    // Font size 18 is the reference and gives (8, 4); size 24 gives 10.67 and 5.33, rounded to
    // (11, 5). Rounding keeps the spacing on whole pixels. The values are assigned, not pushed, so
    // they also apply to the menus and overlays drawn after this window.
    const ImVec2 spacing(std::round(8 * layout.fontSize / 18), std::round(4 * layout.fontSize / 18));
    style.FramePadding = spacing;
    style.ItemSpacing = spacing;
    ImDrawList* draw = ImGui::GetWindowDrawList();

    DrawTitleBar(layout);
    DrawVideoArea(layout);
    ComputeDropFlags(layout);
    // Cursor positions are relative to the window, which sits at (0, 0), so layout figures can be
    // used unchanged. The cursor is set before each area because the previous one may leave it
    // anywhere.
    ImGui::SetCursorPos(ImVec2(layout.videoW, layout.titleH));
    // A tab without a registered panel is skipped and its area stays empty.
    if (const MainWindowPanel& tab = mainWindowPanels.tabs[static_cast<int>(MainTabToDraw(gApp.activeTab))]) {
        tab(draw, layout);
    }
    DrawTransportBar(layout);
    ImGui::SetCursorPos(ImVec2(0, TimelineTop(layout)));
    if (mainWindowPanels.timeline) {
        mainWindowPanels.timeline(draw, layout);
    } else {
        ImGui::Dummy(ImVec2(layout.displayW, layout.timelineH));
    }
    // The footer follows the timeline's area, whatever spacing its last item left.
    ImGui::SetCursorPos(ImVec2(0, TimelineTop(layout) + layout.timelineH));
    DrawFooter(layout);
    ImGui::End();
}

}  // namespace

void DrawUI() {
    ImGuiIO& io = ImGui::GetIO();
    // Taken once, so the scan merge and the weight probe below work with the same time.
    gApp.uiClock = ImGui::GetTime();
    textEntryActive = false;
    ApplyThemeStyle();
    const ImVec2 display = io.DisplaySize;
    RunFirstFrameWork();
    if (framesSeen < kFramesBeforeLibraryFolders) {           // library folders from frame 3 on
        ++framesSeen;
    } else if (!pendingLibraryFolders.empty()) {
        ProcessPendingLibraryFolders(gLibrary);
    }
    TakeFinishedPictureRead(gApp);
    TakePictureHandOver();
    TakeVideoLoadRequest();
    TakeVideoLoadResult();
    TakeTraceImport();
    TakeTraceImportRequests();
    TakeDroppedAudio();
    ApplySceneLinks(gDoc);
    SyncBedEvents(ImGui::IsMouseDown(ImGuiMouseButton_Left));
    TakePendingDeletion();
    TakeAudioUpdateRequest(gApp);
    TakeBedLoadRequest(gApp, gDoc);
    TakeVariationExportRequest(gApp);
    TakeReconformWork();
    TakeFinishedVariations();
    TakeBuildRequest(gApp, gDoc, gEngine);
    // On this return the command step, the playback clock and the main window are all skipped for
    // the frame.
    if (RunBusyTaskStep(display.x, display.y)) return;        // the modal overlay ends the frame
    // Both flags must be down before the join, which would otherwise hold up the UI thread until
    // the worker ended. The joinable test makes this a one-time step for each thread.
    if (!gApp.busyTask.busy.load() && !gApp.pictureReadRunning.load() && gApp.busyTask.worker.joinable()) {
        JoinBusyTaskThread(gApp);
    }
    TakeFinishedBounce();
    TakeExportCompletion();
    // One snapshot for the rest of the frame, so the decisions below agree with each other even if
    // the flag changes meanwhile.
    const bool busy = gApp.busyTask.busy.load();
    // Finished scans wait while a task or an export runs, so the merge does not change the library
    // during either.
    if (!busy && !gApp.exportJob.running.load()) MergeFinishedScans(gLibrary, gApp.uiClock);
    if (!busy) RefreshMissingSources(false);
    // The probe is called even when busy and is told so. A true result marks the project as
    // changed.
    if (ProbeLayerSourceWeights(gWeightProbe, gLibrary.palettes, busy, gApp.uiClock)) gApp.projectDirty = true;
    AdvancePlaybackClock(io.DeltaTime);
    // Voices far from the playhead give their audio back.
    if (!busy && !gApp.exportJob.running.load()) EvictAndRestoreVoices(gEngine, gDoc.layers);
    // The keys and the posted command, then the close request and the pending project.
    RunCommandStep(
        MapShortcutToCommand(IsTraceMode(gApp), io.WantTextInput || textEntryActive, busy, PlainKeysReachCommands()));
    TakeCloseRequest();
    TakePendingOpenPath();
    // The delivery plan, once a frame before anything draws it (track area, footer, transport bar).
    UpdateDeliveryPlanIfChanged();

    const bool hasVideo = shownVideo.loaded && shownVideo.texture != 0;
    // The cast comes before the division: 1920 by 1080 gives about 1.78, where integers would give
    // 1. A height of 0 gives an aspect of 0, which never narrows the video area.
    const float aspect = shownVideo.height > 0 ? static_cast<float>(shownVideo.width) / shownVideo.height : 0.0f;
    // Computed after the commands and the pending open, so a picture they load or drop already
    // counts in this frame.
    const UILayout layout = ComputeUILayout(display.x, display.y, ImGui::GetFontSize(),
                                            static_cast<bool>(gApp.titleBar.drawCaptionButtons), hasVideo, aspect);
    DrawMainWindow(layout);
    DrawMainMenu();
    DrawLauncher(display.x, display.y);
    DrawAboutOverlay(display.x, display.y);
    DrawReconformDropPrompt();
    // Cleared after the windows and the prompt have been drawn, so they can still read the
    // folders. A frame ended by the busy overlay does not get here.
    gApp.droppedFolders.clear();
    DrawBuildIndicator(display.x, display.y);
}

#include "ui/draw_ui.h"

#include <imgui.h>

#include <string>
#include <utility>

#include "app/app_state.h"
#include "app/autosave.h"
#include "app/background_threads.h"
#include "app/demo_content.h"
#include "app/preferences.h"
#include "app/project_lifecycle.h"
#include "app/trace_analysis_reset.h"
#include "foundation/file_helpers.h"
#include "picture/video_reference.h"

namespace {

constexpr float kTitleBarHeight = 32.0f;

// Quitting goes through here so that the preferences are saved and the workers stopped first.
void TakeQuitRequest() {
    if (!gApp.quitRequested) return;
    gApp.quitRequested = false;
    // The unsaved-changes prompt joins here with the project document.
    if (!gApp.titleBar.quitApp) return;
    SavePrefs();
    JoinBackgroundThreads();
    gApp.titleBar.quitApp();
}

// No editing reaches the document yet, so there are no unsaved changes to ask about first.
void TakePendingOpenPath() {
    if (gApp.pendingOpenPath.empty()) return;
    const std::string path = std::exchange(gApp.pendingOpenPath, std::string());
    OpenProject(path);
}

// The picture hand-over of New and Open: the old picture goes, the project's own is loaded.
void TakePictureHandOver() {
    if (gApp.videoUnloadRequested) {
        gApp.videoUnloadRequested = false;
        StopAndResetTraceAnalysis(gApp);
        UnloadVideo(shownVideo);
        gApp.videoPath.clear();
    }
    if (gApp.projectVideoPath.empty()) return;
    const std::string path = std::exchange(gApp.projectVideoPath, std::string());
    if (IsFileReadable(path)) {
        if (LoadVideo(shownVideo, path)) {
            gApp.videoPath = path;
            shownVideo.videoStartTime = gApp.projectVideoStart;
        } else {
            ShowStatusToast(gApp.statusToast, "Couldn't decode the project's video - use an H.264 .mp4 proxy.", 8.0f);
            // While pictures cannot load at all the project keeps its reference, so a save does
            // not drop it.
            gApp.videoPath = path;
            shownVideo.videoStartTime = gApp.projectVideoStart;
        }
    }
    gApp.projectVideoStart = 0;
}

void DrawTitleBar(float width) {
    CustomTitleBar& bar = gApp.titleBar;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetWindowPos();
    draw->AddRectFilled(origin, ImVec2(origin.x + width, origin.y + kTitleBarHeight),
                        ImGui::GetColorU32(ImGuiCol_MenuBarBg));
    const char* caption = "Quorvane";
    const float textHeight = ImGui::GetTextLineHeight();
    draw->AddText(ImVec2(origin.x + bar.leftInset, origin.y + (kTitleBarHeight - textHeight) * 0.5f),
                  ImGui::GetColorU32(ImGuiCol_Text), caption);
    float x = bar.leftInset + ImGui::CalcTextSize(caption).x + 8.0f;
    if (bar.drawMenuButton) x = bar.drawMenuButton(x, kTitleBarHeight);
    bar.bandLeft = x;
    bar.bandRight = width - bar.rightReserve;
    bar.bandHeight = kTitleBarHeight;
    if (bar.drawCaptionButtons) bar.drawCaptionButtons(kTitleBarHeight);
}

}  // namespace

// Interim: an empty main window with its caption band, the first-frame start-up, the project and
// picture hand-overs, the autosave check and the quit road, until the main window UI lands.
void DrawUI() {
    ImGuiIO& io = ImGui::GetIO();
    static bool firstFrame = true;
    if (firstFrame) {
        firstFrame = false;
        LoadPrefs();
        InstallDemoContent(false);
    }
    TakePictureHandOver();
    TakePendingOpenPath();
    TakeQuitRequest();
    RunAutoSaveCheck(io.DeltaTime);
    if (gApp.statusToast.secondsLeft > 0) gApp.statusToast.secondsLeft -= io.DeltaTime;

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##main", nullptr, flags);
    ImGui::PopStyleVar(2);
    DrawTitleBar(io.DisplaySize.x);
    ImGui::End();
}

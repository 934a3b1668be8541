#define GL_GLEXT_PROTOTYPES 1
#include "ui/window/frame_loop.h"

#include <GL/gl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <optional>

#include "app/prefs/preferences_write.h"
#include "app/prefs/update_check.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/ui_scale.h"
#include "library/records/sound_library.h"
#include "platform/gl_window_gui.h"
#include "platform/single_instance.h"
#include "platform/window_chrome_gui.h"
#include "ui/widgets/fonts.h"
#include "ui/window/draw_ui.h"
#include "ui/window/frame_capture.h"
#include "ui/window/frame_events.h"
#include "ui/window/main_menu.h"
#include "ui/window/text_fit.h"

bool mainLoopRunning = false;

namespace {

constexpr int kIdleWaitMs = 50;
bool inRenderFrame = false;

void TakeHandedOverProject(const std::string& path) {
    gApp.pendingOpenPath = path;
    if (SDL_GetWindowFlags(mainWindow) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(mainWindow);
    SDL_RaiseWindow(mainWindow);
}

// The frame is laid out in UI units and drawn at pixel density.
void ScaleFrameInput(ImGuiIO& io) {
    if (uiScale == 1.0f) return;
    io.DisplaySize = ImVec2(io.DisplaySize.x / uiScale, io.DisplaySize.y / uiScale);
    io.DisplayFramebufferScale = ImVec2(io.DisplayFramebufferScale.x * uiScale, io.DisplayFramebufferScale.y * uiScale);
    if (ImGui::IsMousePosValid(&io.MousePos)) io.MousePos = ImVec2(io.MousePos.x / uiScale, io.MousePos.y / uiScale);
}

void ClearBackBuffer() {
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(mainWindow, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.043f, 0.051f, 0.063f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// The back-end's buttons are SDL's at frame time, its position X's global one: the frame takes the
// queued pointer instead (platform/window_chrome_gui.h).
void ApplyFramePointer(ImGuiIO& io) {
    const FramePointer pointer = TakeFramePointer();
    if (pointer.inside) io.MousePos = ImVec2(pointer.x, pointer.y);
    for (int i = 0; i < 3; ++i) io.MouseDown[i] = pointer.down[i];
}

}  // namespace

bool IsFrameActive() {
    if (gApp.playing || gApp.busyTask.busy.load() || gApp.pictureReadRunning.load() || gApp.uiAnimating ||
        gApp.statusToast.secondsLeft > 0 || gApp.videoLoadState.load() == 1 || gApp.dragHasFolder ||
        gApp.dragHasAudio || gApp.dragHasVideo || gLibrary.scanning.load() || gApp.eventDrag.eventDragArmed ||
        gApp.eventDrag.resizeEvent >= 0 || PointerEventsPending()) {
        return true;
    }
    if (!ImGui::GetCurrentContext()) return false;
    return ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive() ||
           ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

bool HandleWindowMessage(const SDL_Event& event) {
    if (QuitPosted()) return true;
    // Accelerators act before the UI sees the key, whatever has the keyboard.
    const bool taken = HandleMenuKeyEvent(event);
    if (!taken && ImGui::GetCurrentContext()) ImGui_ImplSDL2_ProcessEvent(&event);
    HandlePointerEvent(event);
    HandleDropEvent(event);
    // A close request only raises the flag; the UI decides on its next frame.
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
        gApp.quitRequested = true;
    }
    return false;
}

void RunMainLoop() {
    std::optional<SDL_Event> carried;  // a key's release held back for the next frame
    for (;;) {
        bool quit = QuitPosted();
        SDL_Event waited;
        const bool active = IsFrameActive() || carried.has_value();
        if (!quit && (active || SDL_WaitEventTimeout(&waited, kIdleWaitMs))) {
            bool takeWaited = !active;
            const auto poll = [&](SDL_Event& event) {
                if (takeWaited) {
                    takeWaited = false;
                    event = waited;
                    return true;
                }
                return SDL_PollEvent(&event) == 1;
            };
            quit = DrainFrameEvents(poll, HandleWindowMessage, carried);
        }
        if (quit || QuitPosted()) break;
        PollHandoffListener(TakeHandedOverProject);
        TakeUpdateCheckResult(gApp);
        if (gApp.prefsDirty.exchange(false)) SavePrefs();
        RenderFrame();
    }
}

void PrepareFrameInput() {
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    ApplyFramePointer(io);
    ScaleFrameInput(io);
}

void RenderFrame() {
    if (inRenderFrame || !mainLoopRunning) return;
    inRenderFrame = true;

    // A font size preset chosen since the last frame brings its fonts in before the frame uses them.
    if (LoadCurrentFontPresetIfMissing(gApp) && ImGui::GetIO().Fonts->TexID) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    ImGui_ImplOpenGL3_NewFrame();
    PrepareFrameInput();
    ImGui::NewFrame();
    try {
        DrawUI();
    } catch (...) {
        // The frame is still finished and shown: close what the interrupted drawing left open.
        ImGui::ErrorCheckEndFrameRecover(nullptr);
    }
    ImGui::Render();
    LogTabTextFit();

    ClearBackBuffer();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (gApp.busyTask.backdropPending) SnapshotBackBuffer();
    if (!gApp.pendingThumbnailPath.empty()) WriteProjectThumbnail();
    SDL_GL_SwapWindow(mainWindow);
    inRenderFrame = false;
}

void PresentBackgroundFrame() {
    ClearBackBuffer();
    SDL_GL_SwapWindow(mainWindow);
}

// Program entry: hands a project to a running instance, or opens the window, sets up the UI, the
// hooks and the audio device, runs the main loop and tears everything down in a fixed order.
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/engine/av_diagnostics.h"
#include "app/engine/recipe_previews.h"
#include "app/picture/video_frame_upload.h"
#include "app/prefs/preferences_write.h"
#include "app/prefs/update_check.h"
#include "app/project/project_lock.h"
#include "app/project/unnamed_copies.h"
#include "app/state/app_folders.h"
#include "app/state/app_state.h"
#include "app/state/command_line.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/ui_scale.h"
#include "audio/device/audio_device.h"
#include "audio/dsp/decorrelator.h"
#include "audio/mix/engine_output.h"
#include "audio/mix/live_mix_steps.h"
#include "audio/mix/mix_engine.h"
#include "export/wav/export_targets.h"
#include "panels/tabs/main_panels.h"
#include "picture/video/reference_audio.h"
#include "picture/video/video_reference.h"
#include "platform/gl_window_gui.h"
#include "platform/http_client.h"
#include "platform/image_file.h"
#include "platform/shell_actions.h"
#include "platform/shell_dialogs.h"
#include "platform/single_instance.h"
#include "platform/textures_gui.h"
#include "platform/window_chrome_gui.h"
#include "provenance/ledger/ledger_lock.h"
#include "provenance/ledger/ledger_paths.h"
#include "ui/widgets/fonts.h"
#include "ui/widgets/input_keys.h"
#include "ui/widgets/theme.h"
#include "ui/window/frame_capture.h"
#include "ui/window/frame_loop.h"
#include "ui/window/title_bar_buttons.h"

namespace {

// Size at scale 1; main multiplies it by the UI scale once the window exists.
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;

// Has to run before the fonts and the ImGui backends are set up, as they work on the current
// context. The hooks set here look the context up at each call, so they may be used only while it
// exists.
void CreateUiContext() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // A null name stops ImGui from loading and saving its own layout file.
    io.IniFilename = nullptr;
    gApp.setUiDefaultFont = [](ImFont* font) { ImGui::GetIO().FontDefault = font; };
    gApp.leftMouseDown = [] { return ImGui::IsMouseDown(ImGuiMouseButton_Left); };
    gApp.applyTheme = [](int theme) {
        SetThemePalette(theme);
        ApplyThemeStyle();
    };
}

// Fills the function slots through which the rest of the program reaches the window, dialogs,
// shell and textures. It must precede LoadLogo, which reads gApp.exeDir, and the main loop.
void InstallHooks() {
    gApp.titleBar.enabled = true;
    gApp.titleBar.leftInset = 12;
    gApp.titleBar.rightReserve = 142;  // three 46-unit caption buttons and 4
    gApp.titleBar.quitApp = DestroyMainWindow;
    gApp.titleBar.drawMenuButton = DrawTitleBarMenuButton;
    gApp.titleBar.drawCaptionButtons = DrawTitleBarButtons;
    mixVideoRefAudio = MixVideoRefAudioAtTimelineTime;
    gApp.pickFolderDialog = PickFolderDialog;
    gApp.exportSaveDialog = ExportSaveDialog;
    gApp.openFileDialog = OpenFileDialog;
    gApp.saveFileDialog = SaveFileDialog;
    gApp.revealInExplorer = [](const std::string& path) { RevealInExplorer(path); };
    gApp.shellOpen = ShellOpen;
    gApp.openUrl = ShellOpen;
    gApp.httpGet = HttpGet;
    gApp.exeDir = GetExeDirUtf8();
    gApp.loadUiTexture = LoadUiTextureFromFile;
    gApp.releaseUiTexture = ReleaseUiTexture;
    gApp.uploadVideoFrame = UploadVideoFrameTexture;
    gApp.releaseHeldInput = ReleaseHeldInput;
    SetLedgerUserFolder(GetAppDataDir());
    // What a killed export or ledger writer left behind goes before anything writes again.
    TidyAfterKilledExports(GetAppDataDir());
    TidyLedgerAfterKill(GetAppDataDir());
    InstallMainWindowPanels();
}

void LoadLogo() {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    // A logo that cannot be loaded is not fatal: the logo fields stay as they were and startup
    // goes on.
    if (!LoadImageFileRGBA(gApp.exeDir + "/quorvane_logo_2026_6.png", pixels, width, height)) return;
    gApp.logoTexture = CreateTextureRGBA(pixels.data(), width, height);
    // OpenGL never uses 0 as a texture name, so 0 means no texture and the size is then left
    // unset.
    if (gApp.logoTexture) {
        gApp.logoWidth = static_cast<float>(width);
        gApp.logoHeight = static_cast<float>(height);
    }
}

void OpenAudio() {
    // The diagnostics log (written on the UI thread) appends how far the picture is from the sound.
    gEngine.avDiagnostics = [] {
        // Read afresh at each call, so the clock follows the video shown at that moment.
        const PictureClock clock{shownVideo.loaded, shownVideo.videoStartTime, shownVideo.currentFrameTime};
        return AvDiagnosticsCallback(clock);
    };
    // The engine's rate comes first because the reverb and the device are both given
    // gEngine.sampleRate, not the project's value. The device is opened last, since its render
    // callbacks need an engine that is fully set up.
    SetEngineSampleRate(gEngine, gApp.projectSampleRate);
    SetReverbSampleRate(gEngine.reverb, gEngine.sampleRate);
    InitChannelDecorrelators(gEngine);
    OpenAudioDevice(gDevice, RenderStereoForDevice, &gEngine.playing, gEngine.sampleRate, RenderInterleavedForDevice);
}

// Ends background work and sound first, then the UI backends, and the GL device and window after
// them. Expects everything main sets up to exist, so the early failure exits in main do their own
// smaller cleanup instead.
void ShutDown() {
    mainLoopRunning = false;
    // A running update check ends before the process does.
    CancelHttpRequests();
    FinishUpdateCheckBeforeExit();
    // The session is over: copies only it still named go.
    SettleUnnamedCopies(gApp.projectPath, true);
    ReleaseCrashLock();
    SavePrefs();
    // The request must precede the join, or the join would wait with the worker never told to
    // stop.
    gApp.busyTask.cancelRequested.store(true);
    // Joining a thread that was never started throws, hence the joinable test.
    if (gApp.busyTask.worker.joinable()) gApp.busyTask.worker.join();
    JoinRecipePreviewThread();
    gDevice.streamOpen = false;
    CloseAudioDevice(gDevice);
    UnloadShownVideo();
    // Both backends keep their state in the ImGui context and the renderer deletes GL objects, so
    // they go before the context is destroyed and while OpenGL is still up.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    ReleaseBackdrop();
    // Textures have to be released before CleanupDeviceGL takes the GL context away.
    ReleaseUiTexture(gApp.logoTexture);
    gApp.logoTexture = 0;
    CleanupDeviceGL();
    ReleaseMainWindow();
    StopHandoffListener();
}

}  // namespace

int main(int, char**) {
    // Diagnostics are lines; keep them in order with standard error when piped.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string projectPath = GetCommandLineProjectPath();
    // Only a start with a project tries a hand-off; a start without one goes straight on to open
    // its own window.
    if (!projectPath.empty()) {
        std::string why;
        // Delivered ends this process with 0, and Failed reports the reason and ends it with 1.
        // Both happen before the window system or the listener is started, so there is nothing to
        // tear down. NoInstance carries on, and the path is queued further down.
        switch (SendProjectToRunningInstance(projectPath, 5000, &why)) {
            case HandoffResult::Delivered:
                std::printf("Handed to the running Quorvane: %s\n", projectPath.c_str());
                return 0;
            case HandoffResult::Failed:
                std::fprintf(stderr, "[UI] The running Quorvane did not take %s: %s\n", projectPath.c_str(),
                             why.c_str());
                return 1;
            case HandoffResult::NoInstance:
                break;
        }
    }

    if (!InitWindowSystem()) return 1;
    // Hand-offs are taken from here on; the main loop opens what came while the window was made.
    StartHandoffListener();
    // From here on each failure exit must undo the steps already taken, the hand-off listener
    // included.
    if (!CreateMainWindow(kWindowWidth, kWindowHeight, &gApp.titleBar)) {
        ReleaseMainWindow();
        StopHandoffListener();
        return 1;
    }
    // The scale comes from the window's DPI, so the window is made at base size and resized
    // afterwards: a scale of 1.5 gives 1920 by 1080.
    uiScale = UiScaleFromDpi(MainWindowDpi());
    if (uiScale != 1.0f) {
        SDL_SetWindowSize(mainWindow, static_cast<int>(kWindowWidth * uiScale), static_cast<int>(kWindowHeight * uiScale));
    }
    ApplyMinimumWindowSize(uiScale);
    // Cleanup also runs when creation fails, to release whatever part of the GL setup was made.
    if (!CreateDeviceGL()) {
        CleanupDeviceGL();
        ReleaseMainWindow();
        StopHandoffListener();
        return 1;
    }
    // The window appears only at its final size, and a background frame fills it while fonts, logo
    // and audio are still loading.
    SDL_ShowWindow(mainWindow);
    PresentBackgroundFrame();

    CreateUiContext();
    // Takes the folder from GetExeDirUtf8 directly because gApp.exeDir is not set until
    // InstallHooks.
    SetUpUiFonts(gApp, GetExeDirUtf8(), uiScale);
    InstallHooks();
    ApplyThemeStyle();
    // Needs the ImGui context, the window and the GL context, all made above.
    ImGui_ImplSDL2_InitForOpenGL(mainWindow, glContext);
    // The GLSL version that goes with OpenGL 3.3 core.
    ImGui_ImplOpenGL3_Init("#version 330 core");
    LoadLogo();
    OpenAudio();
    // Only queued here; the project is not opened before the main loop runs.
    if (!projectPath.empty()) gApp.pendingOpenPath = projectPath;

    // Set before the loop starts and cleared first thing in ShutDown.
    mainLoopRunning = true;
    RunMainLoop();
    ShutDown();
    return 0;
}

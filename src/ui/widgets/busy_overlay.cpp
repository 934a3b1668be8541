/*
 * Moves the busy task through its stages once a frame and draws what the user sees meanwhile. A
 * build leaves the normal interface on screen and gets a transparent window with a spinner on top;
 * any other task gets a window of its own over a frozen backdrop, with message, progress bar and
 * Cancel button. Both looks share the spinner, the centred text and a fade counted from the task's
 * start time, so a short task hardly shows. The state sits in gApp.busyTask, where atomic values
 * carry progress, cancelling and completion.
 */
#include "ui/widgets/busy_overlay.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/engine/busy_task_control.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "audio/mix/mix_engine.h"
#include "library/records/sound_library.h"
#include "project/project_document.h"
#include "ui/widgets/input_keys.h"
#include "ui/widgets/style_scopes.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kSpinnerRadius = 100.0f;
constexpr float kSpinnerThickness = 10.0f;
constexpr float kCentreRaise = 24.0f;    // the spinner sits a little above the display's centre
constexpr float kMessageDrop = 116.0f;   // message line below the centre

// 0 during the first 0.2 s of the task, then up to 1 over 0.3 s.
float Fade(double now, double startTime) {
    const double since = now - startTime - 0.2;
    if (since <= 0) return 0.0f;
    return static_cast<float>(std::clamp(since / 0.3, 0.0, 1.0));
}

// Three rings that grow from the centre and fade as they reach their full radius. baseAlpha is the
// ring alpha at full fade; pulsing rings also dim in the outer half of their growth.
void DrawSpinner(ImDrawList* draw, ImVec2 centre, float t, float fade, float baseAlpha, bool dimOuter) {
    for (int j = 0; j < 3; ++j) {
        // The rings are a third of a cycle apart, and one cycle takes pi seconds as t is halved.
        // At t = 0 the phases are 0, 30 and 60 degrees, which gives radii of 0, 50 and about 87
        // pixels.
        const float phase = std::fmod(j * kPi / 6.0f + t / 2.0f, kPi / 2.0f);
        const float s = std::sin(phase);
        const float radius = s * kSpinnerRadius;
        int alpha = static_cast<int>(fade * baseAlpha);
        // The factor is 1 at half size and 0 at full size, so a ring neither jumps when dimming
        // starts nor pops when it restarts. At s = 0.866 it is 0.268, which takes an alpha of 220
        // down to 58.
        if (dimOuter && s > 0.5f) alpha = static_cast<int>(alpha * (2.0f - 2.0f * s));
        if (alpha < 2 || radius < 0.5f) continue;
        // 41 points in steps of pi / 20 make a full turn, the last point falling on the first, so
        // the path closes without the closed flag.
        for (int k = 0; k <= 40; ++k) {
            const float angle = k * kPi / 20.0f + t / 2.0f;
            draw->PathLineTo(ImVec2(centre.x + std::cos(angle) * radius, centre.y + std::sin(angle) * radius));
        }
        draw->PathStroke(ColorWithAlpha(0xFFFFFF, alpha), 0, kSpinnerThickness);
    }
}

void DrawCentredText(ImDrawList* draw, float centreX, float y, uint32_t colour, const char* text) {
    const float width = ImGui::CalcTextSize(text).x;
    draw->AddText(ImVec2(centreX - 0.5f * width, y), colour, text);
}

void DrawModalOverlay(float displayW, float displayH, double now) {
    BusyTask& busy = gApp.busyTask;
    // Once the task is done there is nothing left to cancel, so the button goes and the window
    // stops taking input while the overlay is still shown.
    const bool canCancel = busy.cancellable && !busy.done.load();
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                             ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
    if (!canCancel) flags |= ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNav;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(displayW, displayH));
    ImGui::Begin("##busy", nullptr, flags);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float t = static_cast<float>(now);
    const float fade = Fade(now, busy.startTime);
    const ImVec2 centre(0.5f * displayW, 0.5f * displayH - kCentreRaise);

    if (busy.backdrop) {
        draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(busy.backdrop)), ImVec2(0, 0),
                       ImVec2(displayW, displayH));
    }
    // The tint deepens with the fade, so the frozen picture starts out looking like the live
    // window and darkens gradually.
    draw->AddRectFilled(ImVec2(0, 0), ImVec2(displayW, displayH), PaletteColor(kPaletteOverlayTint, static_cast<int>(fade * 140)));
    if (fade > 0.01f) DrawSpinner(draw, centre, t, fade, 220.0f, true);
    DrawCentredText(draw, centre.x, centre.y + kMessageDrop, PaletteColor(kPaletteSecondaryText, static_cast<int>(fade * 220)),
                    busy.message);

    // Read once, so that the bar and the button's position agree within a frame even if the value
    // changes. A negative value means no bar; 0.25 fills 50 of the 200 pixels.
    const float progress = busy.progress.load();
    if (progress >= 0.0f) {
        const ImVec2 barMin(centre.x - 100.0f, centre.y + 140.0f);
        draw->AddRectFilled(barMin, ImVec2(centre.x + 100.0f, centre.y + 143.0f),
                            PaletteColor(kPaletteTrack, static_cast<int>(fade * 120)), 2.0f);
        const float fill = std::clamp(progress, 0.0f, 1.0f) * 200.0f;
        if (fill > 0.0f) {
            draw->AddRectFilled(barMin, ImVec2(barMin.x + fill, centre.y + 143.0f),
                                PaletteColor(kPaletteSecondaryText, static_cast<int>(fade * 200)), 2.0f);
        }
    }
    // The fade passes 0.5 at 0.35 s after the start, when the button appears. It sits 156 pixels
    // below the centre with a bar and 140 without.
    if (canCancel && fade > 0.5f) {
        const float y = centre.y + 100.0f + (progress >= 0.0f ? 56.0f : 40.0f);
        ImGui::SetCursorScreenPos(ImVec2(centre.x - 40.0f, y));
        StyleScope colours;
        colours.Color(ImGuiCol_Button, ThemePalette[kPaletteButton]).Color(ImGuiCol_ButtonHovered, ThemePalette[kPaletteButtonHovered]);
        // This only raises a flag; the overlay stays until the task reports that it is done.
        if (ImGui::Button("Cancel", ImVec2(80, 24))) busy.cancelRequested.store(true);
    }
    ImGui::End();
}

}  // namespace

// Returns false without an overlay in four cases: no task, a task that has just ended, a build,
// and the frame that is to become the backdrop.
bool RunBusyTaskStep(float displayW, float displayH) {
    BusyTask& busy = gApp.busyTask;
    if (!busy.busy.load()) return false;
    const double now = gApp.uiClock;
    // Esc is read here as the command key map yields nothing when told that a task is busy.
    if (busy.cancellable && !busy.done.load() && KeyPressedWithRepeat(ImGuiKey_Escape)) {
        busy.cancelRequested.store(true);
    }
    // The task is advanced only after done is set, and until that reports Ended the code falls
    // through and keeps showing the task.
    if (busy.done.load() && AdvanceBusyTask(gApp, now) == BusyTaskPhase::Ended) {
        ReleaseHeldInput();
        FinishBusyTask(gApp, gDoc, gLibrary);
        return false;
    }
    if (busy.building) {
        if (!busy.workerStarted && busy.task) StartBusyWorker(gApp);
        return false;
    }
    if (busy.backdropPending) return false;  // this frame is drawn normally and becomes the backdrop
    // The worker of a task that is not a build starts only after the backdrop frame, and the
    // overlay is drawn from this same frame on.
    if (!busy.workerStarted) StartBusyWorker(gApp);
    // The picture reference updates its frame here once it plays during a task.
    DrawModalOverlay(displayW, displayH, now);
    return true;
}

// The window has no background but does accept the mouse, and it is opened even while the fade is
// still 0, so clicks are held off the interface from the build's first frame.
void DrawBuildIndicator(float displayW, float displayH) {
    const BusyTask& busy = gApp.busyTask;
    if (!busy.building || !busy.busy.load()) return;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(displayW, displayH));
    ImGui::SetNextWindowBgAlpha(0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
    ImGui::Begin("##liveblock", nullptr, flags);
    const double now = gApp.uiClock;
    const float fade = Fade(now, busy.startTime);
    if (fade > 0.01f) {
        // The foreground list lies above all windows, so the spinner is not hidden by a panel.
        ImDrawList* draw = ImGui::GetForegroundDrawList();
        const ImVec2 centre(0.5f * displayW, 0.5f * displayH - kCentreRaise);
        DrawSpinner(draw, centre, static_cast<float>(now), fade, 180.0f, true);
        if (busy.message[0]) {
            const std::string line = BuildProgressLine(busy, gEngine.voicesRendered.load());
            DrawCentredText(draw, centre.x, centre.y + kMessageDrop, PaletteColor(kPaletteSecondaryText, static_cast<int>(fade * 200)),
                            line.c_str());
        }
    }
    ImGui::End();
}

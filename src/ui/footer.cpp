/*
 * Paints the status strip at the cursor position the caller has set: background and top line
 * first, then a busy line or the current toast on the left, and the project figures or a stop hint
 * on the right. It only reads the shared state in gApp, gEngine and gDoc; the toast's remaining
 * time is counted down elsewhere. An empty child window at the end claims the strip's area in the
 * layout.
 */
#include "ui/footer.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/app_state.h"
#include "app/busy_task_control.h"
#include "app/globals.h"
#include "app/theme_palette.h"
#include "audio/mix/mix_engine.h"
#include "project/project_document.h"

namespace {

constexpr int kTitleBarColour = 1;
constexpr int kSeparatorColour = 14;
constexpr int kDimColour = 18;
constexpr int kHighlightColour = 20;
constexpr float kPi = 3.14159265358979f;

// Eight dots circling the centre, the later ones brighter.
void DrawFooterSpinner(ImDrawList* draw, ImVec2 centre, float radius, float t, uint32_t colour) {
    for (int k = 0; k < 8; ++k) {
        const float angle = k * kPi / 4.0f + 4.0f * t;
        // Multiplying before dividing lets the last dot reach full alpha: k = 0 gives 60, k = 1
        // gives 87 and k = 7 gives 255.
        const int alpha = 60 + k * 195 / 7;
        draw->AddCircleFilled(ImVec2(centre.x + std::cos(angle) * radius, centre.y + std::sin(angle) * radius), 1.5f,
                              ColorWithAlpha(colour, alpha));
    }
}

}  // namespace

// Looks for words in the text, case-sensitively, and the first test that matches wins: "Load
// failed, file missing" takes the first colour, not the second. DrawFooter passes the result
// through PackRgb.
uint32_t ToastColour(const std::string& text) {
    auto has = [&](const char* word) { return text.find(word) != std::string::npos; };
    if (has("Error") || has("failed")) return 0x6478FF;
    if (has("missing") || has("unreadable") || has("sketch")) return 0x64C8FF;
    return 0xB4DCB4;
}

// Interim: the export's progress, the library scan and the delivery summary join the footer with
// their own issues.
void DrawFooter(const UILayout& layout) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float x0 = origin.x;
    const float right = x0 + layout.displayW;
    draw->AddRectFilled(origin, ImVec2(right, origin.y + layout.footerH), PaletteColor(kTitleBarColour, 255));
    draw->AddLine(origin, ImVec2(right, origin.y), PaletteColor(kSeparatorColour, 255));

    ImGui::PushFont(gApp.fontSmall ? gApp.fontSmall : ImGui::GetFont());
    const float fontSize = ImGui::GetFontSize();
    const float cy = origin.y + 0.5f * layout.footerH;
    const float textTop = cy - 0.5f * fontSize;
    const float r = 0.35f * fontSize;
    // Left margin, spinner diameter and gap: a 20 px font gives r = 7 and text 36 px in.
    const float textLeft = x0 + 14 + 2 * r + 8;
    const BusyTask& busy = gApp.busyTask;

    if (busy.building && busy.busy.load()) {
        DrawFooterSpinner(draw, ImVec2(x0 + 14 + r, cy), r, static_cast<float>(gApp.uiClock),
                          ThemePalette[kHighlightColour]);
        const std::string line = BuildProgressLine(busy, gEngine.voicesRendered.load());
        draw->AddText(ImVec2(textLeft, textTop), PaletteColor(kHighlightColour, 255), line.c_str());
        if (busy.cancellable && !busy.done.load()) {
            const char* hint = "Esc to stop";
            draw->AddText(ImVec2(right - 14 - ImGui::CalcTextSize(hint).x, textTop), PaletteColor(kDimColour, 120), hint);
        }
    } else if (gApp.statusToast.secondsLeft > 0) {
        // The alpha holds at 200 until the last half second, then falls with the time left: 0.25 s
        // gives 100.
        const int alpha = static_cast<int>(std::min(2.0f * gApp.statusToast.secondsLeft, 1.0f) * 200.0f);
        draw->AddText(ImVec2(x0 + 14, textTop), ColorWithAlpha(PackRgb(ToastColour(gApp.statusToast.text)), alpha),
                      gApp.statusToast.text.c_str());
    }

    char figures[96];
    // The rate is cut to whole kHz, so 44100 reads 44; the frame rate is rounded, so 23.976 reads
    // 24.
    std::snprintf(figures, sizeof figures, "%d events   %d kHz   %.0f fps", static_cast<int>(gDoc.events.size()),
                  gApp.projectSampleRate / 1000, gDoc.fps);
    // The figures and the stop hint share the right-hand corner, so this is the hint's condition
    // negated.
    if (!(busy.building && busy.busy.load() && busy.cancellable && !busy.done.load())) {
        draw->AddText(ImVec2(right - 14 - ImGui::CalcTextSize(figures).x, textTop), PaletteColor(kDimColour, 255), figures);
    }
    ImGui::PopFont();

    ImGui::BeginChild("##footer", ImVec2(layout.displayW, layout.footerH), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::EndChild();
}

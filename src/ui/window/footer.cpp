/*
 * Paints the strip under the timeline afresh each frame. DrawFooter fills the background, chooses
 * one status to show at the left, writes the project figures at the right, and passes their left
 * edge on so that DrawDeliverySummary can stand beside them. All drawing goes into the draw list
 * of the calling window, while the summary's click area sits in a child window laid over the
 * strip.
 */
#include "ui/window/footer.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "app/engine/busy_task_control.h"
#include "app/engine/delivery_preview_stop.h"
#include "app/engine/delivery_summary.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "audio/mix/mix_engine.h"
#include "export/job/export_job.h"
#include "library/records/sound_library.h"
#include "project/project_document.h"
#include "ui/widgets/small_widgets.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Eight dots circling the centre, the later ones brighter.
void DrawFooterSpinner(ImDrawList* draw, ImVec2 centre, float radius, float t, uint32_t colour) {
    for (int k = 0; k < 8; ++k) {
        // The dots stand 45 degrees apart and the ring turns by 4 radians per unit of t, a full
        // turn in about 1.57; the brightest dot leads.
        const float angle = k * kPi / 4.0f + 4.0f * t;
        // From 60 at k = 0 up to 255 at k = 7; k = 3 gives 60 + 585 / 7 = 143 in whole numbers.
        const int alpha = 60 + k * 195 / 7;
        draw->AddCircleFilled(ImVec2(centre.x + std::cos(angle) * radius, centre.y + std::sin(angle) * radius), 1.5f,
                              ColorWithAlpha(colour, alpha));
    }
}

// The delivery summary left of the figures; a click starts or stops the delivery preview.
void DrawDeliverySummary(ImDrawList* draw, float figuresLeft, float textTop, float x0) {
    const std::optional<DeliverySummary> current = CurrentDeliverySummary();
    if (!current) return;
    const DeliverySummary& summary = *current;
    const bool previewing = gApp.deliveryPreview;
    const std::string text = DeliverySummaryText(summary, previewing);
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    const float left = figuresLeft - 22 - size.x;
    // Leaves the first 180 units to the status text. With x0 = 0 and figuresLeft = 600, a text 400
    // wide would start at 178 and is dropped together with its button; one 390 wide starts at 188
    // and stays.
    if (left <= x0 + 180) return;
    ImGui::SetCursorScreenPos(ImVec2(left, textTop));
    const bool clicked = ImGui::InvisibleButton("##deliverySummary", size);
    const bool hovered = ImGui::IsItemHovered();
    uint32_t colour;
    // Deferred entries keep the danger colour whatever the mouse does; hovering or previewing only
    // lifts its alpha from 190 to 255.
    if (summary.deferred > 0) {
        colour = PaletteColor(kPaletteDanger, hovered || previewing ? 255 : 190);
    } else {
        colour = PaletteColor(hovered || previewing ? kPaletteAccent : kPaletteDimText, 255);
    }
    draw->AddText(ImVec2(left, textTop), colour, text.c_str());
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ShowTooltip("%s", previewing ? "Click or press Esc to return to the session" : "Click to preview the delivery on the timeline");
    }
    if (!clicked) return;
    if (previewing) {
        StopDeliveryPreview();
    } else {
        gApp.deliveryPreview = true;
        gApp.deliveryPreviewNotBefore = gApp.uiClock + 0.4;
    }
}

}  // namespace

// The order of the tests settles mixed texts: "Import failed: file missing" holds words of both
// groups and comes out red. The top byte stays zero, so the caller has to add the alpha.
uint32_t ToastColour(const std::string& text) {
    auto has = [&](const char* word) { return text.find(word) != std::string::npos; };
    if (has("Error") || has("failed")) return 0x6478FF;
    if (has("missing") || has("unreadable") || has("sketch")) return 0x64C8FF;
    return 0xB4DCB4;
}

uint32_t ToastColour(const StatusToast& toast) {
    switch (toast.tone) {
        case ToastTone::Failed: return 0x6478FF;
        case ToastTone::Refused: return 0x64C8FF;
        case ToastTone::Success: return 0xB4DCB4;
        case ToastTone::ByWords: break;
    }
    return ToastColour(toast.text);
}

void DrawFooter(const UILayout& layout) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float x0 = origin.x;
    const float right = x0 + layout.displayW;
    draw->AddRectFilled(origin, ImVec2(right, origin.y + layout.footerH), PaletteColor(kPaletteTitleBar, 255));
    draw->AddLine(origin, ImVec2(right, origin.y), PaletteColor(kPaletteSeparator, 255));

    // Pushed before anything is measured, so that CalcTextSize and AddText below work with the
    // same font; the PopFont at the end belongs to it.
    ImGui::PushFont(gApp.fontSmall ? gApp.fontSmall : ImGui::GetFont());
    const float fontSize = ImGui::GetFontSize();
    const float cy = origin.y + 0.5f * layout.footerH;
    const float textTop = cy - 0.5f * fontSize;
    const float r = 0.35f * fontSize;
    const float textLeft = x0 + 14 + 2 * r + 8;
    const ImVec2 spinner(x0 + 14 + r, cy);
    const float clock = static_cast<float>(gApp.uiClock);
    const BusyTask& busy = gApp.busyTask;

    // The order of the branches is the priority: an export hides a build, a build hides a scan,
    // and a toast shows only when none of them runs.
    if (gApp.exportJob.running.load()) {
        DrawFooterSpinner(draw, spinner, r, clock, ThemePalette[kPaletteSecondaryText]);
        const std::string status = ExportStatusText(gApp.exportJob);
        draw->AddText(ImVec2(textLeft, textTop), PaletteColor(kPaletteSecondaryText, 255), status.c_str());
        const float progress = gApp.exportJob.progress.load();
        if (progress >= 0) {
            const float barLeft = textLeft + ImGui::CalcTextSize(status.c_str()).x + 12;
            const ImVec2 a(barLeft, cy - 1.5f);
            draw->AddRectFilled(a, ImVec2(a.x + 120, a.y + 3), PaletteColor(kPaletteTrack, 120), 2.0f);
            // A progress of 0.25 fills 30 of the 120 units; the clamp keeps a value above 1 inside
            // the track. A negative progress has no bar at all.
            draw->AddRectFilled(a, ImVec2(a.x + std::clamp(progress, 0.0f, 1.0f) * 120, a.y + 3),
                                PaletteColor(kPaletteSecondaryText, 200), 2.0f);
        }
    } else if (busy.building && busy.busy.load()) {
        DrawFooterSpinner(draw, spinner, r, clock, ThemePalette[kPaletteAccent]);
        const std::string line = BuildProgressLine(busy, gEngine.voicesRendered.load());
        draw->AddText(ImVec2(textLeft, textTop), PaletteColor(kPaletteAccent, 255), line.c_str());
        if (busy.cancellable && !busy.done.load()) {
            const char* hint = "Esc to stop";
            draw->AddText(ImVec2(right - 14 - ImGui::CalcTextSize(hint).x, textTop), PaletteColor(kPaletteDimText, 120), hint);
        }
    } else if (gLibrary.scanning.load()) {
        DrawFooterSpinner(draw, spinner, r, clock, ThemePalette[kPaletteSecondaryText]);
        char line[224];
        {
            // The name is formatted under the lock and drawn after its release. The 17 characters
            // of the prefix, at most 192 of the name and the terminator make 210, which fits the
            // 224 bytes.
            std::lock_guard<std::mutex> lock(gLibrary.scanReportMutex);
            std::snprintf(line, sizeof line, "Scanning folder: %.192s", gLibrary.scanFolderName);
        }
        draw->AddText(ImVec2(textLeft, textTop), PaletteColor(kPaletteSecondaryText, 255), line);
    } else if (gApp.statusToast.secondsLeft > 0) {
        // The alpha holds at 200 until half a second is left and then falls evenly: 0.25 seconds
        // give 0.5 * 200 = 100.
        const int alpha = static_cast<int>(std::min(2.0f * gApp.statusToast.secondsLeft, 1.0f) * 200.0f);
        draw->AddText(ImVec2(x0 + 14, textTop), ColorWithAlpha(ToastColour(gApp.statusToast), alpha),
                      gApp.statusToast.text.c_str());
        ++gApp.statusToast.framesDrawn;
    }

    char figures[96];
    std::snprintf(figures, sizeof figures, "%d events   %d kHz   %.0f fps", static_cast<int>(gDoc.events.size()),
                  gApp.projectSampleRate / 1000, gDoc.fps);
    // Worked out even while the figures are hidden, because the summary is placed from it.
    const float figuresLeft = right - 14 - ImGui::CalcTextSize(figures).x;
    // The build's stop hint ends at the same right margin, so the figures make way while it can
    // show.
    if (!(busy.building && busy.busy.load() && busy.cancellable && !busy.done.load())) {
        draw->AddText(ImVec2(figuresLeft, textTop), PaletteColor(kPaletteDimText, 255), figures);
    }

    ImGui::SetCursorScreenPos(origin);
    ImGui::BeginChild("##footer", ImVec2(layout.displayW, layout.footerH), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // The summary's button stands in the footer's own window: that window covers the strip, so a
    // button of the main window under it would never be hovered or clicked.
    DrawDeliverySummary(draw, figuresLeft, textTop, x0);
    ImGui::EndChild();
    ImGui::PopFont();
}

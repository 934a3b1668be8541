/*
 * Draws the video area as a child window in one of several states: the current picture, a load
 * button when there is none, or the progress of a running load, laid over the old picture if one
 * is shown. DrawVideoArea first brings the shown frame up to date, then picks the state from
 * shownVideo and the load state. The clicks leave requests in gApp (videoUnloadRequested,
 * pendingVideoPath) instead of loading or unloading here. Drawing uses screen coordinates, widgets
 * use window-local ones.
 */
#include "ui/window/main_strips.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/engine/playback_clock.h"
#include "app/picture/video_frame_upload.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "picture/video/video_reference.h"
#include "ui/widgets/small_widgets.h"

namespace {

// The picture fitted into the area and centred, its info line and the unload button.
void DrawPicture(ImDrawList* draw, const UILayout& layout, ImVec2 origin) {
    const float aspect = static_cast<float>(shownVideo.width) / std::max(shownVideo.height, 1);
    ImVec2 size(layout.topH * aspect, layout.topH);
    // Full height is tried first; a picture too wide for that is fitted to the width. In an area
    // of 300 x 200, a 1920 x 1080 video has aspect 1.78 against 1.5, so it becomes 300 x 168.75
    // with about 15.6 free above and below.
    if (aspect > layout.videoW / layout.topH) size = ImVec2(layout.videoW, layout.videoW / aspect);
    const ImVec2 min(origin.x + 0.5f * (layout.videoW - size.x), origin.y + 0.5f * (layout.topH - size.y));
    const ImVec2 max(min.x + size.x, min.y + size.y);
    const float start = shownVideo.videoStartTime;
    // Outside the video's span on the timeline the same rectangle is filled with black, so the
    // layout does not jump as the playhead enters or leaves it.
    if (gApp.playhead >= start && gApp.playhead <= start + shownVideo.duration) {
        draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(shownVideo.texture)), min, max);
    } else {
        draw->AddRectFilled(min, max, 0xFF000000);
    }
    ImFont* small = FontOrCurrent(gApp.fontSmall);
    char info[96];
    std::snprintf(info, sizeof info, "%dx%d  %.1ffps  %.1fs", shownVideo.width, shownVideo.height, shownVideo.fps,
                  shownVideo.duration);
    draw->AddText(small, small->FontSize, ImVec2(origin.x + 6, origin.y + layout.topH - 16), PaletteColor(kPaletteDimText, 60),
                  info);
    // Window-local, unlike the draw list calls above, which add origin.
    ImGui::SetCursorPos(ImVec2(layout.videoW - 22, 4));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0.3f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.3f, 0.1f, 0.1f, 0.6f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.4f, 0.1f, 0.1f, 0.8f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.7f, 0.7f, 0.7f, 0.6f));
    ImGui::PushFont(small);
    if (ImGui::SmallButton("\u00D7##unloadvideo")) {
        StopTransport();
        // Left as a request because this frame's draw list may already hold the texture, which has
        // to last until the frame is rendered.
        gApp.videoUnloadRequested = true;
    }
    ImGui::PopFont();
    ImGui::PopStyleColor(4);
    // Asked after the pops, so that the tooltip does not take the button's small font and colours;
    // the last item is still the button.
    if (ImGui::IsItemHovered()) ShowTooltip("Unload video from project");
}

// The film icon as the load button of an empty area.
void DrawLoadButton(ImDrawList* draw, const UILayout& layout, ImVec2 origin) {
    ImFont* large = FontOrCurrent(gApp.fontTitle);
    const char* icon = "\uF008";
    const ImVec2 size = large->CalcTextSizeA(large->FontSize, 1e9f, 0, icon);
    const ImVec2 at(0.5f * (layout.videoW - size.x), 0.5f * (layout.topH - size.y));
    ImGui::SetCursorPos(at);
    // The button comes before the icon is drawn, since its active and hovered states choose the
    // icon's colour. Active is tested first because a pressed button is usually hovered too.
    const bool clicked = ImGui::InvisibleButton("##loadVideoIcon", size);
    uint32_t colour = PaletteColor(kPaletteDimText, 80);
    if (ImGui::IsItemActive()) {
        colour = PaletteColor(kPaletteText, 255);
    } else if (ImGui::IsItemHovered()) {
        colour = PaletteColor(kPaletteSecondaryText, 200);
    }
    draw->AddText(large, large->FontSize, ImVec2(origin.x + at.x, origin.y + at.y), colour, icon);
    if (ImGui::IsItemHovered()) ShowTooltip("Load video (or drag and drop)");
    if (clicked) {
        const std::string path = ShowVideoOpenDialog(gApp.openFileDialog);
        // An empty path leaves an earlier pending path as it was.
        if (!path.empty()) gApp.pendingVideoPath = path;
    }
}

// The load's progress: veil, "Loading picture", bar, percentage and the file's name.
void DrawLoadProgress(ImDrawList* draw, const UILayout& layout, ImVec2 origin, bool hasVideo) {
    if (hasVideo) draw->AddRectFilled(origin, ImVec2(origin.x + layout.videoW, origin.y + layout.topH), 0xAA000000);
    const char* icon = "\uF008";
    const char* words = "Loading picture";
    const ImVec2 iconSize = ImGui::CalcTextSize(icon);
    const ImVec2 wordsSize = ImGui::CalcTextSize(words);
    const float lineWidth = iconSize.x + 10 + wordsSize.x;
    // The bottom of the words sits at mid-height; the bar follows 20 below the middle and the name
    // 36 below.
    const float lineTop = origin.y + 0.5f * layout.topH - wordsSize.y;
    const float lineLeft = origin.x + 0.5f * (layout.videoW - lineWidth);
    draw->AddText(ImVec2(lineLeft, lineTop), PaletteColor(kPaletteDimText, 120), icon);
    draw->AddText(ImVec2(lineLeft + iconSize.x + 10, lineTop), PaletteColor(kPaletteSecondaryText, 255), words);

    const float progress = std::clamp(GetVideoLoadProgress(), 0.0f, 1.0f);
    const float width = std::min(220.0f, 0.45f * layout.videoW);
    // The 40 keeps room for the percentage, so bar and number are centred together. With videoW
    // 400 the bar is 180 wide and starts at 90, and the number starts at 278.
    const ImVec2 bar(origin.x + 0.5f * (layout.videoW - width - 40), origin.y + 0.5f * layout.topH + 20);
    draw->AddRectFilled(bar, ImVec2(bar.x + width, bar.y + 4), PaletteColor(kPaletteDimText, 40), 2.0f);
    // A fill of half a pixel or less is left out.
    if (progress * width > 0.5f) {
        draw->AddRectFilled(bar, ImVec2(bar.x + progress * width, bar.y + 4), PaletteColor(kPaletteAccent, 200), 2.0f);
    }
    ImFont* small = FontOrCurrent(gApp.fontSmall);
    char percent[16];
    std::snprintf(percent, sizeof percent, "%d%%", static_cast<int>(progress * 100 + 0.5f));
    draw->AddText(small, small->FontSize, ImVec2(bar.x + width + 8, bar.y - 4 - 0.5f * small->FontSize),
                  PaletteColor(kPaletteDimText, 255), percent);
    if (gApp.videoLoadPath.empty()) return;
    // Both separators count, so "C:\\clips\\take.mp4" and "/clips/take.mp4" both give "take.mp4";
    // a path without one is shown whole.
    const std::size_t slash = gApp.videoLoadPath.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? gApp.videoLoadPath : gApp.videoLoadPath.substr(slash + 1);
    const float wrap = layout.videoW - 6;
    const ImVec2 nameSize = ImGui::CalcTextSize(name.c_str(), nullptr, false, wrap);
    const float left = std::max(6.0f, 0.5f * (layout.videoW - nameSize.x));
    draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(origin.x + left, origin.y + 0.5f * layout.topH + 36),
                  PaletteColor(kPaletteDimText, 110), name.c_str(), nullptr, wrap);
}

}  // namespace

void DrawVideoArea(const UILayout& layout) {
    ImGui::SetCursorPos(ImVec2(0, layout.titleH));
    ImGui::BeginChild("##video_area", ImVec2(layout.videoW, layout.topH), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetWindowPos();
    const ImVec2 end(origin.x + layout.videoW, origin.y + layout.topH);
    draw->AddRectFilled(origin, end, PaletteColor(kPaletteVideoArea, 255));
    draw->AddLine(ImVec2(end.x - 1, origin.y), ImVec2(end.x - 1, end.y), PaletteColor(kPaletteSeparator, 255));
    if (gApp.dragHasVideo) {
        draw->AddRect(ImVec2(origin.x + 3, origin.y + 3), ImVec2(end.x - 3, end.y - 3), PaletteColor(kPaletteAccent, 180),
                      6.0f, 0, 2.0f);
    }
    // Must come before the upload, so that a paused picture follows a moved playhead in the same
    // frame.
    if (shownVideo.loaded && !gApp.playing) SeekVideo(shownVideo, gApp.playhead);
    UploadShownVideoFrame();
    // Read after the upload, so that a texture it sets counts at once.
    const bool hasVideo = shownVideo.loaded && shownVideo.texture != 0;
    const bool loading = gApp.videoLoadState.load(std::memory_order_acquire) == 1;
    if (hasVideo) {
        DrawPicture(draw, layout, origin);
    } else if (!loading) {
        // Not offered during a load, so a second load cannot be started from here meanwhile.
        DrawLoadButton(draw, layout, origin);
    }
    if (loading) DrawLoadProgress(draw, layout, origin, hasVideo);
    ImGui::EndChild();
}

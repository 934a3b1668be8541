/*
 * Draws a pan pad with its toggle button and turns mouse input into pan and height values.
 * DrawPanner lays invisible buttons over shapes on the window's draw list and reports edits
 * through callbacks. The dot and the height bar are drawn from the arguments, so an edit shows
 * once the caller passes the new value back in. Each DrawPanner call also rewrites the shared
 * lastPanner record that LastPannerFrame hands out. Pan y points up while screen y points down, so
 * the conversions between them flip the sign.
 */
#include "panels/common/spatial_panner.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/undo.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"

namespace {

// The loudspeaker marks: name and pad position.
struct SpeakerMark {
    // Also the suffix of the mark's button id, so the names must differ.
    const char* name;
    float x;
    float y;
};
// The order is that of PannerFrame::marks, which is filled by the same index.
constexpr SpeakerMark kSpeakerMarks[5] = {{"L", -1, 1}, {"C", 0, 1}, {"R", 1, 1}, {"Ls", -1, -1}, {"Rs", 1, -1}};

// Theme roles of the panner's parts.
constexpr int kPadFill = kPaletteFadeShade;
constexpr int kPadLine = kPaletteSurface;
constexpr int kSpeaker = kPaletteSecondaryText;
constexpr int kAutomaticDot = kPaletteText;
constexpr int kHeightFill = kPaletteAccentDim;

// One record for all panners: when two are drawn in a frame, the later one's places remain.
PannerFrame lastPanner;

// v == v fails just for NaN, which becomes 0 because std::clamp would let it through. With lo -1,
// 1.7 becomes 1.
float ClampUnit(float v, float lo) { return v == v ? std::clamp(v, lo, 1.0f) : 0.0f; }

// A loudspeaker seen from the side: a box away from the pad and a cone opening toward it.
void DrawSpeaker(ImDrawList* draw, ImVec2 c, float u, bool facingDown, uint32_t colour) {
    const float dir = facingDown ? 1.0f : -1.0f;  // toward the pad
    const float boxHalfW = 0.18f * u, boxH = 0.3f * u;
    const float coneHalfW = 0.42f * u, coneH = 0.3f * u;
    // Box and cone together are centred on c.y. For u = 10 facing down, the box runs from c.y - 3
    // to c.y and the cone on to c.y + 3.
    const float back = c.y - dir * 0.5f * (boxH + coneH);
    const float joint = back + dir * boxH;
    const float front = joint + dir * coneH;
    // Facing up, back lies below joint, so min and max put the corners in the upper-left,
    // lower-right order the rectangle takes.
    draw->AddRectFilled(ImVec2(c.x - boxHalfW, std::min(back, joint)), ImVec2(c.x + boxHalfW, std::max(back, joint)),
                        colour, 1.0f);
    draw->AddQuadFilled(ImVec2(c.x - boxHalfW, joint), ImVec2(c.x + boxHalfW, joint), ImVec2(c.x + coneHalfW, front),
                        ImVec2(c.x - coneHalfW, front), colour);
}

}  // namespace

bool DrawPanner(uint32_t accent, ImVec2 centre, float radius, const char* id, bool panManual, float panX, float panY,
                float panZ, int shape, const PannerMove& onMove, const PannerReset& onReset,
                const PannerHeight& onHeight) {
    (void)shape;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The buttons below move the cursor about; it is put back here at the end.
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    // Cleared first, so a call without onHeight leaves the strip at zero instead of keeping an
    // earlier one.
    lastPanner = PannerFrame();
    ImVec2 c = centre;
    float r = radius;
    // The depth of the band that holds the marks outside the pad. Radius 120 gives 13.2 and a pad
    // half-side of 106.8. Radius 30 gives 11, but 19 is not above 20, so the pad keeps 30 and the
    // marks fall outside the radius.
    const float g = std::clamp(0.11f * r, 11.0f, 16.0f);
    if (r - g > 20) r -= g;
    // Half of the 18 pixels by which the height bar reaches past the pad (8 gap, 10 bar), so that
    // both together stay centred.
    if (onHeight) c.x -= 9;
    const ImVec2 padMin(c.x - r, c.y - r), padMax(c.x + r, c.y + r);
    lastPanner.padMin = padMin;
    lastPanner.padMax = padMax;

    draw->AddRectFilled(padMin, padMax, PaletteColor(kPadFill, 175), 3.0f);
    draw->AddRect(padMin, padMax, PaletteColor(kPadLine, 210), 3.0f, 0, 1.2f);
    draw->AddLine(ImVec2(padMin.x + 1, c.y), ImVec2(padMax.x - 1, c.y), PaletteColor(kPadLine, 255), 1.3f);
    draw->AddLine(ImVec2(c.x, padMin.y + 1), ImVec2(c.x, padMax.y - 1), PaletteColor(kPadLine, 255), 1.3f);

    // Loudspeaker marks: a press jumps exactly to that speaker, as one undo step.
    const float u = 1.15f * g;
    for (int m = 0; m < 5; ++m) {
        const SpeakerMark& mark = kSpeakerMarks[m];
        const bool front = mark.y > 0;
        // The side marks move in by 0.45u, a little more than the cone's half-width of 0.42u, so
        // they do not stick out past the pad's sides.
        const ImVec2 at(std::round(mark.x * (r - 0.45f * u) + c.x),
                        front ? padMin.y - (0.5f * g + 1) : padMax.y + (0.5f * g + 1));
        lastPanner.marks[m] = at;
        char markId[96];
        std::snprintf(markId, sizeof markId, "%s_%s", id, mark.name);
        ImGui::SetCursorScreenPos(ImVec2(at.x - 0.5f * u, at.y - 0.5f * g));
        // Reacts when the mouse goes down, not on release.
        const bool pressed = ImGui::InvisibleButton(markId, ImVec2(u, g), ImGuiButtonFlags_PressedOnClick);
        const bool hovered = ImGui::IsItemHovered();
        DrawSpeaker(draw, at, u, front, hovered ? accent : PaletteColor(kSpeaker, 195));
        if (pressed && onMove) {
            // The snapshot comes before the callback, so that it holds the position before the
            // jump.
            PushUndoSnapshot("Pan");
            onMove(mark.x, mark.y);
        }
    }

    // The pad: held, the position follows the mouse; a right click returns to automatic.
    ImGui::SetCursorScreenPos(padMin);
    ImGui::InvisibleButton(id, ImVec2(2 * r, 2 * r), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool padHovered = ImGui::IsItemHovered();
    // The button accepts the right mouse button too and becomes active by it; the test for the
    // left one keeps a right click from moving the position.
    if (ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left) && onMove) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        // With r = 100, a mouse 50 right of and 25 above the centre gives (0.5, 0.25). A drag goes
        // on outside the pad, where the clamp holds it at the edge.
        onMove(std::clamp((mouse.x - c.x) / r, -1.0f, 1.0f), std::clamp((c.y - mouse.y) / r, -1.0f, 1.0f));
    }
    if (padHovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right) && onReset) onReset();

    // Automatic panning, a negative panZ and NaN all give height 0.
    const float height = panManual && panZ >= 0 ? ClampUnit(panZ, 0.0f) : 0.0f;
    if (onHeight) {
        const ImVec2 barMin(padMax.x + 8, padMin.y), barMax(padMax.x + 18, padMax.y);
        draw->AddRectFilled(barMin, barMax, PaletteColor(kPadFill, panManual ? 200 : 130), 3.0f);
        if (height > 0.001f) {
            // The bar fills from the bottom: height 0.25 on a bar 200 high puts the top edge 50
            // above its lower end.
            const float top = barMax.y - height * (barMax.y - barMin.y);
            draw->AddRectFilled(ImVec2(barMin.x, top), barMax, PaletteColor(kHeightFill, 210), 3.0f);
            draw->AddLine(ImVec2(barMin.x, top), ImVec2(barMax.x, top), accent, 2.0f);
        }
        char stripId[96];
        std::snprintf(stripId, sizeof stripId, "%s_hgt", id);
        // The button is 2 pixels wider than the bar on each side, and still leaves 6 between
        // itself and the pad.
        const ImVec2 stripMin(barMin.x - 2, padMin.y);
        lastPanner.strip[0] = stripMin;
        lastPanner.strip[1] = ImVec2(stripMin.x + 14, padMax.y);
        ImGui::SetCursorScreenPos(stripMin);
        ImGui::InvisibleButton(stripId, ImVec2(14, padMax.y - padMin.y),
                               ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
        if (ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            // 2 * r is the full height of the pad and so of the strip: the bottom gives 0, the top
            // 1.
            onHeight(std::clamp((padMax.y - ImGui::GetIO().MousePos.y) / (2 * r), 0.0f, 1.0f));
        }
        if (ImGui::IsItemHovered()) {
            ShowTooltip("Height: %.0f%%", 100.0 * height);
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
                PushUndoSnapshot("Pan to Auto");
                onHeight(0);
            }
        }
    }

    // The dot: the front centre while automatic; a raised event shows a larger disc.
    const float x = panManual ? ClampUnit(panX, -1.0f) : 0.0f;
    const float y = panManual ? ClampUnit(panY, -1.0f) : 1.0f;
    const float dotR = std::max(0.1f * r, 4.5f);
    const float inset = dotR + 3.5f;
    // The inset keeps the dot and its ring inside the pad. With r = 100 it is 13.5, so x = 1 is
    // drawn 86.5 from the centre; near the edges the dot stops short of the mouse.
    const ImVec2 dot(std::clamp(c.x + x * r, padMin.x + inset, padMax.x - inset),
                     std::clamp(c.y - y * r, padMin.y + inset, padMax.y - inset));
    lastPanner.dot = dot;
    lastPanner.dotRadius = dotR;
    const uint32_t fill = panManual ? accent : PaletteColor(kAutomaticDot, 90);
    const uint32_t ring = panManual ? ColorWithAlpha(accent, 110) : PaletteColor(kAutomaticDot, 150);
    // The disc grows from 60% of dotR at height 0 to the full dotR at 1, while the ring keeps its
    // size.
    const float discR = (0.6f + 0.4f * height) * dotR;
    if (discR >= 0.5f) draw->AddCircleFilled(dot, discR, fill, 48);
    draw->AddCircle(dot, dotR + 1.5f, ring, 48, 1.2f);

    ImGui::SetCursorScreenPos(cursor);
    return padHovered;
}

bool DrawPannerToggle(ImDrawList* drawList, uint32_t accent, ImVec2 position, bool panManual, float panX, float panY,
                      int shape) {
    (void)shape;
    // Read for the look alone; the click is returned and pannerOpen is not changed here.
    const bool open = gApp.pannerOpen;
    const float side = ImGui::GetFrameHeight();
    StyleScope style = PushToolbarButtonStyle();
    if (open) {
        style.Color(ImGuiCol_Button, PaletteColor(kPaletteAccent, 130))
            .Color(ImGuiCol_ButtonHovered, PaletteColor(kPaletteAccent, 175))
            .Color(ImGuiCol_ButtonActive, PaletteColor(kPaletteAccent, 175));
    }
    ImGui::SetCursorScreenPos(position);
    const bool clicked = ImGui::Button("##spacemode", ImVec2(side, side));
    style.Pop();
    const ImVec2 c(position.x + 0.5f * side, position.y + 0.5f * side);
    const float half = 0.5f * side - 4;
    const uint32_t line = PaletteColor(kPaletteSecondaryText, open ? 110 : 75);
    drawList->AddLine(ImVec2(c.x - half, c.y), ImVec2(c.x + half, c.y), line);
    drawList->AddLine(ImVec2(c.x, c.y - half), ImVec2(c.x, c.y + half), line);
    // The same fallback to the front centre as in DrawPanner, so that the small dot and the pad
    // agree.
    const float x = panManual ? ClampUnit(panX, -1.0f) : 0.0f;
    const float y = panManual ? ClampUnit(panY, -1.0f) : 1.0f;
    drawList->AddCircleFilled(ImVec2(c.x + x * half, c.y - y * half), 2.6f, accent);
    return clicked;
}

// A reference to the shared record: the next DrawPanner call overwrites it, so copy it to compare
// two calls.
const PannerFrame& LastPannerFrame() { return lastPanner; }

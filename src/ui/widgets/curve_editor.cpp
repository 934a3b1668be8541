/*
 * Draws a curve as a row of filled segments and lets the mouse paint it or drag a value. Each call
 * draws first, then places an invisible button over the plot and reads the mouse through it.
 * Painting gathers into one stroke shared by all editors, told apart by the curve pointer; while
 * the stroke runs it widens a range of touched points, and the first call for that curve that does
 * not paint smooths the range and ends the stroke.
 */
#include "ui/widgets/curve_editor.h"

#include <algorithm>
#include <cmath>

#include "app/edit/curve_painting.h"
#include "app/state/theme_palette.h"
#include "project/event.h"
#include "project/event_curves.h"

namespace {


struct Band {
    float level;
    const char* name;
    const char* frequency;
};
// Listed from top to bottom, which the label code relies on, as it compares each label with the
// last one drawn above it.
constexpr Band kBands[5] = {{0.9f, "Air", "6k"}, {0.7f, "High", "2k"}, {0.5f, "Mid", "750"}, {0.3f, "Low", "150"}, {0.1f, "Sub", "20"}};

// One stroke is enough for all editors, since there is one mouse. The accessor below hands out
// this very object, so changes made through it act on the running stroke.
CurveEditStroke stroke;

// Interpolates between two neighbouring points; the index stops at kCurvePoints - 2 so that i + 1
// stays inside the curve. Scale comes before offset: a raw 0.5 with scale 0.8 and offset 0.1 shows
// as 0.5.
float DisplayValue(const float* curve, float t, float offset, float scale) {
    const int i = std::clamp(static_cast<int>(t), 0, kCurvePoints - 2);
    const float raw = curve[i] + (curve[i + 1] - curve[i]) * (t - static_cast<float>(i));
    const float value = raw * scale + offset;
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

void DrawBandScale(ImDrawList* draw, ImVec2 pos, ImVec2 size) {
    const float x0 = pos.x, y0 = pos.y, w = size.x, h = size.y;
    draw->PushClipRect(pos, ImVec2(x0 + w, y0 + h), true);
    for (const float share : {0.8f, 0.6f, 0.4f, 0.2f}) {
        draw->AddLine(ImVec2(x0 + 1, y0 + h * share), ImVec2(x0 + w - 1, y0 + h * share), PaletteColor(kPaletteDimText, 0x24), 1.2f);
    }
    // In a small editor the labels give way instead of running into each other: the frequency when
    // it would meet its band's name, a band whose line would meet the one above it or the plot's own
    // heading, which takes the top line at the left ("WEIGHT").
    float lastBottom = y0 + 2 + ImGui::GetFontSize();
    for (const Band& band : kBands) {
        const float cy = y0 + (1 - band.level) * h;
        const ImVec2 name = ImGui::CalcTextSize(band.name);
        const ImVec2 frequency = ImGui::CalcTextSize(band.frequency);
        const float top = cy - name.y / 2;
        // In a plot 50 high at y0 = 0 with text 13 high, the heading ends at 15. Air (top -1.5)
        // and High (8.5) are skipped, Mid (18.5) is drawn and ends at 31.5, Low (28.5) is skipped
        // and Sub (38.5) is drawn.
        if (top < lastBottom) continue;
        lastBottom = top + name.y;
        draw->AddText(ImVec2(x0 + 3, top), PaletteColor(kPaletteDimText, 0x48), band.name);
        if (3 + name.x + 6 + frequency.x + 3 > w) continue;
        draw->AddText(ImVec2(x0 + w - 3 - frequency.x, cy - frequency.y / 2), PaletteColor(kPaletteDimText, 0x37), band.frequency);
    }
    draw->PopClipRect();
}

// Every editor calls this in frames without painting, so the pointer test keeps one editor from
// ending another's stroke. A range with its maximum below its minimum is empty and is not
// smoothed.
void EndStrokeOf(float* curve) {
    if (!stroke.active || stroke.curve != curve) return;
    if (stroke.rangeMax >= stroke.rangeMin) SmoothCurveRange(curve, stroke.rangeMin, stroke.rangeMax);
    stroke.active = false;
    stroke.curve = nullptr;
}

}  // namespace

CurveEditStroke& CurrentCurveEditStroke() { return stroke; }

bool SpectralBandEditor(const char* id, float* curve, ImVec2 pos, ImVec2 size, uint32_t colour, ImDrawList* drawList,
                        float offset, float scale, bool readOnly, bool showBands, float* dragOut, bool paintWithoutAlt,
                        float alpha) {
    ImDrawList* draw = drawList ? drawList : ImGui::GetWindowDrawList();
    const float x0 = pos.x, y0 = pos.y, w = size.x, h = size.y;
    draw->AddRectFilled(pos, ImVec2(x0 + w, y0 + h), PaletteColor(kPaletteLaneBackground, 255), 2.0f);
    if (showBands) DrawBandScale(draw, pos, size);

    const float a = std::clamp(alpha, 0.0f, 1.0f);
    if (curve && w > 0) {
        // Segments grow with the width to limit their number: 600 pixels give 120 segments of 5,
        // while 100 pixels use the minimum of 2 and give 50.
        const float step = std::max(std::trunc(w / 120), 2.0f);
        const int segments = std::max(static_cast<int>(w / step), 1);
        // The width spans curve positions 0 to 255: the middle of a plot is 127.5, halfway between
        // points 127 and 128.
        auto valueAt = [&](float x) { return DisplayValue(curve, (x - x0) / w * 255, offset, scale); };
        for (int k = 0; k < segments; ++k) {
            const float xa = x0 + k * step;
            const float xb = std::min(x0 + (k + 1) * step, x0 + w);
            const float va = valueAt(xa), vb = valueAt(xb);
            const ImVec2 pa(xa, y0 + (1 - va) * h), pb(xb, y0 + (1 - vb) * h);
            uint32_t fill = 0, line = 0;
            if (showBands) {
                const uint32_t ramp = WeightColor(0.5f * (va + vb));
                fill = ColorWithAlpha(ramp, static_cast<int>(a * 65));
                line = ColorWithAlpha(ramp, static_cast<int>(a * 220));
            } else {
                fill = ColorWithAlpha(colour, static_cast<int>(a * 25));
                line = ColorWithAlpha(colour, static_cast<int>(a * 140));
            }
            draw->AddQuadFilled(pa, pb, ImVec2(xb, y0 + h), ImVec2(xa, y0 + h), fill);
            draw->AddLine(pa, pb, line, 1.2f);
        }
    }
    draw->AddRect(ImVec2(x0 + 0.5f, y0 + 0.5f), ImVec2(x0 + w - 0.5f, y0 + h - 0.5f), ColorWithAlpha(0, 0x64));
    draw->AddLine(ImVec2(x0 + 1, y0 + h / 2), ImVec2(x0 + w - 1, y0 + h / 2), PaletteColor(kPaletteDimText, 0x12));

    ImGui::SetCursorScreenPos(pos);
    // The button must not have a size of zero, which the UI library rejects, hence the minimum of
    // one pixel.
    ImGui::InvisibleButton(id, ImVec2(std::max(w, 1.0f), std::max(h, 1.0f)));
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    const ImGuiIO& io = ImGui::GetIO();
    const bool alt = io.KeyAlt;
    bool painted = false;
    if (!readOnly && curve) {
        // Active, not hovered, so a stroke goes on outside the plot, where the clamps below hold
        // it to the border.
        if (active && (alt || paintWithoutAlt) && w > 0 && h > 0) {
            if (!stroke.active || stroke.curve != curve) {
                // A fresh stroke drops the previous position and range, so the new one is not
                // joined to where the last one stopped.
                stroke = CurveEditStroke();
                stroke.active = true;
                stroke.curve = curve;
            }
            const float x = std::clamp((io.MousePos.x - x0) / w, 0.0f, 1.0f);
            const float y = std::clamp(1 - (io.MousePos.y - y0) / h, 0.0f, 1.0f);
            PaintShapeStroke(curve, x, y, stroke.prevX, stroke.prevY, &stroke.rangeMin, &stroke.rangeMax);
            stroke.prevX = x;
            stroke.prevY = y;
            painted = true;
        } else {
            if (hovered && !active && (alt || paintWithoutAlt)) {
                draw->AddText(ImVec2(x0 + w - 70, y0 + h - 14), PaletteColor(kPaletteDimText, 0x32), paintWithoutAlt ? "Draw" : "Alt+draw");
            }
            // Reached on release, and also when Alt is let go in mid-stroke. This smoothing
            // changes the curve in a frame that returns false.
            EndStrokeOf(curve);
        }
    }
    // Gets the vertical mouse movement of this frame in pixels, positive downwards. It is left
    // untouched when nothing is dragged, so the caller has to set it beforehand.
    if (dragOut && !painted) {
        if (hovered && !alt) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        if (active && !alt) *dragOut = io.MouseDelta.y;
    }
    return painted;
}

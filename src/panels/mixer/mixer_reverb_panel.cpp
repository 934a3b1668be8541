/*
 * Draws the reverb box and applies mouse input to the engine's reverb settings as it goes.
 * DrawMixerReverbPanel paints the background, then runs DrawPower, DrawSpace and DrawKnob in that
 * order; they share gEngine.reverbSettings and keep no state of their own. Power comes first, so a
 * click on it already shows in the picture and knobs of the same frame. The picture and the knobs
 * paint before they read the mouse, so their own drags show one frame later. While the reverb is
 * off they are dimmed and ignore the mouse.
 */
#include "panels/mixer/mixer_reverb_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/engine/reverb_controls.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "audio/mix/mix_engine.h"
#include "panels/mixer/mixer_frame.h"
#include "ui/widgets/style_scopes.h"

namespace {

// Screen y points down, so the arc runs from lower left over the top to lower right and leaves a
// 90 degree gap at the bottom. A fraction of 0.5 lands at 135 + 135 = 270 degrees, straight up.
constexpr float kArcStart = 2.356f;  // 135 degrees, clockwise from +x on screen
constexpr float kArcSweep = 4.712f;  // 270 degrees

// Left edge that puts the text's middle on centre: a 40 px wide text around x = 100 starts at 80.
// The huge maximum width and the zero wrap width keep the measurement on one line.
float CentredX(ImFont* font, float size, float centre, const char* text) {
    return centre - 0.5f * font->CalcTextSizeA(size, 1e9f, 0, text).x;
}

uint32_t Tone(uint32_t rgb, float alpha) {
    return ColorWithAlpha(rgb, static_cast<int>(std::clamp(alpha, 0.0f, 255.0f)));
}

// Scales the point's distance from centre: 1 leaves it in place, 0 puts it on the centre.
ImVec2 Toward(ImVec2 point, ImVec2 centre, float scale) {
    return ImVec2(centre.x + (point.x - centre.x) * scale, centre.y + (point.y - centre.y) * scale);
}

ImVec2 Mix(ImVec2 a, ImVec2 b, float t) { return ImVec2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t); }

// A room seen from its open front: the back wall shrinks towards a vanishing point as the space grows.
void DrawRoom(ImDrawList* draw, ImVec2 min, ImVec2 max, float macro, float e) {
    const ImVec2 f0(min.x + 4, min.y + 4);
    const ImVec2 f1(max.x - 4, max.y - 4);
    // At 42% of the height the vanishing point sits above the middle, so more floor than ceiling
    // shows.
    const ImVec2 vanish(0.5f * (min.x + max.x), min.y + 0.42f * (max.y - min.y));
    // The back wall's size relative to the front: 0.92 at macro 0, 0.56 at 0.5 and 0.20 at 1, so
    // it neither fills the opening nor shrinks to a point.
    const float scale = 1.0f - (0.08f + 0.72f * std::clamp(macro, 0.0f, 1.0f));
    const ImVec2 b0 = Toward(f0, vanish, scale);
    const ImVec2 b1 = Toward(f1, vanish, scale);
    // Corner names: f for front or b for back, then t or b for top or bottom, then l or r.
    const ImVec2 ftl = f0, ftr(f1.x, f0.y), fbl(f0.x, f1.y), fbr = f1;
    const ImVec2 btl = b0, btr(b1.x, b0.y), bbl(b0.x, b1.y), bbr = b1;
    const uint32_t floorTone = 0x3A3030, ceilingTone = 0x201A1A, wallTone = 0x2C2424, backTone = 0x4A3C38;
    const uint32_t line = Tone(0x9A8C88, 150 * e);
    draw->AddQuadFilled(fbl, fbr, bbr, bbl, Tone(floorTone, 230 * e));
    draw->AddQuadFilled(ftl, ftr, btr, btl, Tone(ceilingTone, 230 * e));
    draw->AddQuadFilled(ftl, btl, bbl, fbl, Tone(wallTone, 230 * e));
    draw->AddQuadFilled(ftr, fbr, bbr, btr, Tone(wallTone, 230 * e));
    draw->AddRectFilled(btl, bbr, Tone(backTone, 240 * e));
    // Floor lines join the same fraction of the front and back edges, so they converge with the
    // walls.
    for (int k = 1; k <= 4; ++k) {
        const float t = static_cast<float>(k) / 5;
        draw->AddLine(Mix(fbl, fbr, t), Mix(bbl, bbr, t), Tone(0x9A8C88, 70 * e));
    }
    for (int k = 1; k <= 2; ++k) {
        const float t = static_cast<float>(k) / 3;
        draw->AddLine(Mix(btl, btr, t), Mix(bbl, bbr, t), Tone(0x9A8C88, 70 * e));
    }
    draw->AddRect(btl, bbr, line);
    draw->AddLine(ftl, btl, line);
    draw->AddLine(ftr, btr, line);
    draw->AddLine(fbl, bbl, line);
    draw->AddLine(fbr, bbr, line);
    draw->AddRect(f0, f1, line);
}

void DrawPower(ImVec2 boxMin, float boxRight, MixerFrame& frame) {
    ReverbSettings& settings = gEngine.reverbSettings;
    const bool on = settings.enabled;
    ImGui::SetCursorScreenPos(ImVec2(boxRight - 22, boxMin.y + 2));
    StyleScope style;
    style.Value(ImGuiStyleVar_FramePadding, ImVec2(3, 3))
        .Color(ImGuiCol_Button, 0)
        .Color(ImGuiCol_ButtonHovered, PaletteColor(kPaletteButtonHovered, 0x66))
        .Color(ImGuiCol_ButtonActive, PaletteColor(kPaletteFrameActive, 0x99))
        .Color(ImGuiCol_Text, on ? ImGui::ColorConvertFloat4ToU32(ImVec4(0.70f, 0.75f, 0.85f, 1.0f))
                                 : PaletteColor(kPaletteSecondaryText, 0x60));
    // The glyph's colour was chosen from the state before the click, so the button itself changes
    // colour on the next frame.
    if (ImGui::Button("\uF011##rvPower", ImVec2(18, 18))) settings.enabled = !on;
    frame.reverbPower = ImVec2(boxRight - 22 + 9, boxMin.y + 2 + 9);
}

void DrawSpace(ImDrawList* draw, ImVec2 min, ImVec2 max, float width, MixerFrame& frame) {
    ReverbSettings& settings = gEngine.reverbSettings;
    const bool on = settings.enabled;
    const float e = on ? 1.0f : 0.25f;
    DrawRoom(draw, min, max, settings.macro, e);
    frame.spaceMin = min;
    frame.spaceMax = max;

    char label[64];
    if (on) {
        std::snprintf(label, sizeof label, "%s  %.0f%%", kReverbSpaces[NearestReverbSpace(settings.macro)].name,
                      settings.macro * 100.0f);
    } else {
        std::snprintf(label, sizeof label, "Off");
    }
    ImFont* font = ImGui::GetFont();
    const float fs = ImGui::GetFontSize();
    draw->AddText(font, fs, ImVec2(CentredX(font, fs, 0.5f * (min.x + max.x), label), max.y + 4),
                  on ? PaletteColor(kPaletteText, 0xFF) : PaletteColor(kPaletteSecondaryText, 0xFF), label);

    ImGui::SetCursorScreenPos(min);
    // ImGui does not accept a zero-sized invisible button, hence the 1 px minimum. It is submitted
    // while off too, but the return below drops its input.
    ImGui::InvisibleButton("##rvspaceMx", ImVec2(std::max(max.x - min.x, 1.0f), std::max(max.y - min.y, 1.0f)));
    if (!on) return;
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    const float dx = ImGui::GetIO().MouseDelta.x;
    // Movement of half a pixel or less in a frame is dropped. The width handed on is the box's
    // inner width, which the drag is measured against.
    if (ImGui::IsItemActive() && std::fabs(dx) > 0.5f) DragReverbMacro(settings, dx, width);
}

void DrawKnob(ImDrawList* draw, const ReverbKnob& knob, ImVec2 centre, float radius) {
    ReverbSettings& settings = gEngine.reverbSettings;
    const bool on = settings.enabled;
    const float a = on ? 1.0f : 0.3f;
    const float v = ReverbKnobFraction(settings, knob);
    draw->PathArcTo(centre, radius, kArcStart, kArcStart + kArcSweep, 32);
    draw->PathStroke(PaletteColor(kPaletteFrame, 0xFF), 0, 2.5f);
    // Near zero the accent arc is left out; the dot drawn below still marks the position.
    if (v > 0.01f) {
        draw->PathArcTo(centre, radius, kArcStart, kArcStart + v * kArcSweep, 32);
        draw->PathStroke(PaletteColor(kPaletteAccent, static_cast<int>(200 * a)), 0, 2.5f);
    }
    draw->AddCircleFilled(centre, radius - 3, PaletteColor(kPalettePanelFill, 0xFF));
    const float angle = kArcStart + v * kArcSweep;
    draw->AddCircleFilled(ImVec2(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)), 3,
                          PaletteColor(kPaletteAccent, static_cast<int>(240 * a)));

    char value[16];
    // A milliseconds knob shows its stored field times 1000, so 0.025 reads 25; the others show
    // their fraction of the travel as a percentage.
    std::snprintf(value, sizeof value, "%.0f", knob.milliseconds ? (settings.*knob.field).Load() * 1000.0f : v * 100.0f);
    ImFont* font = ImGui::GetFont();
    const float fs = ImGui::GetFontSize();
    const float small = 0.85f * fs;
    draw->AddText(font, small, ImVec2(CentredX(font, small, centre.x, value), centre.y - 0.5f * small),
                  PaletteColor(kPaletteText, static_cast<int>(255 * a)), value);
    draw->AddText(font, fs, ImVec2(CentredX(font, fs, centre.x, knob.label), centre.y + radius + 4),
                  PaletteColor(kPaletteSecondaryText, static_cast<int>(255 * a)), knob.label);

    ImGui::SetCursorScreenPos(ImVec2(centre.x - radius, centre.y - radius));
    ImGui::InvisibleButton(knob.id, ImVec2(std::max(2 * radius, 1.0f), std::max(2 * radius, 1.0f)));
    if (!on) return;
    const ImVec2 delta = ImGui::GetIO().MouseDelta;
    // Sideways movement can pass this test too, but the vertical delta is what the knob receives.
    if (ImGui::IsItemActive() && (std::fabs(delta.x) > 0.2f || std::fabs(delta.y) > 0.2f)) {
        DragReverbKnob(settings, knob, delta.y);
    }
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) ResetReverbKnob(settings, knob);
}

}  // namespace

void DrawMixerReverbPanel(ImDrawList* draw, ImVec2 min, ImVec2 max, MixerFrame& frame) {
    // A box this small returns before anything is recorded, leaving the frame's reverb fields as
    // the caller set them.
    if (max.x - min.x < 2 || max.y - min.y < 2) return;
    draw->AddRectFilled(min, max, PaletteColor(kPaletteTitleBar, 0xFF), 4);
    // ImGui's own clip stack is used, so controls that overflow the box are cut off for the mouse
    // as well as for the eye. It needs the matching pop at the end.
    ImGui::PushClipRect(min, max, true);
    ImFont* font = ImGui::GetFont();
    const float fs = ImGui::GetFontSize();
    draw->AddText(font, fs, ImVec2(CentredX(font, fs, 0.5f * (min.x + max.x), "REVERB"), min.y + 4),
                  PaletteColor(kPaletteText, 0xFF), "REVERB");
    DrawPower(min, max.x, frame);

    const float boxW = max.x - min.x;
    const float boxH = max.y - min.y;
    const float inner = boxW - 12;
    // Three knobs share a row; the radius reaches its 15 px cap once inner is 102 px, and stops
    // shrinking at 4 px.
    const float radius = std::max(std::min(15.0f, (inner - 12) / 6), 4.0f);
    const float column = inner / 3;
    const float rowH = 2 * radius + 4 + fs + 12;
    const float knobBlock = 2 * rowH - 12 + 2 + 46;
    const ImVec2 pictureMin(min.x + 6, min.y + 22);
    // The picture takes the height the knobs leave. With a 15 px radius and 14 px font, rowH is 60
    // and knobBlock 156, so a 400 px box gets a 232 px picture and the last label ends 12 px above
    // the bottom. In a short box the picture keeps 20 px and the knobs run into the clip.
    const ImVec2 pictureMax(pictureMin.x + std::max(inner, 1.0f), pictureMin.y + std::max(20.0f, boxH - (knobBlock + 12)));
    DrawSpace(draw, pictureMin, pictureMax, inner, frame);

    const float gridTop = pictureMax.y + 24;
    frame.knobRadius = radius;
    for (int n = 0; n < kReverbKnobCount; ++n) {
        // Fills row by row, three to a row: n = 4 gives column 1, row 1. frame.knobs has six
        // places, so the knob table must not grow past that without it.
        const ImVec2 centre(min.x + 6 + static_cast<float>(n % 3) * column + 0.5f * column,
                            gridTop + static_cast<float>(n / 3) * rowH + radius + 2);
        frame.knobs[n] = centre;
        DrawKnob(draw, kReverbKnobs[n], centre, radius);
    }
    ImGui::PopClipRect();
}

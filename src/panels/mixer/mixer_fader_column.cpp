/*
 * Draws one mixer strip's fader column and turns mouse gestures on it into gain changes. On every
 * call the cap's place is worked out from the strip's current gain, so changes made elsewhere show
 * up as well. DrawMixerFaderColumn paints the track, scale, meter and cap, then lets HandleFader
 * take the mouse, and prints the readout last. What a drag must remember between frames is kept in
 * faderGestures, by strip. Disabled strips are drawn dimmed, without scale or meter, and take no
 * input.
 */
#include "panels/mixer/mixer_fader_column.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/engine/mixer_fader.h"
#include "app/state/theme_palette.h"

namespace {

// Equal to half the cap's height in DrawCap. The cap's centre is held within the track, so its
// edges stay within the travel.
constexpr float kTrackInset = 14.0f;
constexpr int kGrabSlots = kEngineBusses + 2;  // the busses, Ref, Master

// The faders' gesture state: the fader a double-click has just reset (its drag must not move it),
// and per strip the grab offset and the position it was grabbed at.
struct FaderGestures {
    // -100 means that no fader was just reset, so it must not be the index of a strip.
    int justReset = -100;
    float grab[kGrabSlots] = {};
    // A position from 0 at the bottom to 1 at the top, or -1 once the drag has made its first
    // change.
    float grabbedAt[kGrabSlots] = {};
};
FaderGestures faderGestures;

// The busses use the first slots, then Ref, then Master. Any other index is clamped to a bus slot,
// so the arrays are never read out of range.
int GrabSlot(int index) {
    if (index == kRefStripIndex) return kEngineBusses;
    if (index == kMasterStripIndex) return kEngineBusses + 1;
    return std::clamp(index, 0, kEngineBusses - 1);
}

struct ScaleMark {
    float db;
    const char* label;
};
// Ordered from loud to quiet, which is top to bottom on screen. The overlap test in DrawScale
// relies on this order.
constexpr ScaleMark kScale[] = {{6, "+6"},    {0, "0"},     {-6, "-6"},   {-12, "-12"},
                                {-18, "-18"}, {-24, "-24"}, {-36, "-36"}, {-48, "-48"}};

// The meter's height as a fraction of the track: 48 dB shown above silence.
float MeterFraction(float level) {
    // Written as a negated test so that NaN also counts as silence. The limit lies just above -48
    // dB, and the logarithm never sees zero or a negative level.
    if (!(level >= 0.004f)) return 0.0f;
    // A level of 0.5 is about -6 dB, which gives 42 / 48, or 0.875 of the track.
    return std::clamp((20.0f * std::log10(level) + 48.0f) / 48.0f, 0.0f, 1.0f);
}

void DrawScale(ImDrawList* draw, const FaderTaper& taper, float stripX, float capLeft, float travelTop,
               float travelBottom) {
    ImFont* font = ImGui::GetFont();
    const float size = 0.9f * ImGui::GetFontSize();
    const float travel = travelBottom - travelTop;
    // On a short fader the marks lie closer than a line of text: a label that would touch the one
    // above it is left out (its tick stays), so the scale never runs together into "0-6-12-18".
    float lastLabelBottom = -1e9f;
    for (const ScaleMark& mark : kScale) {
        // Marks above the fader's maximum are left out. The 0.1 dB allowance keeps a mark that
        // lies at the maximum when rounding puts the maximum slightly below it.
        if (mark.db > taper.maxDb + 0.1f) continue;
        const float y = travelBottom - travel * FaderDbToY(taper, mark.db);
        if (y < travelTop + 4 || y > travelBottom - 4) continue;
        const bool zero = mark.db == 0.0f;
        draw->AddLine(ImVec2(capLeft - 4, y), ImVec2(capLeft - 1, y), PaletteColor(kPaletteText, zero ? 0xB4 : 0x8C));
        const ImVec2 textSize = font->CalcTextSizeA(size, 1e9f, 0, mark.label);
        const float textX = capLeft - 4 - 1 - textSize.x;
        const float textTop = y - 0.5f * textSize.y;
        // A skipped label does not move lastLabelBottom, so the next one is compared with the last
        // label really drawn. With labels 10 high and marks 6 apart, the second is skipped and the
        // third drawn.
        if (textX < stripX || textTop < lastLabelBottom) continue;
        draw->AddText(font, size, ImVec2(textX, textTop), PaletteColor(kPaletteText, zero ? 0xA0 : 0x78), mark.label);
        lastLabelBottom = textTop + textSize.y;
    }
}

// Shows the louder of the two channels as one bar with a hold line, and returns the bar's top
// edge. A bar of half a pixel or less is not drawn, and the track's bottom is returned.
float DrawMeter(ImDrawList* draw, const MixerStrip& strip, float trackLeft, float trackTop, float trackBottom) {
    const float height = trackBottom - trackTop;
    const float level = std::max(strip.levelL, strip.levelR);
    const float bar = std::max(MeterFraction(strip.levelL), MeterFraction(strip.levelR)) * height;
    float top = trackBottom;
    if (bar > 0.5f) {
        const int colour = level > 0.9f ? kPaletteMeterRed : level > 0.7f ? kPaletteMeterAmber : kPaletteMeterGreen;
        top = trackBottom - bar;
        draw->AddRectFilled(ImVec2(trackLeft, top), ImVec2(trackLeft + 6, trackBottom), PaletteColor(colour, 0xFF), 2);
    }
    const float hold = std::max(MeterFraction(strip.holdL), MeterFraction(strip.holdR));
    if (hold > 0.01f) {
        const float y = trackBottom - hold * height;
        // Here hold is a fraction of the track and not a level: 0.94 stands for about -2.9 dB.
        const uint32_t colour = hold > 0.94f ? PaletteColor(kPaletteMeterRed, 0xF0) : PaletteColor(kPaletteText, 0xB4);
        draw->AddLine(ImVec2(trackLeft, y), ImVec2(trackLeft + 6, y), colour, 1.5f);
    }
    return top;
}

void DrawCap(ImDrawList* draw, float centreX, float capY, bool enabled, bool muted) {
    const ImVec2 min(centreX - 8, capY - 14);
    const ImVec2 max(centreX + 8, capY + 14);
    uint32_t top = 0xE66E6969, bottom = 0xE63A3737, grip = 0xC8C8C8C8;
    // Disabled comes before muted, so a strip that is both looks disabled.
    if (!enabled) {
        top = PaletteColor(kPaletteFrameActive, 0xB4);
        bottom = PaletteColor(kPaletteFrame, 0xB4);
        grip = PaletteColor(kPaletteDimText, 0xA0);
    } else if (muted) {
        top = PaletteColor(kPaletteDanger, 0xB4);
        bottom = PaletteColor(kPaletteDanger, 0x78);
        grip = PaletteColor(kPaletteText, 0xC8);
    }
    draw->AddRectFilled(min, ImVec2(max.x, capY), top, 4, ImDrawFlags_RoundCornersTop);
    draw->AddRectFilled(ImVec2(min.x, capY), max, bottom, 4, ImDrawFlags_RoundCornersBottom);
    draw->AddRect(min, max, 0x78555050, 4, 0, 1);
    for (int k = -1; k <= 1; ++k) {
        const float y = capY + 3.0f * k;
        draw->AddLine(ImVec2(min.x + 4, y), ImVec2(max.x - 4, y), grip);
    }
}

// The fader's button: a double-click resets to 0 dB; a drag moves the gain with the pointer,
// keeping the distance between the pointer and the cap it grabbed.
void HandleFader(const MixerStrip& strip, const FaderTaper& taper, ImVec2 min, ImVec2 max, float capY, float travelTop,
                 float travel) {
    char id[32];
    std::snprintf(id, sizeof id, "##fader%d", strip.index);
    ImGui::SetCursorScreenPos(min);
    // InvisibleButton does not accept a size of zero, hence the minimum of 1.
    ImGui::InvisibleButton(id, ImVec2(std::max(max.x - min.x, 1.0f), std::max(max.y - min.y, 1.0f)));
    const int slot = GrabSlot(strip.index);
    const float mouseY = ImGui::GetIO().MousePos.y;
    // Takes the grab offset off the pointer and turns the result into a track position. With
    // travelTop 100, travel 200, a pointer at 160 and an offset of 10, the position is 0.75.
    const auto position = [&] { return std::clamp(1.0f - (mouseY - faderGestures.grab[slot] - travelTop) / travel, 0.0f, 1.0f); };
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        BeginMixerStripGainEdit(strip);
        SetMixerStripGain(strip, 1.0f);
        // The second press of a double-click also activates the button. This mark keeps the rest
        // of that press from moving the gain away from 0 dB.
        faderGestures.justReset = strip.index;
    }
    if (ImGui::IsItemActivated()) {
        // Set before position() is called, which uses it. The position at the press is then that
        // of the current gain, so the cap does not jump to the pointer.
        faderGestures.grab[slot] = mouseY - capY;
        faderGestures.grabbedAt[slot] = position();
    }
    if (ImGui::IsItemActive()) {
        const float p = position();
        // A press that has not moved leaves the gain as it is (the cap is kept inside the track).
        if (faderGestures.justReset != strip.index && p != faderGestures.grabbedAt[slot]) {
            if (faderGestures.grabbedAt[slot] >= 0.0f) BeginMixerStripGainEdit(strip);  // the gesture's first change
            SetMixerStripGain(strip, FaderYToGain(taper, p));
            // -1 can never equal a position from 0 to 1. From now on every frame of the drag sets
            // the gain, even back at the starting point, and the edit is not begun a second time.
            faderGestures.grabbedAt[slot] = -1.0f;
        }
    } else if (faderGestures.justReset == strip.index) {
        // The button has been let go, so the next press may drag again.
        faderGestures.justReset = -100;
    }
}

}  // namespace

MixerColumnPlace DrawMixerFaderColumn(ImDrawList* draw, const MixerStrip& strip, float x, float width, float travelTop,
                                      float travelBottom, bool muted) {
    MixerColumnPlace place;
    const float centreX = std::round(x + 0.5f * width);
    // Kept at 1 or more because HandleFader divides by it.
    const float travel = std::max(travelBottom - travelTop, 1.0f);
    const float trackTop = travelTop + kTrackInset;
    const float trackBottom = travelBottom - kTrackInset;
    const float trackLeft = centreX - 3;
    const FaderTaper taper = MakeFaderTaper(strip.maxGain);
    // A strip without a gain value is drawn at unity.
    const float gain = strip.gain != nullptr ? strip.gain->load(std::memory_order_relaxed) : 1.0f;
    const float freeCapY = travelBottom - travel * FaderGainToY(taper, gain);
    // On a column too short for both insets trackBottom lies above trackTop. The inner max keeps
    // the clamp's limits in order, as std::clamp requires.
    const float capY = std::clamp(freeCapY, trackTop, std::max(trackTop, trackBottom));

    draw->AddRectFilled(ImVec2(trackLeft, trackTop), ImVec2(trackLeft + 6, trackBottom), PaletteColor(kPaletteBackground, 0xFF),
                        2);
    place.meterTop = trackBottom;
    if (strip.enabled) DrawScale(draw, taper, x, centreX - 8, travelTop, travelBottom);
    if (strip.enabled && strip.index != kRefStripIndex) place.meterTop = DrawMeter(draw, strip, trackLeft, trackTop, trackBottom);
    DrawCap(draw, centreX, capY, strip.enabled, muted);
    place.capY = capY;

    if (strip.enabled) {
        place.faderMin = ImVec2(x, travelTop);
        place.faderMax = ImVec2(x + width, travelBottom);
        // Gets the cap's place before clamping. At zero gain the drawn cap sits above the end of
        // the travel, and measuring from it would change the gain at the first touch.
        HandleFader(strip, taper, place.faderMin, place.faderMax, freeCapY, travelTop, travel);
    }

    char readout[16];
    // Loaded again after the gesture, so the readout can show a gain set in this frame. The cap
    // follows on the next one.
    FormatFaderReadout(strip.gain != nullptr ? strip.gain->load(std::memory_order_relaxed) : 1.0f, readout, sizeof readout);
    ImFont* font = ImGui::GetFont();
    const float size = 0.85f * ImGui::GetFontSize();
    const float textW = font->CalcTextSizeA(size, 1e9f, 0, readout).x;
    draw->AddText(font, size, ImVec2(centreX - 0.5f * textW, travelBottom - 3),
                  PaletteColor(kPaletteSecondaryText, strip.enabled ? 0xFF : 0x96), readout);
    return place;
}

void ResetMixerFaderState() { faderGestures = FaderGestures(); }

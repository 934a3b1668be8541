/*
 * Draws the Mixer tab as an ImGui child window and turns clicks, drags and the wheel into changes
 * of the engine, the placement settings and the scroll position. DrawMixerTab clears lastFrame,
 * advances the meters, then draws the title row, the strips and the reverb box. DrawStrips builds
 * the strip list and the layout, and passes each strip to DrawStrip, which adds the fader, buttons
 * and bottom row. What must survive between frames lives in gestures, while lastFrame collects the
 * positions of the controls as they are drawn. Both are plain file-level state with no locking, so
 * drawing, resetting and reading belong on one thread.
 */
#include "panels/mixer/mixer_tab.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/prefs/preferences_write.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "audio/source/render_preferences.h"
#include "panels/mixer/mixer_fader_column.h"
#include "panels/mixer/mixer_reverb_panel.h"
#include "picture/video/video_reference.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"

namespace {

// Placement and diffuse count as on above this, so a value a hair over zero still draws as off.
constexpr float kPlacementOn = 1e-4f;
constexpr const char* kDeconGlyph = "\uF681";
constexpr const char* kDiffuseGlyph = "\uF75B";

// The tab's gesture state between frames.
struct MixerGestures {
    // Kept in pixels; DrawStrips feeds it to the layout and stores the result, and a drag of the
    // scroll bar overwrites it for the next frame.
    float scrollOffset = 0;          // bus strips, pixels
    MixerMeterState meters;
    // Handed to TogglePlacementBypass on each click, so it has to outlive the frame;
    // ResetMixerTabState discards it.
    PlacementBypassMemory placement;
    bool placementChanged = false;   // the amount drag changed the value since it began
};
MixerGestures gestures;
MixerFrame lastFrame;

float TextWidth(const char* text) { return ImGui::CalcTextSize(text).x; }

// The name as it fits: whole, else its first n characters and "..", n from length - 1 down to 1.
void FitName(const char* name, float width, char* out, std::size_t size) {
    std::snprintf(out, size, "%s", name);
    if (TextWidth(out) <= width) return;
    const int length = static_cast<int>(std::strlen(name));
    // "Drums" is tried as "Drum..", "Dru.." and so on down to "D..", which is accepted even when
    // too wide. A name of one character or none skips the loop and stays whole.
    for (int n = length - 1; n >= 1; --n) {
        std::snprintf(out, size, "%.*s..", n, name);
        if (TextWidth(out) <= width || n == 1) return;
    }
}

void DrawDeconToggle(ImDrawList* draw, ImVec2 at) {
    ImGui::SetCursorScreenPos(at);
    if (ImGui::InvisibleButton("##deconTgl", ImVec2(20, 20))) {
        gEngine.deconBypassRequested.store(!gEngine.deconBypassRequested.load());
    }
    const bool hovered = ImGui::IsItemHovered();
    // Read again after the click, so the icon and tooltip show the new state at once. The flag
    // means bypass, so false is the lit state.
    const bool bypass = gEngine.deconBypassRequested.load();
    uint32_t colour = 0;
    if (!bypass) {
        colour = PaletteColor(kPaletteAccent, hovered ? 0xFF : 0xC8);
    } else {
        colour = PaletteColor(hovered ? kPaletteText : kPaletteSecondaryText, 0xFF);
    }
    const ImVec2 glyph = ImGui::CalcTextSize(kDeconGlyph);
    draw->AddText(ImVec2(at.x + 10 - 0.5f * glyph.x, at.y + 10 - 0.5f * glyph.y), colour, kDeconGlyph);
    if (hovered) ShowTooltip("%s", bypass ? "Deconfliction off" : "Deconfliction on");
    lastFrame.deconToggle = ImVec2(at.x + 10, at.y + 10);
}

// A bar that a drag sets to the pointer's place along it; true while it is dragged.
bool DragBar(const char* id, ImVec2 min, float width, float& value) {
    ImGui::SetCursorScreenPos(min);
    ImGui::InvisibleButton(id, ImVec2(std::max(width, 1.0f), 5));
    if (!ImGui::IsItemActive()) return false;
    value = std::clamp((ImGui::GetIO().MousePos.x - min.x) / std::max(width, 1.0f), 0.0f, 1.0f);
    return true;
}

void DrawSendRow(ImDrawList* draw, const MixerStrip& strip, float x, float width, float y, MixerStripPlace& place) {
    const bool on = gEngine.reverbSettings.enabled;
    const char* label = "Reverb";
    // Falls back from "Reverb" to "Rev" to "R"; the last is used without measuring.
    if (TextWidth(label) > width - 4) label = TextWidth("Rev") <= width - 4 ? "Rev" : "R";
    draw->AddText(ImVec2(x + 0.5f * (width - TextWidth(label)), y),
                  on ? PaletteColor(kPaletteAccent, 0xFF) : PaletteColor(kPaletteDimText, 0xFF), label);
    const ImVec2 barMin(x + 4, y + ImGui::GetFontSize() + 2);
    const float barW = std::max(width - 8, 1.0f);
    draw->AddRectFilled(barMin, ImVec2(barMin.x + barW, barMin.y + 6), PaletteColor(kPaletteTrack, 0xFF), 2);
    // A strip without a send value shows an empty bar.
    const float send = strip.send != nullptr ? strip.send->load(std::memory_order_relaxed) : 0.0f;
    // With the reverb off neither the fill nor the drag button exists, so the bar is an empty
    // track that cannot be moved.
    if (on) {
        draw->AddRectFilled(barMin, ImVec2(barMin.x + barW * std::clamp(send, 0.0f, 1.0f), barMin.y + 6),
                            PaletteColor(kPaletteAccent, 0xC8), 2);
        char id[24];
        std::snprintf(id, sizeof id, "##send%d", strip.index);
        float value = send;
        if (DragBar(id, barMin, barW, value)) SetMixerStripSend(strip, gEngine, value);
    }
    place.sendMin = barMin;
    place.sendMax = ImVec2(barMin.x + barW, barMin.y + 6);
}

void DrawPlacementRow(ImDrawList* draw, const MixerStrip& strip, float x, float width, float y) {
    // Both values are taken before the toggles below run, so the icon and label change colour one
    // frame after a click. The amount bar loads its value afresh and follows a bypass click in the
    // same frame.
    const float amount = spatialAmount.load();
    const float diffuse = spatialDiffuse.load();
    char id[32];

    // Diffuse toggle.
    const ImVec2 glyph = ImGui::CalcTextSize(kDiffuseGlyph);
    const ImVec2 diffuseMin(x + 3, y);
    std::snprintf(id, sizeof id, "##diffuseTog%d", strip.index);
    ImGui::SetCursorScreenPos(diffuseMin);
    if (ImGui::InvisibleButton(id, ImVec2(glyph.x + 6, glyph.y))) {
        TogglePlacementDiffuse();
        SavePrefs();
    }
    const bool diffuseHovered = ImGui::IsItemHovered();
    draw->AddText(ImVec2(diffuseMin.x + 3, y),
                  diffuse > kPlacementOn ? PaletteColor(diffuseHovered ? kPaletteAccentHovered : kPaletteAccent, 0xFF)
                                         : PaletteColor(kPaletteDimText, 0xFF),
                  kDiffuseGlyph);
    lastFrame.diffuseToggle = ImVec2(diffuseMin.x + 0.5f * (glyph.x + 6), y + 0.5f * glyph.y);

    // Bypass of placement and diffuse.
    const float labelX = diffuseMin.x + glyph.x + 8;
    // Space from the label to 2 px inside the strip's right edge: a 100 px strip with a 14 px
    // glyph puts the label at 25 and leaves 73 px for it.
    const float room = x + width - 2 - labelX;
    const char* label = TextWidth("Placement") <= room ? "Placement" : "Place";
    const ImVec2 labelSize = ImGui::CalcTextSize(label);
    std::snprintf(id, sizeof id, "##placeByp%d", strip.index);
    ImGui::SetCursorScreenPos(ImVec2(labelX, y));
    if (ImGui::InvisibleButton(id, ImVec2(std::max(labelSize.x, 1.0f), labelSize.y))) {
        TogglePlacementBypass(gestures.placement);
        SavePrefs();
    }
    if (ImGui::IsItemHovered()) {
        ShowTooltip("Placement %.0f%% (click: bypass placement + diffuse)", spatialAmount.load() * 100.0f);
    }
    draw->AddText(ImVec2(labelX, y),
                  amount > kPlacementOn ? PaletteColor(kPaletteAccent, 0xFF) : PaletteColor(kPaletteDimText, 0xFF), label);
    lastFrame.placementBypass = ImVec2(labelX + 0.5f * labelSize.x, y + 0.5f * labelSize.y);

    // Amount bar: the preferences are saved once, when a drag that changed it ends.
    const ImVec2 barMin(x + 4, y + ImGui::GetFontSize() + 2);
    const float barW = std::max(width - 8, 1.0f);
    draw->AddRectFilled(barMin, ImVec2(barMin.x + barW, barMin.y + 6), PaletteColor(kPaletteTrack, 0xFF), 2);
    draw->AddRectFilled(barMin, ImVec2(barMin.x + barW * std::clamp(spatialAmount.load(), 0.0f, 1.0f), barMin.y + 6),
                        PaletteColor(kPaletteAccent, 0xC8), 2);
    std::snprintf(id, sizeof id, "##placeAmt%d", strip.index);
    float value = spatialAmount.load();
    if (DragBar(id, barMin, barW, value)) {
        // The comparison has to come before the store, since afterwards the two would match and a
        // real change would go unnoticed. A press that leaves the value alone does not mark it as
        // changed.
        if (value != spatialAmount.load()) gestures.placementChanged = true;
        SetPlacementAmount(value);
    }
    if (ImGui::IsItemHovered()) ShowTooltip("Placement amount: %.0f%%", spatialAmount.load() * 100.0f);
    // ImGui reports deactivation for the last submitted item, here the button inside DragBar, so
    // no other item may be submitted between that call and this one. Clearing the flag keeps a
    // later press without a change from saving again.
    if (ImGui::IsItemDeactivated() && gestures.placementChanged) {
        gestures.placementChanged = false;
        SavePrefs();
    }
    lastFrame.placementMin = barMin;
    lastFrame.placementMax = ImVec2(barMin.x + barW, barMin.y + 6);
}

// Screen y positions shared by the strips of one frame, so their faders and buttons line up.
struct StripRows {
    float top = 0;
    float bottom = 0;
    float travelTop = 0;
    float travelBottom = 0;
};

void DrawStrip(ImDrawList* draw, const MixerStrip& strip, float x, float width, const StripRows& rows) {
    MixerStripPlace place;
    place.index = strip.index;
    place.enabled = strip.enabled;
    place.min = ImVec2(x, rows.top);
    place.max = ImVec2(x + width, rows.bottom);
    const bool master = strip.index == kMasterStripIndex;
    // Read once, before the mute button, so the name, fader and button agree within the frame; a
    // click shows on the next one. A strip with no mute flag counts as unmuted.
    const bool muted = strip.mute != nullptr && strip.mute->load(std::memory_order_relaxed);
    const uint32_t background = PaletteColor(master ? kPaletteSurface : kPaletteTitleBar, 0xFF);
    draw->AddRectFilled(place.min, place.max, background, 4);

    char name[64];
    FitName(strip.name, width - 4, name, sizeof name);
    uint32_t nameColour = PaletteColor(strip.enabled ? kPaletteText : kPaletteSecondaryText, 0xFF);
    if (muted) nameColour = PaletteColor(kPaletteDanger, 0xC8);
    draw->AddText(ImVec2(x + 0.5f * (width - TextWidth(name)), rows.top + 4), nameColour, name);

    const MixerColumnPlace column = DrawMixerFaderColumn(draw, strip, x, width, rows.travelTop, rows.travelBottom, muted);
    place.faderMin = column.faderMin;
    place.faderMax = column.faderMax;
    place.capY = column.capY;
    place.meterTop = column.meterTop;

    const float buttonsY = rows.travelBottom + 16;
    if (strip.enabled) {
        // Two buttons with 2 px at the sides and between them: a 62 px strip gives 28 px each, at
        // x + 2 and x + 32.
        const float buttonW = std::max((width - 6) / 2, 1.0f);
        StyleScope padding;
        padding.Value(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
        char id[24];
        std::snprintf(id, sizeof id, "M##m%d", strip.index);
        ImGui::SetCursorScreenPos(ImVec2(x + 2, buttonsY));
        {
            // The inner block ends the mute button's style before the solo button takes its own.
            StyleScope toggle = PushMixerToggleStyle(muted);
            if (ImGui::Button(id, ImVec2(buttonW, 16))) ToggleMixerStripMute(strip);
        }
        place.mute = ImVec2(x + 2 + 0.5f * buttonW, buttonsY + 8);
        if (strip.solo != nullptr) {
            const bool soloed = strip.solo->load(std::memory_order_relaxed);
            std::snprintf(id, sizeof id, "S##s%d", strip.index);
            ImGui::SetCursorScreenPos(ImVec2(x + 4 + buttonW, buttonsY));
            StyleScope toggle = PushMixerToggleStyleAlt(soloed);
            if (ImGui::Button(id, ImVec2(buttonW, 16))) ToggleMixerStripSolo(strip);
            place.solo = ImVec2(x + 4 + 1.5f * buttonW, buttonsY + 8);
        }
    }
    // Sends and the master's placement controls use the same row, so a strip should have one or
    // the other.
    const float rowY = rows.travelBottom + 36;
    if (strip.hasSend) DrawSendRow(draw, strip, x, width, rowY, place);
    if (master) DrawPlacementRow(draw, strip, x, width, rowY);
    // Drawn last so the translucent fill dims everything painted for a disabled strip.
    if (!strip.enabled) draw->AddRectFilled(place.min, place.max, PaletteColor(kPaletteTitleBar, 0x64), 4);
    lastFrame.strips.push_back(place);
}

void DrawScrollBar(ImDrawList* draw, const MixerStripRow& row, ImVec2 trackMin) {
    const float visible = row.visibleBusWidth;
    const float total = visible + row.overflow;
    // The thumb is to the track as the visible part is to the whole: 300 px visible with 300 px
    // overflow gives 300 * 300 / 600 = 150 px. It stays at least 24 px so it can be grabbed.
    const float thumb = std::max(24.0f, visible * visible / std::max(total, 1.0f));
    const ImVec2 trackMax(trackMin.x + visible, trackMin.y + 8);
    draw->AddRectFilled(trackMin, trackMax, PaletteColor(kPaletteSurface, 0xB4), 3);
    const float thumbX = trackMin.x + (visible - thumb) * (row.overflow > 0 ? row.offset / row.overflow : 0.0f);
    draw->AddRectFilled(ImVec2(thumbX, trackMin.y), ImVec2(thumbX + thumb, trackMax.y), PaletteColor(kPaletteText, 0xC8), 3);
    ImGui::SetCursorScreenPos(trackMin);
    ImGui::InvisibleButton("##busscroll", ImVec2(std::max(visible, 1.0f), 8));
    // The pointer takes the thumb by its middle: on that 300 px track, 150 px along gives (150 -
    // 75) / 150 = 0.5, half the overflow. The guard avoids dividing by a travel of zero or less
    // when the thumb fills the track.
    if (ImGui::IsItemActive() && visible - thumb > 0.5f) {
        const float f = (ImGui::GetIO().MousePos.x - trackMin.x - 0.5f * thumb) / (visible - thumb);
        gestures.scrollOffset = std::clamp(f, 0.0f, 1.0f) * row.overflow;
    }
    lastFrame.scrollMin = trackMin;
    lastFrame.scrollMax = trackMax;
}

void DrawStrips(ImDrawList* draw, ImVec2 origin, ImVec2 size, float stripArea) {
    const TrackLayout& layout = gDoc.trackLayout;
    const int busCount = LiveBusCount(layout);
    // The code below relies on the order: the bus strips first, then the reference strip, then the
    // master as the last element.
    const std::vector<MixerStrip> strips = BuildMixerStrips(layout, gEngine, gestures.meters, shownVideo.loaded);

    const float x0 = origin.x + 16;
    StripRows rows;
    rows.top = origin.y + 28;
    // For a 400 px high tab at y = 0, the strips span 28..384 and the fader travel 54..320,
    // leaving 64 px for the readout, buttons and bottom row. In a very low tab the travel keeps 30
    // px and the lower controls run past the strip.
    rows.bottom = std::max(origin.y + size.y - 16, rows.top + 1);
    rows.travelTop = rows.top + 26;
    rows.travelBottom = std::max(rows.bottom - 64, rows.travelTop + 30);

    // The wheel over the bus strips scrolls them.
    MixerStripRow row = LayOutMixerStrips(stripArea, busCount, gestures.scrollOffset);
    const ImVec2 busMin(x0, rows.top);
    const ImVec2 busMax(x0 + row.visibleBusWidth, rows.bottom);
    if (row.scrolling && row.overflow > 0 && ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(busMin, busMax)) {
        const ImGuiIO& io = ImGui::GetIO();
        const float wheel = io.MouseWheel + io.MouseWheelH;
        // One wheel step moves by one strip, and wheel up moves back towards the first. The strips
        // are placed from row.offset further down, so the scroll shows in this frame.
        if (wheel != 0.0f) row.offset = std::clamp(row.offset - wheel * row.stride, 0.0f, row.overflow);
    }
    gestures.scrollOffset = row.offset;
    lastFrame.row = row;
    lastFrame.busAreaMin = busMin;
    lastFrame.busAreaMax = busMax;

    // Clips the bus strips alone; the reference and master strips come after the pop and stay in
    // place while the buses scroll. Buses out of view are still submitted and recorded.
    if (row.scrolling) ImGui::PushClipRect(busMin, busMax, true);
    for (int i = 0; i < busCount; ++i) {
        ImGui::PushID(i);
        DrawStrip(draw, strips[static_cast<std::size_t>(i)], x0 + static_cast<float>(i) * row.stride - row.offset,
                  row.width, rows);
        ImGui::PopID();
    }
    if (row.scrolling) ImGui::PopClipRect();
    DrawStrip(draw, strips[strips.size() - 2], x0 + row.refX, row.width, rows);
    const float masterX = x0 + row.masterX;
    draw->AddLine(ImVec2(masterX - 4.5f, rows.top + 4), ImVec2(masterX - 4.5f, rows.bottom - 4),
                  PaletteColor(kPaletteSeparator, 0xFF));
    DrawStrip(draw, strips.back(), masterX, row.width, rows);
    // Comes after gestures.scrollOffset was stored above, so the offset from a thumb drag is not
    // overwritten before the next frame reads it.
    if (row.scrolling && row.overflow > 0) DrawScrollBar(draw, row, ImVec2(x0, rows.bottom + 2));
}

}  // namespace

void DrawMixerTab(ImDrawList*, const UILayout& layout) {
    // ImGui reads a child size of zero as "use the remaining space", so both sides are kept at 1
    // px or more.
    const ImVec2 size(std::max(layout.panelW, 1.0f), std::max(layout.topH, 1.0f));
    // The flags stop ImGui from scrolling the child itself, leaving the wheel to DrawStrips.
    ImGui::BeginChild("##mixer_panel", size, false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetWindowPos();
    draw->AddRectFilled(origin, ImVec2(origin.x + size.x, origin.y + size.y), PaletteColor(kPalettePanelFill, 0xFF));
    {
        StyleScope font;
        font.Font(gApp.fontBody);
        // Starting empty keeps strips from piling up across frames, and leaves controls that are
        // not drawn this time at their -1 marks.
        lastFrame = MixerFrame();
        lastFrame.panelMin = origin;
        lastFrame.panelMax = ImVec2(origin.x + size.x, origin.y + size.y);

        // The meters follow the engine's peaks before any strip is drawn.
        AdvanceMixerMeters(gestures.meters, ReadMixerMeterInput(gEngine), LiveBusCount(gDoc.trackLayout),
                           ImGui::GetIO().DeltaTime);

        draw->AddText(ImVec2(origin.x + 16, origin.y + 10), PaletteColor(kPaletteText, 0xFF), "MIXER");
        DrawDeconToggle(draw, ImVec2(origin.x + 16 + TextWidth("MIXER") + 10, origin.y + 6));

        const float inner = size.x - 32;
        // The strips get 58% of the inner width and the reverb box the rest after an 8 px gap. At
        // 1000 px, inner is 968 and the strip area about 561, so the box runs from about 585 to
        // 984.
        const float stripArea = 0.58f * inner;
        DrawStrips(draw, origin, size, stripArea);
        DrawMixerReverbPanel(draw, ImVec2(origin.x + 16 + stripArea + 8, origin.y + 28),
                             ImVec2(origin.x + 16 + inner, std::max(origin.y + size.y - 16, origin.y + 30)), lastFrame);
    }
    // ImGui needs EndChild whatever BeginChild returned, so there is no early exit above.
    ImGui::EndChild();
}

// Refers to the live record, which the next DrawMixerTab overwrites; copy it to compare two
// frames.
const MixerFrame& LastMixerFrame() { return lastFrame; }

// Drops the scroll position, meters, bypass memory and any unsaved-drag mark together with the
// fader column's own state. The engine and the preferences are not touched here.
void ResetMixerTabState() {
    gestures = MixerGestures();
    lastFrame = MixerFrame();
    ResetMixerFaderState();
}

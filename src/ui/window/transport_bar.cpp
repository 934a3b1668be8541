/*
 * Draws the transport bar as one child window with three groups: event and placement buttons at
 * the left, playback and timecode in the centre, Build, unlock-all and the monitor at the right.
 * The centre is measured first, because the left group falls back to icons when it would run into
 * it. The right group is laid out inwards from the right edge, each button returning its left edge
 * for the next. Document edits go through command functions, while monitor gain and mute are read
 * and stored directly on the engine. Eased values live in file-level variables, since the bar is
 * redrawn from scratch each frame.
 */
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/edit/chain_commands.h"
#include "app/edit/clip_bed_commands.h"
#include "app/edit/recipe_commands.h"
#include "app/edit/transport_controls.h"
#include "app/engine/playback_clock.h"
#include "app/frame/command_run.h"
#include "app/frame/timeline_commands.h"
#include "app/prefs/preferences_write.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/timeline_view.h"
#include "app/state/title_bar.h"
#include "audio/mix/mix_engine.h"
#include "foundation/display_curves.h"
#include "project/event.h"
#include "project/project_document.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"
#include "ui/window/main_strips.h"
#include "ui/window/transport_bar.h"

namespace {

// Kept between frames.
float shapeLabelFactor = 1.0f;
// The smoothed meter values of the last frame, from which the next smoothing step starts.
float meterLevelL = 0;
float meterLevelR = 0;
float meterReduction = 0;
// Strength of the glow around Build, from 0 (none) to 1 (full).
float buildGlow = 0;
float dragDb = 0;            // the monitor trim while the strip is dragged
// Remembers that the current drag changed the gain, so the preferences are written once on release
// and not on every mouse move.
bool gainChangedByDrag = false;

// The bar's accent, text and dim colours: the palette's on a light bar, fixed light ones on a dark bar.
struct BarColours {
    uint32_t accent, text, dim;
    bool dark;
};

BarColours ColoursOfBar() {
    const uint32_t bar = ThemePalette[kPaletteTransport];
    // Green alone, in bits 8 to 15 of the packed colour, decides whether the bar counts as light:
    // a green of 0x20 is 32, below 128, and gives the dark set.
    const bool light = ((bar >> 8) & 0xFF) >= 128;
    if (light) return {ThemePalette[kPaletteText], ThemePalette[kPaletteSecondaryText], ThemePalette[kPaletteDimText], false};
    return {0xFFD2D2D2, 0xFF9B9191, 0xFF695F5F, true};
}

// Draws text centred in the last item.
void CentreIconInItem(ImFont* font, const char* icon, uint32_t colour) {
    // Reads the rectangle of the latest ImGui item, so it must be called straight after the item
    // it decorates. An item from 100 to 140 with an icon 16 wide puts the icon at (240 - 16) / 2 =
    // 112.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImVec2 size = font->CalcTextSizeA(font->FontSize, 1e9f, 0, icon);
    ImGui::GetWindowDrawList()->AddText(font, font->FontSize,
                                        ImVec2(0.5f * (min.x + max.x - size.x), 0.5f * (min.y + max.y - size.y)),
                                        colour, icon);
}

// The centre group's width, for the left group's room.
struct CentreSizes {
    float play, stop, step, gap, margin, timecode, width;
};

// Every size is a multiple of the font size s with a lower limit that keeps it clickable. At s 14
// the limits win throughout: play 26, stop 20, step 22, gap 6 and margin 8, so the group is 118
// units plus the timecode's width.
CentreSizes MeasureCentre(float s, const std::string& timecode) {
    CentreSizes c;
    c.play = std::max(1.6f * s, 26.0f);
    c.stop = std::max(1.25f * s, 20.0f);
    c.step = std::max(1.35f * s, 22.0f);
    c.gap = std::max(0.4f * s, 6.0f);
    c.margin = std::max(0.5f * s, 8.0f);
    ImFont* large = FontOrCurrent(gApp.fontTitle);
    c.timecode = large->CalcTextSizeA(large->FontSize, 1e9f, 0, timecode.c_str()).x;
    // The terms follow the order in which DrawCentreGroup advances its x. A button or space added
    // there has to be added here too, or the group is no longer centred and the left group
    // misjudges its room.
    c.width = c.play + c.gap + c.stop + c.gap + c.step + c.margin + c.timecode + c.margin + c.step;
    return c;
}

void DrawMaterialPopup() {
    if (!ImGui::BeginPopup("##toolbarMaterial")) return;
    bool fontPushed = false;
    StyleScope style = PushPopupStyle(fontPushed);
    if (IconSelectable("\uF478", "Clip - one audio file", 0)) PlaceClipEvent();
    if (IconSelectable("\uF039", "Bed - fixed background layers", 1)) PlaceBedEvent();
    style.Pop();
    ImGui::EndPopup();
}

const char* ShapeIcon(int shape) {
    switch (shape) {
        case kShapeBloom: return "\uE52D";
        case kShapeContour: return "\uF7AD";
        case kShapeFill: return "\uF773";
        case kShapeClip: return "\uF478";
        case kShapeBed: return "\uF039";
        default: return "\uF525";  // Spot, Scatter
    }
}

void DrawPresetsPopup() {
    if (!ImGui::BeginPopup("##toolbarPresets")) return;
    bool fontPushed = false;
    StyleScope style = PushPopupStyle(fontPushed);
    // The message appears only when both lists are empty; otherwise a list without entries simply
    // leaves out its heading.
    if (RecipeList.empty() && ChainList.empty()) {
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(ThemePalette[kPaletteDimText]), "No recipes or chains saved");
    }
    if (!RecipeList.empty()) {
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(PaletteColor(kPaletteDimText, 120)), "Recipes");
        ImGui::Separator();
        for (int i = 0; i < static_cast<int>(RecipeList.size()); ++i) {
            if (IconSelectableEx(ShapeIcon(RecipeList[i].shape), RecipeList[i].name, false, i)) PlaceRecipe(i);
        }
    }
    if (!ChainList.empty()) {
        ImGui::Spacing();
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(PaletteColor(kPaletteDimText, 120)), "Chains");
        ImGui::Separator();
        for (int i = 0; i < static_cast<int>(ChainList.size()); ++i) {
            char label[96];
            // ImGui does not show what follows the ##, but it counts towards the row's id, so two
            // chains with the same name and event count still get different ids.
            std::snprintf(label, sizeof label, "%s, %d events##ch%d", ChainList[i].name,
                          static_cast<int>(ChainList[i].events.size()), i);
            if (ImGui::Selectable(label)) PlaceChain(i);
        }
    }
    style.Pop();
    ImGui::EndPopup();
}

// Shape buttons and the two placement popups; disabled as a whole in trace mode.
void DrawLeftGroup(const UILayout& layout, float s, float centreWidth, const BarColours& colours) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Contour's label sets the full width for all four shape buttons.
    const float full = 2 * style.FramePadding.x + ImGui::CalcTextSize("\uF7AD  Contour").x;
    const float icon = std::round(2 * style.FramePadding.y + ImGui::GetFontSize());
    const float gap = 0.25f * s;
    // Four full buttons with three gaps, room for the spaces between groups, two icon buttons, the
    // left margin of 12 and 24 to spare. With full 80, icon 20 and s 14 that is 420.5. With a
    // centre 218 wide, a 1280 display leaves 531 and shows the labels, while a 1000 display leaves
    // 391 and shows icons.
    const float needed = 4 * full + 3 * gap + 4 * gap + 2 * icon + 12 + 24;
    // The test uses the full width and not the current animated one, so the buttons' shrinking
    // cannot change its result and make them swing back and forth.
    const float target = needed <= layout.displayW / 2 - centreWidth / 2 ? 1.0f : 0.0f;
    if (EaseLabelFactor(shapeLabelFactor, target, ImGui::GetIO().DeltaTime)) gApp.uiAnimating = true;
    // The label gives way to the bare icon partway through the animation, while the width goes on
    // changing smoothly.
    const bool fullLabels = shapeLabelFactor > 0.55f;
    const float height = ImGui::GetFrameHeight();
    const float y = 0.5f * (layout.transportH - height);

    ImGui::BeginDisabled(IsTraceMode(gApp));
    float x = 12;
    for (int j = 0; j < 4; ++j) {
        const int shape = ShapeOfButton(j);
        // Blends between the two widths: with full 80 and icon 20, a factor of 0.5 gives 50.
        const float width = (full - icon) * shapeLabelFactor + icon;
        const uint32_t kind = EventKindColor(shape, 255);
        StyleScope scope;
        // The kind's colour tints the button at rising opacity: alpha 71 at rest, 107 under the
        // mouse and 140 while pressed.
        scope.Color(ImGuiCol_Button, EventKindColor(shape, static_cast<int>(0.28f * 255)))
            .Color(ImGuiCol_ButtonHovered, EventKindColor(shape, static_cast<int>(0.42f * 255)))
            .Color(ImGuiCol_ButtonActive, EventKindColor(shape, static_cast<int>(0.55f * 255)))
            .Color(ImGuiCol_Text, kind);
        char label[64];
        if (fullLabels) {
            std::snprintf(label, sizeof label, "%s  %s##shp%d", ShapeIcon(shape), EventShapeName(shape), j);
        } else {
            std::snprintf(label, sizeof label, "##shp%d", j);
        }
        ImGui::SetCursorPos(ImVec2(x, y));
        // The command takes the button's index j, while the icon, name and colour take the shape
        // that ShapeOfButton gives for it. The two numbers must not be swapped.
        if (ImGui::Button(label, ImVec2(width, height))) AddShapeEventAtPlayhead(j);
        if (!fullLabels) CentreIconInItem(ImGui::GetFont(), ShapeIcon(shape), kind);
        if (ImGui::IsItemHovered()) ShowTooltip("Add %s event at playhead", EventShapeName(shape));
        x += width + gap;
    }
    // The loop leaves a gap after the last button; it is taken back here in favour of the wider
    // space before the next group.
    x += 0.75f * s - gap;
    ImGui::SetCursorPos(ImVec2(x, y));
    {
        // The inner block confines these styles to the one button, so the popup drawn below does
        // not take on the accent text colour.
        StyleScope toggle = PushLibraryToggleStyle();
        StyleScope text;
        text.Color(ImGuiCol_Text, colours.accent);
        if (ImGui::Button("\uF067##placeMaterial", ImVec2(icon, height))) ImGui::OpenPopup("##toolbarMaterial");
    }
    if (ImGui::IsItemHovered()) ShowTooltip("Place a Clip or a Bed");
    DrawMaterialPopup();
    x += icon + 0.75f * s;
    ImGui::SetCursorPos(ImVec2(x, y));
    bool openPresets = false;
    {
        StyleScope toggle = PushLibraryToggleStyle();
        StyleScope text;
        text.Color(ImGuiCol_Text, colours.accent);
        openPresets = ImGui::Button("\uF682##presetRecall", ImVec2(icon, height));
    }
    // Taken straight after the button, while that is still the latest item. The popup opens 2
    // units below the button's lower-left corner.
    const ImVec2 presetsCorner(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y + 2);
    if (ImGui::IsItemHovered()) ShowTooltip("Place recipe or chain at playhead");
    if (openPresets) {
        // The position applies to the next window begun, which is the popup in DrawPresetsPopup,
        // so no other window may be begun in between.
        ImGui::SetNextWindowPos(presetsCorner);
        ImGui::OpenPopup("##toolbarPresets");
    }
    // Equal minimum and maximum widths fix the popup's width, 196 units at s 14. Its height
    // follows the rows up to half the display, and longer lists scroll.
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(14 * s, 180.0f), 0),
                                        ImVec2(std::max(14 * s, 180.0f), 0.5f * ImGui::GetIO().DisplaySize.y));
    DrawPresetsPopup();
    ImGui::EndDisabled();
}

// Play, stop, the frame steps and the timecode, centred on the bar.
void DrawCentreGroup(const UILayout& layout, const CentreSizes& c, const std::string& timecode,
                     const BarColours& colours) {
    ImFont* large = FontOrCurrent(gApp.fontTitle);
    ImFont* small = ImGui::GetFont();
    float x = 0.5f * layout.displayW - 0.5f * c.width;
    const float cy = 0.5f * layout.transportH;
    // Places a square button centred on the bar's height and moves x past it, so the order of the
    // calls below is the layout from left to right. The button stays the latest item, which the
    // hover test and CentreIconInItem after each call depend on.
    const auto place = [&](const char* id, float size) {
        ImGui::SetCursorPos(ImVec2(x, cy - 0.5f * size));
        const bool clicked = ImGui::InvisibleButton(id, ImVec2(size, size));
        x += size;
        return clicked;
    };
    if (place("##play", c.play)) TogglePlayback();
    CentreIconInItem(large, gApp.playing ? "\uF28B" : "\uF144", ImGui::IsItemHovered() ? colours.text : colours.accent);
    x += c.gap;
    if (place("##stop", c.stop)) StopAndRewind();
    CentreIconInItem(small, "\uF28D", ImGui::IsItemHovered() ? colours.text : colours.dim);
    x += c.gap;
    if (place("##fback", c.step)) StepPlayheadFrames(gApp, gDoc.fps, gDoc.totalDuration, -1);
    CentreIconInItem(small, "\uF048", ImGui::IsItemHovered() ? colours.accent : colours.text);
    x += c.margin;
    const ImVec2 origin = ImGui::GetWindowPos();
    // The draw list works in screen coordinates, so the window's origin is added, whereas
    // SetCursorPos takes positions within the window. The timecode is plain drawing and no item,
    // so x has to be moved past it by hand.
    ImGui::GetWindowDrawList()->AddText(large, large->FontSize,
                                        ImVec2(origin.x + x, origin.y + cy - 0.5f * large->FontSize), colours.text,
                                        timecode.c_str());
    x += c.timecode + c.margin;
    if (place("##ffwd", c.step)) StepPlayheadFrames(gApp, gDoc.fps, gDoc.totalDuration, 1);
    CentreIconInItem(small, "\uF051", ImGui::IsItemHovered() ? colours.accent : colours.text);
}

// The Build button with its glow; returns its left edge.
float DrawBuildButton(const UILayout& layout, float s) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImFont* small = FontOrCurrent(gApp.fontSmall);
    const float width = std::max(7.5f * s, 80.0f);
    const float height = 2 * style.FramePadding.y + small->FontSize;
    const float x = layout.displayW - 12 - width;
    const float y = 0.5f * (layout.transportH - height);
    // Whether Build can be pressed, its label and its tooltip are all decided in one place, from
    // the document, whether the library holds palettes, and whether an export or a picture read is
    // running.
    const BuildButtonState state = GetBuildButtonState(gDoc, !gLibrary.palettes.empty(), gApp.exportJob.running.load(),
                                                       gApp.pictureReadRunning.load());
    ImGui::SetCursorPos(ImVec2(x, y));
    bool hovered = false;
    {
        StyleScope accent = PushAccentButtonStyle();
        StyleScope font;
        font.Font(gApp.fontEmphasis);
        ImGui::BeginDisabled(!state.enabled);
        char label[32];
        std::snprintf(label, sizeof label, "%s##build", state.label);
        if (ImGui::Button(label, ImVec2(width, height))) PressBuildButton();
        ImGui::EndDisabled();
        // ImGui reports no hover on a disabled item unless asked to. The flag lets a disabled
        // Build button still show its tooltip, if the state provides for one.
        hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    }
    if (hovered && (state.enabled || state.tooltipWhenDisabled)) ShowTooltip("%s", state.tooltip);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float target = state.enabled && hovered ? 1.0f : 0.0f;
    // Covers a share of the remaining distance in proportion to the frame time: at 60 frames a
    // second a fifth, so the glow goes 0, 0.2, 0.36. The limit of 1 stops a long frame from
    // overshooting the target.
    buildGlow += (target - buildGlow) * std::min(12.0f * ImGui::GetIO().DeltaTime, 1.0f);
    // Keeps uiAnimating set until the glow has practically reached its target.
    if (std::fabs(target - buildGlow) > 0.004f) gApp.uiAnimating = true;
    if (buildGlow > 0.02f) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const int alphas[3] = {static_cast<int>(42 * buildGlow), static_cast<int>(29 * buildGlow),
                               static_cast<int>(16 * buildGlow)};
        // Three outlines 2, 4 and 6 units outside the button, each fainter and rounder than the
        // one before, look like a soft halo.
        for (int k = 0; k < 3; ++k) {
            const float out = 2.0f * (k + 1);
            draw->AddRect(ImVec2(min.x - out, min.y - out), ImVec2(max.x + out, max.y + out),
                          PaletteColor(kPaletteAccent, alphas[k]), 5.0f + 2.0f * k, 0, 2.0f);
        }
    }
    return x;
}

// The unlock-all button left of Build; returns its left edge.
float DrawUnlockButton(float buildX, float buildY, float buildHeight, float s, const BarColours& colours) {
    // The width comes from the body font's height, while the button's height is passed in so that
    // it matches Build's.
    const float size = 2 * ImGui::GetStyle().FramePadding.y + FontOrCurrent(gApp.fontBody)->FontSize;
    const float x = buildX - 0.4f * s - size;
    ImGui::SetCursorPos(ImVec2(x, buildY));
    const int locked = CountLockedEvents(gDoc);
    StyleScope style;
    style.Color(ImGuiCol_Button, ThemePalette[kPaletteButton])
        .Color(ImGuiCol_ButtonHovered, ThemePalette[kPaletteButtonHovered])
        .Color(ImGuiCol_ButtonActive, ThemePalette[kPaletteButtonHovered]);
    // The click is only remembered here, because it counts solely when something is locked. With
    // no locked events the button dims its icon and does nothing.
    const bool clicked = ImGui::Button("##tblock", ImVec2(size, buildHeight));
    style.Pop();
    if (locked == 0) {
        CentreIconInItem(ImGui::GetFont(), "\uF09C", WithAlpha(colours.dim, 80));
        if (ImGui::IsItemHovered()) ShowTooltip("All events unlocked");
    } else {
        CentreIconInItem(ImGui::GetFont(), "\uF023", PaletteColor(kPaletteAccent, 200));
        if (ImGui::IsItemHovered()) ShowTooltip("Unlock all (%d locked)", locked);
        if (clicked) UnlockAllEvents();
    }
    return x;
}

// The monitor's speaker icon, gain strip and meters, right-aligned at `right`.
void DrawMonitor(const UILayout& layout, float right, float s, const BarColours& colours) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetWindowPos();
    const float width = std::max(5 * s, 60.0f);
    const float height = std::max(1.1f * s, 16.0f);
    const float x = right - std::max(3 * s, 40.0f) - width;
    const float y = 0.5f * (layout.transportH - height);
    // Gain and mute are read once for the whole function, so a change made by the mouse below
    // shows in the icon, tooltip and marker from the next frame on.
    const float gain = gEngine.monitorGain.load();
    const bool muted = gEngine.muted.load();
    const float db = MonitorGainToDb(gain);

    // Speaker icon and its mute button.
    ImFont* small = FontOrCurrent(gApp.fontSmall);
    const char* speaker = muted ? "\uF6A9" : "\uF028";
    const ImVec2 iconSize = small->CalcTextSizeA(small->FontSize, 1e9f, 0, speaker);
    const float iconX = x - 4 - iconSize.x;
    const float iconY = 0.5f * (layout.transportH - iconSize.y);
    uint32_t iconColour = WithAlpha(colours.accent, 180);
    if (muted) {
        iconColour = PaletteColor(kPaletteMixerToggleOn, 235);
    } else if (gain > 1.0009f) {
        // The full accent marks a monitor boosted above 0 dB. The small margin over 1 keeps a gain
        // that is off by mere rounding from counting as a boost.
        iconColour = PaletteColor(kPaletteAccent, 255);
    }
    draw->AddText(small, small->FontSize, ImVec2(origin.x + iconX, origin.y + iconY), iconColour, speaker);
    ImGui::SetCursorPos(ImVec2(iconX - 3, iconY - 2));
    // The clickable area reaches 3 units past the icon at each side and 2 above and below.
    if (ImGui::InvisibleButton("##monMute", ImVec2(iconSize.x + 6, iconSize.y + 4))) gEngine.muted.store(!muted);
    const auto monitorTooltip = [&] {
        if (muted) {
            ShowTooltip("Monitor muted");
        } else {
            ShowTooltip("Monitor: %+.1f dB", db);
        }
    };
    if (ImGui::IsItemHovered()) monitorTooltip();

    // The strip: double-click resets, dragging trims.
    ImGui::SetCursorPos(ImVec2(x, y));
    ImGui::InvisibleButton("##monitorTr", ImVec2(width, height));
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    // Tested before the drag, so the frame of the double-click sets the gain to 1, which is 0 dB,
    // and does not also trim it.
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        gEngine.monitorGain.store(1.0f);
        SavePrefs();
    } else if (active) {
        if (ImGui::IsItemActivated()) dragDb = db;
        const float dx = ImGui::GetIO().MouseDelta.x;
        if (dx != 0) {
            float newGain = gain;
            // The drag is tracked in dB over the strip's width. DragMonitorGain returns the new
            // trim to carry into the next frame and hands back the matching gain through its last
            // argument.
            dragDb = DragMonitorGain(dragDb, dx, width, newGain);
            gEngine.monitorGain.store(newGain);
            gainChangedByDrag = true;
        }
    }
    // Saves once when the mouse button is released. A press that never moved the gain leaves the
    // flag down and writes nothing here.
    if (ImGui::IsItemDeactivated() && gainChangedByDrag) {
        gainChangedByDrag = false;
        SavePrefs();
    }
    if (hovered || active) monitorTooltip();

    // Meters.
    const float dt = ImGui::GetIO().DeltaTime;
    const bool playing = gEngine.playing.load();
    // While the engine is not playing the meters are fed 0, so they do not stay at the last peak.
    meterLevelL = SmoothMeter(meterLevelL, playing ? gEngine.peakLeft.load() : 0.0f, dt);
    meterLevelR = SmoothMeter(meterLevelR, playing ? gEngine.peakRight.load() : 0.0f, dt);
    meterReduction = SmoothMeter(meterReduction, playing ? gEngine.gainReduction.load() : 0.0f, dt);
    // Two bars with 2 units between them fill the strip: height 16 gives bars of 7, starting at 0
    // and 9.
    const float barHeight = (height - 2) / 2;
    const uint32_t background = colours.dark ? 0xFF171414 : ThemePalette[kPaletteFrame];
    const float levels[2] = {meterLevelL, meterLevelR};
    for (int k = 0; k < 2; ++k) {
        const float top = origin.y + y + k * (barHeight + 2);
        const ImVec2 a(origin.x + x, top);
        draw->AddRectFilled(a, ImVec2(a.x + width, top + barHeight), background, 2.0f);
        const float level = MeterPositionFromAmplitude(levels[k]) * width;
        if (level > 0.5f) {
            // The bar's length comes from its own channel, but its colour also depends on the gain
            // reduction, which both channels share.
            draw->AddRectFilled(a, ImVec2(a.x + level, top + barHeight),
                                ThemePalette[MeterColourEntry(levels[k], meterReduction)], 2.0f);
        }
    }

    // Gain marker: 0 dB sits at 0.6 of the strip.
    const float p = origin.x + x + std::clamp((db + 30) / 50, 0.0f, 1.0f) * width;
    const float zero = origin.x + x + 0.6f * width;
    const float top = origin.y + y;
    // A boost is tinted from the 0 dB line to the marker. Below 0 dB there is no tint, so p is
    // right of zero whenever this draws.
    if (gain > 1.0009f) draw->AddRectFilled(ImVec2(zero, top), ImVec2(p, top + height), PaletteColor(kPaletteAccent, 60));
    draw->AddLine(ImVec2(zero, top), ImVec2(zero, top + height), WithAlpha(colours.accent, 150));
    const bool lit = hovered || active;
    const ImVec2 knobMin(p - 4.5f, top - 2);
    const ImVec2 knobMax(p + 4.5f, top + height + 2);
    // The shadow, one unit down and right, has to be drawn before the knob that covers most of it;
    // the grip lines and the lit outline follow on top.
    draw->AddRectFilled(ImVec2(knobMin.x + 1, knobMin.y + 1), ImVec2(knobMax.x + 1, knobMax.y + 1), 0x46000000, 3.0f);
    uint32_t fill = colours.dark ? 0xFF8E8784 : 0xFF827A78;
    if (lit) fill = colours.dark ? 0xFFF4F0EE : 0xFF443C3A;
    draw->AddRectFilled(knobMin, knobMax, fill, 3.0f);
    draw->AddRect(knobMin, knobMax, colours.dark ? 0xC80E0A0A : 0xC8221C1C, 3.0f);
    const uint32_t grip = colours.dark ? 0xD2484240 : 0xDCD2CAC8;
    for (float offset : {-1.5f, 1.5f}) {
        draw->AddLine(ImVec2(p + offset, knobMin.y + 3), ImVec2(p + offset, knobMax.y - 3), grip);
    }
    if (lit) draw->AddRect(knobMin, knobMax, PaletteColor(kPaletteAccent, 180), 3.0f, 0, 1.5f);
}

}  // namespace

void DrawTransportBar(const UILayout& layout) {
    ImGui::SetCursorPos(ImVec2(0, layout.titleH + layout.topH));
    // The child window makes cursor positions relative to the bar's top-left corner, which is what
    // the groups' x and y are based on.
    ImGui::BeginChild("##transport", ImVec2(layout.displayW, layout.transportH), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetWindowPos();
    const ImVec2 end(origin.x + layout.displayW, origin.y + layout.transportH);
    // The draw list paints in order, so the background comes before every button and icon.
    draw->AddRectFilled(origin, end, PaletteColor(kPaletteTransport, 255));
    draw->AddLine(origin, ImVec2(end.x, origin.y), PaletteColor(kPaletteSeparator, 255));
    draw->AddLine(ImVec2(origin.x, end.y - 1), ImVec2(end.x, end.y - 1), PaletteColor(kPaletteSeparator, 255));

    const BarColours colours = ColoursOfBar();
    StyleScope scope;
    // The small font must be in force before s is read, because s scales almost every width and
    // gap in the bar.
    scope.Font(gApp.fontSmall).Value(ImGuiStyleVar_FrameRounding, 3.0f);
    const float s = ImGui::GetFontSize();
    const std::string timecode = TransportTimecode(gDoc.startTC, gApp.playhead, gDoc.fps);
    const CentreSizes centre = MeasureCentre(s, timecode);

    DrawLeftGroup(layout, s, centre.width, colours);
    DrawCentreGroup(layout, centre, timecode, colours);

    // Right group, from the right edge: Build, unlock-all, the monitor.
    const float buildX = DrawBuildButton(layout, s);
    // Still Build's rectangle, since DrawBuildButton adds no item of its own after the button.
    // These are screen coordinates, so the origin is subtracted before they are passed on as a
    // position within the window.
    const ImVec2 buildMin = ImGui::GetItemRectMin();
    const ImVec2 buildMax = ImGui::GetItemRectMax();
    const float unlockX = DrawUnlockButton(buildX, buildMin.y - origin.y, buildMax.y - buildMin.y, s, colours);
    // One frame drawn 3 units outside the pair ties unlock-all and Build together.
    draw->AddRect(ImVec2(origin.x + unlockX - 3, buildMin.y - 3), ImVec2(buildMax.x + 3, buildMax.y + 3),
                  PaletteColor(kPaletteSeparator, 80), 5.0f);
    DrawMonitor(layout, unlockX, s, colours);
    // The font and rounding were pushed inside the child window, so they are popped before it
    // ends; ImGui expects each window to leave its stacks as it found them.
    scope.Pop();
    ImGui::EndChild();
}

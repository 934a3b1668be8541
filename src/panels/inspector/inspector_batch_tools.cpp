/*
 * Draws the tools that edit a whole selection: a row of toggles, then the keyword and palette rows
 * or the open panner, and a bottom row of values. DrawInspectorBatchTools works out where the rows
 * go from the metrics. The controls read a summary of the selection from app/edit afresh and send
 * a change back as a command, so what stays here is typed text, hover flags and the list of noted
 * places. Buttons are placed, drawn, noted and then given a tooltip, in that order, because noting
 * and hovering ask ImGui about the last item.
 */
#include "panels/inspector/inspector_batch_tools.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/edit/batch_event_commands.h"
#include "app/edit/event_menu_commands.h"
#include "app/edit/event_property_commands.h"
#include "app/edit/pan_commands.h"
#include "app/frame/timeline_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "foundation/short_text.h"
#include "library/records/sound_library.h"
#include "panels/common/palette_filter_button.h"
#include "panels/common/spatial_panner.h"
#include "project/bus_layout.h"
#include "project/event.h"
#include "project/event_presets.h"
#include "project/project_document.h"
#include "ui/widgets/event_kind_glyphs.h"
#include "ui/widgets/keyword_autocomplete.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"
#include "ui/widgets/theme.h"

namespace {

constexpr int kBatchFilterIdBase = 7000;
// Recipe rows push 6000 plus their index as ImGui id, so two recipes with one name still get
// separate ids.
constexpr int kRecipeIdBase = 6000;

// The batch tools' own state between frames.
struct BatchToolsState {
    // Half-typed keywords wait here between frames until Enter sends them.
    char keywords[256] = {};
    char libFilter[512] = {};
    // Hover state of the last drawn frame, since a field's text colour has to be chosen before the
    // field itself is drawn.
    bool gainHovered = false;
    bool pitchHovered = false;
};
BatchToolsState batch;
std::vector<InspectorControlPlace> toolControls;

// Counts a disabled item as hovered too, so the rebuild button still explains itself when nothing
// can be rebuilt.
bool BatchHovered() { return ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled); }

// A square icon button in the toolbar style with the glyph in `colour`.
bool BatchIconButton(const char* glyph, const char* id, uint32_t colour, float b) {
    StyleScope style = PushToolbarButtonStyle();
    style.Color(ImGuiCol_Text, colour);
    // ImGui shows the part before ## but hashes the whole label, so a button whose glyph changes
    // with its state changes its id as well.
    return ImGui::Button((std::string(glyph) + id).c_str(), ImVec2(b, b));
}

// The added 0.5 makes the cast round to the nearest step: 0.12 becomes 31.1 and then 31.
uint32_t AccentAlpha(float alpha) { return PaletteColor(kPaletteAccent, static_cast<int>(alpha * 255.0f + 0.5f)); }

// Returns at once while the popup is closed. The popup's right edge lies 12 pixels inside the
// child's: with a child 300 wide and a font size of 13 it is 208 wide and starts at 80.
void DrawRecipePanel(const InspectorMetrics& m, ImVec2 buttonMax) {
    const float width = std::max(16.0f * ImGui::GetFontSize(), 200.0f);
    const ImVec2 origin = ImGui::GetWindowPos();
    ImGui::SetNextWindowPos(ImVec2(origin.x + m.width - 12.0f - width, buttonMax.y), ImGuiCond_Appearing);
    // Equal minimum and maximum widths pin the width; the height follows the content up to half
    // the display.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, 0.5f * ImGui::GetIO().DisplaySize.y));
    bool fontPushed = false;
    StyleScope style = PushPopupStyle(fontPushed);
    if (!ImGui::BeginPopup("##batchpresetpanel")) return;
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(PaletteColor(kPaletteSecondaryText, 255)),
                       "Apply recipe to %d events", static_cast<int>(gApp.selectedEvents.size()));
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    if (RecipeList.empty()) {
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(PaletteColor(kPaletteDimText, 255)), "No recipes saved");
    }
    // The choice is held until the loop ends, so the recipe is applied once, with the id stack
    // back in balance.
    int chosen = -1;
    for (int i = 0; i < static_cast<int>(RecipeList.size()); ++i) {
        ImGui::PushID(kRecipeIdBase + i);
        if (IconSelectableEx(EventKindGlyph(RecipeList[i].shape), RecipeList[i].name, false, i)) chosen = i;
        ImGui::PopID();
    }
    if (chosen >= 0) {
        ApplyRecipeToSelectedEvents(chosen);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// First row: mute, lock, rebuild, hero and, at the right end, the recipe button.
void DrawFirstRow(const InspectorMetrics& m) {
    const float b = m.button;
    // Taken once before the buttons, so the glyph, the tooltip and the value handed to a toggle
    // agree within the frame even after a click.
    const EventMenuState s = ComputeEventMenuState();
    const bool allMuted = AllSelectedMuted();
    float x = m.pad;
    ImGui::SetCursorPos(ImVec2(x, m.pad));
    {
        StyleScope style;
        const float a0 = allMuted ? 0.12f : 0.22f, a1 = allMuted ? 0.18f : 0.32f, a2 = allMuted ? 0.25f : 0.42f;
        style.Color(ImGuiCol_Button, AccentAlpha(a0))
            .Color(ImGuiCol_ButtonHovered, AccentAlpha(a1))
            .Color(ImGuiCol_ButtonActive, AccentAlpha(a2))
            .Color(ImGuiCol_Text, allMuted ? PaletteColor(kPaletteDimText, 80) : PaletteColor(kPaletteAccent, 200))
            .Value(ImGuiStyleVar_FrameRounding, 3.0f);
        if (ImGui::Button("\uF24D##bmute", ImVec2(b, b))) ToggleMuteSelected();
    }
    NoteInspectorTool("##bmute");
    if (BatchHovered()) ShowTooltip("%s", allMuted ? "Unmute all selected" : "Mute all selected");
    x += b + m.spacing;

    ImGui::SetCursorPos(ImVec2(x, m.pad));
    if (BatchIconButton(s.allLocked ? "\uF023" : "\uF09C", "##block",
                        PaletteColor(s.allLocked ? kPaletteSecondaryText : kPaletteDimText, 255), b)) {
        ToggleLockSelectedEvents(s.allLocked);
    }
    NoteInspectorTool("##block");
    if (BatchHovered()) ShowTooltip("%s", s.allLocked ? "Unlock all selected" : "Lock all selected");
    x += b + m.spacing;
    // With the panner open the row ends here and the recipe popup is not drawn; the panner takes
    // the space below.
    if (gApp.pannerOpen) return;

    ImGui::SetCursorPos(ImVec2(x, m.pad));
    const bool canRebuild = CanRebuildSelectedEvents();
    ImGui::BeginDisabled(!canRebuild);
    if (BatchIconButton("\uF021", "##brevise", PaletteColor(kPaletteSecondaryText, 255), b)) RebuildSelectedNonClips();
    ImGui::EndDisabled();
    NoteInspectorTool("##brevise");
    if (BatchHovered()) ShowTooltip("Rebuild selected events");
    x += b + m.spacing;

    ImGui::SetCursorPos(ImVec2(x, m.pad));
    if (BatchIconButton("\uF621", "##bhero",
                        s.allHero ? PaletteColor(kPaletteHero, 255) : PaletteColor(kPaletteDimText, 255), b)) {
        ToggleHeroSelectedEvents(s.allHero);
    }
    NoteInspectorTool("##bhero");
    if (BatchHovered()) ShowTooltip("%s", s.allHero ? "Clear Hero on all selected" : "Mark all selected as Hero");

    ImGui::SetCursorPos(ImVec2(m.pad + m.innerWidth - b, m.pad));
    if (BatchIconButton("\uF682", "##bpresetdrop", PaletteColor(kPaletteSecondaryText, 255), b)) {
        ImGui::OpenPopup("##batchpresetpanel");
    }
    // Read while the button is still the last item; the popup hangs from its lower edge.
    const ImVec2 buttonMax = ImGui::GetItemRectMax();
    NoteInspectorTool("##bpresetdrop");
    if (BatchHovered()) ShowTooltip("Apply recipe to all selected");
    DrawRecipePanel(m, buttonMax);
}

// Second row: keywords, palette filter and, below it, scale tune. Returns the y below the rows.
float DrawSecondRow(const InspectorMetrics& m) {
    // With pad 10, button 20 and spacing 6 the keyword row starts at 36 and the scale tune button
    // at 62, and 88 is returned as the top of the free area.
    const float b = m.button;
    const float y = m.pad + b + m.spacing;
    ImGui::SetCursorPos(ImVec2(m.pad, y));
    if (InputTextWithAutocomplete("##batchkw", "Set keywords for all…", batch.keywords, sizeof(batch.keywords),
                                  gLibrary.keywordIndex, m.innerWidth - b - m.spacing,
                                  ImGuiInputTextFlags_EnterReturnsTrue)) {
        // Enter applies the text and empties the field, which takes new keywords and does not show
        // those the events hold.
        SetKeywordsOfSelectedEvents(batch.keywords);
        batch.keywords[0] = '\0';
    }
    NoteInspectorTool("##batchkw");
    ImGui::SetCursorPos(ImVec2(m.pad + m.innerWidth - b, y));
    if (DrawPaletteFilter("##batchlibfilter", batch.libFilter, sizeof(batch.libFilter), gLibrary, b,
                          kBatchFilterIdBase)) {
        SetPaletteFilterOfSelectedEvents(batch.libFilter);
    }
    NoteInspectorTool("##batchlibfilter");
    const float tuneY = y + b + m.spacing;
    ImGui::SetCursorPos(ImVec2(m.pad + m.innerWidth - b, tuneY));
    const bool follow = SelectionFollowsScaleTune();
    {
        StyleScope style = PushToolbarButtonStyle();
        style.Color(ImGuiCol_Text, PaletteColor(follow ? kPaletteText : kPaletteDimText, 255));
        if (!follow) style.Color(ImGuiCol_Button, PaletteColor(kPaletteFrame, 255));
        if (ImGui::Button("\uF001##batchscaletune", ImVec2(b, b))) ToggleScaleTuneOfSelectedEvents();
    }
    NoteInspectorTool("##batchscaletune");
    if (BatchHovered()) {
        ShowTooltip("Pitch-tune to scale: %s - click to toggle", follow ? "Follow Project" : "Force Off");
    }
    return tuneY + b + m.spacing;
}

// The panner over the centre area, showing the first valid selected event.
void DrawBatchPanner(ImVec2 min, ImVec2 max) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    DrawRoundedOutline(draw, min, max, PaletteColor(kPaletteAccent, 255), 150);
    // An area of 218 by 150 gives min(200, 150) / 2 - 8 = 67. At a radius of 16 or less just the
    // outline is drawn.
    const float radius = std::min(max.x - min.x - 18, max.y - min.y) / 2 - 8;
    if (radius <= 16) return;
    bool manual = false;
    // Shown when no selected index is valid: automatic, at (0, 1, 0), shape 0.
    float x = 0, y = 1, z = 0;
    int shape = 0;
    for (int index : gApp.selectedEvents) {
        if (index < 0 || index >= static_cast<int>(gDoc.events.size())) continue;
        const Event& e = gDoc.events[index];
        manual = e.panManual, x = e.panX, y = e.panY, z = e.panZ, shape = e.shape;
        break;
    }
    const ImVec2 centre(0.5f * (min.x + max.x), 0.5f * (min.y + max.y));
    // The values shown come from one event, but the callbacks change the pan of the whole
    // selection.
    DrawPanner(
        kPannerAccent, centre, radius, "##batchspacepan", manual, x, y, z, shape,
        [](float px, float py) { MoveSelectionPan(px, py); }, [] { ResetSelectionPanToAuto(); },
        [](float h) { SetSelectionPanZ(h); });
}

// Lists the live buses in their display order, so the loop counts positions and looks up the bus
// at each. The tick goes to common; a negative common matches no bus.
void DrawBusPicker(int common) {
    bool fontPushed = false;
    StyleScope popup = PushPopupStyle(fontPushed);
    if (!ImGui::BeginPopup("##batchbuspick")) return;
    const TrackLayout& layout = gDoc.trackLayout;
    const int live = LiveBusCount(layout);
    for (int p = 0; p < live; ++p) {
        // With no live bus the loop does not run, so the clamp's upper limit cannot fall below its
        // lower one.
        const int bus = std::clamp(GetBusAtOrderPosition(layout, p), 0, live - 1);
        ImGui::PushID(p);
        if (ImGui::MenuItem(layout.buses[bus].name, nullptr, bus == common)) {
            // The command takes the bus's id, not its index or its position in the list.
            SetBusForSelectedEvents(layout.buses[bus].busId);
        }
        ImGui::PopID();
    }
    // The automatic choice is offered only if some selected event has an override, that is, a
    // groupOverride of 0 or more.
    bool anyOverride = false;
    for (int index : gApp.selectedEvents) {
        if (index >= 0 && index < static_cast<int>(gDoc.events.size()) && gDoc.events[index].groupOverride >= 0) {
            anyOverride = true;
        }
    }
    if (anyOverride) {
        ImGui::Separator();
        if (ImGui::MenuItem("Auto (by shape)")) SetBusForSelectedEvents(-1);
    }
    ImGui::EndPopup();
}

void DrawBatchBottomRow(const InspectorMetrics& m, float y) {
    const float b = m.button;
    // The fields share what the two buttons and the gaps leave: for an inner width of 200, button
    // 20 and spacing 6, each gets (148 - 6) / 2 = 71 and the row adds up to 200. The floor of two
    // button widths stops them from collapsing in a narrow child.
    const float fieldW = (std::max(m.innerWidth - 2 * b - 2 * m.spacing, 2 * b) - m.spacing) / 2;
    float x = m.pad;
    ImGui::SetCursorPos(ImVec2(x, y));
    // A local copy, written back only when the field reports a change, so merely drawing it edits
    // nothing.
    float dB = SelectionGainDb();
    {
        StyleScope style = InspectorFieldStyle(batch.gainHovered);
        ImGui::SetNextItemWidth(fieldW);
        // AlwaysClamp holds typed values to the range too; without it the limits bind just the
        // drag.
        if (ImGui::DragFloat("##batchgain", &dB, 0.1f, -24.0f, 0.0f, "%.1f dB", ImGuiSliderFlags_AlwaysClamp)) {
            SetSelectionGainDb(dB);
        }
    }
    NoteInspectorTool("##batchgain");
    batch.gainHovered = ImGui::IsItemHovered();
    if (BatchHovered()) ShowTooltip("Event volume (dB)");
    x += fieldW + m.spacing;

    ImGui::SetCursorPos(ImVec2(x, y));
    float semitones = SelectionPitchSemitones();
    {
        StyleScope style = InspectorFieldStyle(batch.pitchHovered);
        ImGui::SetNextItemWidth(fieldW);
        // ImGui rounds a dragged value to the format's precision, so %.0f yields whole semitones
        // although the drag speed is 0.5.
        if (ImGui::DragFloat("##batchpitch", &semitones, 0.5f, 0.0f, 24.0f, "±%.0f semi",
                             ImGuiSliderFlags_AlwaysClamp)) {
            SetSelectionPitchSemitones(semitones);
        }
    }
    NoteInspectorTool("##batchpitch");
    batch.pitchHovered = ImGui::IsItemHovered();
    if (BatchHovered()) ShowTooltip("Pitch variation (± semitones, 0=off)");
    x += fieldW + m.spacing;

    // The toggle wants screen units, while SetCursorPos takes child units; hence the window
    // position is added and the scroll taken off.
    const ImVec2 origin = ImGui::GetWindowPos();
    const ImVec2 at(origin.x + x - ImGui::GetScrollX(), origin.y + y - ImGui::GetScrollY());
    if (DrawPannerToggle(ImGui::GetWindowDrawList(), kPannerAccent, at, false, 0, 1, 0)) {
        // Flipped after the rows above were drawn, so the layout changes in the next frame while
        // the tooltip already names the new state.
        gApp.pannerOpen = !gApp.pannerOpen;
    }
    NoteInspectorTool("##spacemode");
    if (BatchHovered()) ShowTooltip("%s", gApp.pannerOpen ? "Close Panner (P)" : "Open Panner (P)");
    x += b + m.spacing;

    int colourBus = 0;
    const int common = SelectionCommonBus(&colourBus);
    const TrackLayout& layout = gDoc.trackLayout;
    // The dash remains when the selection has no common bus; the button's colour comes from
    // colourBus either way.
    char initials[8] = "\u2014";
    if (common >= 0) MakeInitials(layout.buses[common].name, initials, sizeof(initials));
    const uint32_t colour = GetTrackPaletteColor(layout.buses[colourBus].colorIdx);
    ImGui::SetCursorPos(ImVec2(x, y));
    {
        StyleScope style;
        style.Value(ImGuiStyleVar_FrameRounding, 3.0f)
            .Color(ImGuiCol_Button, ColorWithAlpha(colour, 140))
            .Color(ImGuiCol_ButtonHovered, ColorWithAlpha(colour, 191))
            .Color(ImGuiCol_ButtonActive, ColorWithAlpha(colour, 115))
            .Color(ImGuiCol_Text, PaletteColor(kPaletteText, 255));
        if (ImGui::Button((std::string(initials) + "##batchbusmenu").c_str(), ImVec2(b, b))) {
            ImGui::OpenPopup("##batchbuspick");
        }
    }
    NoteInspectorTool("##batchbusmenu");
    if (BatchHovered()) ShowTooltip("Bus for all selected - click to choose");
    DrawBusPicker(common);
}

}  // namespace

void ClearInspectorToolControls() { toolControls.clear(); }

void NoteInspectorTool(const char* id) {
    // Must follow its control directly, before another item replaces the rectangle ImGui holds.
    toolControls.push_back({id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
}

const std::vector<InspectorControlPlace>& LastInspectorToolControls() { return toolControls; }

void DrawInspectorBatchTools(const InspectorMetrics& m) {
    DrawFirstRow(m);
    const float b = m.button;
    // DrawSecondRow both draws its rows and gives the area's top; with the panner open it is
    // skipped and the area starts right below the first row.
    const float areaTop = gApp.pannerOpen ? m.pad + b + m.spacing : DrawSecondRow(m);
    // Counted up from the child's bottom: with height 300, pad 10, button 20 and spacing 6 the
    // bottom row starts at 270, the line lies at 264 and the area ends at 258.
    const float bottomY = m.height - m.pad - b;
    const float lineY = bottomY - m.spacing;
    const ImVec2 origin = ImGui::GetWindowPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 areaMin(origin.x + m.pad, origin.y + areaTop);
    const ImVec2 areaMax(origin.x + m.pad + m.innerWidth, origin.y + lineY - m.spacing);
    if (gApp.pannerOpen) {
        // A child too short for the rows leaves no area, and the panner is left out.
        if (areaMax.y > areaMin.y) DrawBatchPanner(areaMin, areaMax);
    } else if (areaMax.y - areaMin.y > b) {
        char text[48];
        std::snprintf(text, sizeof(text), "%d events selected", static_cast<int>(gApp.selectedEvents.size()));
        const ImVec2 size = ImGui::CalcTextSize(text);
        draw->AddText(ImVec2(0.5f * (areaMin.x + areaMax.x - size.x), 0.5f * (areaMin.y + areaMax.y - size.y)),
                      PaletteColor(kPaletteDimText, 255), text);
    }
    draw->AddLine(ImVec2(origin.x + m.pad, origin.y + lineY), ImVec2(origin.x + m.pad + m.innerWidth, origin.y + lineY),
                  PaletteColor(kPaletteSeparator, 60));
    DrawBatchBottomRow(m, bottomY);
}

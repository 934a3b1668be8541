/*
 * Draws the inspector panel and picks its content from the selection: a header row and a property
 * body for one valid event, the batch tools for two or more, a dim line of text otherwise. The
 * header returns the y where the body starts, and the two share an ImGui disabled scope: for a
 * muted event the header opens it and the body closes it, so they must run as a pair, in that
 * order, with the same muted value. Edits go out as commands by event index, while the selection,
 * the panner flag and the drag state are read from gApp.
 */
#include "panels/inspector/event_inspector.h"

#include <imgui.h>

#include <string>

#include "app/edit/batch_event_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "panels/inspector/event_properties.h"
#include "panels/inspector/inspector_batch_tools.h"
#include "panels/inspector/inspector_metrics.h"
#include "project/event.h"
#include "project/project_document.h"
#include "ui/widgets/event_kind_glyphs.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"

namespace {

void CentredDimText(const InspectorMetrics& m, const char* text) {
    const ImVec2 origin = ImGui::GetWindowPos();
    const ImVec2 textSize = ImGui::CalcTextSize(text);
    ImGui::GetWindowDrawList()->AddText(
        ImVec2(origin.x + 0.5f * (m.width - textSize.x), origin.y + 0.5f * (m.height - textSize.y)),
        PaletteColor(kPaletteDimText, 255), text);
}

// ImGui reports a disabled item as not hovered unless this flag is given, and the header's
// tooltips must also show on greyed buttons.
bool HeaderHovered() { return ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled); }

// A square icon button in the toolbar style with its glyph in `colour`.
bool HeaderIconButton(const char* label, uint32_t colour, float b) {
    StyleScope style = PushToolbarButtonStyle();
    style.Color(ImGuiCol_Text, colour);
    return ImGui::Button(label, ImVec2(b, b));
}

// Turns a fraction into a 0 to 255 alpha, rounded to nearest: 0.28 gives 71.4 + 0.5, cut to 71.
uint32_t KindAlpha(int shape, float alpha) { return EventKindColor(shape, static_cast<int>(alpha * 255.0f + 0.5f)); }

// The header row of the single event: mute, lock, rebuild, hero. A muted event leaves a disabled
// scope open after its mute button, which the body ends. Returns the y where the body starts.
float DrawEventHeaderRow(int eventIndex, const InspectorMetrics& m) {
    const float b = m.button;
    const Event& event = gDoc.events[eventIndex];
    const int shape = event.shape;
    const bool muted = event.muted;
    const char* kind = EventShapeName(shape);
    float x = m.pad;
    ImGui::SetCursorPos(ImVec2(x, m.pad));
    {
        StyleScope style;
        style.Value(ImGuiStyleVar_FrameRounding, 3.0f)
            .Color(ImGuiCol_Button, KindAlpha(shape, muted ? 0.12f : 0.28f))
            .Color(ImGuiCol_ButtonHovered, KindAlpha(shape, muted ? 0.18f : 0.42f))
            .Color(ImGuiCol_ButtonActive, KindAlpha(shape, muted ? 0.25f : 0.55f))
            .Color(ImGuiCol_Text, EventKindColor(shape, muted ? 80 : 220));
        if (ImGui::Button((std::string(EventKindGlyph(shape)) + "##shapemute").c_str(), ImVec2(b, b))) {
            ToggleEventMute(eventIndex);
        }
    }
    NoteInspectorTool("##shapemute");
    if (HeaderHovered()) {
        if (muted) {
            ShowTooltip("Unmute %s (M)", kind);
        } else {
            ShowTooltip("%s - click to mute (M)", kind);
        }
    }
    // The state of the frame start decides the scope, so a click does not unbalance it.
    if (muted) ImGui::BeginDisabled();
    x += b + m.spacing;

    ImGui::SetCursorPos(ImVec2(x, m.pad));
    // Clip and Bed events cannot be unlocked here: their lock is drawn disabled and they get no
    // rebuild button, so the hero button moves into that slot.
    const bool fixedLock = shape == kShapeClip || shape == kShapeBed;
    if (fixedLock) {
        ImGui::BeginDisabled();
        HeaderIconButton("\uF023##lock", PaletteColor(kPaletteSecondaryText, 255), b);
        ImGui::EndDisabled();
        NoteInspectorTool("##lock");
        if (!muted && HeaderHovered()) {
            ShowTooltip("%s", shape == kShapeClip ? "Clip events are always locked" : "Bed events are always locked");
        }
    } else {
        // A scene link takes precedence over the lock for the colour; the glyph still shows the
        // lock state alone.
        const uint32_t colour = event.sceneLink >= 0 ? PaletteColor(kPaletteSceneLink, 255)
                                : event.locked       ? PaletteColor(kPaletteSecondaryText, 255)
                                                     : PaletteColor(kPaletteDimText, 255);
        if (HeaderIconButton(event.locked ? "\uF023##lock" : "\uF09C##lock", colour, b)) ToggleEventLock(eventIndex);
        NoteInspectorTool("##lock");
        if (HeaderHovered()) {
            ShowTooltip("%s", gDoc.events[eventIndex].locked ? "Locked - click to unlock"
                                                             : "Click to lock (protect from rebuilding)");
        }
    }
    x += b + m.spacing;
    // With the panner open the row ends after mute and lock. The returned y is the same as for the
    // full row.
    if (gApp.pannerOpen) return m.pad + b + m.spacing;

    if (!fixedLock) {
        ImGui::SetCursorPos(ImVec2(x, m.pad));
        // Rebuilding needs a built document and no background task running; otherwise the button
        // stays visible but disabled.
        const bool canRebuild = gDoc.built && !gApp.busyTask.busy.load();
        ImGui::BeginDisabled(!canRebuild);
        if (HeaderIconButton("\uF021##revise", PaletteColor(kPaletteSecondaryText, 255), b)) RebuildEvent(eventIndex);
        ImGui::EndDisabled();
        NoteInspectorTool("##revise");
        if (!muted && HeaderHovered()) ShowTooltip("Rebuild this event");
        x += b + m.spacing;
    }

    ImGui::SetCursorPos(ImVec2(x, m.pad));
    const bool hero = gDoc.events[eventIndex].hero;
    if (HeaderIconButton("\uF621##hero", PaletteColor(hero ? kPaletteHero : kPaletteDimText, 255), b)) {
        ToggleEventHero(eventIndex);
    }
    NoteInspectorTool("##hero");
    if (HeaderHovered()) ShowTooltip("%s", hero ? "Hero - click to clear" : "Mark as Hero");
    return m.pad + b + m.spacing;
}

// The frame around the inspector while audio is dragged over the window and a Bed is inspected:
// brighter while the drop would land on it.
void DrawBedDropHighlight(ImVec2 origin, ImVec2 end) {
    // The selected index can be negative or past the end of the events, so it is checked before it
    // is used.
    const int primary = gApp.selectedEvent;
    if (!gApp.dragHasAudio || primary < 0 || primary >= static_cast<int>(gDoc.events.size())) return;
    if (gDoc.events[primary].shape != kShapeBed) return;
    // The foreground list is not clipped to the inspector's child windows, so the frame can lie 3
    // pixels outside the panel.
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    draw->AddRect(ImVec2(origin.x - 3, origin.y - 3), ImVec2(end.x + 3, end.y + 3),
                  PaletteColor(kPaletteAccent, gApp.dropOnBed ? 180 : 70), 6.0f, 0, 2.0f);
}

}  // namespace

void DrawEventInspector(const UILayout& layout) {
    const InspectorMetrics m = ComputeInspectorMetrics(layout);
    const ImVec2 size(m.width, m.height);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    // Cleared before any branch, so the header's NoteInspectorTool calls start afresh and nothing
    // is carried over when no event is shown.
    ClearInspectorToolControls();
    ImGui::BeginChild("##inspector", size, false, flags);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetWindowPos();
    const ImVec2 end(origin.x + size.x, origin.y + size.y);
    draw->AddRectFilled(origin, end, PaletteColor(kPalettePanelFill, 255));
    draw->AddRect(origin, end, PaletteColor(kPaletteSeparator, 255));
    DrawBedDropHighlight(origin, end);
    // Puts the inner child on the outer one's corner, so positions local to either window mean the
    // same place.
    ImGui::SetCursorPos(ImVec2(0, 0));
    ImGui::BeginChild("##inspscroll", size, false, flags);
    const int primary = gApp.selectedEvent;
    const bool primaryValid = primary >= 0 && primary < static_cast<int>(gDoc.events.size());
    const std::size_t selected = gApp.selectedEvents.size();
    if (selected == 1 && primaryValid) {
        // Read before the header, whose mute button may flip it. The body must get the value that
        // decided BeginDisabled, or the disabled scope would be closed without being opened, or
        // left open.
        const bool muted = gDoc.events[primary].muted;
        const float top = DrawEventHeaderRow(primary, m);
        DrawEventInspectorBody(primary, m, top, muted);
    } else if (selected >= 2) {
        DrawInspectorBatchTools(m);
    } else {
        // Also reached when one event is selected but its index is out of range.
        CentredDimText(m, "No event selected");
    }
    // ImGui wants EndChild for each BeginChild whatever that returned, so both run after every
    // branch.
    ImGui::EndChild();
    ImGui::EndChild();
}

/*
 * Draws the Project tab in immediate mode: the track layout rows, the timeline fields and the
 * musical scale pickers, rebuilt from gDoc and gApp on every call. What must outlive a frame (an
 * open rename, a row drag, half-typed text, the popup's mode) is kept in tab_. Most edits are
 * handed to command functions, while a few fields write the document or gApp directly. Clicks that
 * would change a list being walked are noted in local indices and carried out after the loop.
 * DrawProjectSettings empties the item rectangles first, and the widgets drawn after it fill them
 * again for FindProjectTabItem.
 */
#include "panels/project/project_tab.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "app/edit/bus_commands.h"
#include "app/edit/bus_template_commands.h"
#include "app/edit/project_settings_commands.h"
#include "app/edit/track_layout_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/undo.h"
#include "picture/video/video_reference.h"
#include "project/bus_layout.h"
#include "project/project_document.h"
#include "ui/widgets/keyword_autocomplete.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"

namespace {

constexpr const char* kIconEllipsis = "\xef\x85\x81";  // U+F141
constexpr const char* kIconCaretDown = "\xef\x83\x97";  // U+F0D7
constexpr const char* kIconClose = "\xef\x80\x8d";      // U+F00D

// A widget's bounding box in screen coordinates, as ImGui reports it for the last item.
struct ItemRect {
    ImVec2 min;
    ImVec2 max;
};

// The Layouts menu's modes and the name being typed.
struct LayoutsMenuState {
    // While set, clicking a layout in the list deletes it instead of applying it.
    bool editMode = false;
    // While set, the name field takes the place of the Edit and Save rows.
    bool savingMode = false;
    char name[64] = {};
    // Raised when the name field is about to appear and passed to it by pointer.
    bool focusRequest = false;
};

// A bus row's rename and the drag that reorders the rows.
struct TrackLayoutState {
    // An index into layout.buses, not a display position; -1 when no name is being edited.
    int renameBus = -1;
    char renameBuffer[32] = {};
    // Good for one frame: DrawBusName clears it once the field has been given the keyboard.
    bool renameFocus = false;
    bool renameSelectAll = false;
    // The display position where the dragged row started, not a bus index; -1 when nothing is
    // dragged.
    int dragPosition = -1;
};

// What the tab keeps from frame to frame.
struct ProjectTabState {
    // Keyed by widget label, with the bus index added for row items. A key noted twice keeps the
    // later rectangle.
    std::map<std::string, ItemRect> items;  // where the noted items were drawn this frame
    LayoutsMenuState layoutsMenu;
    TrackLayoutState busRows;
    std::map<std::string, std::array<char, 32>> timecodeBuffers;  // each timecode field's text
    char description[256] = {};
};
ProjectTabState tab_;

// Reads ImGui's last item, so it has to be called right after the widget it records, before
// another one is submitted.
void NoteItem(const std::string& key) { tab_.items[key] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }
// Makes one label distinct per bus: "##grip" for bus 2 becomes "##grip@2".
std::string BusKey(const char* label, int b) { return std::string(label) + "@" + std::to_string(b); }

uint32_t AccentColour() { return PaletteColor(kPaletteAccent, 255); }
uint32_t WarningColour() { return PaletteColor(kPaletteDanger, 255); }
uint32_t TextColour() { return PaletteColor(kPaletteText, 255); }

void ColouredText(uint32_t colour, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// Also tests the last item. Disabled widgets count as hovered here, which lets the locked
// framerate box explain why it is locked. The text goes through "%s", so a percent sign in it
// stays literal.
void TooltipWhenHovered(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ShowTooltip("%s", text);
}

// --- Layouts menu ----------------------------------------------------------------------------------

void DrawLayoutsPopupBody() {
    // A reference to the live list, so clicks are only remembered in the loop and acted on below
    // it; deleting inside the loop would shift the entries still to be drawn.
    std::vector<BusTemplate>& list = gApp.busTemplates;
    if (list.empty()) ColouredText(HeadingColour(), "No saved layouts yet");
    int deleteIndex = -1;
    int applyIndex = -1;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The index serves as the id, so two layouts with the same name still respond separately.
        ImGui::PushID(static_cast<int>(i));
        if (tab_.layoutsMenu.editMode) {
            const std::string label = std::string(kIconClose) + "  " + list[i].name;
            ImGui::PushStyleColor(ImGuiCol_Text, WarningColour());
            // Keeps the popup open, so several layouts can be deleted in a row.
            if (ImGui::Selectable(label.c_str(), false, ImGuiSelectableFlags_DontClosePopups)) deleteIndex = static_cast<int>(i);
            ImGui::PopStyleColor();
        } else {
            if (ImGui::MenuItem(list[i].name.c_str())) applyIndex = static_cast<int>(i);
            if (ImGui::IsItemHovered()) ShowTooltip("%s", DescribeLayoutApply(list[i]).c_str());
        }
        NoteItem("layout:" + list[i].name);
        ImGui::PopID();
    }
    if (deleteIndex >= 0) {
        DeleteSavedLayout(deleteIndex);
        // With an empty list the Edit/Done row is disabled and could no longer switch the mode
        // off, so it is switched off here.
        if (list.empty()) tab_.layoutsMenu.editMode = false;
    }
    if (applyIndex >= 0) ApplySavedLayout(applyIndex);

    // The list above is drawn in both modes; only the rows below it change. Confirming a name
    // saves, leaves the mode and closes the popup explicitly, because the name field is not a menu
    // item that would close it by itself.
    if (tab_.layoutsMenu.savingMode) {
        if (NameInputWithButton("tplsave", tab_.layoutsMenu.name, sizeof(tab_.layoutsMenu.name), "Save", 150,
                                &tab_.layoutsMenu.focusRequest)) {
            SaveBusesAsTemplate(tab_.layoutsMenu.name);
            tab_.layoutsMenu.savingMode = false;
            ImGui::CloseCurrentPopup();
        }
    } else {
        ImGui::BeginDisabled(list.empty());
        ImGui::PushStyleColor(ImGuiCol_Text, tab_.layoutsMenu.editMode ? AccentColour() : HeadingColour());
        if (ImGui::Selectable(tab_.layoutsMenu.editMode ? "Done##le" : "Edit…##le", false,
                              ImGuiSelectableFlags_DontClosePopups)) {
            tab_.layoutsMenu.editMode = !tab_.layoutsMenu.editMode;
        }
        ImGui::PopStyleColor();
        ImGui::EndDisabled();
        // The same key is used whether the row reads "Edit…" or "Done", so a lookup doesn't depend
        // on the mode.
        NoteItem("Edit##le");
        if (ImGui::Selectable("Save current layout as…", false, ImGuiSelectableFlags_DontClosePopups)) {
            // Starts from a proposed name, cut to 63 bytes plus the terminator if it is longer.
            // Edit mode is dropped so that a click in the list can't delete while a name is being
            // typed.
            std::snprintf(tab_.layoutsMenu.name, sizeof(tab_.layoutsMenu.name), "%s", ProposeLayoutName(list).c_str());
            tab_.layoutsMenu.savingMode = true;
            tab_.layoutsMenu.focusRequest = true;
            tab_.layoutsMenu.editMode = false;
        }
        NoteItem("Save current layout as…");
    }
    // The import row exists only when a file dialog function has been installed. An empty path
    // means no file was chosen, and nothing is imported.
    if (gApp.openFileDialog) {
        if (ImGui::Selectable("Import Pro Tools track list…")) {
            const std::string path = gApp.openFileDialog("Import Pro Tools Track List", "txt");
            if (!path.empty()) ImportTrackListLayout(path);
        }
        NoteItem("Import Pro Tools track list…");
    }
}

void DrawLayoutsMenu() {
    const std::string label = std::string("Layouts ") + kIconCaretDown;
    // Opening resets both modes, so the popup starts as a plain list even if it was last dismissed
    // halfway through naming a layout.
    if (ImGui::Button(label.c_str())) {
        ImGui::OpenPopup("##busTplMenu");
        tab_.layoutsMenu.savingMode = false;
        tab_.layoutsMenu.editMode = false;
    }
    NoteItem("Layouts");
    TooltipWhenHovered("Save, load or delete track layouts");
    bool fontPushed = false;
    // Pushed before BeginPopup so that the popup window itself picks up the style. The scope lasts
    // to the end of the function and so also covers the early return.
    StyleScope style = PushPopupStyle(fontPushed);
    if (!ImGui::BeginPopup("##busTplMenu")) {
        tab_.layoutsMenu.editMode = false;
        return;
    }
    DrawLayoutsPopupBody();
    ImGui::EndPopup();
}

// --- Bus rows --------------------------------------------------------------------------------------

// The summary cut with "…" until it fits room.
std::string FitText(ImFont* font, std::string text, float room) {
    // Measures without wrapping; 1e9 stands for unlimited width.
    auto width = [&](const std::string& s) { return font->CalcTextSizeA(font->FontSize, 1e9f, 0, s.c_str()).x; };
    if (width(text) <= room) return text;
    // Cuts from the end without leaving part of a UTF-8 character. For "aé" (61 C3 A9) the inner
    // loop drops A9 and stops at the lead byte C3, which the following test drops too, leaving
    // "a". The width is tested with the ellipsis included, since that is what will be drawn.
    while (!text.empty()) {
        do {
            text.pop_back();
        } while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80);
        if (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0xC0) text.pop_back();
        if (width(text + "…") <= room) return text + "…";
    }
    // Reached when even the ellipsis alone is wider than the room; it is returned anyway, so the
    // result can exceed the limit.
    return "…";
}

// Draws the coloured handle at the start of a row; p is the row's display position. The invisible
// button takes the mouse and the draw list paints over it, which leaves the button as ImGui's last
// item for DrawBusRow to query.
void DrawGrip(int p, const Bus& bus, float size) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##grip", ImVec2(size, size));
    const bool hovered = ImGui::IsItemHovered();
    // Latches the position on the first frame the grip is held. The test for a negative value
    // keeps a drag that is already running from being overwritten.
    if (ImGui::IsItemActive() && tab_.busRows.dragPosition < 0) tab_.busRows.dragPosition = p;
    const bool dragged = tab_.busRows.dragPosition == p;
    // The double modulo brings negative indices into range as well: with 8 colours, -1 gives (-1 +
    // 8) % 8 = 7, where a single % would give -1.
    const uint32_t colour = GetTrackPaletteColor(((bus.colorIdx % kTrackColorCount) + kTrackColorCount) % kTrackColorCount);
    const uint32_t alpha = dragged ? 0xD2 : hovered ? 0xFF : 0xEB;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(at, ImVec2(at.x + size, at.y + size), WithAlpha(colour, alpha), 4);
    const uint32_t lineColour = IM_COL32(255, 255, 255, hovered || dragged ? 255 : 0xBE);
    const float cx = at.x + size * 0.5f;
    const float half = size * 0.22f;
    for (float dy : {-2.5f, 2.5f}) {
        const float y = at.y + size * 0.5f + dy;
        draw->AddLine(ImVec2(cx - half, y), ImVec2(cx + half, y), lineColour, 1.7f);
    }
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        if (tab_.busRows.dragPosition < 0) ShowTooltip("Drag to reorder");
    }
}

// Shows the name as text, or as an input field while this bus is being renamed. A double click
// only sets the state; the field appears on the next frame, when the test at the top succeeds.
void DrawBusName(int b, Bus& bus, float fieldWidth) {
    if (tab_.busRows.renameBus == b) {
        ImGui::SetNextItemWidth(fieldWidth * 0.5f);
        if (tab_.busRows.renameFocus) {
            // Applies to the next widget submitted, so it has to come before InputText.
            ImGui::SetKeyboardFocusHere();
            tab_.busRows.renameFocus = false;
        }
        const bool enter = ImGui::InputText("##rn", tab_.busRows.renameBuffer, sizeof(tab_.busRows.renameBuffer),
                                            ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackAlways,
                                            SelectAllCallback, &tab_.busRows.renameSelectAll);
        NoteItem(BusKey("##rn", b));
        // Enter commits, and so does leaving the field after changing the text. Leaving it
        // unchanged falls to the branch below, which closes the field without calling RenameBus.
        if (enter || ImGui::IsItemDeactivatedAfterEdit()) {
            RenameBus(b, tab_.busRows.renameBuffer);
            tab_.busRows.renameBus = -1;
        } else if (ImGui::IsItemDeactivated()) {
            tab_.busRows.renameBus = -1;
        }
        return;
    }
    // strnlen stops at the array's size, so a name that fills the whole array without a terminator
    // is not read past its end.
    ImGui::TextUnformatted(bus.name, bus.name + strnlen(bus.name, sizeof(bus.name)));
    NoteItem(BusKey("name", b));
    if (!ImGui::IsItemHovered()) return;
    ShowTooltip("Double-click to rename");
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        tab_.busRows.renameBus = b;
        std::snprintf(tab_.busRows.renameBuffer, sizeof(tab_.busRows.renameBuffer), "%.*s",
                      static_cast<int>(strnlen(bus.name, sizeof(bus.name))), bus.name);
        tab_.busRows.renameFocus = true;
        tab_.busRows.renameSelectAll = true;
    }
}

// Draws the summary right-aligned against rightLimit, a screen x coordinate, on the same line as
// the name.
void DrawBusSummary(int b, float rightLimit) {
    const BusSummaryText text = DescribeBusDeclarations(b);
    // The text is measured and drawn with this same font; measuring with another one would put the
    // right edge in the wrong place.
    ImFont* font = gApp.fontSmall ? gApp.fontSmall : ImGui::GetFont();
    ImGui::SameLine();
    const float x = ImGui::GetCursorScreenPos().x;
    // At least 24 pixels are allowed even when a long name has used up the line, so the text may
    // then run past rightLimit.
    const float room = std::max(24.0f, rightLimit - x);
    const std::string shown = FitText(font, text.summary, room);
    const float width = font->CalcTextSizeA(font->FontSize, 1e9f, 0, shown.c_str()).x;
    // With x = 300, rightLimit = 500 and a text 120 wide, drawing starts at 380. The max keeps it
    // from moving left over the name when there is too little room.
    ImGui::SetCursorScreenPos(ImVec2(std::max(x, rightLimit - width), ImGui::GetCursorScreenPos().y));
    ImGui::PushFont(font);
    ColouredText(text.warning ? WarningColour() : text.accent ? AccentColour() : TextColour(), shown.c_str());
    ImGui::PopFont();
    NoteItem(BusKey("summary", b));
    if (!ImGui::IsItemHovered()) return;
    ShowTooltip("%s", text.tooltip.c_str());
    if (text.clickable && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) ToggleDeliveryPreview(ImGui::GetTime());
}

// The overflow menu; returns the request: 1 Duplicate, 2 Remove, 0 none.
int DrawBusOverflow(int b, float size, int busCount) {
    // A button without a background until it is hovered. The three colours are popped before the
    // popup is drawn, so the menu doesn't inherit them.
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, IM_COL32(255, 255, 255, 0x18));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, IM_COL32(255, 255, 255, 0x28));
    const std::string label = std::string(kIconEllipsis) + "##ovf";
    if (ImGui::Button(label.c_str(), ImVec2(size, size))) ImGui::OpenPopup("##busovf");
    ImGui::PopStyleColor(3);
    NoteItem(BusKey("##ovf", b));
    int request = 0;
    bool fontPushed = false;
    StyleScope style = PushPopupStyle(fontPushed);
    if (ImGui::BeginPopup("##busovf")) {
        if (ImGui::MenuItem("Duplicate")) request = 1;
        NoteItem(BusKey("Duplicate", b));
        // The last remaining bus gets no Remove entry.
        if (busCount > 1) {
            if (ImGui::MenuItem("Remove")) request = 2;
            NoteItem(BusKey("Remove", b));
        }
        ImGui::EndPopup();
    }
    return request;
}

// One track group line; returns true when its remove button was clicked.
bool DrawSlotLine(int b, int s, Bus& bus, float size, float fontSize, bool& repack) {
    // The count, format and label widgets edit this slot at once, but the repacking they call for
    // is only flagged through repack, and DrawOpenRow does it once after the row is drawn.
    BusSlot& slot = bus.slots[s];
    ImGui::PushID(s);
    ImGui::SetNextItemWidth(44);
    // DragInt works on a copy, and SetSlotTrackCount makes the change on each step of the drag.
    // The undo snapshot is tied to the moment the field becomes active, so a whole drag costs one
    // snapshot.
    int n = slot.trackCount;
    if (ImGui::DragInt("##n", &n, 0.1f, 1, kMaxSlotTracks, "%d")) SetSlotTrackCount(b, s, n);
    if (ImGui::IsItemActivated()) PushUndoSnapshot("Track Count");
    if (ImGui::IsItemDeactivatedAfterEdit()) repack = true;
    NoteItem(BusKey("##n", b) + "/" + std::to_string(s));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(84);
    if (ImGui::BeginCombo("##fmt", ChannelFormatName(slot.fmt))) {
        for (int f = 0; f < 4; ++f) {
            if (ImGui::Selectable(ChannelFormatName(f), f == slot.fmt)) SetSlotFormat(b, s, f);
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(7 * fontSize);
    // The field writes straight into the slot's label array with no command in between, which is
    // why the dirty flag and the undo snapshot are handled here.
    if (ImGui::InputTextWithHint("##lbl", "name", slot.label, sizeof(slot.label))) gApp.projectDirty = true;
    if (ImGui::IsItemActivated()) PushUndoSnapshot("Track Label");
    if (ImGui::IsItemDeactivatedAfterEdit()) repack = true;
    if (ImGui::IsItemHovered() && !ImGui::IsItemActive()) {
        const int nameLength = static_cast<int>(strnlen(bus.name, sizeof(bus.name)));
        // An empty label is shown in the example as "Name". With bus "Amb" and label "Wind" the
        // tooltip reads "Amb Wind 1", "Amb Wind 2".
        const char* label = slot.label[0] ? slot.label : "Name";
        const int labelLength = static_cast<int>(strnlen(label, sizeof(slot.label)));
        ShowTooltip("Optional group name - tracks deliver as\n\"%.*s %.*s 1\", \"%.*s %.*s 2\"…", nameLength, bus.name,
                    labelLength, label, nameLength, bus.name, labelLength, label);
    }
    ImGui::SameLine();
    const bool remove = ImGui::Button("×##rmslot", ImVec2(size, size));
    NoteItem(BusKey("##rmslot", b) + "/" + std::to_string(s));
    ImGui::PopID();
    return remove;
}

// Lists the event shapes whose home is this bus, each as a button that opens a picker for moving
// it to another bus.
void DrawHomes(int b, const Bus& bus) {
    const TrackLayout& layout = gDoc.trackLayout;
    ImGui::TextUnformatted("Homes:");
    for (int shape = 0; shape < kEventShapeCount; ++shape) {
        // Homes are stored as busId values, so they are compared with bus.busId and not with the
        // index b.
        if (shape == kShapeScatter || layout.shapeHome[shape] != bus.busId) continue;
        ImGui::SameLine();
        // The offset keeps these ids apart from the small slot numbers DrawSlotLine pushes under
        // the same row id.
        ImGui::PushID(2000 + shape);
        if (ImGui::SmallButton(EventShapeName(shape))) ImGui::OpenPopup("##homepick");
        NoteItem(BusKey(EventShapeName(shape), b));
        if (ImGui::IsItemHovered()) ShowTooltip("New %s events home here - click to move", EventShapeName(shape));
        bool fontPushed = false;
        StyleScope style = PushPopupStyle(fontPushed);
        if (ImGui::BeginPopup("##homepick")) {
            const int count = LiveBusCount(layout);
            for (int q = 0; q < count; ++q) {
                // The picker lists buses in display order and turns each position into an index
                // into layout.buses.
                const int target = BusAtDisplayPosition(layout, q);
                ImGui::PushID(q);
                // The current home carries the check mark, and choosing it again does nothing.
                if (ImGui::MenuItem(layout.buses[target].name, nullptr, target == b) && target != b) {
                    SetShapeHome(shape, layout.buses[target].busId);
                }
                NoteItem(BusKey("home", b) + ":" + EventShapeName(shape) + ">" + std::to_string(target));
                ImGui::PopID();
            }
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
}

// Draws what an expanded row holds: its track groups, the add button and the shape homes. A
// removal waits until the loop is done because it changes the slots being walked.
void DrawOpenRow(int b, Bus& bus, float size, float fontSize) {
    bool repack = false;
    int removeSlot = -1;
    // Limits the loop to the slot array even if the stored count is out of range.
    const int slots = std::clamp(bus.slotCount, 0, kMaxBusSlots);
    for (int s = 0; s < slots; ++s) {
        if (DrawSlotLine(b, s, bus, size, fontSize, repack)) removeSlot = s;
    }
    if (removeSlot >= 0) RemoveTrackGroup(b, removeSlot);
    if (bus.slotCount < kMaxBusSlots) {
        if (ImGui::Button("+ Track Group")) AddTrackGroup(b);
        NoteItem(BusKey("+ Track Group", b));
        TooltipWhenHovered("Add a track group");
    }
    DrawHomes(b, bus);
    // Runs last, so one repack covers the edits finished in this frame, and no slot line is drawn
    // after the tracks have moved.
    if (repack) RepackTracksAndRemapVoices();
}

// What the rows asked for during the loop. duplicate and remove hold bus indices, released holds a
// display position, and -1 means no request.
struct RowRequests {
    int duplicate = -1;
    int remove = -1;
    int released = -1;  // the display position whose grip was let go this frame
};

// Draws the row at display position p and appends its vertical midpoint to midpoints. Changes to
// the set or order of buses are only reported through requests, so the caller's loop stays valid.
void DrawBusRow(int p, float width, float fontSize, float fieldWidth, std::vector<float>& midpoints,
                RowRequests& requests) {
    TrackLayout& layout = gDoc.trackLayout;
    const int busCount = LiveBusCount(layout);
    const int b = BusAtDisplayPosition(layout, p);
    Bus& bus = layout.buses[b];
    const float size = ImGui::GetFrameHeight();
    // Ids come from the bus index rather than the display position, so the open flag and popups
    // belong to an entry of layout.buses, not to a place in the list.
    ImGui::PushID(b);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float pad = 6;
    ImGui::SetCursorScreenPos(ImVec2(top.x + pad, top.y + pad));
    // The group gathers the whole row, open part included, into one item whose rectangle gives the
    // row's height further down.
    ImGui::BeginGroup();
    DrawGrip(p, bus, size);
    NoteItem(BusKey("##grip", b));
    // Still refers to the grip's button: the release is seen on the frame the mouse lets go of it.
    if (tab_.busRows.dragPosition == p && ImGui::IsItemDeactivated()) requests.released = p;
    ImGui::SameLine();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID openId = ImGui::GetID("open");
    // The open flag lives in the window's ImGui storage, not in the project, and starts closed. It
    // is read before the arrow is drawn, so a click takes effect on the next frame.
    const bool open = storage->GetBool(openId, false);
    if (ImGui::ArrowButton("##ar", open ? ImGuiDir_Down : ImGuiDir_Right)) storage->SetBool(openId, !open);
    NoteItem(BusKey("##ar", b));
    ImGui::SameLine();
    DrawBusName(b, bus, fieldWidth);

    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float right = top.x + width - pad;
    // Columns are laid out from the right edge. With top.x 0, width 400, button size 20 and
    // spacing 8, right is 394; the overflow button starts at 374, the loudness field at 298, and
    // the summary ends at 290. Without loudness normalising the summary may reach 366.
    const float lufsWidth = gDoc.normalizeLUFS ? 68 + spacing : 0;
    DrawBusSummary(b, right - size - spacing - lufsWidth);
    if (gDoc.normalizeLUFS) {
        ImGui::SameLine();
        ImGui::SetCursorScreenPos(ImVec2(right - size - spacing - 68, ImGui::GetCursorScreenPos().y));
        ImGui::SetNextItemWidth(68);
        // Dragging changes the bus's value directly; CommitBusTargetLUFS is called once, when the
        // finished edit is released.
        ImGui::DragFloat("##lufs", &bus.targetLUFS, 0.5f, -60.0f, -6.0f, "%.0f LUFS");
        NoteItem(BusKey("##lufs", b));
        TooltipWhenHovered("Target loudness (LUFS)");
        if (ImGui::IsItemDeactivatedAfterEdit()) CommitBusTargetLUFS(b);
    }
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(right - size, ImGui::GetCursorScreenPos().y));
    const int request = DrawBusOverflow(b, size, busCount);
    if (request == 1) requests.duplicate = b;
    if (request == 2) requests.remove = b;
    if (open) DrawOpenRow(b, bus, size, fontSize);
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + pad;
    const uint32_t colour = GetTrackPaletteColor(((bus.colorIdx % kTrackColorCount) + kTrackColorCount) % kTrackColorCount);
    // The frame is drawn after the contents because the row's height isn't known before the group
    // ends.
    ImGui::GetWindowDrawList()->AddRect(top, ImVec2(top.x + width, bottom), WithAlpha(colour, 0xAA), 5, 0, 1.4f);
    midpoints.push_back(0.5f * (top.y + bottom));
    // The empty item at the bottom makes the row's padding count towards the window's content
    // size; moving the cursor alone would not.
    ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
    ImGui::Dummy(ImVec2(width, 0));
    // Dummy has already advanced the cursor by ItemSpacing.y, hence the subtraction: with a
    // spacing of 4, Gap is asked for 2.
    Gap(6 - ImGui::GetStyle().ItemSpacing.y);
    ImGui::PopID();
}

// Draws the line showing where a dragged row would land. drop counts the rows above the gap: 0 is
// above the first row, tops.size() below the last. In between, the line is centred: a bottom of 40
// and a next top of 46 put it at 43.
void DrawReorderMarker(const std::vector<float>& tops, const std::vector<float>& bottoms, int drop, float left,
                       float width) {
    if (tops.empty()) return;
    float y = 0;
    if (drop <= 0) {
        y = tops.front() - 3;
    } else if (drop >= static_cast<int>(tops.size())) {
        y = bottoms.back() + 3;
    } else {
        y = 0.5f * (bottoms[drop - 1] + tops[drop]);
    }
    ImGui::GetWindowDrawList()->AddLine(ImVec2(left, y), ImVec2(left + width, y), AccentColour(), 2.5f);
}

void DrawTrackLayoutSection(float width, float fontSize) {
    ColouredText(HeadingColour(), "Track Layout");
    Gap(4);
    DrawLayoutsMenu();
    ImGui::SameLine();
    const float checkWidth = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                             ImGui::CalcTextSize("Normalize").x;
    // Right-aligned in the room the row really has: `width` counts the scroll bar's strip too, and a
    // box placed by it lost its label's end ("Normaliz") once the tab needed scrolling.
    const float room = std::min(ImGui::GetContentRegionAvail().x,
                                width - (ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x) - ImGui::GetStyle().ItemSpacing.x);
    // Without enough room for the box and its label, it simply follows the Layouts button.
    if (room > checkWidth) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room - checkWidth);
    bool normalize = gDoc.normalizeLUFS;
    if (ImGui::Checkbox("Normalize##s", &normalize)) SetNormalizeLoudness(normalize);
    NoteItem("Normalize##s");
    TooltipWhenHovered("Balance each bus to its target loudness so busses sit apart for contrast.");
    Gap(6);

    // Eight font heights but at least 120, and no more than the width less 140. With font size 14
    // that is 120 at width 400, and 100 at width 240.
    const float fieldWidth = std::min(width - 140, std::max(fontSize * 8, 120.0f));
    const int busCount = LiveBusCount(gDoc.trackLayout);
    std::vector<float> midpoints;
    std::vector<float> tops;
    std::vector<float> bottoms;
    RowRequests requests;
    const float left = ImGui::GetCursorScreenPos().x;
    for (int p = 0; p < busCount; ++p) {
        tops.push_back(ImGui::GetCursorScreenPos().y);
        DrawBusRow(p, width, fontSize, fieldWidth, midpoints, requests);
        // Solves the midpoint for the bottom edge: top 100 and midpoint 130 give 2 * 130 - 100 =
        // 160.
        bottoms.push_back(2 * midpoints.back() - tops.back());
    }
    if (tab_.busRows.dragPosition >= 0) {
        const float mouseY = ImGui::GetIO().MousePos.y;
        // The drop gap is the number of row midpoints above the mouse. With midpoints 20, 60 and
        // 100 and the mouse at 70 it is 2, between the second and third rows. The dragged row is
        // counted too.
        const int drop = static_cast<int>(std::count_if(midpoints.begin(), midpoints.end(), [&](float m) { return m < mouseY; }));
        DrawReorderMarker(tops, bottoms, drop, left, width);
        // Tested before the mouse button, which is also up on the frame of release. If the button
        // is up but no grip reported a release, the drag is dropped without moving anything.
        if (requests.released >= 0) {
            MoveBusInOrder(tab_.busRows.dragPosition, drop);
            tab_.busRows.dragPosition = -1;
        } else if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            tab_.busRows.dragPosition = -1;
        }
    }
    // The button goes away once the layout holds kMaxBusses buses.
    if (LiveBusCount(gDoc.trackLayout) < kMaxBusses) {
        if (ImGui::Button("+ Add bus")) AddBus();
        NoteItem("+ Add bus");
    }
    // Carried out after all rows are drawn, because both change the set of buses the loop was
    // walking.
    if (requests.duplicate >= 0) DuplicateBus(requests.duplicate);
    if (requests.remove >= 0) DeleteBus(requests.remove);
    DrawSectionDivider(width);
}

// --- Timeline, description, scale ------------------------------------------------------------------

constexpr int kSampleRates[] = {44100, 48000, 88200, 96000, 192000};
// Runs parallel to kSampleRates; the loops in DrawSampleRate count to 5, so both arrays and those
// bounds must change together.
constexpr const char* kSampleRateNames[] = {"44100 Hz", "48000 Hz", "88200 Hz", "96000 Hz", "192000 Hz"};
constexpr float kFrameRates[] = {23.976f, 24.0f, 25.0f, 29.97f, 30.0f, 48.0f, 50.0f, 59.94f, 60.0f, 120.0f};
// Runs parallel to kFrameRates, with the count 10 written out in DrawFrameRate.
constexpr const char* kFrameRateNames[] = {"23.976", "24", "25", "29.97", "30", "48", "50", "59.94", "60", "120"};
// Indexed by gDoc.scaleType, so the order is part of the stored value's meaning; DrawScaleSection
// relies on there being 17 names.
constexpr const char* kScaleNames[] = {"Off", "Major", "Natural Minor", "Harmonic Minor", "Dorian", "Mixolydian",
                                       "Pentatonic", "Minor Pentatonic", "Blues", "Whole Tone", "Chromatic", "Maj7",
                                       "Min7", "Dom7", "Sus4", "Sus2", "Power (1-5)"};
// The scale types the menu lists. A project with another type, such as 4, still shows its name
// ("Dorian") in the closed box.
constexpr int kOfferedScales[] = {0, 1, 2, 10, 11, 12, 16};
constexpr const char* kRootNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// A timecode field: shows value unless it is being edited; true with the parsed value on an edit.
bool TimecodeField(const char* label, float value, float width, float& parsed) {
    // The label is the key to the buffer as well as the widget id, so each field needs its own.
    std::array<char, 32>& buffer = tab_.timecodeBuffers[label];
    // Refreshes the text from the value unless this field is active; otherwise typing would be
    // overwritten every frame.
    if (ImGui::GetActiveID() != ImGui::GetID(label)) FormatTimelineTimecode(value, gDoc.fps, buffer.data(), buffer.size());
    ImGui::SetNextItemWidth(width);
    const bool edited = ImGui::InputText(label, buffer.data(), buffer.size(), ImGuiInputTextFlags_CallbackCharFilter,
                                         TimecodeCharFilter);
    NoteItem(label);
    // InputText reports each change of the text, so a value can be taken while typing goes on.
    // parsed is meaningful only when this returns true.
    return edited && TakeTimelineTimecodeText(buffer.data(), gDoc.fps, parsed);
}

void DrawSampleRate(float fieldWidth) {
    // Shown when the project's rate isn't in the table.
    const char* preview = "48000 Hz";
    for (int i = 0; i < 5; ++i) {
        if (kSampleRates[i] == gApp.projectSampleRate) preview = kSampleRateNames[i];
    }
    int chosen = -1;
    {
        // The inner block ends the popup style before ChangeProjectSampleRate is called below.
        StyleScope style = PushPopupFrameStyle();
        ImGui::SetNextItemWidth(fieldWidth);
        if (ImGui::BeginCombo("Sample Rate##s", preview)) {
            for (int i = 0; i < 5; ++i) {
                if (ImGui::Selectable(kSampleRateNames[i], kSampleRates[i] == gApp.projectSampleRate)) chosen = kSampleRates[i];
                NoteItem(kSampleRateNames[i]);
            }
            ImGui::EndCombo();
        }
    }
    NoteItem("Sample Rate##s");
    TooltipWhenHovered("Playback and export rate - match your DAW session.");
    if (chosen > 0 && chosen != gApp.projectSampleRate) ChangeProjectSampleRate(chosen);
}

void DrawFrameRate(float fieldWidth) {
    const char* preview = "24";
    for (int i = 0; i < 10; ++i) {
        // The tolerance absorbs float rounding yet keeps neighbours apart: 23.976 and 24 differ by
        // 0.024, nearly five times as much.
        if (std::fabs(kFrameRates[i] - gDoc.fps) < 0.005f) {
            preview = kFrameRateNames[i];
            break;
        }
    }
    // A loaded video fixes the framerate, so the box is only shown, not editable.
    const bool locked = shownVideo.loaded;
    ImGui::BeginDisabled(locked);
    {
        StyleScope style = PushPopupFrameStyle();
        ImGui::SetNextItemWidth(fieldWidth);
        if (ImGui::BeginCombo("Framerate##s", preview)) {
            for (int i = 0; i < 10; ++i) {
                if (ImGui::Selectable(kFrameRateNames[i], preview == kFrameRateNames[i])) gDoc.fps = kFrameRates[i];
            }
            ImGui::EndCombo();
        }
    }
    ImGui::EndDisabled();
    NoteItem("Framerate##s");
    TooltipWhenHovered(locked ? "Framerate is locked to the loaded video."
                              : "Project framerate - a loaded video overrides this.");
}

void DrawTimelineSection(float width, float fieldWidth) {
    ColouredText(HeadingColour(), "Timeline");
    Gap(4);
    DrawSampleRate(fieldWidth);
    DrawFrameRate(fieldWidth);
    // Shared by the fields below; it is read only after a field has returned true.
    float value = 0;
    if (TimecodeField("Start timecode##s", gDoc.startTC, fieldWidth, value)) gDoc.startTC = value;
    TooltipWhenHovered("Start timecode - offsets clip positions in AAF/BWF export.");
    if (TimecodeField("Timeline duration##dur", gDoc.totalDuration, fieldWidth, value)) SetTimelineDuration(value);
    TooltipWhenHovered("Timeline duration. Loading a video overrides this.");
    if (shownVideo.loaded) {
        if (TimecodeField("Video start##vst", shownVideo.videoStartTime, fieldWidth, value)) SetVideoStartTime(value);
        TooltipWhenHovered("Where the video starts on the timeline (HH:MM:SS:FF).");
    }
    Gap(4);
    // As with the timecode fields, the stored text is copied in only while the field is not being
    // edited.
    if (ImGui::GetActiveID() != ImGui::GetID("##projdesc")) {
        std::snprintf(tab_.description, sizeof(tab_.description), "%s", gApp.projectDescription.c_str());
    }
    ImGui::SetNextItemWidth(width);
    if (ImGui::InputTextWithHint("##projdesc", "Project description…", tab_.description, sizeof(tab_.description))) {
        gApp.projectDescription = tab_.description;
        gApp.projectDirty = true;
    }
    NoteItem("##projdesc");
}

void DrawScaleSection(float fieldWidth) {
    ColouredText(HeadingColour(), "Musical Scale");
    Gap(4);
    const int current = gDoc.scaleType;
    // A type outside the table is shown as "Off".
    const char* preview = current >= 0 && current < 17 ? kScaleNames[current] : kScaleNames[0];
    int chosen = -1;
    {
        StyleScope style = PushPopupFrameStyle();
        ImGui::SetNextItemWidth(fieldWidth);
        if (ImGui::BeginCombo("Scale##ms", preview)) {
            for (int scale : kOfferedScales) {
                // Sets the chord entries, from Maj7 on, apart from the scales.
                if (scale == 11) ImGui::Separator();
                if (ImGui::Selectable(kScaleNames[scale], scale == current)) chosen = scale;
                if (scale == current) ImGui::SetItemDefaultFocus();
                NoteItem(kScaleNames[scale]);
            }
            ImGui::EndCombo();
        }
    }
    NoteItem("Scale##ms");
    TooltipWhenHovered("Quantize clip pitches to a scale. Best on tonal material.");
    if (chosen >= 0) SetProjectScaleType(chosen);
    // Reads the document again instead of current, because the call above may have changed the
    // type. With the scale off there is no root to choose.
    if (gDoc.scaleType == 0) return;
    int root = -1;
    {
        StyleScope style = PushPopupFrameStyle();
        ImGui::SetNextItemWidth(fieldWidth);
        // A root outside 0 to 11 is shown as the nearest end of the table; the stored value is
        // left alone.
        const int shown = std::clamp(gDoc.scaleRoot, 0, 11);
        if (ImGui::BeginCombo("Root note##ms", kRootNames[shown])) {
            for (int i = 0; i < 12; ++i) {
                if (ImGui::Selectable(kRootNames[i], i == shown)) root = i;
            }
            ImGui::EndCombo();
        }
    }
    NoteItem("Root note##ms");
    TooltipWhenHovered("Root note (tonic) of the scale.");
    if (root >= 0 && root != gDoc.scaleRoot) SetProjectScaleRoot(root);
}

}  // namespace

// Looks up where an item was last drawn. On an unknown key, such as an entry of a closed popup, it
// returns false and leaves min and max untouched.
bool FindProjectTabItem(const std::string& key, ImVec2& min, ImVec2& max) {
    const auto found = tab_.items.find(key);
    if (found == tab_.items.end()) return false;
    min = found->second.min;
    max = found->second.max;
    return true;
}

void DrawSectionDivider(float width) {
    Gap(6);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // A draw list line takes up no layout space, so the one-pixel Gap after it makes room for it.
    ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x + width, at.y), PaletteColor(kPaletteSeparator, 0x50), 1.0f);
    Gap(1);
    Gap(6);
}

void DrawProjectSettings(float width, float fontSize) {
    // Without this, items that are no longer drawn would keep their old rectangles and still be
    // found.
    tab_.items.clear();
    const float fieldWidth = std::min(width - 140, std::max(fontSize * 8, 120.0f));
    DrawTrackLayoutSection(width, fontSize);
    DrawTimelineSection(width, fieldWidth);
    DrawSectionDivider(width);
    DrawScaleSection(fieldWidth);
}

void DrawProjectTab(ImDrawList*, const UILayout& layout) {
    const ImVec2 size(layout.panelW, layout.topH);
    // The outer child doesn't scroll, which keeps the title in place; only the inner child holding
    // the settings does.
    ImGui::BeginChild("##project_tab", size, false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    const ImVec2 origin = ImGui::GetWindowPos();
    ImGui::GetWindowDrawList()->AddRectFilled(origin, ImVec2(origin.x + size.x, origin.y + size.y),
                                              PaletteColor(kPalettePanelFill, 255));
    {
        // Popped before the child ends: a child must end with the font stack it began with.
        StyleScope font;
        font.Font(gApp.fontBody);
        ImGui::SetCursorPos(ImVec2(16, 10));
        ColouredText(TextColour(), "PROJECT");
        ImGui::SetCursorPos(ImVec2(16, 30));
        const float width = layout.panelW - 32;
        // The 38 is the 30 above the list plus 8 below: with topH 400 it is 362 high and ends at
        // 392. The minimum of 1 matters because ImGui takes a zero or negative child size as
        // relative to the space left.
        ImGui::BeginChild("##projectscroll", ImVec2(width, std::max(layout.topH - 38, 1.0f)), false);
        DrawProjectSettings(width, layout.fontSize);
        ImGui::EndChild();
    }
    ImGui::EndChild();
}

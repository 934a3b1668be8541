// The palette cards of the Library tab's list and each card's palette menu.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/edit/library_palette_commands.h"
#include "app/prefs/preferences_write.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/library_selection.h"
#include "app/state/theme_palette.h"
#include "foundation/fixed_text.h"
#include "library/records/sound_library.h"
#include "library/scan/folder_scan.h"
#include "library/scan/library_folders.h"
#include "library/words/palette_description.h"
#include "panels/library/library_tab.h"
#include "panels/library/library_tab_state.h"
#include "project/project_document.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"

namespace {

// Draws the library's palettes as cards in display order, with a checkbox, band bars, name, file
// count and a menu on each. Cards are addressed by their index in gLibrary.palettes, so a removal
// chosen in a menu is recorded in a shared CardOutcome and carried out after the last card is
// drawn. Rename and remove confirmation span several frames and therefore live in gApp and the tab
// state. The popup is opened and drawn inside the card's own ID scope, which ties it to that card.
constexpr ImU32 kMissingCardColour = 0xff161e28;
constexpr const char* kMenuId = "##libctx";
constexpr const char* kBusyTip = "Wait for the running task to finish";
// The position is the stored layout value: paletteInterpret 2 ticks "Discrete (multi-mono)".
constexpr const char* kLayoutNames[4] = {"Auto", "Surround", "Discrete (multi-mono)", "Ambisonic"};

bool Busy() { return gApp.busyTask.busy.load(); }

// Builds the key under which a card or one of its controls is noted: index 3 gives "card/3", and
// with part "##en" it gives "card/3/##en".
std::string CardKey(int index, const char* part = nullptr) {
    std::string key = "card/" + std::to_string(index);
    if (part) key += std::string("/") + part;
    return key;
}

// The mean of each band over the palette's rows, each divided by the largest mean.
void PaletteShape(const LibraryPalette& palette, float out[5]) {
    // Sums are enough, since the row count common to all bands cancels in the division: sums 2, 4,
    // 1, 0, 1 give 0.5, 1, 0.25, 0, 0.25.
    double sums[5] = {};
    for (const LibraryFile& row : palette.files) {
        for (int b = 0; b < 5; ++b) sums[b] += row.bandEnergy[b];
    }
    const double largest = *std::max_element(sums, sums + 5);
    // An empty palette has a largest sum of 0 and gets five zeros instead of a division by zero.
    for (int b = 0; b < 5; ++b) out[b] = largest > 0 ? static_cast<float>(sums[b] / largest) : 0.0f;
}

// Ends the edit whatever the result. A refused name or failed write leaves a panel message and the
// field closes, so the user has to start Rename again.
void CommitRename(int index) {
    std::string given;
    const PaletteRenameResult result = RenameLibraryPalette(
        gLibrary, index, std::string(FixedTextView(gApp.libraryRenameText)), gDoc, RecipeList, &given);
    if (result == PaletteRenameResult::InvalidName) {
        SetLibraryPanelMessage("A palette name cannot hold / or \\, control characters, or be . or ..");
    } else if (result == PaletteRenameResult::WriteFailed) {
        SetLibraryPanelMessage("Could not write the palette under its new name; it keeps its name.");
    }
    gApp.libraryRenameIndex = -1;
    LibraryTab().renameWasActive = false;
}

// Enter and loss of focus both commit. The focus request is repeated until the field reports
// itself active, because ImGui grants keyboard focus after the request, not at once.
void DrawRenameField(int index, ImVec2 at, float width) {
    LibraryTabState& tab = LibraryTab();
    ImGui::SetCursorScreenPos(at);
    ImGui::SetNextItemWidth(std::max(width, 40.0f));
    if (gApp.libraryRenameFocus) ImGui::SetKeyboardFocusHere();
    const bool enter = ImGui::InputText("##libren", gApp.libraryRenameText, sizeof gApp.libraryRenameText,
                                        ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
    NoteLibraryItem(CardKey(index, "##libren"));
    const bool active = ImGui::IsItemActive();
    if (active) {
        gApp.libraryRenameFocus = false;
        tab.renameWasActive = true;
    }
    // Without renameWasActive the field would commit in its first frame, before it has received
    // focus.
    if (enter || (tab.renameWasActive && !active)) CommitRename(index);
}

// One instance is shared by all cards of a frame. A remove of -1 means nothing was chosen;
// menuOpen is raised by whichever card's popup is showing.
struct CardOutcome {
    int remove = -1;
    bool menuOpen = false;
};

// Called for every card in every frame; it returns at once unless this card's popup is open. Must
// run under the same PushID as the OpenPopup call, or the ids would not match.
void DrawPaletteMenu(int index, CardOutcome& outcome) {
    LibraryTabState& tab = LibraryTab();
    StyleScope padding;
    padding.Value(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
    if (!ImGui::BeginPopup(kMenuId)) return;
    // BeginPopup has already taken the padding for the menu window; popping it here keeps it from
    // the channel layout submenu and the tooltips.
    padding.Pop();
    outcome.menuOpen = true;
    LibraryPalette& palette = gLibrary.palettes[index];
    const bool busy = Busy();
    if (ImGui::MenuItem(palette.inProject ? "\uF205  In this project" : "\uF204  In this project")) {
        palette.inProject = !palette.inProject;
    }
    ImGui::Separator();
    if (ImGui::MenuItem("\uF303  Rename")) {
        gApp.libraryRenameIndex = index;
        CopyFixedText(gApp.libraryRenameText, palette.name);
        gApp.libraryRenameFocus = true;
        // Cleared so that a flag left by an earlier edit cannot commit this one before its field
        // gains focus.
        tab.renameWasActive = false;
    }
    // Rescanning needs a folder that is present and no scan under way. The two entries differ in
    // the last argument alone.
    if (!palette.savedPalette && !palette.folderMissing && !gLibrary.scanning.load()) {
        if (ImGui::MenuItem("\uF021  Rescan")) ScanFolderAsync(gLibrary, palette.folder, true, -1, false);
        if (ImGui::MenuItem("\uF021  Deep Rescan")) ScanFolderAsync(gLibrary, palette.folder, true, -1, true);
    }
    if (palette.folderMissing) {
        LibraryFrame().relinkEnabled = !busy;
        if (ImGui::MenuItem("\uF07B  Relink\u2026", nullptr, false, !busy)) {
            const std::string chosen = AskLibraryFolder();
            std::string error;
            int remapped = 0;
            if (!chosen.empty()) {
                // The busy state is read again here because the dialog may have stayed open for a
                // while after the menu took its own reading.
                const int kept = RelinkPaletteFolder(gLibrary, gDoc, index, chosen, Busy(), &remapped, &error);
                // Remapped references dirty the project independently of the kept count; the error
                // is shown only when nothing was kept.
                if (remapped > 0) gApp.projectDirty = true;
                if (kept == 0 && !error.empty()) SetLibraryPanelMessage(error);
            }
        }
        if (busy && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ShowTooltip("%s", kBusyTip);
    }
    // The relink may have replaced the palette's rows; read it again.
    LibraryPalette& current = gLibrary.palettes[index];
    if (!current.savedPalette && !current.folder.empty() && gApp.revealInExplorer) {
        if (ImGui::MenuItem("\uF07B  Show in Folder")) gApp.revealInExplorer(current.folder);
    }
    ImGui::Separator();
    if (ImGui::BeginMenu("\uF682  Channel layout")) {
        for (int value = 0; value < 4; ++value) {
            if (ImGui::MenuItem(kLayoutNames[value], nullptr, current.paletteInterpret == value)) {
                SetPaletteChannelLayout(gLibrary, index, value, gApp.buildRequest);
            }
        }
        ImGui::EndMenu();
    }
    if (ImGui::MenuItem("\uF127  Treat as separate files", nullptr, current.mmDisableGrouping)) {
        TogglePaletteSeparateFiles(gLibrary, index);
    }
    ImGui::Separator();
    LibraryFrame().removeEnabled = !busy;
    ImGui::BeginDisabled(busy);
    // Removal takes two clicks. The first keeps the popup open and stores this index, which turns
    // the entry into the confirmation; the second closes the popup and reports the index to the
    // caller.
    if (tab.confirmRemoveIndex != index) {
        if (ImGui::Selectable("\uF1F8  Remove", false, ImGuiSelectableFlags_DontClosePopups)) tab.confirmRemoveIndex = index;
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0.4f, 0.4f, 1));
        if (ImGui::Selectable("\uF1F8  Confirm remove?")) outcome.remove = index;
        ImGui::PopStyleColor();
    }
    ImGui::EndDisabled();
    if (busy && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ShowTooltip("%s", kBusyTip);
    ImGui::EndPopup();
}

// Shift takes precedence when both modifiers are held. It also needs the display order, since
// neighbouring cards need not have neighbouring palette indices.
void CardClick(int index, const std::vector<int>& order) {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.KeyShift) {
        UpdateRowSelection(gApp, index, order);
    } else if (io.KeySuper) {
        ToggleRowSelection(gApp, index);
    } else {
        SelectSingleRow(gApp, index);
    }
}

void DrawCard(int index, float width, const std::vector<int>& order, CardOutcome& outcome) {
    LibraryPalette& palette = gLibrary.palettes[index];
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    const float fs = ImGui::GetFontSize();
    const float cardH = 2.6f * fs;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + cardH);
    const bool selected = gApp.librarySelection.count(index) > 0;
    // Selects bright or dim colours for the bars, count and text; a palette with a missing folder
    // is dim even when it is in the project.
    const bool active = palette.inProject && !palette.folderMissing;
    LibraryFrame().cards.push_back(index);

    draw->AddRectFilled(min, max, palette.folderMissing ? kMissingCardColour : PaletteColor(kPaletteTrack, 255), 4);
    if (selected) draw->AddRectFilled(min, max, IM_COL32(255, 255, 255, 0x12), 4);

    // Checkbox, menu button and popup use the same labels on every card, so the index has to
    // separate their ids.
    ImGui::PushID(index);
    const float midY = min.y + 0.5f * cardH;
    float x = min.x + 6;
    if (palette.folderMissing) {
        // A missing folder shows this mark in place of the checkbox, and x moves on by about the
        // checkbox's width.
        draw->AddText(ImVec2(x + 3, midY - 0.5f * fs), PaletteColor(kPaletteDanger, 255), "!");
        x += ImGui::GetFrameHeight();
    } else {
        StyleScope padding;
        padding.Value(ImGuiStyleVar_FramePadding, ImVec2(1, 1));
        ImGui::SetCursorScreenPos(ImVec2(x, midY - 0.5f * (fs + 2)));
        bool on = palette.inProject;
        if (ImGui::Checkbox("##en", &on)) SetPaletteInProject(gLibrary, gApp, index, on);
        NoteLibraryItem(CardKey(index, "##en"));
        x = ImGui::GetItemRectMax().x;
    }
    x += 8;
    float shape[5];
    PaletteShape(palette, shape);
    for (int b = 0; b < 5; ++b) {
        const float bx = x + 5.5f * b;
        // Bars rise from midY + 7: a shape of 0.5 is 7 px high, and the 1.5 px minimum keeps a
        // silent band visible. Each is 4 px wide at a 5.5 px pitch, leaving gaps of 1.5 px.
        const float h = std::max(1.5f, 14 * shape[b]);
        draw->AddRectFilled(ImVec2(bx, midY + 7 - h), ImVec2(bx + 4, midY + 7),
                            ColorWithAlpha(WeightColor(0.25f * b), active ? 180 : 80));
    }
    const float nameX = x + 5 * 5.5f + 8;

    // The count and the menu button at the right.
    const float menuW = ImGui::CalcTextSize("\uF142").x + 2 * ImGui::GetStyle().FramePadding.x;
    const std::string count = FormatFileCount(palette.files.size()) + " files";
    const float countW = ImGui::CalcTextSize(count.c_str()).x;
    const ImVec2 countMin(max.x - 10 - menuW - countW, midY - 0.5f * fs);
    const ImU32 textDim = PaletteColor(kPaletteDimText, 140);
    draw->AddText(countMin, active ? PaletteColor(kPaletteText, 255) : textDim, count.c_str());
    // An active item (the menu button held down) must not hide the button it belongs to.
    const bool windowHovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (windowHovered && ImGui::IsMouseHoveringRect(countMin, ImVec2(countMin.x + countW, countMin.y + fs)) &&
        !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) && !palette.detailText.empty()) {
        ShowTooltip("Channel layouts\n%s", palette.detailText.c_str());
    }

    // Right limit for the name, keywords and rename field, 8 px short of the count.
    const float textRight = countMin.x - 8;
    if (gApp.libraryRenameIndex == index) {
        DrawRenameField(index, ImVec2(nameX, midY - 0.5f * ImGui::GetFrameHeight()), textRight - nameX);
    } else {
        const ImU32 nameColour = palette.folderMissing ? PaletteColor(kPaletteDanger, 255)
                                 : active              ? PaletteColor(kPaletteText, 255)
                                                       : textDim;
        // At a font size of 16 the card is 41.6 px high, the name starts 4.8 px down and the
        // keywords 20.8 px down, ending at 36.8.
        const float nameY = min.y + 0.3f * fs;
        draw->PushClipRect(ImVec2(nameX, min.y), ImVec2(textRight, max.y), true);
        draw->AddText(ImVec2(nameX, nameY), nameColour, palette.name.c_str());
        const float nameW = font->CalcTextSizeA(fs, 1e9f, 0, palette.name.c_str()).x;
        if (palette.savedPalette) {
            const float tagX = nameX + nameW + 0.35f * fs;
            // The tag is left out unless it fits whole, whereas a long name is cut by the clip
            // rectangle.
            if (tagX + ImGui::CalcTextSize("PALETTE").x <= textRight) {
                draw->AddText(ImVec2(tagX, nameY), PaletteColor(kPaletteSceneLink, active ? 200 : 105), "PALETTE");
            }
        }
        draw->AddText(ImVec2(nameX, nameY + fs), active ? PaletteColor(kPaletteDimText, 255) : textDim,
                      palette.keywordSummary.c_str());
        draw->PopClipRect();
    }

    const bool cardHovered = windowHovered && ImGui::IsMouseHoveringRect(min, max);
    const bool menuOpen = ImGui::IsPopupOpen(kMenuId);
    // An open menu keeps its button in place after the mouse has moved off the card and into the
    // popup.
    if (cardHovered || menuOpen) {
        ImGui::SetCursorScreenPos(ImVec2(max.x - 4 - menuW, midY - 0.5f * ImGui::GetFrameHeight()));
        StyleScope flat = PushToggleButtonStyle();
        if (ImGui::Button("\uF142##ctx")) ImGui::OpenPopup(kMenuId);
        NoteLibraryItem(CardKey(index, "##ctx"));
    }
    DrawPaletteMenu(index, outcome);

    // A click on the card itself, away from its controls.
    if (cardHovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !ImGui::IsAnyItemActive() &&
        !ImGui::IsAnyItemHovered()) {
        CardClick(index, order);
    }
    LibraryFrame().items[CardKey(index)] = ImVec2(0.5f * (nameX + textRight), max.y - 0.15f * fs);
    ImGui::PopID();
    ImGui::SetCursorScreenPos(ImVec2(min.x, max.y + 4));
    // Moving the cursor alone does not extend ImGui's content area; this empty item makes the card
    // and its 4 px gap count towards the scroll height.
    ImGui::Dummy(ImVec2(width, 0));
}

// Checks the busy state and range again before changing anything. The selection is adjusted first,
// then the palette goes, and preferences are saved last so that they describe the shortened list.
void RemovePalette(int index) {
    if (Busy() || index < 0 || index >= static_cast<int>(gLibrary.palettes.size())) return;
    ShiftLibraryRowsAfterRemove(gApp, index);
    RemoveLibraryFolder(gLibrary, index, false);
    // Later palettes move down one place, so a kept index 2 would now point at the former palette
    // 3.
    LibraryTab().confirmRemoveIndex = -1;
    SavePrefs();
}

}  // namespace

void DrawPaletteCards(float width) {
    // Taken once per frame; its indices hold for the whole loop because removal waits until after
    // it.
    const std::vector<int> order = LibraryCardOrder(gLibrary);
    CardOutcome outcome;
    for (int index : order) DrawCard(index, width, order, outcome);
    // Closing the menu withdraws a pending confirmation, so the next time it opens Remove again
    // needs both clicks.
    if (!outcome.menuOpen) LibraryTab().confirmRemoveIndex = -1;
    if (outcome.remove >= 0) RemovePalette(outcome.remove);
}

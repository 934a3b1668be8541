// The SAVE PALETTE view of the Library tab: the project's sounds grouped by recipe, each group with
// a tick, and the Cancel and Save buttons under the title.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/edit/save_palette_groups.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "library/records/sound_library.h"
#include "panels/library/library_tab.h"
#include "panels/library/library_tab_state.h"
#include "project/project_document.h"
#include "ui/widgets/style_scopes.h"

namespace {

// The groups are emptied along with the flag, so the collected file lists and ticks do not outlive
// the view. The next opening collects them afresh.
void CloseView() {
    gApp.savePaletteOpen = false;
    LibraryTab().groups = SavePaletteGroups();
}

}  // namespace

void OpenSavePaletteView() {
    SavePaletteGroups& groups = LibraryTab().groups;
    // Collecting comes before the flag is set: the view opens only when at least one group holds a
    // file, and otherwise the groups are dropped again.
    CollectSavePaletteGroups(groups, gDoc);
    bool any = false;
    for (const std::vector<std::string>& files : groups.files) any = any || !files.empty();
    if (!any) {
        groups = SavePaletteGroups();
        SetLibraryPanelMessage("No audio files to save.");
        return;
    }
    gApp.savePaletteOpen = true;
}

void DrawSavePaletteButtons(float panelWidth) {
    // 38 is the left margin of 16, the gap of 6 and a right margin of 16. A panel of 300 gives two
    // buttons of 131.
    const float buttonW = std::max((panelWidth - 38) / 2, 1.0f);
    ImGui::SetCursorPos(ImVec2(16, 30));
    bool cancel = false;
    {
        StyleScope style = PushLibraryToggleStyle();
        cancel = ImGui::Button("Cancel", ImVec2(buttonW, 0));
    }
    NoteLibraryItem("save/Cancel");
    ImGui::SameLine(0, 6);
    const int count = CheckedGroupFileCount(LibraryTab().groups);
    char label[64];
    std::snprintf(label, sizeof label, "\uF0C7  Save %d file%s", count, count == 1 ? "" : "s");
    bool save = false;
    {
        StyleScope style = PushPanelButtonStyle();
        ImGui::BeginDisabled(count == 0);
        save = ImGui::Button(label, ImVec2(buttonW, 0));
        ImGui::EndDisabled();
    }
    NoteLibraryItem("save/Save");
    LibraryFrame().texts.push_back(label);
    // The clicks act only after both buttons are drawn, because closing empties the groups that
    // the count was taken from. The view closes whatever the save reported, and its message
    // appears in the library view.
    if (cancel) {
        CloseView();
    } else if (save) {
        std::string message;
        SaveCheckedGroupsAsPalette(gApp, gLibrary, LibraryTab().groups, gApp.projectPath, message);
        SetLibraryPanelMessage(message);
        CloseView();
    }
}

void DrawSavePaletteGroups() {
    SavePaletteGroups& groups = LibraryTab().groups;
    for (std::size_t g = 0; g < groups.name.size(); ++g) {
        ImGui::PushID(7000 + static_cast<int>(g));
        char label[160];
        // The name is cut at 100 bytes so that the file count after it always fits in the label.
        std::snprintf(label, sizeof label, "%.100s  -  %d file%s", groups.name[g].c_str(), groups.count[g],
                      groups.count[g] == 1 ? "" : "s");
        bool checked = groups.checked[g];
        if (ImGui::Checkbox(label, &checked)) groups.checked[g] = checked;
        NoteLibraryItem("group/" + std::to_string(g));
        LibraryFrame().texts.push_back(label);
        ImGui::PopID();
    }
}

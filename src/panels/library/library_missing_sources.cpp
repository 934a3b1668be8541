// The MISSING SOURCES section at the top of the Library tab's list.
#include <imgui.h>

#include <cstdio>
#include <string>

#include "app/engine/missing_source_relinks.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "foundation/path_parts.h"
#include "panels/library/library_tab_state.h"
#include "ui/widgets/small_widgets.h"

namespace {

// Draws a heading with a relink-all button, then for each missing source its name, use counts,
// last path and buttons to locate it by file or by folder. Every action reports into one acted
// flag and one relinked count, and the section finishes the relink once, after the row loop has
// ended. A chosen file whose content differs is not relinked at once: its id and path wait in the
// tab state, and the matching row offers to use it anyway or cancel. While a task runs, the
// relinking buttons are disabled and explain why on hover.
constexpr float kToastSeconds = 4.0f;
constexpr const char* kRelinkBusyTip = "Wait for the running task to finish";

// Returns an empty string when no dialog is installed, which callers treat like a cancelled
// choice. The filter comes from the last path: one ending in .flac asks for "flac", and a path
// without an extension asks for "wav".
std::string AskForFile(const std::string& lastPath) {
    if (!gApp.openFileDialog) return std::string();
    std::string extension = PathExtension(lastPath);
    if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
    if (extension.empty()) extension = "wav";
    std::string chosen = gApp.openFileDialog("Locate Missing File", extension.c_str());
    if (gApp.releaseHeldInput) gApp.releaseHeldInput();
    return chosen;
}

// Reads the hover state of the last submitted item, so call it right after the button's
// EndDisabled. ImGui reports a disabled item as not hovered unless AllowWhenDisabled is passed.
void BusyTooltip(bool busy) {
    if (busy && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ShowTooltip("%s", kRelinkBusyTip);
}

std::string UseText(const MissingSourceRow& row) {
    char text[96];
    // With no palettes the second half is dropped: 1 event and 2 palettes give "used by 1 event, 2
    // palettes", 3 events and none give "used by 3 events".
    if (row.paletteCount >= 1) {
        std::snprintf(text, sizeof text, "used by %d event%s, %d palette%s", row.eventCount, row.eventCount == 1 ? "" : "s",
                      row.paletteCount, row.paletteCount == 1 ? "" : "s");
    } else {
        std::snprintf(text, sizeof text, "used by %d event%s", row.eventCount, row.eventCount == 1 ? "" : "s");
    }
    return text;
}

// One row's buttons; true when a relink action happened, with `relinked` raised by what it relinked.
bool DrawRowActions(const MissingSourceRow& row, bool busy, int& relinked) {
    LibraryTabState& tab = LibraryTab();
    bool acted = false;
    ImGui::BeginDisabled(busy);
    if (ImGui::SmallButton("Locate...##msFile")) {
        const std::string chosen = AskForFile(row.path);
        if (!chosen.empty()) {
            switch (LocateMissingFile(row.fileId, chosen)) {
                case LocateFileOutcome::Relinked:
                    relinked += 1;
                    acted = true;
                    break;
                case LocateFileOutcome::DifferentContent:
                    // Nothing is relinked yet, so acted stays false. The tab state holds a single
                    // pending choice; a later one from another row replaces it.
                    tab.promptFileId = row.fileId;
                    tab.promptPath = chosen;
                    break;
                case LocateFileOutcome::Unreadable:
                    ShowStatusToast(gApp.statusToast, "Could not read the selected file", kToastSeconds,
                                    ToastTone::Failed);
                    break;
                case LocateFileOutcome::Refused: break;
            }
        }
    }
    ImGui::EndDisabled();
    BusyTooltip(busy);
    NoteLibraryItem(row.fileId + "/##msFile");
    ImGui::SameLine();
    ImGui::BeginDisabled(busy);
    if (ImGui::SmallButton("Locate folder...##msFolder")) {
        const std::string folder = AskLibraryFolder();
        if (!folder.empty()) {
            const int found = LocateMissingInFolder(folder);
            // A negative result means no action took place. Zero still counts as one, so the
            // section finishes the relink even when the folder held no match.
            if (found >= 0) {
                relinked += found;
                acted = true;
            }
        }
    }
    ImGui::EndDisabled();
    BusyTooltip(busy);
    NoteLibraryItem(row.fileId + "/##msFolder");
    // Tested after the switch above, so the prompt appears in the same frame as the choice that
    // raised it.
    if (!tab.promptFileId.empty() && tab.promptFileId == row.fileId) {
        LibraryTextLine("Selected file has different content.", PaletteColor(kPaletteActivity, 255));
        ImGui::BeginDisabled(busy);
        if (ImGui::SmallButton("Use anyway##msForce")) {
            const int forced = ForceLocateMissingFile(tab.promptFileId, tab.promptPath);
            if (forced > 0) {
                relinked += forced;
                acted = true;
            }
            // The prompt closes whether or not the forced relink succeeded; trying again means
            // choosing the file again.
            tab.promptFileId.clear();
            tab.promptPath.clear();
        }
        ImGui::EndDisabled();
        BusyTooltip(busy);
        NoteLibraryItem(row.fileId + "/##msForce");
        ImGui::SameLine();
        // Stays enabled during a running task because it merely clears the pending choice.
        if (ImGui::SmallButton("Cancel##msForceCancel")) {
            tab.promptFileId.clear();
            tab.promptPath.clear();
        }
        NoteLibraryItem(row.fileId + "/##msForceCancel");
    }
    return acted;
}

}  // namespace

void DrawMissingSourcesSection() {
    // Read once so that the buttons and their tooltips agree for the whole frame, even if the task
    // ends midway.
    const bool busy = gApp.busyTask.busy.load();
    char header[64];
    std::snprintf(header, sizeof header, "\uF127  MISSING SOURCES (%d)", static_cast<int>(gApp.missingSources.size()));
    LibraryTextLine(header, PaletteColor(kPaletteActivity, 255));
    ImGui::SameLine();
    int relinked = 0;
    bool acted = false;
    ImGui::BeginDisabled(busy);
    if (ImGui::SmallButton("Relink all##msRelinkAll")) {
        const int found = RelinkAllMissingSources();
        if (found >= 0) {
            relinked = found;
            acted = true;
        }
    }
    ImGui::EndDisabled();
    BusyTooltip(busy);
    NoteLibraryItem("##msRelinkAll");

    // A copy: the relink below rebuilds the list.
    const std::vector<MissingSourceRow> rows = gApp.missingSources;
    for (const MissingSourceRow& row : rows) {
        // After an action the remaining copied rows may be out of date, so they are skipped until
        // the next frame. A relink-all leaves the loop before the first row.
        if (acted) break;
        // The button labels are the same in every row; the file id keeps their ImGui ids apart.
        ImGui::PushID(row.fileId.c_str());
        LibraryTextLine(row.name.c_str(), PaletteColor(kPaletteText, 255));
        LibraryTextLine(UseText(row).c_str(), PaletteColor(kPaletteDimText, 255));
        LibraryTextLine(row.path.c_str(), PaletteColor(kPaletteDimText, 255));
        if (ImGui::IsItemHovered()) ShowTooltip("Last-known location");
        acted = DrawRowActions(row, busy, relinked);
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PopID();
    }
    if (acted) FinishMissingSourceRelink(relinked);
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4));
}

/*
 * Draws a button that edits the caller's palette filter text in place through a popup of
 * checkboxes. DrawPaletteFilter draws the button, clears the text on a right click and opens the
 * popup; DrawPaletteFilterList fills the popup while it is open. No state is kept here between
 * frames: the ticks are worked out from the text in each frame, and a click writes new text into
 * the same buffer.
 */
#include "panels/common/palette_filter_button.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/edit/palette_filter_text.h"
#include "app/state/theme_palette.h"
#include "library/records/sound_library.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/style_scopes.h"

namespace {

constexpr const char* kPaletteGlyph = "\uE51E";

// The popup's body; true when it changed the filter.
bool DrawPaletteFilterList(char* filter, int capacity, const SoundLibrary& library, int idBase) {
    bool changed = false;
    ImGui::PushStyleColor(ImGuiCol_Text, PaletteColor(kPaletteSecondaryText, 255));
    ImGui::TextUnformatted("Palettes");
    ImGui::PopStyleColor();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float buttonsW = ImGui::CalcTextSize("All  None").x;
    // Right-aligns the two buttons. In a narrow window the max gives 0, which SameLine takes as
    // directly after the title.
    ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - buttonsW - 2 * style.FramePadding.x - 4, 0.0f));
    {
        StyleScope flat = PushToggleButtonStyle();
        flat.Color(ImGuiCol_Text, PaletteColor(kPaletteDimText, 255))
            .Value(ImGuiStyleVar_FramePadding, ImVec2(0, style.FramePadding.y));
        if (ImGui::SmallButton("All")) {
            WritePaletteFilter(filter, capacity, "");
            changed = true;
        }
        ImGui::SameLine(0, 4);
        if (ImGui::SmallButton("None")) {
            WritePaletteFilter(filter, capacity, kNoPalettesFilter);
            changed = true;
        }
    }
    ImGui::Separator();

    // The same test as the loop's skip below, so a library with nothing but unusable palettes gets
    // the message instead of an empty list.
    const bool anyUsable = std::any_of(library.palettes.begin(), library.palettes.end(), IsUsablePalette);
    if (!anyUsable) {
        ImGui::PushStyleColor(ImGuiCol_Text, PaletteColor(kPaletteDimText, 255));
        ImGui::TextUnformatted("No palettes loaded");
        ImGui::PopStyleColor();
        return changed;
    }
    // The old text is read once: a click rewrites filter while the rows are still drawn.
    const std::string before(filter);
    int clicked = -1;
    bool clickedState = false;
    for (std::size_t i = 0; i < library.palettes.size(); ++i) {
        const LibraryPalette& palette = library.palettes[i];
        if (!IsUsablePalette(palette)) continue;
        // The index counts skipped palettes too: with idBase 500, palette 3 gets 503 even when
        // palette 1 is unusable. Palettes with equal labels still get different ids.
        ImGui::PushID(idBase + static_cast<int>(i));
        // Checkbox flips this local copy, so after a click it holds the new state that
        // ToggledPaletteFilter is given.
        bool ticked = PaletteFilterTicks(before, palette.name);
        if (ImGui::Checkbox(PaletteFilterLabel(palette).c_str(), &ticked)) {
            clicked = static_cast<int>(i);
            clickedState = ticked;
        }
        ImGui::PopID();
    }
    if (clicked >= 0) {
        WritePaletteFilter(filter, capacity, ToggledPaletteFilter(library, before, clicked, clickedState));
        changed = true;
    }
    return changed;
}

}  // namespace

bool DrawPaletteFilter(const char* popupId, char* filter, int capacity, const SoundLibrary& library, float size,
                       int idBase) {
    if (!filter || capacity < 1) return false;
    bool changed = false;
    const bool active = filter[0] != '\0';
    char label[96];
    std::snprintf(label, sizeof label, "%s%s", kPaletteGlyph, popupId);
    {
        StyleScope style;
        style.Value(ImGuiStyleVar_FramePadding, ImGui::GetStyle().FramePadding)
            .Color(ImGuiCol_Button, PaletteColor(kPalettePanelButtonText, 255))
            .Color(ImGuiCol_ButtonHovered, PaletteColor(kPaletteFrameHovered, 255))
            .Color(ImGuiCol_ButtonActive, PaletteColor(kPaletteFrameActive, 255))
            .Color(ImGuiCol_Text, PaletteColor(active ? kPaletteActivity : kPaletteText, 255));
        const bool clicked = size > 0 ? ImGui::Button(label, ImVec2(size, size)) : ImGui::SmallButton(label);
        // OpenPopup and BeginPopup below must run under the same id stack, or the popup would not
        // be found.
        if (clicked) ImGui::OpenPopup(popupId);
    }
    if (ImGui::IsItemHovered()) {
        if (active) {
            ShowTooltip("Palette filter: %s\nRight-click to clear", filter);
        } else {
            ShowTooltip("Assign palettes");
        }
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
            // An empty text is the inactive state. The capacity check at the top guarantees room
            // for this terminator.
            filter[0] = '\0';
            changed = true;
        }
    }

    const float fontSize = ImGui::GetFontSize();
    const float width = std::max(16 * fontSize, 200.0f);
    // Equal minimum and maximum fix the width: a font size of 13 gives 208, one of 12 gives 200.
    // The height follows the content up to 45% of the display, 486 at 1080.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, 0.45f * ImGui::GetIO().DisplaySize.y));
    bool fontPushed = false;
    StyleScope popupStyle = PushPopupStyle(fontPushed);
    if (ImGui::BeginPopup(popupId)) {
        if (DrawPaletteFilterList(filter, capacity, library, idBase)) changed = true;
        ImGui::EndPopup();
    }
    return changed;
}

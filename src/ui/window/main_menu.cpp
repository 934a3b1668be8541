/*
 * Draws the main menu as an ImGui popup built from the menu model, and turns key events into
 * commands or into a request to open it. HandleMenuKeyEvent raises titleBar.menuPopupRequested,
 * and the next DrawMainMenu takes the flag down and opens the popup. Chosen items and accelerator
 * keys both end in RouteWindowCommand.
 */
#include "ui/window/main_menu.h"

#include <imgui.h>

#include <string>
#include <vector>

#include "app/frame/main_menu.h"
#include "app/frame/window_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "platform/accelerator_keys_gui.h"
#include "project/chain_file.h"

namespace {

constexpr const char* kMenuPopupId = "##mainmenu";

bool altAlone = false;  // Alt went down and nothing else happened since

std::vector<MenuItem> SubmenuItems(MenuSubmenu which) {
    switch (which) {
        case MenuSubmenu::OpenRecent: return RecentProjectMenuItems(gApp.recentProjects);
        case MenuSubmenu::PlaceRecipe: return RecipeMenuItems(RecipeList);
        case MenuSubmenu::PlaceChain: return ChainMenuItems(ChainList);
        case MenuSubmenu::None: break;
    }
    return {};
}

void DrawItems(const std::vector<MenuItem>& items) {
    int index = 0;
    for (const MenuItem& item : items) {
        // Names may repeat within a list, so the position in the list keeps the ImGui ids of equal
        // labels apart.
        ImGui::PushID(index++);
        const std::string name = MenuItemName(item.label);
        if (item.separator) {
            ImGui::Separator();
        } else if (item.submenu != MenuSubmenu::None) {
            // Built as it opens, so it always shows the current lists.
            if (ImGui::BeginMenu(name.c_str())) {
                DrawItems(SubmenuItems(item.submenu));
                ImGui::EndMenu();
            }
        } else {
            const std::string shortcut = MenuItemShortcut(item.label);
            // An item with id 0 can be clicked but routes nothing; 0 means no command here as it
            // does in HandleMenuKeyEvent.
            if (ImGui::MenuItem(name.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(), false, !item.grayed) &&
                item.id != 0) {
                RouteWindowCommand(gApp, item.id);
            }
        }
        ImGui::PopID();
    }
}

bool IsAltKey(SDL_Keycode key) { return key == SDLK_LALT || key == SDLK_RALT; }

}  // namespace

void DrawMainMenu() {
    CustomTitleBar& bar = gApp.titleBar;
    if (bar.menuPopupRequested) {
        bar.menuPopupRequested = false;
        ImGui::OpenPopup(kMenuPopupId);
        // Applies to the next window begun, so nothing may begin a window between this and
        // BeginPopup.
        ImGui::SetNextWindowPos(ImVec2(bar.menuPopupX, bar.menuPopupY));
    }
    if (!ImGui::BeginPopup(kMenuPopupId)) return;
    for (const MenuColumn& column : MainMenuColumns()) {
        if (ImGui::BeginMenu(MenuItemName(column.label).c_str())) {
            DrawItems(column.items);
            ImGui::EndMenu();
        }
    }
    ImGui::EndPopup();
}

bool HandleMenuKeyEvent(const SDL_Event& event) {
    if (event.type == SDL_KEYDOWN) {
        const SDL_Keycode key = event.key.keysym.sym;
        if (IsAltKey(key)) {
            // The auto-repeat of a held Alt must not arm the flag again: with Alt down, F down, F
            // up, Alt up, the F clears it and no menu opens.
            if (!event.key.repeat) altAlone = true;
            return false;
        }
        altAlone = false;
        const int command = AcceleratorCommand(key, event.key.keysym.mod);
        if (command == 0) return false;
        RouteWindowCommand(gApp, command);
        return true;
    }
    if (event.type == SDL_KEYUP && IsAltKey(event.key.keysym.sym)) {
        if (altAlone) gApp.titleBar.menuPopupRequested = true;
        altAlone = false;
        return false;
    }
    if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEWHEEL) altAlone = false;
    return false;
}

#pragma once
// The main menu as data: the five menus with their items, each item's id a UICommand code (Exit 900
// and Clear Menu 901 excepted, see window_commands.h), and the three submenus whose entries change at
// run time: the recent projects, the saved recipes and the saved chains. The window layer draws it
// and hands a chosen id to RouteWindowCommand.
//
// Labels keep the menu's own markup: '&' marks the mnemonic letter ("&&" is a literal '&') and a tab
// separates the name from the shortcut shown at the right. The shortcut texts are labels only; the
// keys themselves are bound by the key maps and the accelerators.

#include <string>
#include <vector>

#include "project/chain_file.h"
#include "project/event_presets.h"

enum class MenuSubmenu { None, OpenRecent, PlaceRecipe, PlaceChain };

struct MenuItem {
    int id = 0;                 // 0: a separator, a submenu or a grayed placeholder
    std::string label;          // with '&' and the tab-separated shortcut
    bool separator = false;
    bool grayed = false;
    MenuSubmenu submenu = MenuSubmenu::None;
};

struct MenuColumn {
    std::string label;
    std::vector<MenuItem> items;
};

constexpr int kMaxRecentMenuItems = 10;
constexpr int kMaxRecipeChainMenuItems = 30;

// File, Edit, Composition, View and Help, in order.
const std::vector<MenuColumn>& MainMenuColumns();

// "Open &Recent": the stems of the first ten paths, entry i with id 1000 + i (an empty stem adds no
// item and keeps the numbering), then a separator and "Clear Menu" (901) when the list is not empty.
std::vector<MenuItem> RecentProjectMenuItems(const std::vector<std::string>& recentProjects);

// "Place Recipe" and "Place Chain": the first thirty names with ids 2000 + i and 3000 + i, or one
// grayed "No Recipes Saved" / "No Chains Saved" without any.
std::vector<MenuItem> RecipeMenuItems(const std::vector<EventPreset>& recipes);
std::vector<MenuItem> ChainMenuItems(const std::vector<Chain>& chains);

// The last path element after the root ('\\' and '/' both separate), cut before a ':' and without
// its last extension ("." and ".." keep theirs). Empty for a path ending in a separator.
std::string RecentProjectStem(const std::string& path);

// A label's name without the mnemonic markup ("Save &As…\tCtrl+Shift+S" gives "Save As…"), and its
// shortcut text ("Ctrl+Shift+S"; empty without a tab).
std::string MenuItemName(const std::string& label);
std::string MenuItemShortcut(const std::string& label);

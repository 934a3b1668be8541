/*
 * Builds menu content as plain rows of id, label and flags: a fixed table for the menu bar, and
 * rows made on each call from the caller's lists for the run-time submenus. In the table such a
 * submenu is only a tagged row with id 0, and its entries come from the matching list function.
 * Run-time ids are a base plus the list index, so the code that handles an id needs the same base
 * and an unchanged list to find the entry again. Name and shortcut travel in one label string and
 * are split at the tab when needed.
 */
#include "app/frame/main_menu.h"

#include <algorithm>

#include "app/frame/window_commands.h"
#include "app/state/ui_commands.h"
#include "foundation/fixed_text.h"

namespace {

// The brace initialisers in these helpers follow the field order of MenuItem. Swapping separator
// and grayed there would still compile and silently change the rows.
MenuItem Item(UICommand command, const char* label) { return MenuItem{CommandCode(command), label}; }
MenuItem Item(int id, const char* label) { return MenuItem{id, label}; }
MenuItem Separator() { return MenuItem{0, "", true}; }
MenuItem Submenu(const char* label, MenuSubmenu which) { return MenuItem{0, label, false, false, which}; }

std::vector<MenuColumn> BuildColumns() {
    using C = UICommand;
    // ShowExport and ShowSettings each stand in two menus, so a command id does not identify a
    // single row.
    return {
        {"&File",
         {Item(C::NewProject, "&New\tCtrl+N"), Item(C::OpenProject, "&Open\u2026\tCtrl+O"),
          Submenu("Open &Recent", MenuSubmenu::OpenRecent), Item(C::ShowLauncher, "Project &Launcher\u2026\tCtrl+Shift+1"),
          Separator(), Item(C::ImportVideo, "Import &Video\u2026"), Item(C::ImportMarkers, "Import &Markers\u2026"),
          Item(C::ImportSession, "Reconform from AAF or Session &Info\u2026"),
          Separator(), Item(C::Save, "&Save\tCtrl+S"), Item(C::SaveAs, "Save &As\u2026\tCtrl+Shift+S"), Separator(),
          Item(C::ShowExport, "&Export\u2026\tCtrl+Shift+E"), Separator(), Item(C::CloseProject, "&Close\tCtrl+W"),
          Separator(), Item(C::ShowSettings, "Se&ttings\u2026\tCtrl+,"), Separator(), Item(kCommandExit, "E&xit\tAlt+F4")}},
        {"&Edit",
         {Item(C::Undo, "&Undo\tCtrl+Z"), Item(C::Redo, "&Redo\tCtrl+Shift+Z"), Separator(), Item(C::Cut, "Cu&t\tCtrl+X"),
          Item(C::Copy, "&Copy\tCtrl+C"), Item(C::Paste, "&Paste\tCtrl+V"), Item(C::Delete, "&Delete\tDel"), Separator(),
          Item(C::SelectAll, "Select &All\tCtrl+A"), Separator(), Item(C::Group, "&Group\tCtrl+G"),
          Item(C::Ungroup, "U&ngroup\tCtrl+Shift+G"), Item(C::ToggleLock, "&Lock / Unlock\tCtrl+L")}},
        {"&Composition",
         {Item(C::Render, "&Render"), Separator(), Item(C::CreateSpot, "Create &Spot"), Item(C::CreateBloom, "Create &Bloom"),
          Item(C::CreateContour, "Create &Contour"), Item(C::CreateFill, "Create &Fill"), Separator(),
          Item(C::PlaceClip, "Place C&lip\u2026"), Item(C::PlaceBed, "Place B&ed"), Submenu("Place Recipe", MenuSubmenu::PlaceRecipe),
          Submenu("Place Chain", MenuSubmenu::PlaceChain), Separator(), Item(C::SetInPoint, "Set &In Point"),
          Item(C::SetOutPoint, "Set &Out Point"), Item(C::ClearWorkArea, "Clear &Work Area"),
          Item(C::SaveScene, "Save Scene\tCtrl+B"), Separator(), Item(C::ToggleDrawMode, "&Draw Mode"),
          Item(C::ToggleMute, "&Mute / Unmute"), Item(C::BounceSelection, "Bou&nce Selection to Clip")}},
        {"&View",
         {Item(C::ZoomIn, "Zoom &In\tCtrl+="), Item(C::ZoomOut, "Zoom &Out\tCtrl+-"), Item(C::ZoomToFit, "Zoom to &Fit\tCtrl+0"),
          Separator(), Item(C::ShowEvents, "&Events"), Item(C::ShowProject, "&Project"), Item(C::ShowTrace, "&Trace"),
          Item(C::ShowMixer, "&Mixer"), Item(C::ShowLibrary, "&Library"), Item(C::ShowExport, "E&xport"),
          Item(C::ShowSettings, "&Settings")}},
        {"&Help", {Item(C::OpenUserGuide, "&User Guide\tF1"), Separator(), Item(C::ToggleAbout, "&About Quorvane")}},
    };
}

// Shared by the recipe and chain submenus, which differ only in base id, placeholder text and how
// a name is read from an element.
template <class T, class NameOf>
std::vector<MenuItem> NamedEntries(const std::vector<T>& list, int base, const char* emptyLabel, NameOf nameOf) {
    std::vector<MenuItem> items;
    if (list.empty()) {
        // The placeholder keeps id 0, so it can never be taken for the first entry, whose id is
        // base itself.
        items.push_back(MenuItem{0, emptyLabel, false, true});
        return items;
    }
    // The cap also bounds the ids: with base 2000 the last one is 2029, well short of the chain
    // ids from 3000.
    const int count = std::min(static_cast<int>(list.size()), kMaxRecipeChainMenuItems);
    for (int i = 0; i < count; ++i) items.push_back(MenuItem{base + i, nameOf(list[i])});
    return items;
}

}  // namespace

const std::vector<MenuColumn>& MainMenuColumns() {
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const std::vector<MenuColumn> columns = BuildColumns();
    return columns;
}

// For "D:\Jobs\Mix.v2.proj" the last separator leaves "Mix.v2.proj", and cutting at the last dot
// gives "Mix.v2".
std::string RecentProjectStem(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
    // A Windows path's drive ("C:name") or an alternate stream ("name:stream") is not part of the name.
    if (slash == std::string::npos && stem.size() >= 2 && stem[1] == ':') stem = stem.substr(2);
    // Has to run after the drive prefix is gone, or "C:name" would be cut down to "C".
    const size_t colon = stem.find(':');
    if (colon != std::string::npos) stem.resize(colon);
    // Without this return the extension cut below would turn ".." into ".".
    if (stem == "." || stem == "..") return stem;
    const size_t dot = stem.rfind('.');
    // A dot in first place is not an extension, so ".config" stays whole.
    if (dot != std::string::npos && dot > 0) stem.resize(dot);
    return stem;
}

std::vector<MenuItem> RecentProjectMenuItems(const std::vector<std::string>& recentProjects) {
    std::vector<MenuItem> items;
    const int count = std::min(static_cast<int>(recentProjects.size()), kMaxRecentMenuItems);
    for (int i = 0; i < count; ++i) {
        const std::string stem = RecentProjectStem(recentProjects[i]);
        // The id takes the position in recentProjects, not in items: if the second of three paths
        // has an empty stem, the rows carry base + 0 and base + 2 and still match their paths.
        if (!stem.empty()) items.push_back(MenuItem{CommandCode(UICommand::OpenRecentBase) + i, stem});
    }
    // Tests the source list rather than the rows, so a list whose stems are all empty can still be
    // cleared.
    if (!recentProjects.empty()) {
        items.push_back(Separator());
        items.push_back(MenuItem{kCommandClearRecent, "Clear Menu"});
    }
    return items;
}

std::vector<MenuItem> RecipeMenuItems(const std::vector<EventPreset>& recipes) {
    return NamedEntries(recipes, CommandCode(UICommand::PlaceRecipeBase), "No Recipes Saved",
                        [](const EventPreset& recipe) { return std::string(FixedTextView(recipe.name)); });
}

std::vector<MenuItem> ChainMenuItems(const std::vector<Chain>& chains) {
    return NamedEntries(chains, CommandCode(UICommand::PlaceChainBase), "No Chains Saved",
                        [](const Chain& chain) { return std::string(FixedTextView(chain.name)); });
}

std::string MenuItemName(const std::string& label) {
    // Without a tab, find returns npos and substr then keeps the whole label.
    const std::string name = label.substr(0, label.find('\t'));
    std::string plain;
    for (size_t i = 0; i < name.size(); ++i) {
        // Skips the marker and copies the character after it unseen, which is what lets "&&" give
        // one '&'. A '&' at the very end has nothing to mark and is kept.
        if (name[i] == '&' && i + 1 < name.size()) ++i;  // "&x" shows x, "&&" shows '&'
        plain += name[i];
    }
    return plain;
}

std::string MenuItemShortcut(const std::string& label) {
    const size_t tab = label.find('\t');
    return tab == std::string::npos ? std::string() : label.substr(tab + 1);
}

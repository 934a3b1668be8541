// The main menu as data: ids and labels of the five menus and the three run-time submenus.

#include "app/frame/main_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame/window_commands.h"
#include "app/state/ui_commands.h"
#include "foundation/fixed_text.h"

namespace {

// Flattens a menu into one list of numbers, with -1 for a separator, so a single comparison checks
// ids, order and separator positions together. A row that opens a submenu shows up as 0.
std::vector<int> Ids(const std::vector<MenuItem>& items) {
    std::vector<int> ids;
    for (const MenuItem& item : items) ids.push_back(item.separator ? -1 : item.id);
    return ids;
}

TEST(MainMenu, TheFiveMenusHoldTheirItemsInOrder) {
    const std::vector<MenuColumn>& columns = MainMenuColumns();
    // Stops the test here on a wrong count, since the lines below index columns 0 to 4 directly.
    ASSERT_EQ(columns.size(), 5u);
    const char* labels[] = {"&File", "&Edit", "&Composition", "&View", "&Help"};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(columns[i].label, labels[i]);
    // Ids may repeat across menus: 41 and 43 stand both here and in the View menu.
    EXPECT_EQ(Ids(columns[0].items), (std::vector<int>{38, 39, 0, 46, -1, 48, 49, 50, -1, 10, 40, -1, 41, -1, 42, -1, 43, -1, 900}));
    EXPECT_EQ(Ids(columns[1].items), (std::vector<int>{3, 4, -1, 5, 6, 7, 8, -1, 9, -1, 22, 23, 29}));
    EXPECT_EQ(Ids(columns[2].items),
              (std::vector<int>{24, -1, 30, 31, 32, 33, -1, 62, 63, 0, 0, -1, 25, 26, 27, 28, -1, 11, 21, 64}));
    EXPECT_EQ(Ids(columns[3].items), (std::vector<int>{15, 16, 47, -1, 51, 57, 52, 54, 53, 41, 43}));
    EXPECT_EQ(Ids(columns[4].items), (std::vector<int>{45, -1, 44}));
    // Submenu rows share id 0, so only this field tells rows 9 and 10 of the Composition menu
    // apart. Row indexes count separators too.
    EXPECT_EQ(columns[0].items[2].submenu, MenuSubmenu::OpenRecent);
    EXPECT_EQ(columns[2].items[9].submenu, MenuSubmenu::PlaceRecipe);
    EXPECT_EQ(columns[2].items[10].submenu, MenuSubmenu::PlaceChain);
    EXPECT_EQ(columns[0].items[7].label, "Reconform from AAF or Session &Info\u2026");
    EXPECT_EQ(columns[0].items[10].label, "Save &As\u2026\tCtrl+Shift+S");
    EXPECT_EQ(columns[2].items[15].label, "Save Scene\tCtrl+B");
}

TEST(MainMenu, LabelsSplitIntoNameAndShortcut) {
    EXPECT_EQ(MenuItemName("Save &As\u2026\tCtrl+Shift+S"), "Save As\u2026");
    EXPECT_EQ(MenuItemShortcut("Save &As\u2026\tCtrl+Shift+S"), "Ctrl+Shift+S");
    EXPECT_EQ(MenuItemName("&Lock / Unlock\tCtrl+L"), "Lock / Unlock");
    // A doubled ampersand stands for a literal one, while a single one only marks the access key
    // and is dropped.
    EXPECT_EQ(MenuItemName("Sound && Picture"), "Sound & Picture");
    EXPECT_EQ(MenuItemShortcut("&Render"), "");
}

TEST(MainMenu, RecentProjectsShowTheirStemsWithStableIds) {
    std::vector<std::string> eleven;
    for (int i = 0; i < 11; ++i) eleven.push_back("/p/project" + std::to_string(i) + ".qvproj");
    std::vector<MenuItem> items = RecentProjectMenuItems(eleven);
    // Ten projects, a separator and the clear row make 12; the eleventh path gets no row.
    ASSERT_EQ(items.size(), 12u);
    EXPECT_EQ(items[0].id, 1000);
    EXPECT_EQ(items[0].label, "project0");
    EXPECT_EQ(items[9].id, 1009);
    EXPECT_TRUE(items[10].separator);
    EXPECT_EQ(items[11].id, kCommandClearRecent);
    EXPECT_EQ(items[11].label, "Clear Menu");

    // The id is 1000 plus the path's index in the input, not the row number. The folder path has
    // an empty stem and gets no row, yet the third path keeps 1002.
    items = RecentProjectMenuItems({"/p/a.qvproj", "/p/folder/", "C:\\p\\c.qvproj"});
    EXPECT_EQ(Ids(items), (std::vector<int>{1000, 1002, -1, 901}));
    EXPECT_EQ(items[1].label, "c");
    // With no paths there is no separator or clear row either.
    EXPECT_TRUE(RecentProjectMenuItems({}).empty());
}

TEST(MainMenu, RecentStems) {
    // Only the last extension goes, so "reel.v2.qvproj" keeps "reel.v2", and a leading dot doesn't
    // start an extension. A colon ends a drive prefix or cuts off a stream suffix.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/Film Mix.qvproj", "Film Mix"}, {"C:\\Work\\reel.v2.qvproj", "reel.v2"},
        {"/p/name.qvproj:stream", "name"},        {"/p/noext", "noext"},
        {"/p/.hidden", ".hidden"},                {"/p/..", ".."},
        {"/p/dir/", ""},                          {"C:name.qvproj", "name"},
    };
    for (const auto& [path, stem] : cases) EXPECT_EQ(RecentProjectStem(path), stem) << path;
}

TEST(MainMenu, RecipeAndChainMenusShowTheFirstThirtyOrAGrayedPlaceholder) {
    // Forty recipes exceed the limit of 30, so the ids must end at 2029.
    std::vector<EventPreset> recipes(40);
    for (int i = 0; i < 40; ++i) CopyFixedText(recipes[i].name, "recipe " + std::to_string(i));
    const std::vector<MenuItem> items = RecipeMenuItems(recipes);
    ASSERT_EQ(items.size(), 30u);
    EXPECT_EQ(items[0].id, 2000);
    EXPECT_EQ(items[29].id, 2029);
    EXPECT_EQ(items[29].label, "recipe 29");

    // Unlike the recent list, an empty recipe list still gives one row, grayed and with id 0.
    const std::vector<MenuItem> none = RecipeMenuItems({});
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].grayed);
    EXPECT_EQ(none[0].id, 0);
    EXPECT_EQ(none[0].label, "No Recipes Saved");

    std::vector<Chain> chains(2);
    CopyFixedText(chains[1].name, "crowd");
    const std::vector<MenuItem> chainItems = ChainMenuItems(chains);
    EXPECT_EQ(Ids(chainItems), (std::vector<int>{3000, 3001}));
    EXPECT_EQ(chainItems[1].label, "crowd");
    EXPECT_EQ(ChainMenuItems({})[0].label, "No Chains Saved");
}

}  // namespace

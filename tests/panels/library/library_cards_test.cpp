// The palette cards: selection, the project switch, rename, the channel layout menu, removal in two
// steps and relinking a moved folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/fixed_text.h"
#include "library/records/library_file_reader.h"
#include "library/records/library_file_writer.h"
#include "library/records/sound_library.h"
#include "panels/library/library_tab_fixture.h"
#include "project/event.h"
#include "project/event_presets.h"
#include "project/layer.h"
#include "project/project_document.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The frame lists its cards as indices into the palettes, in drawing order, so they are turned
// into names before the order is checked.
TEST_F(LibraryTabTest, CardsAreInNameOrderAndClicksSelectByModifier) {
    std::vector<std::string> drawn;
    for (int index : LastLibraryTabFrame().cards) drawn.push_back(gLibrary.palettes[index].name);
    EXPECT_EQ(drawn, (std::vector<std::string>{"Foley", "Hits", "Rain", "Wind"}));

    struct Step {
        LibraryTabKeys keys;
        const char* card;
        std::set<std::string> selection;
    };
    const LibraryTabKeys plain{}, shift{true, false}, super{false, true};
    // The steps build on each other. A plain click selects one card and sets the anchor, super
    // toggles a card and moves the anchor there, and shift replaces the selection with the run of
    // cards between the anchor and the click. After super takes Rain out, shift on Hits gives Hits
    // and Rain, and drops Foley and Wind.
    const Step steps[] = {
        {plain, "Hits", {"Hits"}},
        {shift, "Wind", {"Hits", "Rain", "Wind"}},
        {super, "Foley", {"Foley", "Hits", "Rain", "Wind"}},
        {super, "Rain", {"Foley", "Hits", "Wind"}},
        {shift, "Hits", {"Hits", "Rain"}},           // from the anchor Rain
        {plain, "Rain", {"Rain"}},
        {shift, "Foley", {"Foley", "Hits", "Rain"}},
        {shift, "Wind", {"Rain", "Wind"}},           // the anchor stays at Rain
    };
    for (const Step& step : steps) {
        Click(Card(step.card), step.keys);
        EXPECT_EQ(SelectedNames(), step.selection) << step.card;
    }
}

TEST_F(LibraryTabTest, TheProjectBoxOfASelectedCardSwitchesEverySelectedPalette) {
    Click(Card("Foley"));
    // Shift from Foley to Rain also takes in Hits, which lies between them in name order.
    Click(Card("Rain"), {true, false});
    Click(CardPart("Hits", "##en"));
    for (const char* name : {"Foley", "Hits", "Rain"}) EXPECT_FALSE(gLibrary.palettes[Palette(name)].inProject) << name;
    EXPECT_TRUE(gLibrary.palettes[Palette("Wind")].inProject);
    EXPECT_EQ(SelectedNames(), (std::set<std::string>{"Foley", "Hits", "Rain"})) << "the box is no card click";
    Click(Card("Wind"));
    Click(CardPart("Foley", "##en"));  // not selected: alone
    EXPECT_TRUE(gLibrary.palettes[Palette("Foley")].inProject);
    EXPECT_FALSE(gLibrary.palettes[Palette("Rain")].inProject);
}

TEST_F(LibraryTabTest, RenameFromTheMenuRewritesFiltersAndIgnoresEmptyOrUnchangedText) {
    // An event in the project and an entry of the recipe list both name the palette in their
    // filters, and both must follow the rename.
    gDoc.events.resize(1);
    CopyFixedText(gDoc.events[0].libFilter, "Hits, Foley");
    RecipeList.resize(1);
    CopyFixedText(RecipeList[0].libFilter, "Hits");

    struct Case {
        const char* typed;  // replaces the selected text; "" clears it
        const char* name;   // the palette's name afterwards
    };
    // Each case starts from the name the one before it left. Empty and unchanged text keep "Hits",
    // "Rain" is taken and becomes "Rain 2", and "Impacts" then replaces "Rain 2".
    const Case cases[] = {{"", "Hits"}, {"Hits", "Hits"}, {"Rain", "Rain 2"}, {"Impacts", "Impacts"}};
    std::string current = "Hits";
    for (const Case& c : cases) {
        OpenMenu(current);
        ASSERT_TRUE(ClickPopupItem("\uF303  Rename")) << c.typed;
        // Lets the menu close and the text field appear with the keyboard focus.
        Frames(2);
        ASSERT_TRUE(Shown("card/" + std::to_string(Palette(current)) + "/##libren"));
        EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the field takes the keyboard";
        Key(ImGuiKey_Backspace);  // the whole text is selected: this empties it
        Type(c.typed);
        Key(ImGuiKey_Enter);
        // -1 means that no card is being renamed, so Enter has closed the field even when the name
        // was kept.
        EXPECT_EQ(gApp.libraryRenameIndex, -1);
        current = c.name;
        EXPECT_GE(Palette(current), 0) << c.typed;
    }
    // The filter followed both renames, from Hits over Rain 2 to Impacts. The rewrite also joins
    // the names without the space that was typed after the comma.
    EXPECT_STREQ(gDoc.events[0].libFilter, "Impacts,Foley");
    EXPECT_STREQ(RecipeList[0].libFilter, "Impacts");
    // The palette's file moves along with its name, while the file of the other palette, Rain, is
    // left alone.
    EXPECT_TRUE(fs::exists(LibraryFilePath(gLibrary.dataFolder, "Impacts")));
    EXPECT_FALSE(fs::exists(LibraryFilePath(gLibrary.dataFolder, "Rain 2")));
    EXPECT_TRUE(fs::exists(LibraryFilePath(gLibrary.dataFolder, "Rain")));
    // The real renames are kept, oldest first; the empty and the unchanged attempt add no entry.
    EXPECT_EQ(gLibrary.palettes[Palette("Impacts")].previousName, (std::vector<std::string>{"Hits", "Rain 2"}));
}

TEST_F(LibraryTabTest, AnUnsafeRenameIsRefusedWithAMessage) {
    OpenMenu("Wind");
    ASSERT_TRUE(ClickPopupItem("\uF303  Rename"));
    Frames(2);
    Key(ImGuiKey_Backspace);
    // The name becomes part of the palette file's path, so a slash in it would point to another
    // folder.
    Type("../Rain");
    Key(ImGuiKey_Enter);
    EXPECT_GE(Palette("Wind"), 0);
    EXPECT_TRUE(fs::exists(LibraryFilePath(gLibrary.dataFolder, "Wind")));
    // Draws once more before the message is looked for on screen.
    Frames();
    EXPECT_TRUE(TextShown("A palette name cannot hold / or \\, control characters, or be . or .."));
}

TEST_F(LibraryTabTest, TheChannelLayoutMenuSetsTheLayoutSavesItAndAsksForAFullBuild) {
    OpenMenu("Rain");
    // The submenu opens on hover, so the mouse rests on its parent item and two frames pass before
    // an entry is clicked.
    ASSERT_TRUE(HoverPopupItem("\uF682  Channel layout"));
    Frames(2);
    ASSERT_TRUE(ClickPopupItem("Surround"));
    const LibraryPalette& rain = gLibrary.palettes[Palette("Rain")];
    EXPECT_EQ(rain.paletteInterpret, 1);
    EXPECT_EQ(gApp.buildRequest.mode, kUnlockAndBuildAll);
    // Loaded back into a separate record, so the check depends on the file and not on the palette
    // in memory.
    LibraryPalette stored = InitLibraryPalette();
    ASSERT_TRUE(LoadLibraryFile(LibraryFilePath(gLibrary.dataFolder, "Rain"), stored));
    EXPECT_EQ(stored.paletteInterpret, 1);

    OpenMenu("Rain");
    ASSERT_TRUE(ClickPopupItem("\uF127  Treat as separate files"));
    EXPECT_TRUE(gLibrary.palettes[Palette("Rain")].mmDisableGrouping);
    // Loads again because `stored` still holds what the file said before this click.
    ASSERT_TRUE(LoadLibraryFile(LibraryFilePath(gLibrary.dataFolder, "Rain"), stored));
    EXPECT_TRUE(stored.mmDisableGrouping);
}

TEST_F(LibraryTabTest, RemovingTakesTwoStepsAndClosingTheMenuCancelsTheFirst) {
    gApp.prefsLoaded = true;
    OpenMenu("Hits");
    ASSERT_TRUE(ClickPopupItem("\uF1F8  Remove"));
    EXPECT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) << "the first step keeps the menu open";
    // After the first click the item is no longer called Remove; the same menu now offers the
    // confirmation.
    EXPECT_FALSE(HoverPopupItem("\uF1F8  Remove"));
    ClosePopups();
    OpenMenu("Hits");
    EXPECT_FALSE(HoverPopupItem("\uF1F8  Confirm remove?")) << "closing the menu cancelled the confirmation";
    ClosePopups();

    // Selects two other cards and leaves the anchor on Wind, so the removal can be checked for its
    // effect on both. Opening the menu of Hits, which is not selected, must not change the
    // selection.
    Click(Card("Rain"));
    Click(Card("Wind"), {false, true});
    OpenMenu("Hits");
    ASSERT_TRUE(ClickPopupItem("\uF1F8  Remove"));
    ASSERT_TRUE(ClickPopupItem("\uF1F8  Confirm remove?"));
    EXPECT_EQ(gLibrary.palettes.size(), 3u);
    for (const LibraryPalette& palette : gLibrary.palettes) EXPECT_NE(palette.name, "Hits");
    EXPECT_FALSE(fs::exists(LibraryFilePath(gLibrary.dataFolder, "Hits")));
    EXPECT_EQ(SelectedNames(), (std::set<std::string>{"Rain", "Wind"})) << "indices above moved down";
    // The anchor is an index too and has to shift with the palettes: with the removed one at 1, an
    // anchor of 3 becomes 2.
    EXPECT_EQ(gLibrary.palettes[gApp.libraryAnchor].name, "Wind");
    // The removal itself has written the preferences, with the remaining palette listed and the
    // removed one gone.
    const std::string prefs = qvtest::ReadFileBytes(appData_.File("Quorvane/com.quorvane.prefs"));
    EXPECT_NE(prefs.find("Rain|"), std::string::npos) << prefs;
    EXPECT_EQ(prefs.find("Hits|"), std::string::npos) << prefs;
}

TEST_F(LibraryTabTest, RemoveAndRelinkAreDisabledWhileABusyTaskRuns) {
    // A missing folder is what makes the menu offer Relink, so a disabled Relink here comes from
    // the busy task.
    gLibrary.palettes[Palette("Hits")].folderMissing = true;
    gApp.busyTask.busy.store(true);
    OpenMenu("Hits");
    EXPECT_FALSE(LastLibraryTabFrame().removeEnabled);
    EXPECT_FALSE(LastLibraryTabFrame().relinkEnabled);
    HoverPopupItem("\uF1F8  Remove");
    // Clicks where the hover left the mouse. The disabled item must swallow the click: four
    // palettes remain and no folder is asked for.
    Click(ImGui::GetIO().MousePos);
    gApp.busyTask.busy.store(false);
    EXPECT_EQ(gLibrary.palettes.size(), 4u);
    EXPECT_EQ(folderQuestions_, 0);
}

TEST_F(LibraryTabTest, RelinkingAMovedFolderMovesThePaletteAndTheLayersThatUseIt) {
    const std::string old = tree_.File("Hits");
    const std::string moved = tree_.File("Moved/Hits");
    fs::create_directories(tree_.File("Moved"));
    // The folder is really moved on disk, because a layer's path changes only when the file exists
    // at the new place.
    fs::rename(old, moved);
    gLibrary.palettes[Palette("Hits")].folderMissing = true;
    Layer layer;
    layer.eventIdx = 0;
    // The layer's three paths cover a file at the top of the folder, one in a subfolder and one
    // that does not exist. The second layer uses another palette's folder and must stay as it is.
    layer.filepath = old + "/a.wav";
    layer.alloyHigh.filepath = old + "/Sub/b.wav";
    layer.alloyMid.filepath = old + "/gone.wav";
    Layer other;
    other.filepath = tree_.File("Rain/drops.wav");
    gDoc.events.resize(1);
    gDoc.layers = {layer, other};
    Frames();

    // The answer ends in a slash, and the stored folder must not: otherwise the paths built from
    // it would hold two.
    folderAnswers_.push_back(moved + "/");
    OpenMenu("Hits");
    EXPECT_FALSE(HoverPopupItem("\uF021  Rescan")) << "a missing folder offers no rescan";
    ASSERT_TRUE(ClickPopupItem("\uF07B  Relink\u2026"));
    const LibraryPalette& hits = gLibrary.palettes[Palette("Hits")];
    EXPECT_FALSE(hits.folderMissing);
    EXPECT_EQ(hits.folder, moved);
    ASSERT_EQ(hits.files.size(), 2u);
    // rfind with position 0 looks at the start of the text alone, so 0 means the path begins with
    // the new folder.
    for (const LibraryFile& row : hits.files) EXPECT_EQ(row.path.rfind(moved + "/", 0), 0u) << row.path;
    EXPECT_EQ(gDoc.layers[0].filepath, moved + "/a.wav");
    EXPECT_EQ(gDoc.layers[0].alloyHigh.filepath, moved + "/Sub/b.wav");
    EXPECT_EQ(gDoc.layers[0].alloyMid.filepath, old + "/gone.wav") << "no file there: the path stays";
    EXPECT_EQ(gDoc.layers[1].filepath, tree_.File("Rain/drops.wav"));
    // Checks the palette's file as well, so the new folder survives a reload.
    LibraryPalette stored = InitLibraryPalette();
    ASSERT_TRUE(LoadLibraryFile(LibraryFilePath(gLibrary.dataFolder, "Hits"), stored));
    EXPECT_EQ(stored.folder, moved);
}

TEST_F(LibraryTabTest, TheMenuOffersWhatThePaletteKindAllows) {
    // A saved palette without a folder has nothing to rescan or to show.
    gLibrary.palettes[Palette("Wind")].savedPalette = true;
    gLibrary.palettes[Palette("Wind")].folder.clear();
    OpenMenu("Wind");
    EXPECT_FALSE(HoverPopupItem("\uF021  Rescan"));
    EXPECT_FALSE(HoverPopupItem("\uF07B  Show in Folder"));
    ClosePopups();
    OpenMenu("Rain");
    ASSERT_TRUE(ClickPopupItem("\uF07B  Show in Folder"));
    EXPECT_EQ(revealed_, std::vector<std::string>{tree_.File("Rain")});
    OpenMenu("Rain");
    // The entry is a switch: Rain was in the project, so one click takes it out.
    ASSERT_TRUE(ClickPopupItem("\uF205  In this project"));
    EXPECT_FALSE(gLibrary.palettes[Palette("Rain")].inProject);
}

}  // namespace

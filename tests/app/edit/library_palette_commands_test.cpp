// The palette cards' commands on a library whose files live in a temporary data folder.

#include "app/edit/library_palette_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/busy_task.h"
#include "foundation/fixed_text.h"
#include "library/records/library_file_reader.h"
#include "library/records/library_file_writer.h"
#include "library/records/sound_library.h"
#include "project/event.h"
#include "project/event_presets.h"
#include "project/layer.h"
#include "project/project_document.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh library of three palettes, Hits, Foley and Rain at indices 0, 1 and 2,
// each also saved as its own file under a temporary data folder. Commands such as a rename change
// both memory and disk, so the tests look at both. The /lib folders are only path text; nothing
// here creates them.
class PaletteCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        library_.dataFolder = data_.path().string();
        for (const char* name : {"Hits", "Foley", "Rain"}) {
            LibraryPalette palette = InitLibraryPalette();
            palette.name = name;
            palette.folder = std::string("/lib/") + name;
            LibraryFile row = InitLibraryFile();
            row.path = palette.folder + "/one.wav";
            palette.files.push_back(row);
            // The data folder has to be set before this, since the file's path is built from it
            // and the palette's name. A failed save ends SetUp at once, and gtest then skips the
            // test body.
            ASSERT_TRUE(SaveLibraryFile(palette, LibraryFilePath(library_.dataFolder, name)));
            library_.palettes.push_back(palette);
        }
        document_.events.resize(2);
        // With the blank after the comma here and those around the recipe's Hits below, a rename
        // has to match trimmed list entries rather than the whole text.
        CopyFixedText(document_.events[0].libFilter, "Hits, Foley");
        CopyFixedText(document_.events[1].libFilter, "Rain");
        recipes_.resize(1);
        CopyFixedText(recipes_[0].libFilter, " Hits ");
    }
    // True for a folder of that name as well as for a file, which is why the failed-write test
    // also checks is_directory.
    bool FileOf(const std::string& name) const { return fs::exists(LibraryFilePath(library_.dataFolder, name)); }

    qvtest::TempDir data_;
    SoundLibrary library_;
    ProjectDocument document_;
    std::vector<EventPreset> recipes_;
};

// The palette, its file, the event filters and the recipe filters must agree after a rename.
// "Hits, Foley" becomes "Impacts,Foley" because the changed list is joined again without blanks,
// and " Hits " becomes plain "Impacts".
TEST_F(PaletteCommandsTest, RenameMovesTheFileAndEveryFilterThatNamedThePalette) {
    std::string given;
    EXPECT_EQ(RenameLibraryPalette(library_, 0, "Impacts", document_, recipes_, &given), PaletteRenameResult::Renamed);
    EXPECT_EQ(given, "Impacts");
    EXPECT_EQ(library_.palettes[0].name, "Impacts");
    EXPECT_EQ(library_.palettes[0].previousName, std::vector<std::string>{"Hits"});
    EXPECT_STREQ(document_.events[0].libFilter, "Impacts,Foley");
    EXPECT_STREQ(document_.events[1].libFilter, "Rain");
    EXPECT_STREQ(recipes_[0].libFilter, "Impacts");
    EXPECT_TRUE(FileOf("Impacts"));
    EXPECT_FALSE(FileOf("Hits"));
    LibraryPalette stored = InitLibraryPalette();
    // Reading the new file back shows that the former name was stored on disk and not just kept in
    // memory.
    ASSERT_TRUE(LoadLibraryFile(LibraryFilePath(library_.dataFolder, "Impacts"), stored));
    EXPECT_EQ(stored.previousName, std::vector<std::string>{"Hits"});
}

TEST_F(PaletteCommandsTest, RenameRefusesUnsafeNamesAndKeepsOtherPalettesIntact) {
    struct Case {
        const char* text;
        PaletteRenameResult result;
        const char* name;  // palette 0's name afterwards
    };
    // The cases run in order on one library with no reset between them. The first seven must leave
    // Hits in place, because the last one starts from that name; a case added after it would start
    // from "Rain 2".
    const Case cases[] = {
        {"", PaletteRenameResult::Unchanged, "Hits"},
        {"Hits", PaletteRenameResult::Unchanged, "Hits"},
        {"../Rain", PaletteRenameResult::InvalidName, "Hits"},
        {"a\\b", PaletteRenameResult::InvalidName, "Hits"},
        {"..", PaletteRenameResult::InvalidName, "Hits"},
        {".", PaletteRenameResult::InvalidName, "Hits"},
        {"Tab\tName", PaletteRenameResult::InvalidName, "Hits"},
        {"Rain", PaletteRenameResult::Renamed, "Rain 2"},   // another palette's name is made unique
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RenameLibraryPalette(library_, 0, c.text, document_, recipes_), c.result) << c.text;
        EXPECT_EQ(library_.palettes[0].name, c.name) << c.text;
    }
    // Palette 2 still owns the plain name, so its file and event 1's filter must survive; the
    // renamed palette gets a separate file instead of writing over this one.
    EXPECT_EQ(library_.palettes[2].name, "Rain");
    EXPECT_TRUE(FileOf("Rain"));
    EXPECT_TRUE(FileOf("Rain 2"));
    EXPECT_STREQ(document_.events[1].libFilter, "Rain");
    // Back to a name the palette held: its own former unique suffix is no clash.
    EXPECT_EQ(RenameLibraryPalette(library_, 0, "Rain", document_, recipes_), PaletteRenameResult::Unchanged);
}

TEST_F(PaletteCommandsTest, AFailedWriteOfTheNewFileKeepsTheOldNameAndFile) {
    // A folder where the new file would go: the write cannot replace it.
    ASSERT_TRUE(fs::create_directory(LibraryFilePath(library_.dataFolder, "Impacts")));
    // After the failure the old name, the old file and the filters must still match one another,
    // with no former name recorded. A rename that dropped the old file before the new one was
    // written would lose the palette here.
    EXPECT_EQ(RenameLibraryPalette(library_, 0, "Impacts", document_, recipes_), PaletteRenameResult::WriteFailed);
    EXPECT_EQ(library_.palettes[0].name, "Hits");
    EXPECT_TRUE(library_.palettes[0].previousName.empty());
    EXPECT_TRUE(FileOf("Hits"));
    EXPECT_TRUE(fs::is_directory(LibraryFilePath(library_.dataFolder, "Impacts")));
    EXPECT_STREQ(document_.events[0].libFilter, "Hits, Foley");
}

TEST_F(PaletteCommandsTest, ARelinkRefusedForABusyTaskChangesNoLayerPath) {
    qvtest::TempDir moved;
    // Four bytes are enough: the relink below succeeds without decodable audio.
    ASSERT_TRUE(qvtest::WriteFileBytes(moved.File("one.wav"), "RIFF"));
    Layer layer;
    layer.filepath = "/lib/Hits/one.wav";
    // The layer holds the same path twice, once for its own sound and once in alloyEnv, and a
    // relink has to move both.
    layer.alloyEnv.filepath = "/lib/Hits/one.wav";
    document_.layers = {layer};
    int remapped = -1;
    // The fifth argument is the busy flag. The count starts at -1 so that the 0 checked next
    // proves a refused relink still writes it.
    EXPECT_EQ(RelinkPaletteFolder(library_, document_, 0, moved.path().string(), true, &remapped), -1);
    EXPECT_EQ(remapped, 0);
    EXPECT_EQ(document_.layers[0].filepath, "/lib/Hits/one.wav");
    EXPECT_EQ(library_.palettes[0].folder, "/lib/Hits");
    // Not busy: the palette and both paths move.
    EXPECT_EQ(RelinkPaletteFolder(library_, document_, 0, moved.path().string(), false, &remapped), 1);
    // One layer counts as two, because its own path and the one in alloyEnv are counted
    // separately.
    EXPECT_EQ(remapped, 2);
    EXPECT_EQ(document_.layers[0].filepath, moved.File("one.wav"));
    EXPECT_EQ(document_.layers[0].alloyEnv.filepath, moved.File("one.wav"));
}

TEST_F(PaletteCommandsTest, CardOrderIsByNameWithoutCaseShorterPrefixFirst) {
    library_.palettes[0].name = "rain forest";
    library_.palettes[1].name = "Rain";
    library_.palettes[2].name = "ambience";
    // The result lists palette indices in display order: ambience, Rain, rain forest. A plain byte
    // comparison would put the capital R first and give 1, 2, 0.
    EXPECT_EQ(LibraryCardOrder(library_), (std::vector<int>{2, 1, 0}));
}

// Palettes start out in the project, so each EXPECT_FALSE shows a switch that reached its palette.
// Palette 0 is selected and takes palette 2 along, while palette 1 between them stays as it was.
TEST_F(PaletteCommandsTest, TheProjectSwitchReachesEverySelectedPaletteOnlyFromASelectedCard) {
    AppState app;
    app.librarySelection = {0, 2};
    SetPaletteInProject(library_, app, 0, false);
    EXPECT_FALSE(library_.palettes[0].inProject);
    EXPECT_TRUE(library_.palettes[1].inProject);
    EXPECT_FALSE(library_.palettes[2].inProject);
    SetPaletteInProject(library_, app, 1, false);  // not selected: alone
    EXPECT_FALSE(library_.palettes[1].inProject);
    EXPECT_FALSE(library_.palettes[2].inProject);
}

TEST_F(PaletteCommandsTest, ChannelLayoutAndSeparateFilesAreSavedAndAskForABuild) {
    BuildRequest request;
    // Layout 0 on a fresh palette is no change, so the call returns false and must not ask for a
    // build. Layout 2 is a real change and does.
    EXPECT_FALSE(SetPaletteChannelLayout(library_, 1, 0, request));
    EXPECT_EQ(request.mode, kBuildNone);
    EXPECT_TRUE(SetPaletteChannelLayout(library_, 1, 2, request));
    EXPECT_EQ(request.mode, kUnlockAndBuildAll);
    // Cleared so that the flag checked after the toggle can only come from the toggle itself, not
    // from the layout change before it.
    library_.fileInfoDirty = false;
    TogglePaletteSeparateFiles(library_, 1);
    EXPECT_TRUE(library_.fileInfoDirty);
    LibraryPalette stored = InitLibraryPalette();
    ASSERT_TRUE(LoadLibraryFile(LibraryFilePath(library_.dataFolder, "Foley"), stored));
    EXPECT_EQ(stored.paletteInterpret, 2);
    EXPECT_TRUE(stored.mmDisableGrouping);
}

TEST_F(PaletteCommandsTest, DroppedFoldersAlreadyKnownAreNotScannedTwice) {
    library_.palettes[0].folder = "/lib/Hits/";
    library_.scanning.store(true);  // no thread runs: the folders queue
    library_.scanFolder = "/lib/Scanning";
    library_.queuedFolders = {"/lib/Queued"};
    library_.queuedFolderNames = {"Queued"};
    // Paths are compared without trailing slashes. The first three are already a palette, queued
    // or being scanned, and the empty path and the bare root are dropped. "/new/Steps/" is queued
    // as "/new/Steps", which makes the next entry a duplicate, so only Steps and Doors are added.
    std::vector<std::string> dropped = {"/lib/Hits//", "/lib/Queued/", "/lib/Scanning", "", "/",
                                        "/new/Steps/", "/new/Steps", "/new/Doors"};
    TakeDroppedLibraryFolders(library_, dropped);
    library_.scanning.store(false);
    EXPECT_TRUE(dropped.empty());
    EXPECT_EQ(library_.queuedFolders, (std::vector<std::string>{"/lib/Queued", "/new/Steps", "/new/Doors"}));
    EXPECT_EQ(library_.queuedFolderNames, (std::vector<std::string>{"Queued", "Steps", "Doors"}));
    // The two queues are parallel: a folder and its name share an index, so a removal has to take
    // the same entry from both.
    RemoveQueuedLibraryFolder(library_, 0);
    EXPECT_EQ(library_.queuedFolders, (std::vector<std::string>{"/new/Steps", "/new/Doors"}));
    EXPECT_EQ(library_.queuedFolderNames, (std::vector<std::string>{"Steps", "Doors"}));
}

}  // namespace

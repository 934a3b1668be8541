// The Library tab as a whole: the empty state, the coverage column, the scan and queue cards, folder
// intake, the bottom bar and the SAVE PALETTE view.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/fixed_text.h"
#include "library/records/sound_library.h"
#include "panels/library/library_tab_fixture.h"
#include "project/event.h"
#include "project/layer.h"
#include "project/project_document.h"

namespace fs = std::filesystem;

namespace {

TEST_F(LibraryTabTest, WithoutPalettesScansOrMissingSourcesOnlyTheEmptyStateShows) {
    // Only the list in memory is emptied; the files on disk stay, and nothing loads them again
    // during the test.
    gLibrary.palettes.clear();
    Frames();
    const LibraryTabFrame& frame = LastLibraryTabFrame();
    EXPECT_TRUE(frame.emptyState);
    EXPECT_TRUE(frame.cards.empty());
    const std::vector<std::string> expected = {"LIBRARY", "SPECTRAL COVERAGE", "No palettes yet.",
                                               "Drop a folder here, or use Scan Folder,", "to index your sounds."};
    // The whole list is compared in drawing order, so one extra line of text fails the test.
    EXPECT_EQ(frame.texts, expected) << "no count line without palettes";
    EXPECT_EQ(frame.coverageAlpha, 40);
    EXPECT_FALSE(Shown("##scancancel"));
}

TEST_F(LibraryTabTest, CoverageCountsOnlyPalettesInTheProjectWhoseFolderIsThere) {
    // Bands summed over Foley (1 row) and Hits (2 rows): 1.4, 2.5, 1.4, 0.6, 0.2, over the largest.
    gLibrary.palettes[Palette("Rain")].inProject = false;
    gLibrary.palettes[Palette("Wind")].folderMissing = true;
    Frames();
    const LibraryTabFrame& frame = LastLibraryTabFrame();
    // Each Hits row carries the palette's bands, so Hits counts twice: band 1 is 0.5 + 2 * 1 =
    // 2.5, the largest, and becomes 1. Band 0 is 1 + 2 * 0.2 = 1.4, which gives 0.56.
    const float expected[5] = {1.4f / 2.5f, 1.0f, 1.4f / 2.5f, 0.6f / 2.5f, 0.2f / 2.5f};
    for (int b = 0; b < 5; ++b) EXPECT_NEAR(frame.coverage[b], expected[b], 1e-5f) << b;
    EXPECT_EQ(frame.coverageAlpha, 200);
    EXPECT_TRUE(TextShown("3 files, 2 palettes"));

    // A folder going missing changes the coverage by itself.
    gLibrary.palettes[Palette("Foley")].folderMissing = true;
    Frames();
    EXPECT_TRUE(TextShown("2 files, 1 palette"));

    for (LibraryPalette& palette : gLibrary.palettes) palette.inProject = false;
    Frames();
    // With nothing to count the largest sum is 0 as well, and the bands must come out as 0, not as
    // the result of 0 / 0.
    for (float value : LastLibraryTabFrame().coverage) EXPECT_EQ(value, 0.0f);
    // The faint alpha of 40 belongs to a library without palettes. Here they exist and merely do
    // not count, so it stays 200.
    EXPECT_EQ(LastLibraryTabFrame().coverageAlpha, 200);
    EXPECT_TRUE(TextShown("0 files, 0 palettes"));
}

TEST_F(LibraryTabTest, FoldersDroppedDuringAScanQueueOnceAndLeaveTheQueueByTheirButton) {
    gLibrary.scanning.store(true);  // no scan thread: the card only shows the state
    gLibrary.scanTotal.store(40);
    gLibrary.scanProcessed.store(10);
    CopyFixedText(gLibrary.scanFolderName, "Big Library");
    // Four drops leave two queued. Hits is already a palette's folder, and Doors comes twice, once
    // with a slash at the end. Trailing slashes must go before paths are compared, or both would
    // slip through.
    gApp.droppedFolders = {tree_.File("Hits") + "//", tree_.File("Doors") + "/", tree_.File("Steps"),
                           tree_.File("Doors")};
    Frames();
    EXPECT_TRUE(gApp.droppedFolders.empty());
    EXPECT_TRUE(LastLibraryTabFrame().scanCard);
    EXPECT_TRUE(TextShown("Big Library"));
    EXPECT_EQ(LastLibraryTabFrame().queueCards, 2);
    EXPECT_EQ(gLibrary.queuedFolders, (std::vector<std::string>{tree_.File("Doors"), tree_.File("Steps")}));

    // Queue buttons are numbered by position, so 0 is Doors. Paths and display names are parallel
    // lists, and the removal has to take the same entry from both.
    Click(Item("qrm/0"));
    EXPECT_EQ(gLibrary.queuedFolders, std::vector<std::string>{tree_.File("Steps")});
    EXPECT_EQ(gLibrary.queuedFolderNames, std::vector<std::string>{"Steps"});
    Frames();
    EXPECT_EQ(LastLibraryTabFrame().queueCards, 1);

    Click(Item("##scancancel"));
    EXPECT_FALSE(gLibrary.scanning.load());
}

TEST_F(LibraryTabTest, ScanMessagesAreReadUnderTheScanReportLock) {
    {
        // The block releases the lock before Frames(), because the draw runs on this same thread
        // and a std::mutex must not be locked again by the thread that holds it.
        std::lock_guard<std::mutex> lock(gLibrary.scanReportMutex);
        CopyFixedText(gLibrary.scanError, "Scan interrupted: folder became inaccessible");
        gLibrary.failedFiles = {"/x/a.mp4"};
    }
    Frames();
    EXPECT_TRUE(TextShown("Scan interrupted: folder became inaccessible"));
    EXPECT_TRUE(TextShown("1 file skipped (unsupported format)"));
    gLibrary.failedFiles.push_back("/x/b.mp4");
    gLibrary.scanning.store(true);
    Frames();
    EXPECT_FALSE(TextShown("2 files skipped (unsupported format)")) << "not while a scan runs";
    gLibrary.scanning.store(false);
    Frames();
    // The list was not touched since the previous frame; clearing the scan flag alone brings the
    // line back, now with both files.
    EXPECT_TRUE(TextShown("2 files skipped (unsupported format)"));
}

TEST_F(LibraryTabTest, TheBottomBarButtonsActOnTheNextFrameAndKnowWhenTheyCannot) {
    // Save Palette: disabled without layers.
    Click(Item("##libsave"));
    EXPECT_FALSE(gApp.savePaletteOpen);
    // Add Folder: a cancelled dialog does nothing; disabled while a scan runs.
    Click(Item("##libscan"));
    // No folder was queued, so the dialog returns an empty string. The count shows that it was
    // opened all the same.
    EXPECT_EQ(folderQuestions_, 1);
    gLibrary.scanning.store(true);
    // The button has to be drawn once with the scan flag set, so that it is already disabled when
    // the click arrives.
    Frames();
    Click(Item("##libscan"));
    gLibrary.scanning.store(false);
    EXPECT_EQ(folderQuestions_, 1);
}

TEST_F(LibraryTabTest, DragsHighlightThePanelOnlyInTheLibraryView) {
    EXPECT_FALSE(LastLibraryTabFrame().dropHighlight);
    gApp.dragHasFolder = true;
    Frames();
    EXPECT_TRUE(LastLibraryTabFrame().dropHighlight);
    gApp.dragHasFolder = false;
    // The first flag is cleared before the second is set, which shows that either one is enough
    // for the highlight.
    gApp.dropOnLibrary = true;
    Frames();
    EXPECT_TRUE(LastLibraryTabFrame().dropHighlight);
    // dropOnLibrary is still set, so the highlight can only go away because of the view.
    gApp.savePaletteOpen = true;
    Frames();
    EXPECT_FALSE(LastLibraryTabFrame().dropHighlight);
}

class SavePaletteViewTest : public LibraryTabTest {
protected:
    // Gives the save view two groups: event 0 is named Door and has two sounds, while event 1 has
    // no preset name and one sound, which ends up under "Project Sounds". Paths point at the
    // fixture's real files.
    void AddLayers() {
        gDoc.events.resize(2);
        CopyFixedText(gDoc.events[0].presetName, "Door");
        for (const std::string& path : {SoundPath("Hits", "a.wav"), SoundPath("Hits", "Sub/b.wav")}) {
            Layer layer;
            layer.eventIdx = 0;
            layer.filepath = path;
            gDoc.layers.push_back(layer);
        }
        Layer rain;
        rain.eventIdx = 1;
        rain.filepath = SoundPath("Rain", "drops.wav");
        gDoc.layers.push_back(rain);
    }
};

TEST_F(SavePaletteViewTest, AProjectWithoutSoundsNeverOpensTheView) {
    Layer placeholder;
    // The layer has a path, yet as a placeholder it must not count as a sound. An empty project
    // would not show that difference.
    placeholder.placeholder = true;
    placeholder.filepath = "/nothing.wav";
    gDoc.layers = {placeholder};
    Frames();
    Click(Item("##libsave"));
    // A click on the bottom bar takes effect on the following frame, so one more is drawn before
    // the checks.
    Frames();
    EXPECT_FALSE(gApp.savePaletteOpen);
    EXPECT_TRUE(TextShown("No audio files to save."));
}

TEST_F(SavePaletteViewTest, GroupsTicksAndSavingIntoARenamedCard) {
    AddLayers();
    Frames();
    Click(Item("##libsave"));
    Frames();
    ASSERT_TRUE(gApp.savePaletteOpen);
    EXPECT_TRUE(TextShown("SAVE PALETTE"));
    EXPECT_TRUE(TextShown("Door  -  2 files"));
    EXPECT_TRUE(TextShown("Project Sounds  -  1 file")) << "drops.wav names no category word";
    EXPECT_TRUE(TextShown("3 files selected"));
    EXPECT_TRUE(TextShown("\uF0C7  Save 3 files"));
    // The save view takes the place of the cards, so the frame notes none even though four
    // palettes are loaded.
    EXPECT_TRUE(LastLibraryTabFrame().cards.empty());

    // Unticking every group disables Save.
    Click(Item("group/0"));
    Click(Item("group/1"));
    EXPECT_TRUE(TextShown("0 files selected"));
    Click(Item("save/Save"));
    // The view is still open, which shows that the click on Save did nothing while no file was
    // ticked.
    EXPECT_TRUE(gApp.savePaletteOpen);

    // Only the Door group is ticked again, so the palette gets its two files and its name, and
    // drops.wav stays out.
    Click(Item("group/0"));
    Click(Item("save/Save"));
    EXPECT_FALSE(gApp.savePaletteOpen);
    ASSERT_EQ(gLibrary.palettes.size(), 5u);
    const LibraryPalette& saved = gLibrary.palettes.back();
    EXPECT_EQ(saved.name, "Door");
    EXPECT_TRUE(saved.savedPalette);
    EXPECT_EQ(saved.files.size(), 2u);
    // The new palette is appended behind the fixture's four, so its index is 4, and its card goes
    // straight into renaming.
    EXPECT_EQ(gApp.libraryRenameIndex, 4);
    // ImGui raises WantTextInput at the start of a frame from what the frame before asked for, so
    // the name field has to be drawn once before the flag can be seen.
    Frames(2);
    EXPECT_TRUE(TextShown("Door: 2 files"));
    EXPECT_TRUE(Shown("card/4/##libren"));
    EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the new card's name field has the keyboard";
}

TEST_F(SavePaletteViewTest, CancelLeavesTheViewWithoutAPalette) {
    AddLayers();
    Frames();
    Click(Item("##libsave"));
    Frames();
    ASSERT_TRUE(gApp.savePaletteOpen);
    Click(Item("save/Cancel"));
    EXPECT_FALSE(gApp.savePaletteOpen);
    EXPECT_EQ(gLibrary.palettes.size(), 4u);
    // The cards are checked on a fresh frame, drawn after the view has closed.
    Frames();
    EXPECT_EQ(LastLibraryTabFrame().cards.size(), 4u);
}

}  // namespace

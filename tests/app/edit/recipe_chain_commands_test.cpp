// Saving, listing and placing recipes and chains on the open project.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/edit/chain_commands.h"
#include "app/edit/event_commands.h"
#include "app/edit/recipe_commands.h"
#include "app/prefs/prefs_environment.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/status_toast.h"
#include "app/state/undo.h"
#include "foundation/fixed_text.h"
#include "project/chain_file.h"
#include "project/event_presets.h"
#include "project/project_document.h"
#include "project/recipe_file.h"
#include "support/document_globals.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace {

namespace fs = std::filesystem;

// Starts each test on a reset document of 120 s and resets it again afterwards, because events,
// lists and selection are globals. Recipes and chains are files in two folders below the content
// folder, so the tests go the full way: save, scan, then place by list index.
class RecipeChainCommandsTest : public qvtest::PrefsTest {
protected:
    RecipeChainCommandsTest() {
        ResetDocumentGlobals();
        gDoc.totalDuration = 120.0f;
    }
    ~RecipeChainCommandsTest() override { ResetDocumentGlobals(); }

    std::string RecipesDir() const { return ContentDir() + "/Recipes"; }
    std::string ChainsDir() const { return ContentDir() + "/Chains"; }

    // An event of the shape at time with a design of its own.
    static int AddDesigned(int shape, float time) {
        // Adds straight to the document, so no undo step is pushed and the tests can count the
        // steps of placing alone. The index is returned because a reference may dangle once
        // another event is added.
        const int i = AddEvent(gDoc, time, shape, 0.4f);
        Event& e = gDoc.events[i];
        CopyFixedText(e.keywords, "metal hit");
        e.duration = 1.5f;
        e.syncOffset = 0.3f;
        e.spread = 0.45f;
        e.alloyMorph = 0.6f;
        e.fillLayers = 2;
        // Tells recipe and chain apart: a placed recipe comes back with gain 1, a placed chain
        // keeps 0.7.
        e.gain = 0.7f;
        return i;
    }
};

TEST_F(RecipeChainCommandsTest, RecipeSavedListedAndPlacedGivesTheSameEvent) {
    const int source = AddDesigned(kShapeBloom, 4.0f);
    EventPreset p = MakeEventPresetFromEvent(gDoc.events[source]);
    // A slash cannot stand in a file name. It is dropped there, leaving two spaces, while the name
    // inside the file keeps it, as the placed event's presetName shows.
    CopyFixedText(p.name, "Metal / Hit");
    ASSERT_TRUE(SaveRecipe(p));
    EXPECT_TRUE(fs::exists(RecipesDir() + "/Metal  Hit.qvrecipe"));
    // Placing takes an index into RecipeList, which this scan fills from the folder; a saved
    // recipe has to be scanned before it is placed.
    ScanRecipeFolder();
    ASSERT_EQ(RecipeList.size(), 1u);

    gApp.playhead = 9.0f;
    // Any tab but 0, so that the switch to tab 0 on placing can be seen.
    gApp.activeTab = 2;
    PlaceRecipe(0);
    ASSERT_EQ(gDoc.events.size(), 2u);
    EXPECT_EQ(UndoStack.size(), 1u);
    // Both references are taken after placing, since adding an event may move the others in
    // memory.
    const Event& placed = gDoc.events[1];
    const Event& original = gDoc.events[source];
    EXPECT_FLOAT_EQ(placed.time, 9.0f);
    EXPECT_EQ(placed.shape, original.shape);
    EXPECT_STREQ(placed.keywords, original.keywords);
    EXPECT_FLOAT_EQ(placed.duration, original.duration);
    EXPECT_FLOAT_EQ(placed.syncOffset, original.syncOffset);
    EXPECT_FLOAT_EQ(placed.spread, original.spread);
    EXPECT_FLOAT_EQ(placed.alloyMorph, original.alloyMorph);
    EXPECT_EQ(placed.fillLayers, original.fillLayers);
    EXPECT_FLOAT_EQ(placed.gain, 1.0f);  // gain is not part of a recipe
    EXPECT_STREQ(placed.presetName, "Metal / Hit");
    EXPECT_EQ(gApp.selectedEvent, 1);
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{1}));
    EXPECT_EQ(gApp.activeTab, 0);
    EXPECT_TRUE(gApp.selectionChanged);
}

// A damaged recipe or chain is listed with what could be read, named for the start's toast.
TEST_F(RecipeChainCommandsTest, DamagedFilesAreNamedForTheUser) {
    // Nothing has been saved yet, so the folders must be made before files can be written into
    // them.
    fs::create_directories(RecipesDir());
    fs::create_directories(ChainsDir());
    // Well-formed JSON, but the gain is a text where a number is needed.
    ASSERT_TRUE(qvtest::WriteFileBytes(RecipesDir() + "/Door.qvrecipe", R"({"name": "Door", "gain": "loud"})"));
    // Cut off before the closing brackets; the one event read up to there must still be listed.
    ASSERT_TRUE(qvtest::WriteFileBytes(ChainsDir() + "/Hits.qvchain", R"({"name": "Hits", "events": [{})"));
    std::vector<std::string> problems;
    // Keeps what the scans print out of the test output; it has to be ended by the matching
    // GetCapturedStdout.
    testing::internal::CaptureStdout();
    // Both scans append to the same list, so the recipe's problem stands before the chain's.
    ScanRecipeFolder(&problems);
    ScanChainFolder(&problems);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(RecipeList.size(), 1u);
    ASSERT_EQ(ChainList.size(), 1u);
    EXPECT_EQ(ChainList[0].events.size(), 1u);
    const std::vector<std::string> expected = {
        "Door.qvrecipe is damaged: read as far as it goes, values it could not read took their defaults",
        "Hits.qvchain is damaged: read as far as it goes, values it could not read took their defaults"};
    EXPECT_EQ(problems, expected);

    // An empty problem list must leave the toast that is already showing alone.
    ShowStatusToast(gApp.statusToast, "Ready", 1.0f);
    ShowDamagedFilesToast(gApp.statusToast, {});
    EXPECT_EQ(gApp.statusToast.text, "Ready");
    ShowDamagedFilesToast(gApp.statusToast, {expected[0]});
    EXPECT_EQ(gApp.statusToast.text, "Damaged file - " + expected[0]);
    // One problem is shown without a count; several are counted and joined with "; ".
    ShowDamagedFilesToast(gApp.statusToast, expected);
    EXPECT_EQ(gApp.statusToast.text, "2 damaged files - " + expected[0] + "; " + expected[1]);
    EXPECT_GT(gApp.statusToast.secondsLeft, 0.0f);
}

TEST_F(RecipeChainCommandsTest, PlacingOutsideTheListsChangesNothing) {
    ScanRecipeFolder();
    ScanChainFolder();
    // With nothing saved both lists are empty, so even index 0 is outside them. A refused
    // placement must not push an undo step either.
    for (const int i : {-1, 0, 5}) {
        PlaceRecipe(i);
        PlaceChain(i);
    }
    EXPECT_TRUE(gDoc.events.empty());
    EXPECT_TRUE(UndoStack.empty());
}

TEST_F(RecipeChainCommandsTest, ClipRecipeTakesItsLengthFromTheFile) {
    const std::string wav = dir_.File("door.wav");
    ASSERT_TRUE(qvtest::WriteTestWav(wav, 0.75, 48000, 1));
    EventPreset p = InitEventPreset();
    CopyFixedText(p.name, "Door");
    p.shape = kShapeClip;
    // Differs from the 0.75 s of the file on purpose: the placed clip must take the file's length,
    // not the stored one.
    p.duration = 5.0f;
    CopyFixedText(p.pinnedFile, wav);
    ASSERT_TRUE(SaveRecipe(p));
    ScanRecipeFolder();
    ASSERT_EQ(RecipeList.size(), 1u);
    // No id was set on the preset above; the listed recipe has one all the same.
    EXPECT_FALSE(RecipeList[0].pinnedFileId.empty());
    PlaceRecipe(0);
    ASSERT_EQ(gDoc.events.size(), 1u);
    const Event& clip = gDoc.events[0];
    EXPECT_TRUE(clip.locked);
    EXPECT_NEAR(clip.duration, 0.75f, 1e-3f);
    // The clip gets its layer during placement, without a separate render.
    ASSERT_EQ(gDoc.layers.size(), 1u);
    EXPECT_EQ(gDoc.layers[0].eventIdx, 0);
}

TEST_F(RecipeChainCommandsTest, BedRecipeKeepsStoredWeightsOrAsksTheLibrary) {
    EventPreset p = InitEventPreset();
    p.shape = kShapeBed;
    p.pinnedFiles = {"/no/a.wav", "/no/b.wav"};
    CopyFixedText(p.name, "Bed stored");
    // One weight for each pinned file, in the same order.
    p.bedLayerWeight = {0.2f, 0.9f};
    ASSERT_TRUE(SaveRecipe(p));
    CopyFixedText(p.name, "Bed plain");
    p.bedLayerWeight.clear();
    ASSERT_TRUE(SaveRecipe(p));
    ScanRecipeFolder();
    ASSERT_EQ(RecipeList.size(), 2u);  // "Bed plain", "Bed stored"
    // Index 1 is "Bed stored". The pending bed is the newly placed event in both cases, so it is
    // the weights that differ: 0.2 and 0.9 are kept, while a recipe without weights gets -1 for
    // each file.
    PlaceRecipe(1);
    EXPECT_EQ(gDoc.events[0].bedLayerWeight, (std::vector<float>{0.2f, 0.9f}));
    EXPECT_TRUE(gDoc.events[0].locked);
    EXPECT_EQ(gApp.busyTask.pendingBedEvent, 0);
    PlaceRecipe(0);
    EXPECT_EQ(gDoc.events[1].bedLayerWeight, (std::vector<float>{-1.0f, -1.0f}));
    EXPECT_EQ(gApp.busyTask.pendingBedEvent, 1);
}

TEST_F(RecipeChainCommandsTest, FailedSavesAreReported) {
    fs::create_directories(ContentDir());
    // A plain file at the folder's path stops the folder from being created, which makes the save
    // fail on each platform.
    ASSERT_TRUE(qvtest::WriteFileBytes(RecipesDir(), "in the way"));
    ASSERT_TRUE(qvtest::WriteFileBytes(ChainsDir(), "in the way"));
    EventPreset p = InitEventPreset();
    std::string error;
    EXPECT_FALSE(SaveRecipe(p, &error));
    EXPECT_FALSE(error.empty());
    // The failure reaches the user as a toast as well as the caller through the error text.
    EXPECT_FALSE(gApp.statusToast.text.empty());
    AddDesigned(kShapeSpot, 1.0f);
    EXPECT_FALSE(SaveChain("Hits", gDoc.events, {0}, &error));
    EXPECT_FALSE(SaveChain("Hits", gDoc.events, {}, &error));

    // Windows finds the home folder through USERPROFILE, other systems through HOME; with both
    // removed there is no place to save to.
    qvtest::SetVariable("USERPROFILE", std::nullopt);
    qvtest::SetVariable("HOME", std::nullopt);
    EXPECT_FALSE(SaveRecipe(p, &error));
    EXPECT_FALSE(SaveChain("Hits", gDoc.events, {0}, &error));
}

TEST_F(RecipeChainCommandsTest, ChainPlacedAtThePlayheadAsANewGroup) {
    // The chain keeps the spacing, not the times: 12, 12.5 and 14 become offsets 0, 0.5 and 2,
    // which from the playhead at 3 give 3, 3.5 and 5.
    AddDesigned(kShapeSpot, 12.0f);
    AddDesigned(kShapeBloom, 12.5f);
    AddDesigned(kShapeSpot, 14.0f);
    // Set on one event only, so a flag given to the wrong event would show.
    gDoc.events[1].hero = true;
    // The originals already use the group name "Hits", so the first placement has to become "Hits
    // 2" and the second "Hits 3".
    for (Event& e : gDoc.events) CopyFixedText(e.folder, "Hits");
    ASSERT_TRUE(SaveChain("Hits", gDoc.events, {0, 1, 2}));
    ScanChainFolder();
    ASSERT_EQ(ChainList.size(), 1u);
    ASSERT_EQ(ChainList[0].events.size(), 3u);

    gApp.playhead = 3.0f;
    gApp.selectedEvent = 0;
    // Unlike a recipe, a placed chain leaves the active tab as it is.
    gApp.activeTab = 1;
    PlaceChain(0);
    ASSERT_EQ(gDoc.events.size(), 6u);
    EXPECT_EQ(UndoStack.size(), 1u);
    const float times[] = {3.0f, 3.5f, 5.0f};
    for (int k = 0; k < 3; ++k) {
        const Event& placed = gDoc.events[3 + k];
        const Event& original = gDoc.events[k];
        EXPECT_FLOAT_EQ(placed.time, times[k]);
        EXPECT_STREQ(placed.folder, "Hits 2");
        EXPECT_EQ(placed.shape, original.shape);
        EXPECT_EQ(placed.hero, original.hero);
        EXPECT_FLOAT_EQ(placed.gain, original.gain);
        EXPECT_FLOAT_EQ(placed.duration, original.duration);
        EXPECT_FLOAT_EQ(placed.syncOffset, original.syncOffset);
        EXPECT_STREQ(placed.keywords, original.keywords);
        EXPECT_EQ(placed.userShapeIdx, -1);
    }
    // All placed events are selected, and the first of them becomes the main one.
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{3, 4, 5}));
    EXPECT_EQ(gApp.selectedEvent, 3);
    EXPECT_EQ(gApp.activeTab, 1);
    EXPECT_TRUE(gApp.linkedGroups.count("Hits 2"));

    // With the option off the events still get a folder name of their own, but the group is not
    // linked.
    gApp.chainsImportAsGroup = false;
    PlaceChain(0);
    EXPECT_STREQ(gDoc.events[6].folder, "Hits 3");
    EXPECT_FALSE(gApp.linkedGroups.count("Hits 3"));
}

TEST_F(RecipeChainCommandsTest, ChainWithoutEventsStillTakesAnUndoStepAndItsGroupName) {
    fs::create_directories(ChainsDir());
    // The events entry is a number, not a list, so the chain is listed with no events.
    ASSERT_TRUE(qvtest::WriteFileBytes(ChainsDir() + "/Empty.qvchain", R"({"name": "Empty", "events": 3})"));
    ScanChainFolder();
    ASSERT_EQ(ChainList.size(), 1u);
    AddDesigned(kShapeSpot, 1.0f);
    gApp.selectedEvent = 0;
    gApp.selectedEvents = {0};
    PlaceChain(0);
    EXPECT_EQ(gDoc.events.size(), 1u);
    EXPECT_EQ(UndoStack.size(), 1u);
    // The selection set becomes empty because nothing was placed, but selectedEvent keeps its old
    // value. "Empty" is not in use yet, so the group name gets no number.
    EXPECT_TRUE(gApp.selectedEvents.empty());
    EXPECT_EQ(gApp.selectedEvent, 0);
    EXPECT_TRUE(gApp.linkedGroups.count("Empty"));
}

TEST_F(RecipeChainCommandsTest, ChainedClipComesBackLockedWithItsRegionAndDefaultWeight) {
    const std::string wav = dir_.File("hit.wav");
    ASSERT_TRUE(qvtest::WriteTestWav(wav, 2.0, 48000, 1));
    const int i = AddEvent(gDoc, 2.0f, kShapeClip, 0.3f);
    Event& clip = gDoc.events[i];
    CopyFixedText(clip.pinnedFile, wav);
    // The region runs from 0.5 s to 1.5 s of the 2 s file. The placed clip must last that 1 s,
    // neither the 0.3 s given to AddEvent nor the whole file.
    clip.clipSourceOffset = 0.5f;
    clip.clipSourceDuration = 1.0f;
    clip.clipFadeIn = 0.05f;
    clip.clipReverse = true;
    // A chain does not carry this weight: the placed clip comes back with -1.
    clip.clipWeight = 0.9f;
    // Adding the bed may move the events in memory, so clip must not be used from here on.
    const int bed = AddEvent(gDoc, 2.5f, kShapeBed, 0.3f);
    gDoc.events[bed].pinnedFiles = {"/no/a.wav"};
    gDoc.events[bed].pinnedFileIds = {"1234123412341234"};
    gDoc.events[bed].bedLayerLoop = {1};
    ASSERT_TRUE(SaveChain("Mixed", gDoc.events, {i, bed}));
    ScanChainFolder();
    ASSERT_EQ(ChainList.size(), 1u);
    gApp.playhead = 10.0f;
    PlaceChain(0);
    ASSERT_EQ(gDoc.events.size(), 4u);
    // The placed events follow the two originals in the order given to SaveChain: the clip at 2,
    // the bed at 3.
    const Event& placed = gDoc.events[2];
    EXPECT_TRUE(placed.locked);
    EXPECT_TRUE(placed.pinned);
    EXPECT_FLOAT_EQ(placed.clipSourceOffset, 0.5f);
    EXPECT_FLOAT_EQ(placed.clipFadeIn, 0.05f);
    EXPECT_TRUE(placed.clipReverse);
    EXPECT_FLOAT_EQ(placed.clipWeight, -1.0f);
    EXPECT_NEAR(placed.duration, 1.0f, 1e-3f);
    const Event& placedBed = gDoc.events[3];
    // A bed from a chain is pinned but not locked, whereas the bed recipe above comes back locked.
    EXPECT_FALSE(placedBed.locked);
    EXPECT_TRUE(placedBed.pinned);
    EXPECT_EQ(placedBed.pinnedFiles, gDoc.events[bed].pinnedFiles);
    EXPECT_EQ(placedBed.pinnedFileIds, gDoc.events[bed].pinnedFileIds);
    EXPECT_EQ(placedBed.bedLayerLoop, gDoc.events[bed].bedLayerLoop);
}

}  // namespace

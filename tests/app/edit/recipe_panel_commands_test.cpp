// The inspector's recipe panel commands: applying a recipe to an event, saving an event as a
// recipe and deleting recipes, on recipe files in a temporary content folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/edit/event_commands.h"
#include "app/edit/recipe_commands.h"
#include "app/prefs/prefs_environment.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "foundation/fixed_text.h"
#include "project/event_presets.h"
#include "project/project_document.h"
#include "support/document_globals.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace {

namespace fs = std::filesystem;

// gDoc and UndoStack are globals that outlive a fixture object, so the document globals are reset
// both before and after each test. Otherwise events left by one test would shift the indices in
// the next.
class RecipePanelCommandsTest : public qvtest::PrefsTest {
protected:
    RecipePanelCommandsTest() {
        ResetDocumentGlobals();
        // The project must be longer than the 50 s at which the recipe source events are placed.
        gDoc.totalDuration = 120.0f;
    }
    ~RecipePanelCommandsTest() override { ResetDocumentGlobals(); }

    std::string RecipesDir() const { return ContentDir() + "/Recipes"; }

    // Saves a recipe of the shape named name, made from an event at 50 s, and rescans.
    static void SaveFixtureRecipe(int shape, const char* name, float duration) {
        // The source event is temporary: it is filled in, saved and erased again, so its settings
        // live on only in the recipe. A failed ASSERT_TRUE leaves just this helper, not the
        // calling test.
        const int i = AddEvent(gDoc, 50.0f, shape, 0.4f);
        gDoc.events[i].duration = duration;
        CopyFixedText(gDoc.events[i].keywords, "rain roof");
        ASSERT_TRUE(SaveEventAsRecipe(i, name));
        // Erasing shifts later events down by one, so call this helper before adding events whose
        // indices the test keeps.
        gDoc.events.erase(gDoc.events.begin() + i);
        UndoStack.clear();
    }
};

TEST_F(RecipePanelCommandsTest, SavingNamesTheFileAndTheEvent) {
    const int i = AddEvent(gDoc, 3.0f, kShapeBloom, 0.4f);
    EXPECT_FALSE(SaveEventAsRecipe(i, ""));
    // The refused save may leave the folder absent or empty; both are accepted, as long as no file
    // was written.
    EXPECT_FALSE(fs::exists(RecipesDir()) && !fs::is_empty(RecipesDir()));
    ASSERT_TRUE(SaveEventAsRecipe(i, "Rain Soft"));
    EXPECT_TRUE(fs::exists(RecipesDir() + "/Rain Soft.qvrecipe"));
    ASSERT_EQ(RecipeList.size(), 1u);
    EXPECT_STREQ(RecipeList[0].name, "Rain Soft");
    EXPECT_STREQ(gDoc.events[i].presetName, "Rain Soft");
}

TEST_F(RecipePanelCommandsTest, ApplyingKeepsTheEventsTimeAndNamesTheRecipe) {
    SaveFixtureRecipe(kShapeFill, "Rain Bed", 6.0f);
    const int target = AddEvent(gDoc, 7.0f, kShapeBloom, 0.4f);
    // The generation is compared with "greater than" below, so the test does not depend on how
    // often one apply raises it.
    const int generation = gDoc.eventsEditGeneration.load();
    ApplyRecipeToEvent(target, 0);
    const Event& e = gDoc.events[target];
    EXPECT_FLOAT_EQ(e.time, 7.0f);
    EXPECT_EQ(e.shape, kShapeFill);
    EXPECT_FLOAT_EQ(e.duration, 6.0f);
    EXPECT_STREQ(e.keywords, "rain roof");
    EXPECT_STREQ(e.presetName, "Rain Bed");
    EXPECT_EQ(UndoStack.size(), 1u);
    EXPECT_GT(gDoc.eventsEditGeneration.load(), generation);
    // The list holds one recipe and the document one event, so recipe 3 and event 9 do not exist.
    // Both calls must leave the single undo step from the real apply alone.
    ApplyRecipeToEvent(target, 3);  // outside the list
    ApplyRecipeToEvent(9, 0);
    EXPECT_EQ(UndoStack.size(), 1u);
}

TEST_F(RecipePanelCommandsTest, ApplyingToClipAndBedRebuildsTheirLayersAtOnce) {
    const std::string wav = ContentDir() + "/clip.wav";
    fs::create_directories(ContentDir());
    ASSERT_TRUE(qvtest::WriteTestWav(wav, 2.5, 48000, 1));
    {
        const int i = AddEvent(gDoc, 50.0f, kShapeClip, 0.4f);
        CopyFixedText(gDoc.events[i].pinnedFile, wav);
        // The 9 s saved here differ from the 2.5 s wav, so the duration expected after applying
        // can come only from the file's length.
        gDoc.events[i].duration = 9.0f;
        ASSERT_TRUE(SaveEventAsRecipe(i, "Clip Take"));
        gDoc.events.clear();
    }
    SaveFixtureRecipe(kShapeBed, "Wind Bed", 8.0f);
    ASSERT_EQ(RecipeList.size(), 2u);
    // The order of the two recipes is not assumed: the clip's index is looked up, and 1 -
    // clipRecipe is then the bed.
    const int clipRecipe = std::string(RecipeList[0].name) == "Clip Take" ? 0 : 1;

    const int clip = AddEvent(gDoc, 4.0f, kShapeClip, 0.4f);
    ApplyRecipeToEvent(clip, clipRecipe);
    EXPECT_FLOAT_EQ(gDoc.events[clip].time, 4.0f);
    EXPECT_NEAR(gDoc.events[clip].duration, 2.5f, 1e-3f);
    int clipLayers = 0;
    for (const Layer& layer : gDoc.layers) clipLayers += layer.eventIdx == clip && layer.filepath == wav;
    EXPECT_EQ(clipLayers, 1);

    const int bed = AddEvent(gDoc, 20.0f, kShapeBed, 0.4f);
    gDoc.events[bed].pinnedFiles = {wav};
    // The clip apply above may have raised this flag, so it is lowered first to show that the bed
    // apply raises it itself.
    gApp.busyTask.rebuildRequested.store(false);
    ApplyRecipeToEvent(bed, 1 - clipRecipe);
    EXPECT_TRUE(gDoc.events[bed].locked);
    EXPECT_TRUE(gApp.busyTask.rebuildRequested.load());
    int bedLayers = 0;
    for (const Layer& layer : gDoc.layers) bedLayers += layer.eventIdx == bed;
    EXPECT_EQ(bedLayers, static_cast<int>(gDoc.events[bed].pinnedFiles.size()));
}

TEST_F(RecipePanelCommandsTest, DeletingRemovesTheFileEvenWhenItIsAlreadyGone) {
    SaveFixtureRecipe(kShapeBloom, "Alpha", 2.0f);
    SaveFixtureRecipe(kShapeBloom, "Beta", 2.0f);
    ASSERT_EQ(RecipeList.size(), 2u);
    DeleteRecipe(0);
    ASSERT_EQ(RecipeList.size(), 1u);
    EXPECT_STREQ(RecipeList[0].name, "Beta");
    EXPECT_FALSE(fs::exists(RecipesDir() + "/Alpha.qvrecipe"));
    // The file is removed behind the list's back; the entry must still disappear when the recipe
    // is deleted.
    fs::remove(RecipesDir() + "/Beta.qvrecipe");
    DeleteRecipe(0);
    EXPECT_TRUE(RecipeList.empty());
    DeleteRecipe(0);  // nothing left: no change
}

}  // namespace

/*
 * Checks how words are gathered from events and turned into suggested names for groups, recipes,
 * bounces and variations. Words come from an event's keywords or, if those give none, from its
 * sound files; without words the name falls back to the shape or to "Group". The functions take
 * event indices and read the global document, so each test first fills gDoc, and RecipeList where
 * saved names matter. The fixture resets the document globals before and after each test.
 */
#include "app/edit/name_suggestions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/edit/event_commands.h"
#include "app/state/globals.h"
#include "foundation/fixed_text.h"
#include "project/project_document.h"
#include "support/document_globals.h"

namespace {

using Words = std::vector<std::string>;

class NameSuggestionTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDocumentGlobals(); }
    void TearDown() override { ResetDocumentGlobals(); }

    // Returns an index because the suggestion functions take indices. Tests keep earlier indices
    // while adding more events, so adding one must not shift those before it.
    static int AddWithKeywords(int shape, const char* keywords) {
        const int index = AddEvent(gDoc, 0.0f, shape, 0.5f);
        CopyFixedText(gDoc.events[index].keywords, keywords);
        return index;
    }
    // A layer belongs to its event only through eventIdx, so it can be added at any time after the
    // event.
    static void AddLayer(int eventIdx, const char* name, const char* path, bool muted = false) {
        Layer layer;
        layer.eventIdx = eventIdx;
        layer.name = name;
        layer.filepath = path;
        layer.muted = muted;
        gDoc.layers.push_back(layer);
    }
    static void AddRecipe(const char* name) {
        EventPreset recipe = InitEventPreset();
        CopyFixedText(recipe.name, name);
        RecipeList.push_back(recipe);
    }
};

TEST_F(NameSuggestionTest, KeywordsGiveWordsExceptExcludedOnes) {
    // Blanks, commas and semicolons all separate words, the plus is stripped and a minus excludes
    // its word. The second Metal differs only in case and is dropped as a duplicate.
    const int e = AddWithKeywords(kShapeSpot, "+metal door, -wood;Metal");
    EXPECT_EQ(CollectEventSourceStems(gDoc.events[e], e), (Words{"metal", "door"}));
}

TEST_F(NameSuggestionTest, WithoutKeywordsTheSourcesNameTheEvent) {
    // An excluded word alone counts as no keywords, so the sources are read.
    const int spot = AddWithKeywords(kShapeSpot, "-wood");
    AddLayer(spot, "door_slam_01.wav", "/x/ignored.wav");
    // With an empty name the file name in the path is used, here after backslashes; its "door" is
    // already known, so only "creak" is new.
    AddLayer(spot, "", "C:\\sfx\\door_creak.wav");
    AddLayer(spot, "muted_one.wav", "", true);
    AddLayer(spot, "hinge.wav", "");
    AddLayer(spot, "latch.wav", "");
    AddLayer(spot, "never_read.wav", "");
    // The muted layer is skipped. By "latch" four unmuted layers have given six words, and the
    // layer after it adds nothing.
    EXPECT_EQ(CollectEventSourceStems(gDoc.events[spot], spot),
              (Words{"door", "slam", "01", "creak", "hinge", "latch"}));
    // Without an index the layers are not read.
    EXPECT_TRUE(CollectEventSourceStems(gDoc.events[spot], -1).empty());

    const int bed = AddWithKeywords(kShapeBed, "");
    // Only the last extension is cut, so "city.night.wav" still gives two words.
    gDoc.events[bed].pinnedFiles = {"/amb/city.night.wav", "/amb/Rain Heavy.aif"};
    EXPECT_EQ(CollectEventSourceStems(gDoc.events[bed], bed), (Words{"city", "night", "rain", "heavy"}));

    const int clip = AddWithKeywords(kShapeClip, "");
    // A clip's pinned file takes precedence over its layers: "layer" does not appear in the
    // result.
    CopyFixedText(gDoc.events[clip].pinnedFile, "/bounces/Whoosh Pass.wav");
    AddLayer(clip, "layer.wav", "");
    EXPECT_EQ(CollectEventSourceStems(gDoc.events[clip], clip), (Words{"whoosh", "pass"}));
}

TEST_F(NameSuggestionTest, SelectionWordsPreferHeroesAndCountSharedWords) {
    const int a = AddWithKeywords(kShapeSpot, "door slam");
    const int b = AddWithKeywords(kShapeSpot, "door creak");
    const int c = AddWithKeywords(kShapeSpot, "wind");
    // Index 99 names no event. It is skipped and not counted as an event lacking "door", which
    // would leave no common word.
    SelectionWords words = CollectSelectionSourceStems({a, b, 99});
    EXPECT_EQ(words.allWords, (Words{"door", "slam", "creak"}));
    EXPECT_EQ(words.commonWords, (Words{"door"}));

    gDoc.events[c].hero = true;
    // One hero in the selection silences the others, and with a single event read, all its words
    // are common.
    words = CollectSelectionSourceStems({a, b, c});
    EXPECT_EQ(words.allWords, (Words{"wind"}));
    EXPECT_EQ(words.commonWords, (Words{"wind"}));
}

TEST_F(NameSuggestionTest, GroupNamesAreNumberedPastNamesInUse) {
    const int a = AddWithKeywords(kShapeSpot, "");
    EXPECT_EQ(SuggestGroupName({a}, {}), "Group");
    EXPECT_EQ(SuggestGroupName({a}, {"Group"}), "Group 2");
    EXPECT_EQ(SuggestGroupName({a}, {"Group", "Group 2"}), "Group 3");
    // With "Group" and the numbers 2 to 999 taken, the search gives up and returns the plain name,
    // so a caller cannot rely on the result being unused.
    std::set<std::string> all = {"Group"};
    for (int n = 2; n <= 999; ++n) all.insert("Group " + std::to_string(n));
    EXPECT_EQ(SuggestGroupName({a}, all), "Group");
}

TEST_F(NameSuggestionTest, RecipeNamesFallBackToTheShapeAndAvoidSavedRecipes) {
    const int bloom = AddWithKeywords(kShapeBloom, "");
    char name[64];
    SuggestRecipeName(gDoc.events[bloom], bloom, name, sizeof(name));
    EXPECT_STREQ(name, "Bloom");
    AddRecipe("Bloom");
    SuggestRecipeName(gDoc.events[bloom], bloom, name, sizeof(name));
    EXPECT_STREQ(name, "Bloom 2");

    UserShape shape;
    CopyFixedText(shape.name, "Swell");
    gDoc.userShapes.push_back(shape);
    gDoc.events[bloom].userShapeIdx = 0;
    // Room for three characters and the terminator: "Swell", the user shape that now replaces
    // Bloom, is cut to "Swe".
    char cut[4];
    SuggestRecipeName(gDoc.events[bloom], bloom, cut, sizeof(cut));
    EXPECT_STREQ(cut, "Swe");
}

TEST_F(NameSuggestionTest, BounceAndVariationNamesUseTheFirstSelectedShape) {
    const int contour = AddWithKeywords(kShapeContour, "");
    const int spot = AddWithKeywords(kShapeSpot, "");
    // Filled beforehand to show that an empty selection clears the buffer rather than leaving it
    // alone.
    char name[64] = "unchanged";
    SuggestBounceName({}, name, sizeof(name));
    EXPECT_STREQ(name, "");
    // The spot is listed first, yet the contour, added to the document earlier, gives the name;
    // index 42 is ignored.
    SuggestBounceName({spot, contour, 42}, name, sizeof(name));
    EXPECT_STREQ(name, "Contour");
    AddRecipe("Contour");
    SuggestBounceName({contour}, name, sizeof(name));
    EXPECT_STREQ(name, "Contour 2");

    // Variation names are lower case and get no number here, although a "Contour" recipe exists.
    SuggestVariationName({contour, spot}, name, sizeof(name));
    EXPECT_STREQ(name, "contour");
    SuggestVariationName({}, name, sizeof(name));
    EXPECT_STREQ(name, "");
}

TEST_F(NameSuggestionTest, KeywordsGiveUcsStyleNames) {
    const int a = AddWithKeywords(kShapeSpot, "door slam wood");
    const int b = AddWithKeywords(kShapeSpot, "door slam");
    EXPECT_EQ(SuggestGroupName({a}, {}), "Door Slam Wood");
    // Two events are named by the words they share, so "wood" drops out, and the number follows
    // because "Door Slam" is taken.
    EXPECT_EQ(SuggestGroupName({a, b}, {"Door Slam"}), "Door Slam 2");
    char name[64];
    SuggestRecipeName(gDoc.events[a], a, name, sizeof(name));
    EXPECT_STREQ(name, "Door Slam Wood");
    SuggestBounceName({a, b}, name, sizeof(name));
    EXPECT_STREQ(name, "Door Slam");
    SuggestVariationName({a}, name, sizeof(name));
    EXPECT_STREQ(name, "door_slam_wood");
}

}  // namespace

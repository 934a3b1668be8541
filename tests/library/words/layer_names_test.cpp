/*
 * Checks how a layer gets its name from search keywords and sound names, and how the sounds it has
 * played are recorded. SplitKeywords feeds both ClassifyKeywordsToCatID, which picks the code, and
 * ComposeLayerName, which joins code, title and number. When no keyword is left for the title, the
 * first words of the sound names take its place. PushLayerSwapHistory copies the layer's current
 * sound into its history, so it has to run before the layer's fields are overwritten with the next
 * sound.
 */
#include "library/words/layer_names.h"

#include <gtest/gtest.h>

#include "library/records/sound_history.h"

namespace {

TEST(LayerNamesTest, KeywordCategoryTable) {
    struct Case {
        const char* keywords;
        const char* code;
    };
    const Case cases[] = {
        {"+slam metal", "HIT"},        // slam is required (3) over metal (2)
        {"-wood door", "AMBExt"},      // door is in outdoor and indoor; wood is excluded
        {"glass rain", "CRASH"},       // CRASH, STRN and WATR score 2 each: the first wins
        {"squeak", "DSGNMisc"},
        {"", "DSGNMisc"},
        {"-explosion", "DSGNMisc"},    // only excluded terms
        {"WHOOSH", "MVMT"},            // compared in lower case
        {"Sci-Fi", "SCI"},
        {"x", "EXPL"},                 // a single letter: explosion and explode over texture
        {"z", "GUN"},                  // muzzle and zap tie: the first row wins
        {"gunshot", "GUN"},            // gun, shot and gunshot's own shotgun
        {"+wood +wood metal metal", "WOOD"},
    };
    for (const Case& c : cases) {
        // A leading "+" or "-" marks a term as required or excluded, while the hyphen inside
        // "Sci-Fi" excludes nothing.
        EXPECT_EQ(ClassifyKeywordsToCatID(SplitKeywords(c.keywords)), c.code) << c.keywords;
    }
}

TEST(LayerNamesTest, FirstNameWord) {
    struct Case {
        const char* text;
        const char* word;
    };
    // Leading separators are skipped and the word ends at the next one. Bytes of accented letters
    // belong to the word, and text without any word gives "Sound", so the result is not empty in
    // any of these cases.
    const Case cases[] = {{"Whoosh_Fast_01", "Whoosh"}, {"_01", "01"},  {"", "Sound"},
                          {"__--..  ", "Sound"},       {"  door.wav", "door"},
                          {"a-b", "a"},                {"Ünïcode_x", "Ünïcode"}};
    for (const Case& c : cases) EXPECT_EQ(FirstNameWord(c.text), c.word) << c.text;
}

TEST(LayerNamesTest, ComposedNames) {
    struct Case {
        const char* keywords;
        const char* primary;
        const char* secondary;
        int number;
        const char* name;
    };
    // The number counts from zero and is printed plus one with at least two digits, so 2 gives 03
    // and 99 gives 100. Keyword titles raise only the first letter of each word, as in "cAse" to
    // "CAse", and leave out excluded terms. "Designed" appears only in titles taken from the sound
    // names, where a second name with the same first word is not repeated.
    const Case cases[] = {
        {"fast swoosh", "x", "", 2, "MVMT_Fast Swoosh_03"},
        {"+slam metal", "x", "", 0, "HIT_Slam Metal_01"},
        {"-wood door", "x", "", 8, "AMBExt_Door_09"},
        {"", "Whoosh_Fast_01", "", 99, "DSGNMisc_Whoosh Designed_100"},
        {"", "_01", "", 0, "DSGNMisc_01 Designed_01"},
        {"", "", "", 0, "DSGNMisc_Sound Designed_01"},
        {"", "Whoosh_A", "Impact_B", 0, "DSGNMisc_Whoosh Impact Designed_01"},
        {"", "Whoosh_A", "Whoosh_B", 0, "DSGNMisc_Whoosh Designed_01"},
        {"-metal", "Clang", "", 0, "DSGNMisc_Clang Designed_01"},
        {"MiXed cAse", "x", "", 0, "DSGNMisc_MiXed CAse_01"},
        {"1st", "x", "", 0, "DSGNMisc_1st_01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComposeLayerName(SplitKeywords(c.keywords), c.primary, c.secondary, c.number),
                  c.name)
            << c.keywords << " / " << c.primary;
    }
    // The largest int must still count up to 2147483648, so the addition cannot be done in a
    // 32-bit int. The "a" also shows that words from sound names keep their case.
    EXPECT_EQ(ComposeLayerName({}, "a", "", 2147483647), "DSGNMisc_a Designed_2147483648");
}

// Each numeric field gets its own value, so a push that mixed up two of them would fail the test
// below.
Layer LayerPlaying(const std::string& name) {
    Layer layer;
    layer.name = name;
    layer.filepath = "/sfx/" + name + ".wav";
    layer.fileId = "id-" + name;
    layer.sourceOffset = 1.0f;
    layer.sourceDuration = 2.0f;
    layer.fadeIn = 0.1f;
    layer.fadeOut = 0.2f;
    layer.audioSyncOffset = 0.3f;
    return layer;
}

std::vector<std::string> HistoryNames(const Layer& layer) {
    std::vector<std::string> names;
    for (const SoundHistoryEntry& entry : layer.soundHistory) names.push_back(entry.name);
    return names;
}

TEST(SoundHistoryTest, PushRecordsTheLiveSound) {
    Layer layer = LayerPlaying("a");
    PushLayerSwapHistory(layer);
    ASSERT_EQ(layer.soundHistory.size(), 1u);
    const SoundHistoryEntry& entry = layer.soundHistory[0];
    EXPECT_EQ(entry.name, "a");
    EXPECT_EQ(entry.filepath, "/sfx/a.wav");
    EXPECT_EQ(entry.fileId, "id-a");
    EXPECT_FLOAT_EQ(entry.sourceOffset, 1.0f);
    EXPECT_FLOAT_EQ(entry.sourceDuration, 2.0f);
    EXPECT_FLOAT_EQ(entry.fadeIn, 0.1f);
    EXPECT_FLOAT_EQ(entry.fadeOut, 0.2f);
    EXPECT_FLOAT_EQ(entry.audioSyncOffset, 0.3f);
    EXPECT_EQ(layer.historyCursor, -1);
}

TEST(SoundHistoryTest, FullHistoryDropsItsOldest) {
    Layer layer;
    // Pushing 0 to 24 into a history of at most 20 entries drops 0 to 4, which leaves "5" as the
    // oldest.
    for (int i = 0; i < 25; ++i) {
        layer.name = std::to_string(i);
        PushLayerSwapHistory(layer);
        ASSERT_LE(layer.soundHistory.size(), 20u);
    }
    EXPECT_EQ(layer.soundHistory.front().name, "5");
    EXPECT_EQ(layer.soundHistory.back().name, "24");
}

TEST(SoundHistoryTest, CursorInsideTheHistoryDropsWhatFollowsIt) {
    struct Case {
        int cursor;
        std::vector<std::string> names;
    };
    // Ten entries make 0 to 9 the positions inside the history. The entry at the cursor is dropped
    // along with the later ones: cursor 3 keeps 0, 1 and 2, and "now" becomes the fourth.
    const Case cases[] = {
        {3, {"0", "1", "2", "now"}},
        {0, {"now"}},
        {9, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "now"}},
        {-1, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "now"}},
        {10, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "now"}},  // outside: appends
        {-7, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "now"}},
    };
    for (const Case& c : cases) {
        Layer layer;
        for (int i = 0; i < 10; ++i) {
            layer.name = std::to_string(i);
            PushLayerSwapHistory(layer);
        }
        layer.name = "now";
        // The cursor is set only after the ten pushes, because each push puts it back to -1.
        layer.historyCursor = c.cursor;
        PushLayerSwapHistory(layer);
        EXPECT_EQ(HistoryNames(layer), c.names) << c.cursor;
        EXPECT_EQ(layer.historyCursor, -1);
    }
}

}  // namespace

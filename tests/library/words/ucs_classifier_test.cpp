/*
 * Checks how keywords are matched to a category row, running against the compiled table instead of
 * a made-up one. SplitAlnumWords and IsUcsToken decide which words take part, ScoreCategoryMatch
 * rates one word against one row, and ClassifyUcsCategory adds the ratings up and reports the best
 * row with its lead over the runner-up. A weak result, or a tie between category groups, gives the
 * DSGNMisc default. Because the table is real, edits to its rows can change the expected scores
 * and margins here.
 */
#include "library/words/ucs_classifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

// Compares all the fields, because a match that is not found must still carry a complete, usable
// category and not leftovers of the best candidate.
void ExpectDefault(const UcsMatch& match) {
    EXPECT_EQ(match.CatID, "DSGNMisc");
    EXPECT_EQ(match.CatShort, "DSGN");
    EXPECT_EQ(match.Category, "designed");
    EXPECT_EQ(match.SubCategory, "misc");
    EXPECT_EQ(match.score, 0);
    EXPECT_EQ(match.margin, 0);
    EXPECT_FALSE(match.found);
}

// Falls back to the first row on a miss, so the test is marked as failed without dereferencing
// null. EXPECT is used because ASSERT needs a function that returns void.
const UcsCategory& Row(std::string_view catId) {
    const UcsCategory* row = FindUcsCategory(catId);
    EXPECT_NE(row, nullptr) << catId;
    return row ? *row : UcsCategoryTable.front();
}

TEST(UcsClassifierTest, SplitAlnumWordsKeepsLowerCaseRunsOfTwoOrMore) {
    struct Case {
        const char* text;
        Words words;
    };
    // Single characters are dropped, and bytes outside ASCII act as separators. The two bytes of
    // the accented letter cut "caf" from a lone "s", which is then too short to keep. Repeated
    // words stay repeated.
    const Case cases[] = {
        {"", {}},
        {"Dirt & Sand", {"dirt", "sand"}},
        {"a b-cd_EF9 x", {"cd", "ef9"}},
        {"door door", {"door", "door"}},
        {"caf\xC3\xA9s ok", {"caf", "ok"}},
        {"--room--tone--", {"room", "tone"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitAlnumWords(c.text), c.words) << c.text;
}

TEST(UcsClassifierTest, WordsMatchPluralToleratesSOrEsOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool match;
    };
    // Either side may be the plural, but one must equal the other plus "s" or "es"; "doors" and
    // "doores" therefore differ. The shorter word needs three letters: "dog" matches "dogs" while
    // "go" does not match "gos". Equal words match at any length, even empty.
    const Case cases[] = {
        {"door", "door", true},     {"door", "doors", true},
        {"doors", "door", true},    {"box", "boxes", true},
        {"go", "goes", false},      {"go", "gos", false},
        {"go", "go", true},         {"", "", true},
        {"door", "doorss", false},  {"door", "doorway", false},
        {"doors", "doores", false}, {"bus", "buses", true},
        {"glass", "glasses", true}, {"dog", "dogs", true},
        {"dog", "cat", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WordsMatchPlural(c.a, c.b), c.match) << c.a << " / " << c.b;
}

TEST(UcsClassifierTest, ScoreCategoryMatchTakesTheFirstRuleThatApplies) {
    struct Case {
        const char* token;
        const char* catId;
        int score;
    };
    // A category word gives 6, a subcategory word 3 and a synonym 1, and the rules do not add up:
    // "wood" on WOODBrk is 6 although its synonyms hold the word as well. The synonyms of AIRBlow
    // start with "|air|blow|", so a plain substring search would wrongly accept "air|blow".
    const Case cases[] = {
        {"door", "DOORWood", 6},  // "doors" of the category, plural-tolerant
        {"doors", "DOORWood", 6},
        {"wood", "DOORWood", 3},  // subcategory
        {"woods", "DOORWood", 3},
        {"wood", "WOODBrk", 6},     // category beats subcategory and synonyms
        {"aerate", "AIRBlow", 1},   // synonym, exact
        {"aerates", "AIRBlow", 0},  // synonyms have no plural tolerance
        {"sand", "DIRTMisc", 6},    // a word of "dirt & sand"
        {"&", "DIRTMisc", 0},
        {"tone", "AMBRoom", 3},  // a word of "room tone"
        {"room tone", "AMBRoom", 0},
        {"air|blow", "AIRBlow", 0},  // never a synonym across a bar
        {"", "AIRBlow", 0},
        {"zzzz", "AIRBlow", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScoreCategoryMatch(c.token, Row(c.catId)), c.score)
            << c.token << " on " << c.catId;
    }
}

TEST(UcsClassifierTest, ClassifiesTheDocumentedExamples) {
    struct Case {
        Words keywords;
        const char* catId;
        const char* catShort;
        const char* category;
        const char* subCategory;
        int score;
        int margin;
    };
    // For door, slam and wood, DOORWood gets 6 for the category, 3 for the subcategory and nothing
    // for slam, so 9; the margin of 2 puts the runner-up at 7. A margin of 0 can still be found:
    // "wood" gives 6 to each row of the wood category, and one of these is returned because they
    // share a group.
    const Case cases[] = {
        {{"wood"}, "WOODBrk", "WOOD", "wood", "break", 6, 0},
        {{"door", "slam", "wood"}, "DOORWood", "DOOR", "doors", "wood", 9, 2},
        {{"Door", "SLAM", "Wood"}, "DOORWood", "DOOR", "doors", "wood", 9, 2},
        {{"glass", "break"}, "GLASBrk", "GLAS", "glass", "break", 9, 3},
        {{"dog", "bark"}, "ANMLDog", "ANML", "animals", "dog", 3, 0},
        // A repeated keyword counts twice; stop words and digit-bearing keywords drop out.
        {{"wood", "wood", "loop", "x2"}, "WOODBrk", "WOOD", "wood", "break", 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catId);
        const UcsMatch match = ClassifyUcsCategory(c.keywords);
        EXPECT_TRUE(match.found);
        EXPECT_EQ(match.CatID, c.catId);
        EXPECT_EQ(match.CatShort, c.catShort);
        EXPECT_EQ(match.Category, c.category);
        EXPECT_EQ(match.SubCategory, c.subCategory);
        EXPECT_EQ(match.score, c.score);
        EXPECT_EQ(match.margin, c.margin);
    }
}

TEST(UcsClassifierTest, WeakTiedOrUnusableKeywordsGiveTheDefault) {
    // The cases reach the default in three ways: no usable keyword is left, the score stays below
    // 3, or different groups tie. Bytes that are not ASCII letters must pass through without a
    // match or a crash.
    const Words cases[] = {
        {},
        {"loop", "sfx", "designed"},
        {"a", "x2", "2x4"},
        {"\xC3\xA9t\xC3\xA9", "\xFF\xFE"},
        {""},
        {"whoosh"},  // subcategory of three groups: a tie
        {"aerate"},  // one synonym hit is below the threshold
        {"zzzzz", "qqqqq"},
    };
    for (const Words& keywords : cases) {
        // front() on an empty list is undefined, hence the separate label for the case without
        // keywords.
        SCOPED_TRACE(keywords.empty() ? std::string("(none)") : keywords.front());
        ExpectDefault(ClassifyUcsCategory(keywords));
    }
}

TEST(UcsClassifierTest, SynonymHitsReachTheThresholdAtThree) {
    // Words only AIRBlow lists, among its synonyms.
    EXPECT_FALSE(ClassifyUcsCategory({"aerate", "bellows"}).found);
    const UcsMatch match = ClassifyUcsCategory({"aerate", "bellows", "blowtube"});
    EXPECT_TRUE(match.found);
    EXPECT_EQ(match.CatID, "AIRBlow");
    EXPECT_EQ(match.score, 3);
    EXPECT_EQ(match.margin, 3);
}

TEST(UcsClassifierTest, IsUcsTokenRefusesShortDigitAndStopWords) {
    struct Case {
        const char* word;
        bool token;
    };
    // The stop list is compared as written, so "Loop" passes while "loop" is refused; callers have
    // to lower-case words first. A space does not disqualify a word.
    const Case cases[] = {
        {"door", true},  {"ab", true},      {"a", false},   {"", false},         {"x2", false},
        {"loop", false}, {"design", false}, {"Loop", true}, {"room tone", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsUcsToken(c.word), c.token) << c.word;
    EXPECT_EQ(UcsStopWords.front(), "loop");
    EXPECT_EQ(UcsStopWords.back(), "design");
}

TEST(UcsClassifierTest, FindUcsCategoryIgnoresCaseButNeedsThreeCharacters) {
    struct Case {
        const char* text;
        const char* catId;  // nullptr: none
    };
    // The whole text has to equal a CatID, so a trailing space or a "_Gust" suffix finds nothing.
    // Callers must cut the CatID off a name beforehand. IR is a row of the table but has only two
    // characters and cannot be found this way, while ADR with three can.
    const Case cases[] = {
        {"AIRBlow", "AIRBlow"},
        {"airblow", "AIRBlow"},
        {"AIRBLOW", "AIRBlow"},
        {"WOODTonl", "WOODTonl"},
        {"IR", nullptr},
        {"ir", nullptr},
        {"", nullptr},
        {"AIRBlo", nullptr},
        {"AIRBlow ", nullptr},
        {"ADR", "ADR"},
        {"AIRBlow_Gust", nullptr},
    };
    for (const Case& c : cases) {
        const UcsCategory* row = FindUcsCategory(c.text);
        if (!c.catId) {
            EXPECT_EQ(row, nullptr) << c.text;
        } else {
            // ASSERT stops the test here, since the next line dereferences the row.
            ASSERT_NE(row, nullptr) << c.text;
            EXPECT_EQ(row->CatID, c.catId);
        }
    }
}

}  // namespace

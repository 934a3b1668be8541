// The compiled UCS table: its size, order and counts, the shape of every row, and a few rows as the
// published list has them. That the whole table is what tools/ucs_table.py makes of the list's
// data is checked by the ctest "ucs_table_generated".
#include "library/words/ucs_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "foundation/text_helpers.h"
#include "library/words/ucs_classifier.h"

namespace {

// The "&" is allowed because categories such as "dirt & sand" contain it. Capitals, hyphens and
// bytes outside ASCII fail, and an empty text passes.
bool IsLowerWordText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '&';
    });
}

const UcsCategory& RowOf(std::string_view catId) {
    const UcsCategory* row = FindUcsCategory(catId);
    EXPECT_NE(row, nullptr) << catId;
    return row ? *row : UcsCategoryTable.front();
}

TEST(UcsTableTest, HoldsThePublishedListInOrder) {
    // ASSERT stops on a wrong size before the indexed rows below are read.
    ASSERT_EQ(UcsCategoryTable.size(), 753u);
    EXPECT_EQ(UcsCategoryTable.front().CatID, "AIRBlow");
    EXPECT_EQ(UcsCategoryTable[1].CatID, "AIRBrst");
    EXPECT_EQ(UcsCategoryTable[2].CatID, "AIRHiss");
    EXPECT_EQ(UcsCategoryTable.back().CatID, "WOODTonl");

    std::set<std::string_view> shorts;
    std::set<std::string_view> categories;
    std::set<std::string> lowerIds;
    for (const UcsCategory& row : UcsCategoryTable) {
        shorts.insert(row.CatShort);
        categories.insert(row.Category);
        // FindUcsCategory ignores case, so two CatIDs that differ only in case would hide one
        // another; a failed insert reveals such a pair.
        EXPECT_TRUE(lowerIds.insert(ToLowerString(std::string(row.CatID))).second) << row.CatID;
    }
    // There are more CatShorts than categories, so some category is spread over several of them.
    // Code must not treat the two as interchangeable keys.
    EXPECT_EQ(shorts.size(), 100u);
    EXPECT_EQ(categories.size(), 82u);
}

TEST(UcsTableTest, EveryRowHasTheDocumentedShape) {
    std::size_t longestSynonyms = 0;
    for (const UcsCategory& row : UcsCategoryTable) {
        SCOPED_TRACE(std::string(row.CatID));
        EXPECT_GE(row.CatID.size(), 2u);
        EXPECT_LE(row.CatID.size(), 11u);
        EXPECT_TRUE(std::all_of(row.CatShort.begin(), row.CatShort.end(),
                                [](char c) { return c >= 'A' && c <= 'Z'; }));
        // Rows of the "archived" category are exempt, so a CatShort cannot be derived from the
        // CatID in general.
        EXPECT_TRUE(row.CatID.starts_with(row.CatShort) || row.Category == "archived");
        EXPECT_TRUE(IsLowerWordText(row.Category));
        EXPECT_TRUE(IsLowerWordText(row.SubCategory));

        // Single words between bars: the category's, the subcategory's, then the synonyms.
        ASSERT_GE(row.synonyms.size(), 2u);
        // The size check above makes front and back valid. Bars at both ends let a search for
        // "|word|" find the first and last words too.
        EXPECT_EQ(row.synonyms.front(), '|');
        EXPECT_EQ(row.synonyms.back(), '|');
        std::string rebuilt = "|";
        // Splitting and joining again must give the same text. That rules out empty entries,
        // capitals and one-letter words: "|air||b|" would come back as "|air|".
        for (const std::string& word : SplitAlnumWords(row.synonyms)) rebuilt += word + "|";
        EXPECT_EQ(rebuilt, row.synonyms);
        // For DIRTMisc the lead is "|dirt|sand|misc|", because the "&" is lost in splitting.
        std::string lead = "|";
        for (const std::string& word : SplitAlnumWords(row.Category)) lead += word + "|";
        for (const std::string& word : SplitAlnumWords(row.SubCategory)) lead += word + "|";
        EXPECT_TRUE(row.synonyms.starts_with(lead)) << lead;
        longestSynonyms = std::max(longestSynonyms, row.synonyms.size());
    }
    // An exact value, so a longer or shorter longest entry has to be noticed when the table is
    // regenerated.
    EXPECT_EQ(longestSynonyms, 1040u);
}

TEST(UcsTableTest, SpotRowsAreAsPublished) {
    const UcsCategory& airBlow = RowOf("AIRBlow");
    EXPECT_TRUE(airBlow.synonyms.starts_with("|air|blow|aerate|aerosol|"));
    EXPECT_TRUE(airBlow.synonyms.ends_with("|vent|waft|whiff|"));

    struct Row {
        std::string_view catId, catShort, category, subCategory;
    };
    const Row rows[] = {
        {"DOORWood", "DOOR", "doors", "wood"},
        {"GLASBrk", "GLAS", "glass", "break"},
        {"ANMLDog", "ANML", "animals", "dog"},
        {"DSGNMisc", "DSGN", "designed", "misc"},
        {"AMBRest", "AMB", "ambience", "restaurant & bar"},
        {"DIRTMisc", "DIRT", "dirt & sand", "misc"},
        {"IR", "IR", "archived", "impulse response"},
    };
    for (const Row& expected : rows) {
        const auto row =
            std::find_if(UcsCategoryTable.begin(), UcsCategoryTable.end(),
                         [&](const UcsCategory& r) { return r.CatID == expected.catId; });
        ASSERT_NE(row, UcsCategoryTable.end()) << expected.catId;
        EXPECT_EQ(row->CatShort, expected.catShort);
        EXPECT_EQ(row->Category, expected.category);
        EXPECT_EQ(row->SubCategory, expected.subCategory);
    }

    // Entries of several words, with hyphens or with a stray character become single words.
    EXPECT_NE(RowOf("AMBRoom").synonyms.find("|room|tone|"), std::string_view::npos);
    // The bars on both sides make this a test for whole neighbouring words; "hatchbacks" would not
    // satisfy it.
    EXPECT_NE(RowOf("VEHDoor").synonyms.find("|hatchback|hood|"), std::string_view::npos);
    EXPECT_NE(RowOf("FOODKware").synonyms.find("|chef|"), std::string_view::npos);
}

}  // namespace

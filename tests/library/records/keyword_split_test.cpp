/*
 * Checks that SplitKeywords cuts at spaces, tabs, commas and semicolons, keeps the order of the
 * terms, and turns a leading plus into rule 1, a leading minus into rule 2 and neither into rule
 * 0.
 */
#include "library/records/keyword_split.h"

#include <gtest/gtest.h>

namespace {

TEST(KeywordSplitTest, TermsKeepTheirRuleAndOrder) {
    // The two semicolons and the tab before Glass act as one break: empty pieces give no term.
    const std::vector<KeywordTerm> terms = SplitKeywords("+metal -wood, door;;\tGlass");
    ASSERT_EQ(terms.size(), 4u);
    EXPECT_EQ(terms[0].text, "metal");
    EXPECT_EQ(terms[0].rule, 1);
    EXPECT_EQ(terms[1].text, "wood");
    EXPECT_EQ(terms[1].rule, 2);
    EXPECT_EQ(terms[2].text, "door");
    EXPECT_EQ(terms[2].rule, 0);
    EXPECT_EQ(terms[3].text, "Glass");
}

TEST(KeywordSplitTest, LoneSignsArePlainAndEmptyTextGivesNothing) {
    const std::vector<KeywordTerm> terms = SplitKeywords("- +");
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[0].text, "-");
    EXPECT_EQ(terms[0].rule, 0);
    EXPECT_EQ(terms[1].text, "+");
    EXPECT_EQ(terms[1].rule, 0);
    EXPECT_TRUE(SplitKeywords("").empty());
    EXPECT_TRUE(SplitKeywords(" ,; ").empty());
    EXPECT_TRUE(SplitKeywords(nullptr).empty());
}

}  // namespace

// Completions of a typed word from the keyword index.

#include "library/words/keyword_completions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The words stay in the order given and are not sorted, so the caller's order is the index order
// that the 64-match test depends on.
KeywordIndex MakeIndex(const std::vector<std::pair<std::string, int>>& words) {
    KeywordIndex index;
    for (const auto& [word, count] : words) index.push_back({word, word, count});
    return index;
}

std::vector<std::string> Complete(const KeywordIndex& index, const char* prefix, int maxCount = 8) {
    // The stale entry makes the expected empty results prove that CollectCompletions clears its
    // output vector, even for an empty or null prefix.
    std::vector<const char*> out{"stale"};
    CollectCompletions(index, prefix, out, maxCount);
    // Copying into strings makes the comparisons go by content, since comparing const char*
    // elements would compare addresses.
    return std::vector<std::string>(out.begin(), out.end());
}

TEST(KeywordCompletionsTest, TheMostFrequentWordsStartingWithThePrefixComeFirst) {
    const KeywordIndex index = MakeIndex({{"door", 3}, {"fo", 9}, {"foley", 2}, {"foot", 7}, {"footstep", 12}, {"metal", 4}});
    EXPECT_EQ(Complete(index, "fo"), (std::vector<std::string>{"footstep", "foot", "foley"}));  // "fo" itself is left out
    EXPECT_EQ(Complete(index, "FOO"), (std::vector<std::string>{"footstep", "foot"}));
    EXPECT_EQ(Complete(index, "fo", 1), (std::vector<std::string>{"footstep"}));
    EXPECT_EQ(Complete(index, "zz"), std::vector<std::string>{});
    EXPECT_EQ(Complete(index, ""), std::vector<std::string>{});
    EXPECT_EQ(Complete(index, nullptr), std::vector<std::string>{});
    EXPECT_EQ(Complete(KeywordIndex{}, "fo"), std::vector<std::string>{});
    const std::string longPrefix(64, 'f');
    // A 64-byte prefix gives nothing although the only word starts with it; the 63-byte prefix
    // below still finds its word, so the limit lies between the two.
    EXPECT_EQ(Complete(MakeIndex({{longPrefix + "x", 1}}), longPrefix.c_str()), std::vector<std::string>{});
    const std::string prefix63(63, 'f');
    EXPECT_EQ(Complete(MakeIndex({{prefix63 + "x", 1}}), prefix63.c_str()).size(), 1u);
}

TEST(KeywordCompletionsTest, OnlyTheFirst64MatchesInIndexOrderCompete) {
    std::vector<std::pair<std::string, int>> words;
    for (int i = 0; i < 70; ++i) {
        char word[16];
        std::snprintf(word, sizeof word, "ab%03d", i);
        words.emplace_back(word, i);  // the later, the more frequent
    }
    // The first 64 matches are ab000 to ab063, with counts 0 to 63. The best eight of these run
    // from 63 down to 56; ab069 has the highest count of all but comes too late in the index to
    // compete.
    const std::vector<std::string> found = Complete(MakeIndex(words), "ab", 8);
    ASSERT_EQ(found.size(), 8u);
    EXPECT_EQ(found.front(), "ab063");
    EXPECT_EQ(found.back(), "ab056");
}

}  // namespace

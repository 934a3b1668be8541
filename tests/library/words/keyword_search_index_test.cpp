/*
 * Checks the search index against plain text matching: weights and pool scores obtained through
 * the index must equal those computed from the rows' own texts. Rows and terms come from a
 * fixed-seed generator whose state is passed on by reference, so one added or removed draw changes
 * all the data after it. Rows are looked up by pointer, so the palettes must stay where they are
 * once the index is built. The last test ties the index to the library, where RebuildKeywordIndex
 * fills it and keywordIndexDirty decides whether it may be used.
 */
#include "library/words/keyword_search_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "library/records/sound_library.h"
#include "library/words/candidate_pool.h"
#include "library/words/keyword_index.h"
#include "project/project_document.h"

namespace {

// A small alphabet, so that random texts and terms meet often, with every kind of boundary.
std::string RandomText(std::uint32_t& state, int length) {
    // The letters a and b are listed twice and so are drawn twice as often as the other bytes. The
    // braces add no terminator, so sizeof is exactly the number of choices.
    static const char kBytes[] = {'a', 'b', 'A', 'B', 'c', 'a', 'b', '_', ' ', '-', '1', '.', '/', '*', '\xC3', '@', '['};
    std::string text;
    for (int i = 0; i < length; ++i) {
        // A linear congruential step; the unsigned arithmetic wraps by definition, which keeps the
        // sequence the same on every platform. The pick uses the bits from 16 up because the low
        // bits of such a generator repeat after short periods.
        state = state * 1103515245u + 12345u;
        text.push_back(kBytes[(state >> 16) % sizeof kBytes]);
    }
    return text;
}

std::string RandomTerm(std::uint32_t& state) {
    static const char* const kTerms[] = {"ab", "ba", "abc", "AB", "a", "b*", "*ab", "*ba*", "ab*", "*c",
                                         "bab", "a_b", "1a", "a1", "**", "*", "c", "cab*", "*abab", "b-a",
                                         "*a*", "a*b", "aa", "bb*", "*bc*",
                                         // words of UCS categories, which the CatIDs below name
                                         "glass", "breaks", "door", "wood", "whoosh", "glass*"};
    state = state * 1103515245u + 12345u;
    return kTerms[(state >> 16) % (sizeof kTerms / sizeof kTerms[0])];
}

LibraryPalette RandomPalette(std::uint32_t& state, int rows) {
    LibraryPalette palette = InitLibraryPalette();
    for (int i = 0; i < rows; ++i) {
        LibraryFile file = InitLibraryFile();
        // Lengths follow the row number: names get 3 to 11 random bytes, descriptions 0 to 22 and
        // tags 0 to 6, so empty fields turn up regularly.
        file.name = RandomText(state, 3 + i % 9);
        // Some names begin with a CatID, or hold one elsewhere, or nearly.
        static const char* const kCatIdNames[] = {"GLASBrk_", "glasbrk-", "DOORWood ", "DSGNWhsh_", "WOODBrk.",
                                                  "GLASBrkab", "ab GLASBrk_", "DOORWoo_"};
        // Every fourth row gets a prefix, and rows 0, 4 and so on up to 28 go through all eight.
        // This has to come before the path is built, which repeats the finished name.
        if (i % 4 == 0) file.name = kCatIdNames[(i / 4) % 8] + file.name;
        file.path = "/" + RandomText(state, 5 + i % 17) + "/" + file.name + ".wav";
        file.description = RandomText(state, i % 23);
        file.tags = RandomText(state, i % 7);
        palette.files.push_back(file);
    }
    return palette;
}

TEST(KeywordSearchIndexTest, IndexedWeightsEqualTextMatching) {
    std::uint32_t state = 7;
    // Braced initializers are evaluated from left to right, so the shared state gives the same
    // palettes on each run. The sizes include a single row and an empty palette, and add up to the
    // 501 rows expected below.
    std::vector<LibraryPalette> palettes = {RandomPalette(state, 300), RandomPalette(state, 1),
                                            RandomPalette(state, 0), RandomPalette(state, 200)};
    KeywordSearchIndex index;
    BuildKeywordSearchIndex(index, palettes);
    EXPECT_EQ(index.rowCount, 501u);
    for (int t = 0; t < 200; ++t) {
        const KeywordPattern pattern = CompileKeywordPattern({RandomTerm(state), 0});
        // Some terms, such as those made only of stars, may have no form the index can answer; the
        // pool test below does not filter its terms.
        if (!IsIndexablePattern(pattern)) continue;
        const std::vector<std::uint8_t> weights = IndexedMatchWeights(index, pattern);
        for (const LibraryPalette& palette : palettes) {
            for (const LibraryFile& file : palette.files) {
                const std::int64_t row = FindIndexedRow(index, &file);
                // This is an ASSERT because a negative row, cast to size_t, would read far outside
                // the weights.
                ASSERT_GE(row, 0);
                ASSERT_EQ(weights[static_cast<std::size_t>(row)], PatternMatchWeight(file, pattern))
                    << pattern.core << " " << pattern.openLeft << pattern.openRight << " in " << file.name
                    << " | " << file.path << " | " << file.description << " | " << file.tags;
            }
        }
    }
}

TEST(KeywordSearchIndexTest, PoolThroughTheIndexEqualsThePoolOverTexts) {
    std::uint32_t state = 99;
    std::vector<LibraryPalette> palettes = {RandomPalette(state, 400), RandomPalette(state, 250)};
    KeywordSearchIndex index;
    BuildKeywordSearchIndex(index, palettes);
    const LibraryPalette stranger = RandomPalette(state, 30);  // rows the index does not know

    // Out of order, with gaps, a repeat, foreign rows and a null entry.
    CandidateList candidates;
    // Takes 125 rows of the second palette ahead of the first palette's rows, so list positions
    // and index rows disagree.
    for (std::size_t i = 0; i < 250; i += 2) candidates.push_back(&palettes[1].files[i]);
    for (const LibraryFile& file : stranger.files) candidates.push_back(&file);
    for (const LibraryFile& file : palettes[0].files) candidates.push_back(&file);
    candidates.push_back(&palettes[1].files[3]);
    candidates.push_back(&palettes[0].files[0]);
    candidates.push_back(nullptr);

    for (int q = 0; q < 150; ++q) {
        std::vector<KeywordTerm> rules;
        const int n = 1 + q % 3;
        for (int k = 0; k < n; ++k) {
            state = state * 1103515245u + 12345u;
            // The term is drawn first, then the mode is read from the same state: 0 is optional, 1
            // required, 2 excluded. With 31 terms and 3 modes, which share no factor, each term
            // can still meet each mode.
            rules.push_back({RandomTerm(state), static_cast<int>((state >> 16) % 3)});
        }
        // Each query needs two new documents, because BuildCandidatePool caches its scores in the
        // document by list and key. With a shared one the second call would return the first
        // call's scores and the comparison would prove nothing.
        ProjectDocumentFields overTexts;
        ProjectDocumentFields throughIndex;
        CandidatePoolOptions options;
        options.index = &index;
        const std::vector<float>& expected = BuildCandidatePool(overTexts, candidates, rules);
        const std::vector<float>& got = BuildCandidatePool(throughIndex, candidates, rules, options);
        ASSERT_EQ(got, expected) << BuildCandidateCacheKey(rules);
    }
}

TEST(KeywordSearchIndexTest, RebuiltWithTheKeywordIndexAndOnlyCurrentWhenClean) {
    SoundLibrary library;
    LibraryPalette palette = InitLibraryPalette();
    LibraryFile file = InitLibraryFile();
    file.name = "Door_Slam";
    palette.files.push_back(file);
    palette.inProject = false;  // out of the project: still searchable by filters that name it
    library.palettes.push_back(palette);
    EXPECT_EQ(CurrentSearchIndex(library), nullptr);
    RebuildKeywordIndex(library);
    ASSERT_EQ(CurrentSearchIndex(library), &library.searchIndex);
    // The search index counts the row although its palette is out of the project, unlike the
    // keyword index, which skips such palettes.
    EXPECT_EQ(library.searchIndex.rowCount, 1u);
    EXPECT_EQ(FindIndexedRow(library.searchIndex, &library.palettes[0].files[0]), 0);
    // Raising the flag is enough to withdraw the index; nothing has to be erased.
    library.keywordIndexDirty = true;
    EXPECT_EQ(CurrentSearchIndex(library), nullptr);
}

}  // namespace

// The candidate pool's scoring workers, each writing its own range of the scores, and the keyword
// index rebuild, which builds the search index on a second thread beside the word counts. Built
// under ThreadSanitizer by scripts/test as well.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/records/sound_library.h"
#include "library/words/candidate_pool.h"
#include "library/words/keyword_index.h"
#include "library/words/keyword_search.h"
#include "project/project_document.h"

namespace {

LibraryPalette Rows(int n) {
    const char* words[] = {"door", "slam", "metal", "hit", "glass", "wood", "whoosh", "hits"};
    LibraryPalette palette = InitLibraryPalette();
    for (int i = 0; i < n; ++i) {
        LibraryFile file = InitLibraryFile();
        file.name = std::string(words[i % 8]) + "_" + words[(i / 8) % 8];
        file.path = "/lib/" + std::string(words[(i / 3) % 8]) + "/" + file.name + ".wav";
        palette.files.push_back(file);
    }
    return palette;
}

TEST(KeywordSearchThreads, WorkersScoreTheirOwnRanges) {
    const LibraryPalette palette = Rows(9000);
    CandidateList candidates;
    for (const LibraryFile& file : palette.files) candidates.push_back(&file);
    const std::vector<KeywordTerm> rules = {{"metal", 0}, {"hit*", 0}, {"wood", 2}};
    ProjectDocumentFields single;
    CandidatePoolOptions one;
    one.hardwareThreads = 1;
    const std::vector<float> expected = BuildCandidatePool(single, candidates, rules, one);
    for (int round = 0; round < 4; ++round) {
        ProjectDocumentFields document;
        CandidatePoolOptions many;
        many.hardwareThreads = 16;
        EXPECT_EQ(BuildCandidatePool(document, candidates, rules, many), expected);
    }
}

TEST(KeywordSearchThreads, RebuildBuildsTheSearchIndexBesideTheWordCounts) {
    SoundLibrary library;
    library.palettes.push_back(Rows(3000));
    RebuildKeywordIndex(library);
    ASSERT_NE(CurrentSearchIndex(library), nullptr);
    EXPECT_EQ(library.searchIndex.rowCount, 3000u);
    EXPECT_FALSE(library.keywordIndex.empty());
}

}  // namespace

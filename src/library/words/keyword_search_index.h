#pragma once
// An inverted index of the library's words that answers keyword searches without reading every
// sound's texts. It gives exactly the match weights that the text matching gives.
//
// Why it is exact: the index holds, per row, the maximal runs of ASCII letters of its name and of
// its path, description and tags, lower-cased. A core made only of letters occurs in a text with
// both sides closed exactly when some run equals it, with the right side open when it begins a run,
// with the left side open when it ends one, and with both open when it lies inside one (an
// occurrence of letters never spans a byte that is not a letter). A core holding any other byte is
// matched against the row's texts as usual.
//
// Design note (staleness): the index is derived from the palettes like the keyword index and is
// rebuilt with it (RebuildKeywordIndex). It stays valid while `keywordIndexDirty` is clear, which
// every change of palettes or of their rows sets; callers pass it only then (CurrentSearchIndex).
// Rows outside the indexed palettes' row vectors are matched against their texts.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/records/library_records.h"
#include "library/records/search_index_record.h"
#include "library/words/keyword_search.h"

// Indexes every row of every palette (in or out of the project). A library of 2^30 rows or more is
// left unindexed (every row is then matched against its texts).
void BuildKeywordSearchIndex(KeywordSearchIndex& index, const std::vector<LibraryPalette>& palettes);

// The position in `ranges` of the range that holds the row, or -1.
std::ptrdiff_t FindRowRange(const KeywordSearchIndex& index, const LibraryFile* row);

// The index id of a row, or -1 when the row is not inside an indexed palette's row vector.
std::int64_t FindIndexedRow(const KeywordSearchIndex& index, const LibraryFile* row);

// Whether the pattern can be answered from the index: a usable core of ASCII letters only.
bool IsIndexablePattern(const KeywordPattern& pattern);

// The match weight (0, 2 or 3) of an indexable pattern for every index row.
std::vector<std::uint8_t> IndexedMatchWeights(const KeywordSearchIndex& index, const KeywordPattern& pattern);

// ScoreSearchMatches over the whole candidate list through the index, on the calling thread.
void ScoreSearchMatchesIndexed(const CandidateSearchJob& job, const KeywordSearchIndex& index);

#pragma once
// Ranking the candidate sounds of a layer: banned sounds skipped, keyword scores of the candidate
// pool applied, every remaining sound scored by ScoreCandidate, the best few returned. And the
// nearest neighbours of a pinned sound in feature space. Both run on the caller's thread, the
// ranking also on the threads a spread lends it.

#include <string_view>
#include <vector>

#include "foundation/chunk_spread.h"
#include "library/generate/candidate_tables.h"
#include "library/records/library_records.h"
#include "library/words/keyword_search.h"

struct ProjectDocumentFields;

struct ScoredCandidate {
    const LibraryFile* file = nullptr;
    float score = 0.0f;
};

// Whether the document bans the file, by its file id or its path.
bool IsBannedCandidate(const ProjectDocumentFields& document, const LibraryFile& file);

// At most keepCount candidates, highest score first (equal scores in no set order). Skips files
// whose fileId or path the document bans and, with rules, files the pool rejects; keeps scores
// above 5, or else the best one that scored above 0 (score at least 0.01). targetWeight, length,
// shape, level, bandUse (five floats or null), contrastTimbre (negative: none) and contrastCount
// go to ScoreCandidate unchanged. searchIndex, when current, speeds up the keyword pool. With a
// spread, long lists are scored in stretches on the threads it lends; table, the columns of this
// very list (candidate_tables.h), saves reading the records. The result is the same with each.
std::vector<ScoredCandidate> ScoreCandidateSources(ProjectDocumentFields& document,
                                                   const CandidateList& candidates,
                                                   float targetWeight, float targetLength, int shape,
                                                   const std::vector<KeywordTerm>& rules,
                                                   int keepCount, float level, const float* bandUse,
                                                   float contrastTimbre, int contrastCount,
                                                   const KeywordSearchIndex* searchIndex = nullptr,
                                                   const ChunkSpread& spread = {},
                                                   const CandidateTable* table = nullptr);

// The candidate whose path equals `path` (exactly), followed by at most five of the others whose
// weighted feature distance to it is below 1.5, nearest first. The list unchanged when no
// candidate has that path.
CandidateList FindSimilarSounds(const CandidateList& candidates, std::string_view path);

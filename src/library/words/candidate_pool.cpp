/*
 * Scores a candidate list against keyword rules and keeps the result in the document, so a
 * repeated call returns at once. On a miss the rules are compiled once, then the search index
 * scores the job if one was given, else the threaded text scorer does.
 */
#include "library/words/candidate_pool.h"

#include <string>
#include <utility>

#include "library/words/keyword_search_index.h"
#include "project/project_document.h"

const std::vector<float>& BuildCandidatePool(ProjectDocumentFields& document,
                                             const CandidateList& candidates,
                                             const std::vector<KeywordTerm>& rules,
                                             const CandidatePoolOptions& options) {
    std::string key = BuildCandidateCacheKey(rules);
    // Address and length identify the list, so rows edited in place go unnoticed here unless
    // candidateCacheValid is cleared.
    const void* list = candidates.data();
    const int count = static_cast<int>(candidates.size());
    if (document.candidateCacheValid && document.candidateCacheList == list &&
        document.candidateCacheCount == count && document.candidateCacheKey == key) {
        return document.candidateScores;
    }
    // Stays false until the scores are complete, so an exception midway cannot leave partial
    // scores marked valid.
    document.candidateCacheValid = false;
    document.candidateScores.assign(candidates.size(), 0.0f);
    CandidateSearchJob job;
    job.candidates = &candidates;
    job.scores = &document.candidateScores;
    job.patterns.reserve(rules.size());
    for (const KeywordTerm& rule : rules) job.patterns.push_back(CompileKeywordPattern(rule));
    if (options.index != nullptr) {
        ScoreSearchMatchesIndexed(job, *options.index);
    } else {
        ScoreCandidatesOnThreads(job, options);
    }
    document.candidateCacheList = list;
    document.candidateCacheCount = count;
    document.candidateCacheKey = std::move(key);
    document.candidateCacheValid = true;
    return document.candidateScores;
}

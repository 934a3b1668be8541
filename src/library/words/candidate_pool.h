#pragma once
// The keyword scores of a candidate list, through the library's search index when it is current,
// else by reading the texts on threads (library/words/keyword_search.h), kept in the document's cache.

#include <vector>

#include "library/words/keyword_search.h"

struct ProjectDocumentFields;

// The keyword score of every candidate, from the document's cache when the same list (address of
// its first element and its length) was last scored under the same rules, else computed and cached.
// The reference stays valid until the next call or until the cache is cleared.
const std::vector<float>& BuildCandidatePool(ProjectDocumentFields& document,
                                             const CandidateList& candidates,
                                             const std::vector<KeywordTerm>& rules,
                                             const CandidatePoolOptions& options = {});

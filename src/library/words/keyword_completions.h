#pragma once
// Completions of a typed word from the library's keyword index, for the keyword fields.

#include <vector>

#include "library/records/library_records.h"

// The keyword index as the library keeps it: one record per lower-case word, sorted by word.
using KeywordIndex = std::vector<KeywordSuggestion>;

// Fills out with at most maxCount words of the index that start with prefix (compared in lower
// case) and are longer than it: of the first 64 matches in index order, those counted most often,
// most often first. Nothing for a null or empty prefix, one of 64 characters or more, or an empty
// index. The pointers stay valid until the index changes.
void CollectCompletions(const KeywordIndex& index, const char* prefix, std::vector<const char*>& out, int maxCount);

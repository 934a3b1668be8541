#pragma once
// The topics of a palette, which its keyword summary lists: the UCS categories that the names of
// its sounds start with most often, then the words most frequent in their names and descriptions
// (words of the UCS vocabulary when there are any).

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/records/library_records.h"

struct WordCount {
    std::string word;
    int count = 0;
};

// The n entries with the highest counts, highest first; equal counts in word order.
std::vector<WordCount> TopWordCounts(const std::unordered_map<std::string, int>& counts, std::size_t n);

// Up to three frequent categories (design sounds left out), then frequent words: at most six
// topics, each once in any case, joined by ", "; empty when nothing is frequent enough.
std::string DescribePaletteTopics(const std::vector<LibraryFile>& rows);

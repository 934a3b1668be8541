#pragma once
// The record of the library's keyword search index, which the sound library holds. The functions
// of library/words/keyword_search_index.h build and read it; its design note says why the index is exact
// and when it is current.

#include <cstdint>
#include <string>
#include <vector>

#include "library/records/library_records.h"

struct KeywordSearchIndex {
    struct RowRange {
        const LibraryFile* first = nullptr;  // a palette's row vector
        std::uint32_t count = 0;
        std::uint32_t base = 0;              // index id of its first row
    };
    std::vector<RowRange> ranges{};           // by address of `first`
    std::uint32_t rowCount = 0;
    std::vector<std::string> words{};         // sorted byte-wise, unique
    std::vector<std::uint32_t> postingStart{};  // per word, into postings; one more than words
    std::vector<std::uint32_t> postings{};    // row id << 2 | 1 in the name | 2 in another field
};

/*
 * Turns a typed prefix into ranked completions. A binary search finds the first word not below the
 * lower-cased prefix; since the index is sorted, the matches follow it in one run, which is
 * gathered and ranked by count.
 */
#include "library/words/keyword_completions.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kMaxPrefix = 64;
// Bounds the work for short prefixes; a frequent word after the first 64 matches is not
// considered.
constexpr std::size_t kMaxCandidates = 64;

}  // namespace

void CollectCompletions(const KeywordIndex& index, const char* prefix, std::vector<const char*>& out, int maxCount) {
    out.clear();
    if (!prefix || prefix[0] == '\0' || index.empty()) return;
    const std::size_t length = strnlen(prefix, kMaxPrefix);
    if (length >= kMaxPrefix) return;
    std::string key(prefix, length);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    auto first = std::lower_bound(index.begin(), index.end(), key,
                                  [](const KeywordSuggestion& row, const std::string& k) { return row.word < k; });
    std::vector<const KeywordSuggestion*> candidates;
    for (auto it = first; it != index.end() && candidates.size() < kMaxCandidates; ++it) {
        if (it->word.compare(0, key.size(), key) != 0) break;
        if (it->word.size() == key.size()) continue;
        candidates.push_back(&*it);
    }
    if (candidates.empty() || maxCount <= 0) return;
    const std::size_t n = std::min(static_cast<std::size_t>(maxCount), candidates.size());
    // Only the first n are put in order. The sort is not stable, so words with equal counts come
    // in no promised order.
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(n), candidates.end(),
                      [](const KeywordSuggestion* a, const KeywordSuggestion* b) { return a->count > b->count; });
    for (std::size_t k = 0; k < n; ++k) out.push_back(candidates[k]->word.c_str());
}

/*
 * Walks the text once, cutting it into runs of non-separator bytes and turning a run's leading
 * sign into its rule.
 */
#include "library/records/keyword_split.h"

#include <utility>

namespace {

bool IsKeywordSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',' || c == ';';
}

}  // namespace

std::vector<KeywordTerm> SplitKeywords(const char* text) {
    std::vector<KeywordTerm> terms;
    if (!text) return terms;
    const char* p = text;
    while (*p) {
        while (*p && IsKeywordSeparator(*p)) ++p;
        const char* start = p;
        while (*p && !IsKeywordSeparator(*p)) ++p;
        // Trailing separators leave an empty run at the terminator.
        if (p == start) continue;
        KeywordTerm term;
        const size_t length = static_cast<size_t>(p - start);
        // One sign is stripped: "--a" gives rule 2 and text "-a".
        if (length >= 2 && (start[0] == '+' || start[0] == '-')) {
            term.rule = start[0] == '+' ? 1 : 2;
            term.text.assign(start + 1, length - 1);
        } else {
            term.text.assign(start, length);
        }
        terms.push_back(std::move(term));
    }
    return terms;
}

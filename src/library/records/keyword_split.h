#pragma once
// Splitting a keyword text into terms with their rule.

#include <string>
#include <vector>

// One keyword as typed, without its rule sign.
struct KeywordTerm {
    std::string text;
    int rule = 0;  // 0 plain, 1 required ("+word"), 2 excluded ("-word")
};

// Splits at blanks, tabs, commas and semicolons; empty tokens are not produced. A lone "+" or "-"
// is a plain term. A null or empty text gives an empty list.
std::vector<KeywordTerm> SplitKeywords(const char* text);

#pragma once
// Maps loose keyword lists ("door", "slam", "wood") onto one row of the UCS category table and says
// how sure the choice is. Pure functions over constant tables: callable from any thread.
//
// Each keyword of two or more characters, without digits and not a stop word, is one token. Every
// row sums the scores of all tokens (6 for a category word, 3 for a subcategory word, both with
// plural tolerance, 1 for an exact synonym); rows compete within their CatShort group, and a row is
// chosen only when its group alone holds the best sum and that sum exceeds 2. Otherwise the result
// is the designed/misc default with `found` false.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/words/ucs_table.h"

// Words that never count as keywords, compared exactly after lower-casing.
extern const std::array<std::string_view, 31> UcsStopWords;

// The classifier's result; with `found` false every other field keeps its default.
struct UcsMatch {
    std::string CatID = "DSGNMisc";
    std::string CatShort = "DSGN";
    std::string Category = "designed";
    std::string SubCategory = "misc";
    int32_t score = 0;   // the chosen row's total score
    int32_t margin = 0;  // score minus the second-best row score of the same CatShort group
    bool found = false;
};

// Whether a lower-cased keyword counts as a classification token: at least 2 characters, no
// digit, not one of UcsStopWords.
bool IsUcsToken(std::string_view word);

// The lower-cased runs of ASCII letters and digits of the text that have at least 2 characters,
// in order, duplicates included. Any other byte ends a word.
std::vector<std::string> SplitAlnumWords(std::string_view text);

// Equal words, or the longer one is the shorter one (of more than 2 characters) followed by "s"
// or "es": "door" and "doors", "box" and "boxes"; "go" and "goes" never match.
bool WordsMatchPlural(std::string_view a, std::string_view b);

// Score of one lower-case token against one row: 6 when it matches a word of the category, else
// 3 for a word of the subcategory (both plural-tolerant), else 1 when it is one of the row's
// synonym words exactly, else 0.
int ScoreCategoryMatch(std::string_view token, const UcsCategory& row);

// The UCS row that best describes the keywords (one keyword per element; they are not split).
UcsMatch ClassifyUcsCategory(const std::vector<std::string>& keywords);

// The first row whose CatID equals the text, ASCII case ignored; nullptr when none does and for
// texts of 2 characters or fewer.
const UcsCategory* FindUcsCategory(std::string_view text);

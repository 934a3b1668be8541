/*
 * Scores keywords against each row of the UCS table and picks a row only when one CatShort group
 * clearly leads. Keywords are lower-cased and filtered into tokens, each row sums its token
 * scores, and the sums are reduced to a best and second-best per group before the groups are
 * compared. The word splitting and plural matching used for scoring are also open to other
 * callers, as is a direct lookup by CatID that involves no scoring.
 */
#include "library/words/ucs_classifier.h"

#include <algorithm>

#include "foundation/text_helpers.h"

// Entries must be lower case and are matched whole, so "loop" is stopped while "loops" is not.
const std::array<std::string_view, 31> UcsStopWords = {
    "loop",   "lp",     "st",     "mono", "stereo", "mix",      "final",  "take",
    "takes",  "edit",   "master", "wav",  "aiff",   "aif",      "flac",   "seamless",
    "bounce", "render", "export", "sfx",  "fx",     "sound",    "sounds", "audio",
    "the",    "and",    "layer",  "comp", "raw",    "designed", "design",
};

namespace {

constexpr int kCategoryWordScore = 6;
constexpr int kSubCategoryWordScore = 3;
constexpr int kSynonymScore = 1;
// A chosen row needs more than this: one subcategory word, or three synonym hits on one row.
constexpr int kFoundThreshold = 2;

bool AnyWordMatchesPlural(std::string_view text, std::string_view token) {
    return ForEachAlnumWord(text,
                            [&](std::string_view word) { return WordsMatchPlural(token, word); });
}

// Whether "|" + token + "|" occurs in the synonyms text. A token holding a bar is not one word.
bool IsSynonymWord(std::string_view synonyms, std::string_view token) {
    // A token such as "air|blow" would otherwise match across two neighbouring words.
    if (token.empty() || token.find('|') != std::string_view::npos) return false;
    // The first hit may lie inside a longer word, so the search goes on: in "|airy|air|" the token
    // "air" fails at position 1 and succeeds at 6.
    for (std::size_t at = synonyms.find(token); at != std::string_view::npos;
         at = synonyms.find(token, at + 1)) {
        const std::size_t end = at + token.size();
        if (at > 0 && synonyms[at - 1] == '|' && end < synonyms.size() && synonyms[end] == '|') {
            return true;
        }
    }
    return false;
}

// The best and second-best row sums of one CatShort group.
struct GroupScore {
    std::string_view catShort;
    int best = 0;
    int second = 0;
    std::size_t bestRow = 0;
};

}  // namespace

bool IsUcsToken(std::string_view word) {
    const bool hasDigit =
        std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
    return word.size() >= 2 && !hasDigit &&
           std::find(UcsStopWords.begin(), UcsStopWords.end(), word) == UcsStopWords.end();
}

std::vector<std::string> SplitAlnumWords(std::string_view text) {
    std::vector<std::string> words;
    ForEachAlnumWord(text, [&](std::string_view word) {
        words.emplace_back(word);
        return false;
    });
    return words;
}

bool WordsMatchPlural(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Different words of equal length fail the prefix test below, whichever is called shorter.
    const std::string_view shorter = a.size() < b.size() ? a : b;
    const std::string_view longer = a.size() < b.size() ? b : a;
    if (shorter.size() <= 2 || !longer.starts_with(shorter)) return false;
    const std::string_view rest = longer.substr(shorter.size());
    return rest == "s" || rest == "es";
}

int ScoreCategoryMatch(std::string_view token, const UcsCategory& row) {
    // The strongest match decides alone. The synonym column repeats the category and subcategory
    // words, so adding the three scores would count one token more than once.
    if (AnyWordMatchesPlural(row.Category, token)) return kCategoryWordScore;
    if (AnyWordMatchesPlural(row.SubCategory, token)) return kSubCategoryWordScore;
    if (IsSynonymWord(row.synonyms, token)) return kSynonymScore;
    return 0;
}

UcsMatch ClassifyUcsCategory(const std::vector<std::string>& keywords) {
    std::vector<std::string> tokens;
    // Duplicates are kept: a keyword given twice adds its score twice to every row it matches.
    for (const std::string& keyword : keywords) {
        std::string token = ToLowerString(keyword);
        if (IsUcsToken(token)) tokens.push_back(std::move(token));
    }
    UcsMatch match;
    if (tokens.empty()) return match;

    std::vector<GroupScore> groups;
    for (std::size_t i = 0; i < UcsCategoryTable.size(); ++i) {
        const UcsCategory& row = UcsCategoryTable[i];
        int sum = 0;
        for (const std::string& token : tokens) sum += ScoreCategoryMatch(token, row);
        // Rows without a hit open no group, so each group has a best sum of at least 1.
        if (sum <= 0) continue;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const GroupScore& g) { return g.catShort == row.CatShort; });
        if (group == groups.end()) group = groups.insert(groups.end(), GroupScore{row.CatShort});
        // On equal sums the earlier row stays and the later one becomes second. Sums 3, 6, 6 in
        // one group end as best 6, second 6, with the first of the two sixes as the chosen row and
        // a margin of 0.
        if (sum > group->best) {
            group->second = group->best;
            group->best = sum;
            group->bestRow = i;
        } else if (sum > group->second) {
            group->second = sum;
        }
    }

    int top = 0;
    int groupsAtTop = 0;
    const GroupScore* winner = nullptr;
    for (const GroupScore& group : groups) {
        if (group.best > top) {
            top = group.best;
            groupsAtTop = 1;
            // The pointer stays valid because no group is inserted after the scoring loop.
            winner = &group;
        } else if (group.best == top) {
            ++groupsAtTop;
        }
    }
    // Two groups that share the top sum cancel each other, however high it is. A lone leader with
    // two synonym hits (2) is refused, one with a single subcategory word (3) passes.
    if (!winner || groupsAtTop != 1 || top <= kFoundThreshold) return match;

    const UcsCategory& row = UcsCategoryTable[winner->bestRow];
    match.CatID = row.CatID;
    match.CatShort = row.CatShort;
    match.Category = row.Category;
    match.SubCategory = row.SubCategory;
    match.score = winner->best;
    // When no other row of the group scored, second is 0 and the margin equals the whole score.
    match.margin = winner->best - winner->second;
    match.found = true;
    return match;
}

const UcsCategory* FindUcsCategory(std::string_view text) {
    if (text.size() <= 2) return nullptr;
    for (const UcsCategory& row : UcsCategoryTable) {
        // With equal lengths, a match at position 0 covers the whole CatID, so a mere prefix does
        // not count.
        if (row.CatID.size() == text.size() && FindNoCase(row.CatID, text) == 0) return &row;
    }
    return nullptr;
}

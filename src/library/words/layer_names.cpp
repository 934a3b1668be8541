/*
 * Chooses a category code for a set of search terms and builds a layer's display name from the
 * code, the words and a number. Each table row is scored by how many of its keywords overlap the
 * terms, and the best row supplies the code. ComposeLayerName takes its words from the terms that
 * are not excluded, or else from the names passed in.
 */
#include "library/words/layer_names.h"

#include <cstdio>

#include "foundation/text_helpers.h"

namespace {

struct LayerCategory {
    const char* code;
    const char* name;
    const char* keywords;  // separated by '|'
};

// Row order decides ties, as the earlier row wins. Keywords must be lower case, because the terms
// are lower-cased before a plain byte comparison.
constexpr LayerCategory kLayerCategories[] = {
    {"AMBExt", "Ambience", "ambience|ambient|atmos|room|space|outdoor|indoor|city|nature|bg"},
    {"CRASH", "Crash", "crash|smash|shatter|break|glass|ceramic|collapse"},
    {"DSGN", "Designed", "design|synth|processed|morph|texture|pad|drone|tone|abstract"},
    {"EXPL", "Explosion", "explosion|explode|boom|blast|detonate|bomb"},
    {"FIRE", "Fire", "fire|flame|burn|torch|ignite|ember"},
    {"FOL", "Foley", "foley|footstep|cloth|body|movement|rustle"},
    {"GUN", "Gunshot", "gun|shot|rifle|pistol|shotgun|bullet|muzzle|firearm"},
    {"HIT", "Impact", "hit|impact|punch|slam|thud|thump|knock|strike|stomp|kick"},
    {"MECH", "Mechanical", "mechanical|machine|motor|engine|gear|hydraulic|servo|robot"},
    {"META", "Metal", "metal|clang|ring|scrape|grind|chain|iron|steel"},
    {"MVMT", "Movement", "whoosh|swoosh|swish|flyby|passby|rush|wind|gust|sweep"},
    {"SCI", "SciFi", "scifi|sci-fi|laser|zap|beam|plasma|energy|electric|spark"},
    {"STRN", "Strain", "strain|creak|stress|tension|bend|warp"},
    {"WATR", "Water", "water|splash|drip|rain|ocean|wave|stream|pour|bubble"},
    {"WOOD", "Wood", "wood|timber|branch|crack|snap|plank"},
};

constexpr const char* kDefaultCategory = "DSGNMisc";

bool IsNameSeparator(char c) { return c == ' ' || c == '_' || c == '-' || c == '.'; }

// Points a row's keywords give one lower-cased term.
int ScoreRowTerm(std::string_view keywords, std::string_view term, int perMatch) {
    int score = 0;
    size_t begin = 0;
    // The last keyword has no '|' after it, so end becomes the size and begin then passes it,
    // which ends the loop.
    while (begin <= keywords.size()) {
        size_t end = keywords.find('|', begin);
        if (end == std::string_view::npos) end = keywords.size();
        const std::string_view keyword = keywords.substr(begin, end - begin);
        // Every overlapping keyword counts, in either direction: "glassbreak" contains both
        // "break" and "glass" of the CRASH row and earns 4 points at 2 per match.
        if (term.find(keyword) != std::string_view::npos ||
            keyword.find(term) != std::string_view::npos) {
            score += perMatch;
        }
        begin = end + 1;
    }
    return score;
}

}  // namespace

std::string ClassifyKeywordsToCatID(const std::vector<KeywordTerm>& terms) {
    if (terms.empty()) return kDefaultCategory;
    std::vector<std::string> lowered;
    lowered.reserve(terms.size());
    // Excluded terms are lowered as well, so that lowered[i] and terms[i] stay the same term.
    for (const KeywordTerm& term : terms) lowered.push_back(ToLowerString(term.text));
    const char* best = kDefaultCategory;
    int bestScore = 0;
    for (const LayerCategory& row : kLayerCategories) {
        int score = 0;
        for (size_t i = 0; i < terms.size(); ++i) {
            if (terms[i].rule == 2) continue;
            score += ScoreRowTerm(row.keywords, lowered[i], terms[i].rule == 1 ? 3 : 2);
        }
        // The strict comparison keeps the first of equal rows, and keeps the default code while
        // every score is 0.
        if (score > bestScore) {
            bestScore = score;
            best = row.code;
        }
    }
    return best;
}

std::string FirstNameWord(std::string_view text) {
    // Leading separators are skipped, so "__Door-Slam" gives "Door".
    size_t begin = 0;
    while (begin < text.size() && IsNameSeparator(text[begin])) ++begin;
    size_t end = begin;
    while (end < text.size() && !IsNameSeparator(text[end])) ++end;
    if (end == begin) return "Sound";
    return std::string(text.substr(begin, end - begin));
}

std::string ComposeLayerName(const std::vector<KeywordTerm>& terms, std::string_view primaryName,
                             std::string_view secondaryName, int number) {
    std::string words;
    for (const KeywordTerm& term : terms) {
        if (term.rule == 2 || term.text.empty()) continue;
        if (!words.empty()) words += ' ';
        const char first = term.text[0];
        // Only ASCII a to z is raised; a digit or the first byte of a multi-byte character stays
        // as it is.
        words += first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
        words.append(term.text, 1, std::string::npos);
    }
    if (words.empty()) {
        words = FirstNameWord(primaryName);
        if (!secondaryName.empty()) {
            const std::string second = FirstNameWord(secondaryName);
            // The comparison is by exact bytes: two names that both start with "Door" give "Door
            // Designed", while "Door" and "Slam" give "Door Slam Designed".
            if (second != words) words += ' ' + second;
        }
        words += " Designed";
    }
    char counter[24];
    // The number is widened before 1 is added, so the largest int does not overflow. Number 2
    // prints "_03", and 100 or more simply takes more digits.
    std::snprintf(counter, sizeof counter, "_%02lld", static_cast<long long>(number) + 1);
    return ClassifyKeywordsToCatID(terms) + "_" + words + counter;
}

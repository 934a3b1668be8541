/*
 * Builds proposed names from two inputs: keywords, which are classified to give the leading
 * category part, and candidate words, which are filtered to give the rest. The three composing
 * functions share this path and differ in how the category is written, how many words follow and
 * how they are joined. The two that make names for files first clean the words of refused bytes,
 * so that filtering, duplicate checks and the word limit see the final spelling.
 */
#include "library/words/ucs_names.h"

#include <algorithm>

#include "foundation/text_helpers.h"
#include "foundation/utf8_check.h"

// Matching is exact, with no plural tolerance, which is why "mid" and "mids" both stand here.
const std::array<std::string_view, 40> UcsDescriptorWords = {
    "sub",  "deep", "heavy", "body",    "bright", "air",   "light", "big",  "small", "large",
    "huge", "tiny", "soft",  "hard",    "loud",   "quiet", "high",  "low",  "long",  "short",
    "fast", "slow", "thick", "thin",    "wet",    "dry",   "warm",  "dark", "full",  "wide",
    "near", "far",  "close", "distant", "mid",    "mids",  "hi",    "lo",   "med",   "medium",
};

namespace {

constexpr int kDisplayNameWords = 2;
constexpr int kShortNameWords = 2;
// From this margin on the short name names the row (CatID) rather than its group (CatShort).
constexpr int kShortNameCatIdMargin = 3;

bool IsDescriptorWord(std::string_view word) {
    return std::find(UcsDescriptorWords.begin(), UcsDescriptorWords.end(), word) !=
           UcsDescriptorWords.end();
}

// Bytes no file name may hold on Linux or Windows: control characters and the reserved marks,
// both path separators among them.
bool IsRefusedInFileName(unsigned char c) {
    // The unsigned parameter matters: as negative chars, the bytes of multi-byte UTF-8 characters
    // would fall below 0x20 and be refused.
    if (c < 0x20 || c == 0x7F) return true;
    return std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos;
}

// The word without refused bytes and without blanks and dots at its ends; empty when nothing is
// left or the word is not valid UTF-8.
std::string FileNameSafeWord(std::string_view word) {
    // Checked before anything is removed. The refused bytes are all ASCII, so dropping them cannot
    // split a multi-byte character afterwards.
    if (!IsValidUtf8(word)) return {};
    std::string safe;
    for (const char c : word) {
        if (!IsRefusedInFileName(static_cast<unsigned char>(c))) safe.push_back(c);
    }
    // Trimming comes after the removal, because a removed byte can expose a dot or blank: "?.wood"
    // becomes ".wood" and then "wood".
    const std::size_t first = safe.find_first_not_of(". ");
    if (first == std::string::npos) return {};
    const std::size_t last = safe.find_last_not_of(". ");
    return safe.substr(first, last - first + 1);
}

std::vector<std::string> FileNameSafeWords(const std::vector<std::string>& words) {
    std::vector<std::string> safe;
    safe.reserve(words.size());
    for (const std::string& word : words) {
        std::string cleaned = FileNameSafeWord(word);
        // Words that end up empty are dropped here and so take no place in the later word limit.
        if (!cleaned.empty()) safe.push_back(std::move(cleaned));
    }
    return safe;
}

std::string JoinWithBlanks(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) joined += ' ';
        joined += part;
    }
    return joined;
}

// The word without its plural ending, by the endings that English names of sound categories use.
std::string_view SingularWord(std::string_view word) {
    const std::size_t n = word.size();
    // "es" goes only after h, s, x or z: "boxes" gives "box" and "dishes" gives "dish".
    if (n >= 5 && word.ends_with("es") &&
        std::string_view("hsxz").find(word[n - 3]) != std::string_view::npos) {
        return word.substr(0, n - 2);
    }
    // A single "s" goes unless s, u or i precedes it, which keeps "glass" and "status". "axes" is
    // too short for the rule above and becomes "axe" here; words of three letters stay whole.
    if (n >= 4 && word.ends_with('s') &&
        std::string_view("sui").find(word[n - 2]) == std::string_view::npos) {
        return word.substr(0, n - 1);
    }
    return word;
}

// A row's category and subcategory in the shape of a match, for filtering against a named row.
UcsMatch MatchOfRow(const UcsCategory& row) {
    // Score and margin keep their default 0, so the result serves for its names and not as a
    // measure of certainty.
    UcsMatch match;
    match.CatID = row.CatID;
    match.CatShort = row.CatShort;
    match.Category = row.Category;
    match.SubCategory = row.SubCategory;
    match.found = true;
    return match;
}

}  // namespace

std::vector<std::string> FilterNameKeywords(const std::vector<std::string>& keywords,
                                            const UcsMatch& match, bool includeSubcategory,
                                            int maxCount) {
    std::vector<std::string> taken;
    // The limit is tested only after a word is added, so without this check a limit of 0 would let
    // one word through.
    if (maxCount <= 0) return taken;
    // For a match that was not found, the reference is the default category "designed".
    std::vector<std::string> reference = SplitAlnumWords(match.Category);
    if (includeSubcategory) {
        for (std::string& word : SplitAlnumWords(match.SubCategory)) {
            reference.push_back(std::move(word));
        }
    }
    for (const std::string& keyword : keywords) {
        std::string word = ToLowerString(keyword);
        // The duplicate test compares lower-cased words, so "Wood" and "wood" count once.
        if (!IsUcsToken(word) || IsDescriptorWord(word) || ContainsString(taken, word)) continue;
        // Keeps the name from saying its category twice: beside the category "door", both "door"
        // and "doors" are dropped.
        const bool namesTheMatch =
            std::any_of(reference.begin(), reference.end(),
                        [&](const std::string& r) { return WordsMatchPlural(word, r); });
        if (namesTheMatch) continue;
        taken.push_back(std::move(word));
        if (static_cast<int>(taken.size()) >= maxCount) break;
    }
    return taken;
}

std::string TitleCaseWord(std::string_view word) {
    std::string titled = ToLowerString(std::string(word));
    if (!titled.empty() && titled[0] >= 'a' && titled[0] <= 'z') {
        titled[0] = static_cast<char>(titled[0] - 'a' + 'A');
    }
    return titled;
}

std::string SingularTitleWords(std::string_view text, bool singularize) {
    std::vector<std::string> parts;
    // Only letter and digit runs come through, so "dirt & sand" turns into "Dirt Sand".
    ForEachAlnumWord(text, [&](std::string_view word) {
        parts.push_back(TitleCaseWord(singularize ? SingularWord(word) : word));
        return false;
    });
    return JoinWithBlanks(parts);
}

std::string AutoNameFromKeywords(const std::vector<std::string>& keywords,
                                 const std::vector<std::string>& words) {
    const UcsMatch match = ClassifyUcsCategory(keywords);
    std::vector<std::string> parts;
    if (match.found && match.Category != "designed") {
        parts.push_back(SingularTitleWords(match.Category, true));
    }
    // Subcategory words stay allowed because this name shows the category alone.
    for (const std::string& word : FilterNameKeywords(words, match, false, kDisplayNameWords)) {
        parts.push_back(TitleCaseWord(word));
    }
    if (parts.empty()) {
        // Reached with a found match only when its category is "designed" and no word survived;
        // the name is then "Designed" rather than empty.
        return match.found ? SingularTitleWords(match.Category, true) : std::string();
    }
    return JoinWithBlanks(parts);
}

std::string ComposeUcsShortName(const std::vector<std::string>& keywords,
                                const std::vector<std::string>& words) {
    // Without any word there is nothing to name: the caller falls back to a name of its own.
    if (keywords.empty() && words.empty()) return {};
    const UcsMatch match = ClassifyUcsCategory(keywords);
    // A best row of 9 against a second of 6 in its group gives margin 3 and the CatID; 9 against 7
    // gives the CatShort. A match that was not found has margin 0 and starts the name with "dsgn".
    const bool namesRow = match.margin >= kShortNameCatIdMargin;
    std::string name = ToLowerString(namesRow ? match.CatID : match.CatShort);
    // Subcategory words are filtered out just when the CatID leads the name, since the CatID
    // already stands for them.
    for (const std::string& word :
         FilterNameKeywords(FileNameSafeWords(words), match, namesRow, kShortNameWords)) {
        name += '_';
        name += word;
    }
    return name;
}

std::string ComposeUcsFileName(const std::vector<std::string>& keywords,
                               const std::vector<std::string>& words, std::string_view catIdText,
                               int maxWords) {
    // An unknown id is no error: it leaves the pointer null and the keywords decide.
    const UcsCategory* named = catIdText.empty() ? nullptr : FindUcsCategory(catIdText);
    const UcsMatch match = named ? MatchOfRow(*named) : ClassifyUcsCategory(keywords);
    std::string name = match.CatID;
    // Subcategory words are kept even though the CatID leads, as in "DOORWood_Slam_Wood".
    for (const std::string& word :
         FilterNameKeywords(FileNameSafeWords(words), match, false, maxWords)) {
        name += '_';
        name += TitleCaseWord(word);
    }
    return name;
}

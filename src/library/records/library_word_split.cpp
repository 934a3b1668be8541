/*
 * Cuts names and descriptions into words and adds them to counts the caller owns, so calls over
 * many texts add up. Both splitters go byte by byte and take one step past the end, where the last
 * word is closed like any other. The file-name splitter passes on slices of the text, because the
 * written form is counted too; the summary splitter builds each word in lower case as it goes.
 * Which words count is decided in one helper for each splitter.
 */
#include "library/records/library_word_split.h"

namespace {

bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAlphanumeric(unsigned char c) { return IsLower(c) || IsUpper(c) || IsDigit(c); }
char ToLower(unsigned char c) { return static_cast<char>(IsUpper(c) ? c - 'A' + 'a' : c); }

bool IsFileNameSeparator(unsigned char c) {
    switch (c) {
        case ' ': case '(': case ')': case ',': case '-': case '.': case '/': case ';':
        case '[': case '\\': case ']': case '_': case '\0':
            return true;
        default:
            return false;
    }
}

// "Door" and "DOOR" both raise counts["door"], while spellings["door"] keeps one count for each
// form. "v2" counts, "2024" does not.
void CountFileNameWord(FileNameWordCounts& context, std::string_view written) {
    if (written.size() < 2 || written.size() > 30) return;
    bool anyNonDigit = false;
    std::string lower;
    lower.reserve(written.size());
    for (const char c : written) {
        anyNonDigit = anyNonDigit || !IsDigit(static_cast<unsigned char>(c));
        lower.push_back(ToLower(static_cast<unsigned char>(c)));
    }
    if (!anyNonDigit) return;
    ++context.counts[lower];
    ++context.spellings[lower][std::string(written)];
}

bool HoldsDigit(const std::string& word) {
    for (const char c : word) {
        if (IsDigit(static_cast<unsigned char>(c))) return true;
    }
    return false;
}

void CountSummaryWord(SummaryWordCounts& context, const std::string& word,
                      const std::unordered_set<std::string>& ucsVocabulary) {
    // The word must arrive in lower case, since both set lookups compare exact bytes. The size
    // test also drops the empty words that neighbouring separators produce.
    if (word.size() < 3 || HoldsDigit(word) || SummaryStopWords().count(word) != 0) return;
    if (ucsVocabulary.count(word) != 0) {
        ++context.ucsWords[word];
    } else {
        ++context.otherWords[word];
    }
}

}  // namespace

void SplitFileNameWords(FileNameWordCounts& context, const char* text, std::size_t length) {
    if (text == nullptr) return;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= length; ++i) {
        const bool atEnd = i == length;
        // The step past the end must not read text[length], which need not belong to the caller's
        // text.
        const unsigned char c = atEnd ? 0 : static_cast<unsigned char>(text[i]);
        const bool separator = atEnd || IsFileNameSeparator(c);
        // Only lower to upper splits, so "SFXDoor" stays one word.
        const bool caseChange = !separator && i > 0 && IsLower(static_cast<unsigned char>(text[i - 1])) && IsUpper(c);
        if (!separator && !caseChange) continue;
        if (i > start) CountFileNameWord(context, std::string_view(text + start, i - start));
        // A separator is skipped, but a capital belongs to the word it starts. "DoorSlam_02" gives
        // "Door" at i = 4, "Slam" at 8 and "02" at the end, which is then dropped as all digits.
        start = separator ? i + 1 : i;
    }
}

const std::unordered_set<std::string>& SummaryStopWords() {
    // Built once, on the first call; later calls return the same set.
    static const std::unordered_set<std::string> words = {
        "the", "and", "for", "with", "from", "out", "off", "this", "that", "designed", "misc", "wav", "aiff",
        "aif", "flac", "mono", "stereo", "mix", "final", "take", "master", "edit", "pse", "boom", "sfx", "fx"};
    return words;
}

void SplitSummaryWords(SummaryWordCounts& context, std::string_view text,
                       const std::unordered_set<std::string>& ucsVocabulary) {
    std::string word;
    unsigned char previous = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
        const bool alphanumeric = IsAlphanumeric(c);
        // Tested before the byte is added, so the capital opens the next word. A digit does not
        // split: in "Door2Slam" the 'S' follows '2', and the whole "door2slam" is dropped for its
        // digit.
        if (!alphanumeric || (IsUpper(c) && IsLower(previous))) {
            CountSummaryWord(context, word, ucsVocabulary);
            word.clear();
        }
        if (alphanumeric) word.push_back(ToLower(c));
        previous = c;
    }
}

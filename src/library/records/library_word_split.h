#pragma once
// Counting the words of library texts: file and folder names for the keyword index, and the names
// and descriptions of a palette's sounds for its description. Character classes are those of the
// "C" locale: only ASCII letters have a case, only ASCII letters and digits are alphanumeric.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

// Words of file names, by their lower-case form, with how often each written form occurred.
struct FileNameWordCounts {
    std::unordered_map<std::string, int> counts;
    std::unordered_map<std::string, std::unordered_map<std::string, int>> spellings;
};

// Counts the words of the first `length` bytes of `text`. Words are split at space, ( ) , - . / ; [
// \ ] _ and NUL, and before an upper-case letter that follows a lower-case one (camelCase); every
// other byte, an apostrophe or '&' too, belongs to a word. A word counts when it has 2 to 30 bytes
// and is not all digits.
void SplitFileNameWords(FileNameWordCounts& context, const char* text, std::size_t length);

// Meaningful words of palette texts: those of the UCS vocabulary and all others, apart.
struct SummaryWordCounts {
    std::unordered_map<std::string, int> ucsWords;
    std::unordered_map<std::string, int> otherWords;
};

// Words too common in sound file names to describe anything ("the", "wav", "mono", "sfx", ...).
const std::unordered_set<std::string>& SummaryStopWords();

// Counts the words of `text`, lower-cased. Words end at every byte that is not a letter or digit and
// before an upper-case letter that follows a lower-case one. A word counts when it has 3 or more
// bytes, holds no digit and is not a stop word; it goes to `ucsWords` when `ucsVocabulary` holds it.
void SplitSummaryWords(SummaryWordCounts& context, std::string_view text,
                       const std::unordered_set<std::string>& ucsVocabulary);

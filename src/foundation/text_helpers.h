#pragma once
// Small text helpers: tab-separated field escaping, XML escaping and the text of one XML element,
// word tokenising for name suggestions, ASCII case-insensitive search, trimming and case changes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Backslash, tab, LF and CR become "\\", "\t", "\n" and "\r", so the field holds no tab or line break.
std::string EscapeTsvField(std::string_view text);
// The same escaped field appended to `out`, without a string of its own.
void AppendEscapedTsvField(std::string& out, std::string_view text);

// Inverse of EscapeTsvField; an unknown escape and a trailing backslash are copied as they stand.
std::string UnescapeTsvField(std::string_view text);

// The text between the first "<name>" (no attributes) and the next "</name>", with the five
// predefined entities decoded; any other '&' is copied. Empty when either tag is missing.
std::string GetXmlElementText(std::string_view xml, std::string_view name);

// The text with "&", "<", ">", the double quote and the apostrophe replaced by the five predefined
// entities; every other byte (control characters and UTF-8 sequences included) copied unchanged.
std::string XmlEscape(std::string_view text);

// Adds the lower-cased ASCII letter/digit runs of `text` longer than one character to `words`,
// skipping those already there. The list is not cleared first.
void TokenizeWords(std::vector<std::string>& words, std::string_view text);

// Appends `word` to `words` when longer than one character and not yet present; always clears it.
void FlushWordToken(std::string& word, std::vector<std::string>& words);

// Appends `word` (trailing blanks and line breaks stripped) to `text`, space-separated, unless it
// is empty or `text` already contains it anywhere.
void AppendWordUnlessPresent(std::string& text, std::string_view word);

// First position at or after `start` of `needle`, ASCII letters compared without case;
// std::string::npos when not found or the needle is empty.
std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t start = 0);

// True when some element equals `text` exactly.
bool ContainsString(const std::vector<std::string>& list, std::string_view text);

// Removes space, tab, CR and LF from both ends.
std::string TrimWhitespace(std::string_view text);

// Lowers the ASCII letters of the text in place and returns it; other bytes are unchanged.
std::string ToLowerString(std::string text);

// A copy with the ASCII letters a to z raised; other bytes are unchanged.
std::string ToUpperCopy(std::string_view text);

// A count with its noun, the noun with an "s" unless the count is 1: "1 marker", "3 markers".
std::string CountText(int count, std::string_view noun);

// Calls visit(word) for each lower-cased run of ASCII letters and digits of at least 2 characters,
// in order; stops early when visit returns true, and returns whether it did. Allocates nothing for
// words that fit a short string.
template <typename Visit>
bool ForEachAlnumWord(std::string_view text, Visit&& visit) {
    std::string word;
    auto flush = [&]() {
        const bool stop = word.size() >= 2 && visit(std::string_view(word));
        word.clear();
        return stop;
    };
    for (const char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            word.push_back(c);
        } else if (c >= 'A' && c <= 'Z') {
            word.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if (flush()) {
            return true;
        }
    }
    return flush();
}

// Rewrites a comma-separated list held in a fixed buffer of `capacity` bytes: every item, trimmed of
// blanks at both ends, that equals `from` becomes `to`; the items are joined with "," (no blank) and
// cut at capacity - 1 bytes (never inside a UTF-8 character). Empty items between commas are kept;
// an empty list stays empty.
void ReplaceInCommaList(char* list, int capacity, const std::string& from, const std::string& to);

/*
 * Shortens text in whole UTF-8 characters: from the front for badge initials, from the back for
 * text that must fit a width. A character's end is found by its continuation bytes, so nothing
 * here needs to decode a code point.
 */
#include "foundation/short_text.h"

#include <cctype>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "foundation/fixed_text.h"

namespace {

bool IsWordSeparator(char c) { return c == '\t' || c == ' ' || c == '-' || c == '_'; }

// The cast matters: toupper takes only unsigned char values or EOF, and a byte above 7F may be
// negative as a plain char.
char UpperAscii(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first count UTF-8 characters of text (a character is its lead byte and its continuations).
std::string_view FirstCharacters(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t taken = 0; taken < count && end < text.size(); ++taken) {
        // The first byte is taken unseen, so a stray continuation byte still moves the loop on.
        ++end;
        while (end < text.size() && IsContinuationByte(text[end])) ++end;
    }
    return text.substr(0, end);
}

// The first character of a word, an ASCII letter upper-cased.
std::string Initial(std::string_view word) {
    std::string initial(FirstCharacters(word, 1));
    if (initial.size() == 1) initial[0] = UpperAscii(initial[0]);
    return initial;
}

// Removes the last UTF-8 character (its continuation bytes and its lead byte).
void PopLastCharacter(std::string& text) { text.resize(FixedTextCut(text, text.size() - 1)); }

}  // namespace

void MakeInitials(const char* name, char* out, std::size_t outSize) {
    if (!out || outSize == 0) return;
    out[0] = '\0';
    if (!name) return;

    constexpr std::size_t kMaxWords = 8;
    std::vector<std::string_view> words;
    const char* p = name;
    while (*p && words.size() < kMaxWords) {
        while (*p && IsWordSeparator(*p)) ++p;
        const char* start = p;
        while (*p && !IsWordSeparator(*p)) ++p;
        // Separators at the end of the name leave an empty run here, which must not count as a
        // word.
        if (p > start) words.emplace_back(start, static_cast<std::size_t>(p - start));
    }

    std::string initials;
    if (words.empty()) {
        initials = "?";
    } else if (words.size() == 1) {
        // Three characters can be more than three bytes: three two-byte letters take six.
        initials = std::string(FirstCharacters(words[0], 3));
    } else {
        initials = Initial(words[0]) + Initial(words[1]);
        if (words.size() >= 3) initials += Initial(words.back());
    }
    // Cut to the room, never inside a character.
    initials.resize(FixedTextCut(initials, outSize - 1));
    std::memcpy(out, initials.data(), initials.size());
    out[initials.size()] = '\0';
}

std::string ShortenTextToWidth(const std::string& text, float maxWidth,
                               const std::function<float(const std::string&)>& measure,
                               const std::string& ellipsis) {
    // Calling an empty std::function would throw, so without a measure the text is returned whole.
    if (text.empty() || !measure) return text;
    if (maxWidth >= measure(text)) return text;
    const float ellipsisWidth = measure(ellipsis);
    // The two widths are measured apart and added. If the ellipsis alone is too wide, the loop
    // still ends once kept is empty, and the result is then wider than maxWidth.
    std::string kept = text;
    while (!kept.empty() && measure(kept) + ellipsisWidth > maxWidth) PopLastCharacter(kept);
    return kept + ellipsis;
}

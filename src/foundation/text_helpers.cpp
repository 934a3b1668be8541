/*
 * Escapes and unescapes fields and markup, splits and searches words, and edits small lists, all
 * on bytes. Letters are compared and changed in ASCII only, so the bytes of longer UTF-8
 * characters pass through as they are. The TSV writer first asks HasTsvSpecial whether there is
 * anything to escape and copies the field whole if not. Both XML functions read the same entity
 * table, and TokenizeWords leaves the splitting to ForEachAlnumWord. No function keeps state
 * between calls.
 */
#include "foundation/text_helpers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/fixed_text.h"

namespace {

// Done by arithmetic rather than tolower, so the C locale has no say in the result.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsTsvSpecial(char c) { return c == '\\' || c == '\t' || c == '\n' || c == '\r'; }

// Whether any byte of the text is one IsTsvSpecial takes. Words of eight bytes are tested first for
// a byte below 14 or a backslash (a byte of a word is below n when the word minus n repeated borrows
// into its top bit; it equals c when the word XOR c repeated has a zero byte there); only a word
// that has one is looked at byte by byte. Nearly every field has none.
bool HasTsvSpecial(std::string_view text) {
    // Multiplying kOnes by a byte value repeats it in all eight places; kHighs keeps the top bit
    // of each.
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    const auto mayHoldSpecial = [](std::uint64_t w) {
        const std::uint64_t backslashes = w ^ (kOnes * '\\');
        // The & ~w drops bytes of 80 and up: C3 less 0E is B5, whose top bit is set though nothing
        // was borrowed. A hit is still only a suspicion, since other control bytes, such as 01,
        // are below 14 too.
        return (((w - kOnes * 14) & ~w) | ((backslashes - kOnes) & ~backslashes)) & kHighs;
    };
    const char* data = text.data();
    const std::size_t size = text.size();
    if (size == 0) return false;
    bool suspect = false;
    if (size < 8) {
        std::uint64_t word = kOnes * 'a';  // a byte that is never special fills the rest
        std::memcpy(&word, data, size);
        suspect = mayHoldSpecial(word) != 0;
    } else {
        // Whole words, then the last eight bytes (which may overlap the last whole word).
        for (std::size_t i = 0; i + 8 <= size && !suspect; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            suspect = mayHoldSpecial(word) != 0;
        }
        if (!suspect) {
            std::uint64_t word;
            // With 11 bytes the loop tests 0 to 7 and this word tests 3 to 10. It needs at least
            // eight bytes, which the branch above ensures.
            std::memcpy(&word, data + size - 8, 8);
            suspect = mayHoldSpecial(word) != 0;
        }
    }
    if (!suspect) return false;
    for (const char c : text) {
        if (IsTsvSpecial(c)) return true;
    }
    return false;
}

struct XmlEntity {
    std::string_view text;
    char value;
};
constexpr XmlEntity kXmlEntities[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
};

}  // namespace

std::string EscapeTsvField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendEscapedTsvField(out, text);
    return out;
}

void AppendEscapedTsvField(std::string& out, std::string_view text) {
    if (!HasTsvSpecial(text)) {
        out.append(text.data(), text.size());
        return;
    }
    // Runs without a byte to escape are copied whole.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t special = start;
        while (special < text.size() && !IsTsvSpecial(text[special])) ++special;
        out.append(text.data() + start, special - start);
        if (special == text.size()) break;
        switch (text[special]) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            // Only CR is left here, as the run stops at none but the four bytes of IsTsvSpecial.
            default: out += "\\r"; break;
        }
        start = special + 1;
    }
}

// Reads from left to right and uses up each known pair whole. So two backslashes and an n give a
// backslash and an n, not a line break.
std::string UnescapeTsvField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t start = 0; start < text.size();) {
        // The min turns "not found" into the end of the text, so the append below copies all that
        // is left.
        const std::size_t backslash = std::min(text.find('\\', start), text.size());
        out.append(text, start, backslash - start);
        if (backslash + 1 >= text.size()) {
            out.append(text.substr(backslash));  // none left, or a trailing backslash kept as it stands
            break;
        }
        switch (text[backslash + 1]) {
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            default:  // an unknown escape is copied; the byte after the backslash is read on its own
                out += '\\';
                start = backslash + 1;
                continue;
        }
        start = backslash + 2;
    }
    return out;
}

std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const XmlEntity* entity = nullptr;
        for (const XmlEntity& candidate : kXmlEntities) {
            // The table's values differ, so at most one entry matches and the loop needs no break.
            if (candidate.value == c) entity = &candidate;
        }
        if (entity) {
            out += entity->text;
        } else {
            out += c;
        }
    }
    return out;
}

// Plain text search, not a parser: an inner element of the same name ends the result at its own
// closing tag, and other tags inside are copied as text.
std::string GetXmlElementText(std::string_view xml, std::string_view name) {
    // Appended piece by piece: g++ 12 warns falsely about "<" + std::string(...) at -O3.
    std::string open;
    open.reserve(name.size() + 2);
    open.append("<").append(name).append(">");
    std::string close;
    close.reserve(name.size() + 3);
    close.append("</").append(name).append(">");
    const std::size_t openAt = xml.find(open);
    if (openAt == std::string_view::npos) return {};
    const std::size_t begin = openAt + open.size();
    // Searching from begin passes over a closing tag that stands before the opening one.
    const std::size_t end = xml.find(close, begin);
    if (end == std::string_view::npos) return {};

    const std::string_view inner = xml.substr(begin, end - begin);
    std::string out;
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size();) {
        bool decoded = false;
        if (inner[i] == '&') {
            for (const XmlEntity& entity : kXmlEntities) {
                if (inner.substr(i, entity.text.size()) == entity.text) {
                    out += entity.value;
                    // Moving past the entity keeps its result from being decoded again: "&amp;lt;"
                    // becomes "&lt;", not "<".
                    i += entity.text.size();
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded) out += inner[i++];
    }
    return out;
}

void FlushWordToken(std::string& word, std::vector<std::string>& words) {
    if (word.size() > 1 && std::find(words.begin(), words.end(), word) == words.end()) {
        words.push_back(word);
    }
    word.clear();
}

void TokenizeWords(std::vector<std::string>& words, std::string_view text) {
    // Returning false keeps ForEachAlnumWord going to the end of the text.
    ForEachAlnumWord(text, [&](std::string_view word) {
        if (!ContainsString(words, word)) words.emplace_back(word);
        return false;
    });
}

void AppendWordUnlessPresent(std::string& text, std::string_view word) {
    while (!word.empty() && IsBlank(word.back())) word.remove_suffix(1);
    // This looks for the bytes, not for a whole word: "art" is not added to "party". Case counts,
    // and blanks at the front of the word stay.
    if (word.empty() || text.find(word) != std::string::npos) return;
    if (!text.empty()) text += ' ';
    text += word;
}

std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t start) {
    // The order of the tests matters: the sizes are unsigned, so the subtraction would wrap if the
    // needle were longer than the text.
    if (needle.empty() || needle.size() > text.size() || start > text.size() - needle.size()) {
        return std::string::npos;
    }
    // Tries each position in turn, so the first match wins: "LOOP" in "Kick Loop" gives 5.
    for (std::size_t pos = start; pos + needle.size() <= text.size(); ++pos) {
        std::size_t k = 0;
        while (k < needle.size() && LowerAscii(text[pos + k]) == LowerAscii(needle[k])) ++k;
        if (k == needle.size()) return pos;
    }
    return std::string::npos;
}

bool ContainsString(const std::vector<std::string>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

std::string TrimWhitespace(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

std::string ToLowerString(std::string text) {
    for (char& c : text) c = LowerAscii(c);
    return text;
}

std::string ToUpperCopy(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string CountText(int count, std::string_view noun) {
    std::string text = std::to_string(count);
    text += ' ';
    text += noun;
    // Zero takes the plural too: "0 markers".
    if (count != 1) text += 's';
    return text;
}

// Builds the new list in a string of its own and writes it back only after the last item is read,
// because text still points into the buffer. For "a, b,c" with b to become x, the buffer ends as
// "a,x,c".
void ReplaceInCommaList(char* list, int capacity, const std::string& from, const std::string& to) {
    if (!list || capacity <= 0 || list[0] == '\0') return;
    // strnlen stops at capacity, so a full buffer without a NUL is not read past its end.
    const std::string_view text(list, strnlen(list, static_cast<std::size_t>(capacity)));
    std::string joined;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        std::string item = TrimWhitespace(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        // Items are compared after trimming, so a from with blanks at its ends matches nothing.
        // Duplicates are not merged: turning b into a makes "a,b" into "a,a".
        if (item == from) item = to;
        joined += item;
        // Leaving before the comma is added keeps the number of commas as it was, apart from any
        // inside to.
        if (comma == std::string_view::npos) break;
        joined += ',';
        start = comma + 1;
    }
    // A longer to can make the list outgrow the buffer, and then its end is lost. The limit of
    // capacity - 1 keeps a byte for the NUL.
    const std::size_t n = FixedTextCut(joined, static_cast<std::size_t>(capacity - 1));
    std::memcpy(list, joined.data(), n);
    list[n] = '\0';
}

/*
 * Checks an XML text in one forward pass and returns the first problem found as a message, or an
 * empty string when there is none. A stack of open element names carries the nesting: an opening
 * tag pushes its name, and a closing tag must match the top and pops it. On each turn of the loop
 * `at` stands at the start of the unread text, and the turn consumes either one character of text
 * or one whole tag.
 */
#include "xml_check.h"

#include <cctype>
#include <vector>

namespace provtest {
namespace {

// The cast matters because std::isalnum is undefined for a negative char, which a UTF-8 byte can
// be.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':'; }

std::size_t SkipSpace(const std::string& text, std::size_t at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return at;
}

}  // namespace

std::string CheckXmlWellFormed(const std::string& document) {
    std::size_t at = 0;
    if (document.compare(0, 5, "<?xml") == 0) {
        const std::size_t end = document.find("?>");
        if (end == std::string::npos) return "unterminated declaration";
        at = end + 2;
    }
    std::vector<std::string> open;
    bool rootSeen = false;
    while (at < document.size()) {
        const char c = document[at];
        // Escaped entities are refused here as well, since they too start with '&'.
        if (c == '&') return "bare '&' at " + std::to_string(at);
        if (c != '<') {
            if (open.empty() && !std::isspace(static_cast<unsigned char>(c))) return "text outside the root";
            ++at;
            continue;
        }
        const bool closing = at + 1 < document.size() && document[at + 1] == '/';
        std::size_t nameStart = at + (closing ? 2 : 1);
        std::size_t nameEnd = nameStart;
        while (nameEnd < document.size() && IsNameChar(document[nameEnd])) ++nameEnd;
        if (nameEnd == nameStart) return "tag without a name at " + std::to_string(at);
        const std::string name = document.substr(nameStart, nameEnd - nameStart);
        std::size_t cursor = SkipSpace(document, nameEnd);
        if (closing) {
            if (cursor >= document.size() || document[cursor] != '>') return "bad closing tag " + name;
            if (open.empty() || open.back() != name) return "closing tag " + name + " does not match";
            open.pop_back();
            at = cursor + 1;
            continue;
        }
        // An empty root such as <a/> is never pushed, so it is rootSeen and not the stack that
        // tells that <a/><b/> has two roots.
        if (open.empty() && rootSeen) return "second root element " + name;
        // Attributes: name="value" with no '<' or '&' inside.
        while (cursor < document.size() && document[cursor] != '>' && document[cursor] != '/') {
            std::size_t attrEnd = cursor;
            while (attrEnd < document.size() && IsNameChar(document[attrEnd])) ++attrEnd;
            if (attrEnd == cursor || attrEnd >= document.size() || document[attrEnd] != '=' ||
                attrEnd + 1 >= document.size() || document[attrEnd + 1] != '"')
                return "bad attribute in " + name;
            // In <a b="xy"> the '=' is at 4, so the value starts at 6, the closing quote is found
            // at 8 and the length is 8 - 4 - 2 = 2.
            const std::size_t valueEnd = document.find('"', attrEnd + 2);
            if (valueEnd == std::string::npos) return "unterminated attribute in " + name;
            const std::string value = document.substr(attrEnd + 2, valueEnd - attrEnd - 2);
            if (value.find_first_of("<&") != std::string::npos) return "bad attribute value in " + name;
            cursor = SkipSpace(document, valueEnd + 1);
        }
        if (cursor >= document.size()) return "unterminated tag " + name;
        const bool empty = document[cursor] == '/';
        if (empty) {
            if (cursor + 1 >= document.size() || document[cursor + 1] != '>') return "bad empty tag " + name;
            // Moves on to the '>' so that both tag forms leave cursor on it and the step to the
            // next `at` holds for either.
            ++cursor;
        }
        rootSeen = true;
        if (!empty) open.push_back(name);
        at = cursor + 1;
    }
    if (!open.empty()) return "unclosed element " + open.back();
    if (!rootSeen) return "no root element";
    return {};
}

}  // namespace provtest

/*
 * Turns a manifest body into a tree of values by recursive descent. ParseUpdateManifest sets up
 * the cursor and its end, then ParseValue picks a reader by the first character; objects and
 * arrays call back into ParseValue for their contents. The readers share one cursor, which never
 * moves back, and a depth count that bounds the recursion. A failure is passed straight up, so the
 * tree may then be half filled. Text is copied into the tree, which does not depend on the body
 * afterwards.
 */
#include "foundation/update_manifest.h"

#include <cstdlib>
#include <cstring>

#include "foundation/text_encoding.h"

namespace {

constexpr int kMaxDepth = 32;

bool IsManifestSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A lone surrogate escape has no character of its own in a manifest: it reads as '?'.
void AppendManifestChar(std::string& out, unsigned code) {
    if (code >= 0xD800 && code <= 0xDFFF) {
        out += '?';
    } else {
        AppendUtf8(out, code);
    }
}

void SkipSpace(UpdateManifestParser& p) {
    while (p.cursor < p.end && IsManifestSpace(*p.cursor)) ++p.cursor;
}

bool MatchWord(UpdateManifestParser& p, const char* word) {
    const std::size_t length = std::strlen(word);
    // The length is compared first so that memcmp stays inside the body. On a mismatch the cursor
    // stays put, which lets ParseValue try the next word.
    if (static_cast<std::size_t>(p.end - p.cursor) < length || std::memcmp(p.cursor, word, length) != 0) return false;
    p.cursor += length;
    return true;
}

// The standard conversion needs a terminated text; the candidate characters are copied out so that
// it can never run past the body.
bool ParseNumber(UpdateManifestParser& p, double& out) {
    const char* start = p.cursor;
    // strchr also finds the terminator of its set, so a zero byte in the body has to be ruled out
    // separately. The letters admit forms strtod knows, such as 0x10, inf and nan, so the result
    // need not be finite.
    const char* stop = start;
    while (stop < p.end && std::strchr("+-.0123456789eExXabcdefABCDEFinftyINFTYpP", *stop) && *stop != '\0') ++stop;
    const std::string candidate(start, stop);
    char* parsedEnd = nullptr;
    out = std::strtod(candidate.c_str(), &parsedEnd);
    // The candidate may be longer than the number: for "1.5e" strtod uses 3 characters, and the
    // cursor stops at the 'e' for the caller to judge.
    const std::size_t used = static_cast<std::size_t>(parsedEnd - candidate.c_str());
    if (used == 0) return false;
    p.cursor = start + used;
    return true;
}

}  // namespace

// A linear search, so the first of duplicate keys wins. The result points into members and is
// valid only while this value lives and its members are unchanged.
const UpdateManifestValue* UpdateManifestValue::FindMember(std::string_view key) const {
    if (type != JsonType::Object) return nullptr;
    for (const auto& member : members) {
        if (member.key == key) return &member.value;
    }
    return nullptr;
}

bool UpdateManifestParser::ParseValue(UpdateManifestValue& out) {
    // Counts every value, scalars included, and stops deep nesting before it can exhaust the
    // stack. This return leaves depth raised, which does no harm because a failure ends the whole
    // parse.
    if (++depth > kMaxDepth) return false;
    SkipSpace(*this);
    bool ok = false;
    if (cursor < end) {
        const char c = *cursor;
        if (c == '{') {
            ok = ParseObject(out);
        } else if (c == '[') {
            ok = ParseArray(out);
        } else if (c == '"') {
            out.type = JsonType::String;
            ok = ParseString(out.text);
        } else if (MatchWord(*this, "true")) {
            out.type = JsonType::Bool;
            out.boolean = true;
            ok = true;
        } else if (MatchWord(*this, "false")) {
            out.type = JsonType::Bool;
            out.boolean = false;
            ok = true;
        } else if (MatchWord(*this, "null")) {
            out.type = JsonType::Null;
            ok = true;
        } else {
            // Whatever matched nothing above is tried as a number; a stray character such as ']'
            // converts to nothing and fails there.
            out.type = JsonType::Number;
            ok = ParseNumber(*this, out.number);
        }
    }
    --depth;
    return ok;
}

bool UpdateManifestParser::ParseObject(UpdateManifestValue& out) {
    out.type = JsonType::Object;
    ++cursor;  // '{'
    SkipSpace(*this);
    if (cursor < end && *cursor == '}') {
        ++cursor;
        return true;
    }
    for (;;) {
        // After a comma a key is required, so {"a":1,} fails in ParseString at the '}'.
        SkipSpace(*this);
        std::string key;
        if (!ParseString(key)) return false;
        SkipSpace(*this);
        if (cursor >= end || *cursor != ':') return false;
        ++cursor;
        // Key and value are fresh for each member because ParseString appends to its output
        // without clearing it.
        UpdateManifestValue value;
        if (!ParseValue(value)) return false;
        out.members.push_back(UpdateManifestMember{std::move(key), std::move(value)});
        SkipSpace(*this);
        if (cursor >= end) return false;
        if (*cursor == ',') {
            ++cursor;
            continue;
        }
        if (*cursor == '}') {
            ++cursor;
            return true;
        }
        return false;
    }
}

bool UpdateManifestParser::ParseArray(UpdateManifestValue& out) {
    out.type = JsonType::Array;
    ++cursor;  // '['
    SkipSpace(*this);
    if (cursor < end && *cursor == ']') {
        ++cursor;
        return true;
    }
    for (;;) {
        // An element must follow each comma: in [1,] ParseValue meets the ']' and fails.
        UpdateManifestValue value;
        if (!ParseValue(value)) return false;
        out.elements.push_back(std::move(value));
        SkipSpace(*this);
        if (cursor >= end) return false;
        if (*cursor == ',') {
            ++cursor;
            continue;
        }
        if (*cursor == ']') {
            ++cursor;
            return true;
        }
        return false;
    }
}

bool UpdateManifestParser::ParseString(std::string& out) {
    if (cursor >= end || *cursor != '"') return false;
    ++cursor;
    while (cursor < end) {
        const char c = *cursor++;
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (cursor >= end) return false;
        const char escaped = *cursor++;
        switch (escaped) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                // All four digits must lie before the end, since the loop reads them ahead of the
                // cursor.
                if (end - cursor < 4) return false;
                unsigned code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = HexDigit(cursor[i]);
                    if (digit < 0) return false;
                    code = code * 16 + static_cast<unsigned>(digit);
                }
                cursor += 4;
                AppendManifestChar(out, code);
                break;
            }
            // Covers the quote, backslash and slash; an unknown escape likewise stands for its own
            // character.
            default: out += escaped; break;
        }
    }
    return false;
}

bool ParseUpdateManifest(std::string_view body, UpdateManifestValue& out) {
    UpdateManifestParser parser;
    parser.cursor = body.data();
    parser.end = body.data() + body.size();
    parser.depth = 1;
    SkipSpace(parser);
    // Clears what an earlier parse left, since the readers append to members, elements and text.
    out = UpdateManifestValue();
    return parser.ParseValue(out);
}

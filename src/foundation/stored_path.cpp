/*
 * Turns the three-byte form of an escaped path byte back into that byte on reading, and hands
 * paths to the JSON writer as byte strings on writing. The readers for members and elements both
 * go through DecodeStoredPath.
 */
#include "foundation/stored_path.h"

#include <cstring>

#include "foundation/json_lookup.h"

std::string DecodeStoredPath(std::string_view text) {
    std::string path;
    path.reserve(text.size());
    std::size_t from = 0;
    for (;;) {
        // Each encoded byte starts with ED, so the search can skip from one ED to the next and
        // copy what lies between in one piece.
        const void* found = std::memchr(text.data() + from, 0xED, text.size() - from);
        if (!found) break;
        const std::size_t at = std::size_t(static_cast<const char*>(found) - text.data());
        const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
        if (at + 2 < text.size() && (byteAt(at + 1) == 0xB2 || byteAt(at + 1) == 0xB3) && (byteAt(at + 2) & 0xC0) == 0x80) {
            path.append(text.substr(from, at - from));
            // U+DC80..U+DCFF: 1101 1100 1xxx xxxx, the low byte spread over the last two bytes.
            path.push_back(static_cast<char>(((byteAt(at + 1) & 0x03) << 6) | (byteAt(at + 2) & 0x3F)));
            from = at + 3;
        } else {
            // An ED can also start an ordinary character, such as ED 95 9C. It is copied alone and
            // the search goes on right behind it.
            path.append(text.substr(from, at + 1 - from));
            from = at + 1;
        }
    }
    path.append(text.substr(from));
    return path;
}

// The result points into either text or decoded, so both must outlive it, and decoded must not
// change meanwhile.
std::string_view DecodeStoredPathView(std::string_view text, std::string& decoded) {
    if (std::memchr(text.data(), 0xED, text.size()) == nullptr) return text;
    decoded = DecodeStoredPath(text);
    return decoded;
}

std::string ReadJsonPath(const JsonValue& object, std::string_view key) { return DecodeStoredPath(ReadJsonText(object, key)); }

std::string JsonPathOf(const JsonValue& element) { return DecodeStoredPath(element.text()); }

void WriteJsonPathMember(JsonWriter& writer, std::string_view key, std::string_view path) {
    writer.WriteKey(key);
    writer.WriteByteString(path);
}

void WriteJsonPathArray(JsonWriter& writer, std::string_view key, std::span<const std::string> paths) {
    writer.WriteKey(key);
    writer.BeginArray();
    for (const std::string& path : paths) {
        writer.BeginItem();
        writer.WriteByteString(path);
    }
    writer.EndArray();
}

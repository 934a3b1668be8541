#pragma once
// The JSON writer of every file format: a thin layout layer over an in-memory text (JsonText). Every
// member and array element goes on a line of its own, indented by two spaces per level; numbers are
// single precision with six significant digits, 256-point curves go compactly on one line, and
// strings are escaped so that the output is always valid UTF-8.
//
// The file writers also write into out directly. An integer member is WriteKey, the decimal number,
// then needComma set (WriteInt); a bool member likewise (WriteBool). A number or string element of an
// array starts with the item prefix (BeginItem). The outermost braces belong to the file writer: it
// writes "{" and sets depth to 1, and ends with depth 0, a line feed and "}".

#include <charconv>
#include <concepts>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

// The text a JsonWriter builds: a growing string with the few stream operations the file writers
// use (put, write, <<, str). Integers are written in plain decimal; nothing depends on a locale.
// The text grows by doubling; a large text asks the system for huge pages, since touching fresh
// memory page by page costs more than writing the text.
class JsonText {
public:
    void put(char c) {
        if (text_.size() == text_.capacity()) Grow(1);
        text_.push_back(c);
    }
    void write(const char* bytes, std::streamsize count) { append(std::string_view(bytes, std::size_t(count))); }
    void append(std::string_view bytes) {
        if (text_.capacity() - text_.size() < bytes.size()) Grow(bytes.size());
        text_.append(bytes.data(), bytes.size());
    }
    void append(std::size_t count, char c) {
        if (text_.capacity() - text_.size() < count) Grow(count);
        text_.append(count, c);
    }

    JsonText& operator<<(char c) {
        put(c);
        return *this;
    }
    JsonText& operator<<(std::string_view bytes) {
        append(bytes);
        return *this;
    }
    JsonText& operator<<(const char* bytes) { return *this << std::string_view(bytes); }
    template <std::integral Integer>
        requires(!std::same_as<Integer, char> && !std::same_as<Integer, bool>)
    JsonText& operator<<(Integer value) {
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        append(std::string_view(digits, std::size_t(result.ptr - digits)));
        return *this;
    }

    // A copy of the text so far, or the text itself taken out of an expiring writer.
    std::string str() const& { return text_; }
    std::string str() && { return std::move(text_); }

private:
    // Makes room for at least `more` bytes beyond the text.
    void Grow(std::size_t more);

    std::string text_;
};

struct JsonWriter {
    JsonText out;            // the document
    int depth = 0;           // indentation level; two spaces each
    bool needComma = false;  // something was written at this level: the next item starts with ","
    std::string pending;     // always empty: WriteString takes each UTF-8 sequence whole

    // Item prefix, then "\"key\": " with the key unescaped (keys are fixed ASCII names). Leaves
    // needComma clear so the value follows directly.
    void WriteKey(std::string_view key);
    // A member whose value is written in the shortest form that reads back to the same float (a
    // time of 214.73537 s stays that, not 214.735); NaN and infinities as 0.
    void WriteNumber(std::string_view key, float value);
    // A member whose value is an integer in plain decimal.
    void WriteInt(std::string_view key, long long value);
    // A member whose value is true or false.
    void WriteBool(std::string_view key, bool value);
    // The text between double quotes, escaped; no key and no prefix (see WriteKey and BeginItem).
    void WriteString(std::string_view text);
    // As WriteString, except that a byte outside well-formed UTF-8 is written as "\udcXX" (its value
    // as a lone low surrogate) rather than "\u00XX", so that DecodeStoredPath gives the bytes back
    // exactly: for file paths, whose bytes need not be UTF-8 (see foundation/stored_path.h).
    void WriteByteString(std::string_view bytes);
    // The item prefix of an array element that the caller writes next into out (a number, or a
    // string through WriteString). Sets needComma for the element that follows.
    void BeginItem();
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // A member holding 256 values on one line, four significant digits each, NaN and infinities as 0.
    void WriteCurve256(std::string_view key, const float* values);

private:
    void WriteEscaped(std::string_view text, bool strayBytesAsSurrogates);
    void WritePrefix();
    void WriteIndent();
};

// Writes value with significantDigits significant digits as printf's "%.*g" does in the "C"
// locale; NaN and infinities are written as 0.
void WriteJsonFloat(JsonText& out, float value, int significantDigits);
void WriteJsonFloat(std::ostream& out, float value, int significantDigits);

// Writes value in the shortest "C" locale form that reads back to the same float (std::to_chars);
// NaN and infinities are written as 0.
void WriteJsonFloatExact(JsonText& out, float value);

// Writes every byte of bytes as "\u%04x" and empties bytes.
void EscapeJsonBytes(std::ostream& out, std::string& bytes);

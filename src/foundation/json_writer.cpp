#include "foundation/json_writer.h"

#include <charconv>
#include <cmath>
#include <locale>

#include "foundation/utf8_check.h"

namespace {

constexpr std::size_t kFloatTextSize = 32;

// Formats value as "%.*g" would in the "C" locale; NaN and infinities as 0. Returns the length.
std::size_t FormatJsonFloat(char (&buf)[kFloatTextSize], float value, int significantDigits) {
    if (!std::isfinite(value)) {
        buf[0] = '0';
        return 1;
    }
    const auto result = std::to_chars(buf, buf + kFloatTextSize, double(value), std::chars_format::general,
                                      significantDigits);
    return std::size_t(result.ptr - buf);
}

void AppendFloat(std::string& out, float value, int significantDigits) {
    char buf[kFloatTextSize];
    out.append(buf, FormatJsonFloat(buf, value, significantDigits));
}

// Appends "\u%04x" for one byte.
void AppendByteEscape(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789abcdef";
    const char escape[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
    out.append(escape, sizeof escape);
}

void AppendBytesEscaped(std::string& out, std::string& bytes) {
    for (const char c : bytes) AppendByteEscape(out, static_cast<unsigned char>(c));
    bytes.clear();
}

// Takes the next byte of a UTF-8 sequence held in pending: writes the sequence unchanged once it is
// complete and well formed, escapes it byte by byte when its lead or a continuation byte is wrong,
// and otherwise waits for more.
void TakeSequenceByte(std::string& out, std::string& pending, unsigned char byte) {
    pending.push_back(char(byte));
    const unsigned char lead = static_cast<unsigned char>(pending[0]);
    if (lead < 0xC2 || lead > 0xF4) {
        AppendBytesEscaped(out, pending);
        return;
    }
    const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (pending.size() < expected) return;
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8 either.
    if (IsValidUtf8(pending)) {
        out += pending;
        pending.clear();
    } else {
        AppendBytesEscaped(out, pending);
    }
}

}  // namespace

JsonWriter::JsonWriter() { out.imbue(std::locale::classic()); }

void JsonWriter::WriteIndent() {
    static const char kSpaces[] = "                                                                ";
    constexpr int kChunk = int(sizeof kSpaces - 1);
    for (int left = depth * 2; left > 0; left -= kChunk) out.write(kSpaces, left < kChunk ? left : kChunk);
}

void JsonWriter::WritePrefix() {
    if (needComma) out.put(',');
    out.put('\n');
    WriteIndent();
}

void JsonWriter::WriteKey(std::string_view key) {
    WritePrefix();
    out.put('"');
    out.write(key.data(), std::streamsize(key.size()));
    out.write("\": ", 3);
    needComma = false;
}

void JsonWriter::WriteNumber(std::string_view key, float value) {
    WriteKey(key);
    WriteJsonFloat(out, value, 6);
    needComma = true;
}

void JsonWriter::WriteInt(std::string_view key, long long value) {
    WriteKey(key);
    char buf[kFloatTextSize];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.write(buf, result.ptr - buf);
    needComma = true;
}

void JsonWriter::WriteBool(std::string_view key, bool value) {
    WriteKey(key);
    out << (value ? "true" : "false");
    needComma = true;
}

void JsonWriter::WriteString(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size() + 2);
    escaped.push_back('"');
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            TakeSequenceByte(escaped, pending, byte);
            continue;
        }
        // An ASCII byte ends any unfinished sequence.
        if (!pending.empty()) AppendBytesEscaped(escaped, pending);
        switch (c) {
        case '"': escaped += "\\\""; break;
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        default:
            if (byte < 0x20) {
                AppendByteEscape(escaped, byte);
            } else {
                escaped.push_back(c);
            }
            break;
        }
    }
    if (!pending.empty()) AppendBytesEscaped(escaped, pending);
    escaped.push_back('"');
    out.write(escaped.data(), std::streamsize(escaped.size()));
    needComma = true;
}

void JsonWriter::BeginItem() {
    WritePrefix();
    needComma = true;
}

void JsonWriter::BeginObject() {
    WritePrefix();
    out.put('{');
    ++depth;
    needComma = false;
}

void JsonWriter::EndObject() {
    --depth;
    out.put('\n');
    WriteIndent();
    out.put('}');
    needComma = true;
}

void JsonWriter::BeginArray() {
    WritePrefix();
    out.put('[');
    ++depth;
    needComma = false;
}

void JsonWriter::EndArray() {
    --depth;
    out.put('\n');
    WriteIndent();
    out.put(']');
    needComma = true;
}

void JsonWriter::WriteCurve256(std::string_view key, const float* values) {
    WriteKey(key);
    std::string line;
    line.reserve(256 * 8);
    line.push_back('[');
    for (int i = 0; i < 256; ++i) {
        if (i) line.push_back(',');
        AppendFloat(line, values[i], 4);
    }
    line.push_back(']');
    out.write(line.data(), std::streamsize(line.size()));
    needComma = true;
}

void WriteJsonFloat(std::ostream& out, float value, int significantDigits) {
    char buf[kFloatTextSize];
    out.write(buf, std::streamsize(FormatJsonFloat(buf, value, significantDigits)));
}

void EscapeJsonBytes(std::ostream& out, std::string& bytes) {
    std::string escaped;
    AppendBytesEscaped(escaped, bytes);
    out.write(escaped.data(), std::streamsize(escaped.size()));
}

#include "foundation/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>

#include "foundation/huge_pages.h"
#include "foundation/utf8_check.h"

namespace {

constexpr std::size_t kFloatTextSize = 32;

// Powers of ten from 1e-40 to 1e60, each the double nearest to it.
constexpr int kPow10Lowest = -40;
constexpr double kPow10[] = {
    1e-40, 1e-39, 1e-38, 1e-37, 1e-36, 1e-35, 1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27,
    1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13,
    1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4,
    1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21,
    1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37,
    1e38, 1e39, 1e40, 1e41, 1e42, 1e43, 1e44, 1e45, 1e46, 1e47, 1e48, 1e49, 1e50, 1e51, 1e52, 1e53,
    1e54, 1e55, 1e56, 1e57, 1e58, 1e59, 1e60};

constexpr std::uint64_t kIntPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// The exact "%.*g" digits of a finite, non-zero float: `digits` significant digits of |value| as an
// integer in [10^(digits-1), 10^digits) and the decimal exponent of the first digit. The value is
// scaled in double precision, whose error stays far below the rounding step; a value that lies so
// close to halfway between two results that the error could decide it returns false, for the
// exact conversion to settle.
bool ScaleToDigits(float value, int digits, std::uint64_t& significand, int& exponent) {
    const double magnitude = std::fabs(double(value));
    std::uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int binaryExponent = int((bits >> 52) & 0x7FF) - 1023;
    // floor(binaryExponent * log10(2)): the decimal exponent or one below it.
    int decimal = (binaryExponent * 78913) >> 18;
    double scaled = magnitude * kPow10[digits - 1 - decimal - kPow10Lowest];
    if (scaled >= double(kIntPow10[digits])) {
        ++decimal;
        scaled = magnitude * kPow10[digits - 1 - decimal - kPow10Lowest];
    }
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    // Two roundings of relative size 2^-53 each: far inside this margin.
    if (std::fabs(fraction - 0.5) <= scaled * 1e-13) return false;
    significand = std::uint64_t(whole) + (fraction > 0.5 ? 1 : 0);
    if (significand == kIntPow10[digits]) {
        significand = kIntPow10[digits - 1];
        ++decimal;
    }
    exponent = decimal;
    return true;
}

// Writes significand (exactly `digits` digits) with the decimal exponent of its first digit as
// "%.*g" lays it out: fixed notation for exponents from -4 to digits-1, else d.ddde+XX; trailing
// zeros of the fraction and a bare decimal point are left out.
char* LayOutDigits(char* out, std::uint64_t significand, int digits, int exponent) {
    char figures[10] = {};
    for (int i = digits - 1; i >= 0; --i) {
        figures[i] = char('0' + significand % 10);
        significand /= 10;
    }
    int kept = digits;
    while (kept > 1 && figures[kept - 1] == '0') --kept;
    if (exponent < -4 || exponent >= digits) {
        *out++ = figures[0];
        if (kept > 1) {
            *out++ = '.';
            for (int i = 1; i < kept; ++i) *out++ = figures[i];
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int e = exponent < 0 ? -exponent : exponent;
        if (e >= 100) *out++ = char('0' + e / 100);
        *out++ = char('0' + e / 10 % 10);
        *out++ = char('0' + e % 10);
        return out;
    }
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = exponent + 1; i < 0; ++i) *out++ = '0';
        for (int i = 0; i < kept; ++i) *out++ = figures[i];
        return out;
    }
    for (int i = 0; i <= exponent; ++i) *out++ = figures[i];
    if (kept > exponent + 1) {
        *out++ = '.';
        for (int i = exponent + 1; i < kept; ++i) *out++ = figures[i];
    }
    return out;
}

// Formats value as "%.*g" would in the "C" locale into the kFloatTextSize bytes at first; NaN and
// infinities as 0. Returns the end of the text.
char* FormatJsonFloat(char* first, float value, int significantDigits) {
    if (!std::isfinite(value)) {
        *first = '0';
        return first + 1;
    }
    if (significantDigits >= 1 && significantDigits <= 9) {
        char* out = first;
        if (std::signbit(value)) *out++ = '-';
        if (value == 0.0f) {
            *out++ = '0';
            return out;
        }
        std::uint64_t significand = 0;
        int exponent = 0;
        if (ScaleToDigits(value, significantDigits, significand, exponent))
            return LayOutDigits(out, significand, significantDigits, exponent);
    }
    return std::to_chars(first, first + kFloatTextSize, double(value), std::chars_format::general, significantDigits)
        .ptr;
}

// Appends "\u%04x" for each of `count` bytes, or "\udc%02x" when `asSurrogates` is set.
template <class Text>
void AppendBytesEscaped(Text& out, const char* bytes, std::size_t count, bool asSurrogates = false) {
    static const char kHex[] = "0123456789abcdef";
    const char high[2] = {asSurrogates ? 'd' : '0', asSurrogates ? 'c' : '0'};
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        const char escape[6] = {'\\', 'u', high[0], high[1], kHex[byte >> 4], kHex[byte & 0xF]};
        out.append(std::string_view(escape, sizeof escape));
    }
}

// For every byte: 0 when it is written as it is, else the letter of its two-character escape, or 'u'
// for a "\u00XX" escape, or 'h' for the first byte of a possible UTF-8 sequence.
struct ByteClasses {
    char of[256];
    constexpr ByteClasses() : of() {
        for (int b = 0; b < 0x20; ++b) of[b] = 'u';
        of[int('"')] = '"';
        of[int('\\')] = '\\';
        of[int('\n')] = 'n';
        of[int('\r')] = 'r';
        of[int('\t')] = 't';
        for (int b = 0x80; b < 0x100; ++b) of[b] = 'h';
    }
};
constexpr ByteClasses kByteClasses;

// Writes the bytes from text[at] on that start a UTF-8 sequence (text[at] >= 0x80) and returns how
// many it took. A well-formed sequence (lead 0xC2..0xF4, continuation bytes 0x80..0xBF, no overlong
// form, no surrogate, nothing past U+10FFFF) is written unchanged; otherwise every byte taken is
// escaped: a wrong lead alone, a sequence cut short by an ASCII byte or by the end of the text up
// to there, and a whole sequence that is not UTF-8.
std::size_t WriteSequence(JsonText& out, std::string_view text, std::size_t at, bool asSurrogates) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0xC2 || lead > 0xF4) {
        AppendBytesEscaped(out, text.data() + at, 1, asSurrogates);
        return 1;
    }
    const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::size_t taken = 1;
    bool wellFormed = true;
    while (taken < expected && at + taken < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[at + taken]);
        if (c < 0x80) break;  // an ASCII byte ends an unfinished sequence
        wellFormed = wellFormed && c <= 0xBF;
        ++taken;
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8 either.
    if (taken == expected && wellFormed && IsValidUtf8(text.substr(at, taken))) {
        out.append(text.substr(at, taken));
    } else {
        AppendBytesEscaped(out, text.data() + at, taken, asSurrogates);
    }
    return taken;
}

}  // namespace

void JsonText::Grow(std::size_t more) {
    std::size_t capacity = text_.capacity() * 2;
    if (capacity < text_.size() + more) capacity = text_.size() + more;
    if (capacity < 256) capacity = 256;
    if (capacity < kHugePageAdviceBytes) {
        text_.reserve(capacity);
        return;
    }
    std::string larger;
    larger.reserve(capacity);
    AdviseHugePages(larger.data(), larger.capacity());
    larger.append(text_);
    text_.swap(larger);
}

void JsonWriter::WriteIndent() { out.append(std::size_t(depth > 0 ? depth * 2 : 0), ' '); }

void JsonWriter::WritePrefix() {
    if (needComma) out.put(',');
    out.put('\n');
    WriteIndent();
}

void JsonWriter::WriteKey(std::string_view key) {
    WritePrefix();
    out.put('"');
    out.append(key);
    out.append("\": ");
    needComma = false;
}

void JsonWriter::WriteNumber(std::string_view key, float value) {
    WriteKey(key);
    WriteJsonFloatExact(out, value);
    needComma = true;
}

void JsonWriter::WriteInt(std::string_view key, long long value) {
    WriteKey(key);
    out << value;
    needComma = true;
}

void JsonWriter::WriteBool(std::string_view key, bool value) {
    WriteKey(key);
    out.append(value ? std::string_view("true") : std::string_view("false"));
    needComma = true;
}

void JsonWriter::WriteString(std::string_view text) { WriteEscaped(text, false); }

void JsonWriter::WriteByteString(std::string_view bytes) { WriteEscaped(bytes, true); }

void JsonWriter::WriteEscaped(std::string_view text, bool strayBytesAsSurrogates) {
    out.put('"');
    std::size_t plainFrom = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const char kind = kByteClasses.of[static_cast<unsigned char>(text[at])];
        if (kind == 0) {
            ++at;
            continue;
        }
        out.append(text.substr(plainFrom, at - plainFrom));
        if (kind == 'h') {
            at += WriteSequence(out, text, at, strayBytesAsSurrogates);
        } else if (kind == 'u') {
            AppendBytesEscaped(out, text.data() + at, 1);
            ++at;
        } else {
            const char escape[2] = {'\\', kind};
            out.append(std::string_view(escape, 2));
            ++at;
        }
        plainFrom = at;
    }
    out.append(text.substr(plainFrom));
    out.put('"');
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
    char line[256 * (kFloatTextSize + 1) + 2];
    char* end = line;
    *end++ = '[';
    for (int i = 0; i < 256; ++i) {
        if (i) *end++ = ',';
        end = FormatJsonFloat(end, values[i], 4);
    }
    *end++ = ']';
    out.write(line, end - line);
    needComma = true;
}

void WriteJsonFloat(JsonText& out, float value, int significantDigits) {
    char buf[kFloatTextSize];
    out.write(buf, FormatJsonFloat(buf, value, significantDigits) - buf);
}

void WriteJsonFloatExact(JsonText& out, float value) {
    if (!std::isfinite(value)) {
        out.put('0');
        return;
    }
    char buf[kFloatTextSize];
    out.write(buf, std::to_chars(buf, buf + sizeof buf, value).ptr - buf);
}

void WriteJsonFloat(std::ostream& out, float value, int significantDigits) {
    char buf[kFloatTextSize];
    out.write(buf, FormatJsonFloat(buf, value, significantDigits) - buf);
}

void EscapeJsonBytes(std::ostream& out, std::string& bytes) {
    std::string escaped;
    AppendBytesEscaped(escaped, bytes.data(), bytes.size());
    out.write(escaped.data(), std::streamsize(escaped.size()));
    bytes.clear();
}

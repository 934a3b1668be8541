/*
 * Converts between bytes and printable text, and between UTF-8 and UTF-16. The encoders regroup
 * bits, most significant first, and look each group up in an alphabet; DecodeBase64 collects the
 * bits again in an accumulator. The two UTF converters go through whole code points, which
 * AppendUtf8 and AppendUtf16 write out, and they replace bad input with U+FFFD instead of failing.
 * Nothing is shared between calls but constant tables.
 */
#include "foundation/text_encoding.h"

namespace {

constexpr char kBase32Alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char32_t kReplacement = 0xFFFD;

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Code points from U+10000 up need a surrogate pair. U+1F600 less 10000 is F600: its upper bits 3D
// give D83D, its low ten bits 200 give DE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

// The lead byte's top bits tell the length, and each later byte carries six bits behind 10. U+20AC
// takes three bytes: E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string EncodeBase32(const std::uint8_t* bytes, std::size_t count, std::size_t charCount) {
    std::string out;
    out.reserve(charCount);
    for (std::size_t i = 0; i < charCount; ++i) {
        unsigned index = 0;
        // Bits are picked one by one because a group of five can straddle two bytes. The single
        // byte FF with charCount 2 gives 11111 and 11100, the last two bits being fill: "ZW".
        for (std::size_t bit = 5 * i; bit < 5 * i + 5; ++bit) {
            const std::size_t byte = bit / 8;
            const unsigned value = byte < count ? (bytes[byte] >> (7 - bit % 8)) & 1u : 0u;
            index = (index << 1) | value;
        }
        out += kBase32Alphabet[index];
    }
    return out;
}

std::string EncodeBase64(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    out.reserve((count + 2) / 3 * 4);
    for (std::size_t i = 0; i < count; i += 3) {
        const std::size_t left = count - i;
        // Up to three bytes form a 24-bit group, absent ones counting as 0. The single byte 4D
        // gives 4D0000, whose first two six-bit values are 19 and 16: "TQ==".
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                    (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0u) |
                                    (left > 2 ? std::uint32_t{bytes[i + 2]} : 0u);
        out += kBase64Alphabet[(group >> 18) & 0x3F];
        out += kBase64Alphabet[(group >> 12) & 0x3F];
        out += left > 1 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=';
        out += left > 2 ? kBase64Alphabet[group & 0x3F] : '=';
    }
    return out;
}

std::vector<std::uint8_t> DecodeBase64(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=' || c == ' ' || c == '\r' || c == '\n') continue;
        const int value = Base64Value(c);
        // One bad character discards everything decoded so far. The caller can't tell this from a
        // text that held no data.
        if (value < 0) return {};
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        // At most six bits wait here between characters, so one more character completes at most
        // one byte. For "TQ==", T leaves 6 bits and Q makes 12: the upper eight are 4D and the
        // last four are never written.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(accumulator >> bits));
            // Clearing the bits already written keeps the accumulator small, however long the text
            // is.
            accumulator &= (1u << bits) - 1;
        }
    }
    return out;
}

std::string FormatHex64(std::uint64_t value) {
    std::string out(16, '0');
    // Filled from the right, lowest digit first; digits the value does not reach come out as 0.
    for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = kHexDigits[value & 0xF];
    return out;
}

std::string WideToUtf8(std::u16string_view text) {
    text = text.substr(0, text.find(u'\0'));
    std::string out;
    // Three bytes per unit is the most that can be needed, as a surrogate pair makes four bytes
    // from two units.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600, undoing AppendUtf16.
            const char32_t cp = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            AppendUtf8(out, cp);
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            // Only the lone unit is used up; the one after it is read afresh and may start a valid
            // pair.
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::u16string Utf8ToWide(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::u16string out;
    // No byte yields more than one unit, so this is enough: a four-byte sequence makes a pair.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i++]);
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            continue;
        }
        // Lead byte: how many continuation bytes follow, and the allowed range of the first one
        // (which rules out overlong forms, encoded surrogates and values above U+10FFFF).
        int need = 0;
        unsigned char low = 0x80, high = 0xBF;
        char32_t cp = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            cp = lead & 0x0F;
            // E0 9F BF would be U+07FF, which fits two bytes. 9F is below A0, so E0 becomes
            // U+FFFD, and 9F and BF, read again as leads, become one each.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            cp = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            // Lands here for a stray continuation byte, for C0 and C1, which could only start
            // overlong forms, and for F5 and above.
            out += static_cast<char16_t>(kReplacement);
            continue;
        }
        // A bad continuation byte ends the sequence with one U+FFFD and is read again on its own.
        bool valid = true;
        for (int k = 0; k < need; ++k) {
            if (i >= text.size()) {
                valid = false;
                break;
            }
            const auto next = static_cast<unsigned char>(text[i]);
            if (next < low || next > high) {
                valid = false;
                break;
            }
            // The narrower range holds for the first continuation byte only.
            low = 0x80;
            high = 0xBF;
            cp = (cp << 6) | (next & 0x3F);
            ++i;
        }
        AppendUtf16(out, valid ? cp : kReplacement);
    }
    return out;
}

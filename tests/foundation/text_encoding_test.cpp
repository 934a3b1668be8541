/*
 * Pins the exact output of the functions that turn bytes into Base32, Base64 and hex text and
 * convert between UTF-8 and UTF-16. Tables pair an input with its expected result, and small
 * helpers turn literals into the pointer and length that the encoders take. Two tests go further:
 * one decodes Base32 bit by bit with its own loop, the other sends Base64 there and back.
 * Malformed input has fixed results too: empty for Base64, U+FFFD for text.
 */
#include "foundation/text_encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Each char is converted to uint8_t, so "\xFB" gives 0xFB whether char is signed or not. A bare
// literal ends at its first NUL; a std::string keeps its full length.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// chars is the number of characters wanted, not the input length: the output is cut or filled with
// zero bits to fit it.
std::string Base32(const std::vector<std::uint8_t>& bytes, std::size_t chars) {
    return EncodeBase32(bytes.data(), bytes.size(), chars);
}

std::string Base64(std::string_view text) {
    const auto bytes = Bytes(text);
    return EncodeBase64(bytes.data(), bytes.size());
}

TEST(EncodeBase32Test, KnownValues) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::size_t chars;
        std::string expected;
    };
    // Each character takes five bits, most significant first. 0xFF gives 11111 = 31, 'Z', then
    // 11100 = 28, 'W'. The 48 bits of "foobar" need ten characters, the last holding three bits
    // and two zeros: 010 00 = 8.
    const Case cases[] = {
        {{0xFF}, 2, "ZW"},                // 11111, then 111 and two zero bits
        {{0xFF}, 4, "ZW00"},              // bits past the input read as 0
        {{}, 3, "000"},
        {{0x00, 0x44, 0x32, 0x14, 0xC7}, 8, "01234567"},
        {{0xC6, 0x75, 0xBE, 0x77, 0xDF}, 8, "RSTVWXYZ"},  // no I, L, O or U in the alphabet
        {Bytes("foobar"), 10, "CSQPYRK1E8"},
        {{0x66}, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Base32(c.bytes, c.chars), c.expected) << "chars " << c.chars;
    }
}

TEST(EncodeBase32Test, PrintIdentityLengthsAndBitOrder) {
    // The cast keeps the low eight bits, so the bytes vary without a random source: 0xD5 first,
    // then 0x173 cut to 0x73.
    std::vector<std::uint8_t> id(16);
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(0x9E * (i + 1) + 0x37);
    // 16 bytes are 128 bits; 25 characters hold only 125, so 26 are needed and two bits are left
    // over.
    const std::string ref = Base32(id, 26);
    ASSERT_EQ(ref.size(), 26u);
    // The token of the first 5 bytes is exactly the first 8 characters of the full reference.
    const std::string token = EncodeBase32(id.data(), 5, 8);
    // This holds because 5 bytes are 40 bits, exactly 8 characters, so no character mixes in a bit
    // of the sixth byte.
    EXPECT_EQ(token, ref.substr(0, 8));

    // Read the characters back as bits, most significant first, and compare with the input.
    const std::string alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    // 26 characters carry 130 bits, so bits 128 and 129 land in a seventeenth byte.
    std::vector<std::uint8_t> decoded(17, 0);
    for (std::size_t i = 0; i < ref.size(); ++i) {
        const std::size_t index = alphabet.find(ref[i]);
        // The test must stop here: npos has every bit set and would decode as 11111.
        ASSERT_NE(index, std::string::npos) << ref;
        for (int b = 0; b < 5; ++b) {
            const std::size_t bit = 5 * i + static_cast<std::size_t>(b);
            // Bit b of character i is bit 5 * i + b of the stream. For i = 1 and b = 3 that is bit
            // 8, the top bit of decoded[1].
            if ((index >> (4 - b)) & 1u) decoded[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
        }
    }
    EXPECT_EQ(std::vector<std::uint8_t>(decoded.begin(), decoded.begin() + 16), id);
    EXPECT_EQ(decoded[16], 0) << "the last two bits of 26 characters must be zero";
}

TEST(EncodeBase64Test, KnownValues) {
    // The last pair reaches the two symbols of the alphabet that are not letters or digits: 111110
    // is '+', 111111 is '/', and the remaining 1111 with two zero bits is '8'.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},     {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
        {"ab", "YWI="},   {"\xFB\xFF", "+/8="},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Base64(text), expected) << text;
}

TEST(Base64Test, RoundTripsEveryByteValueAtEveryLength) {
    std::vector<std::uint8_t> all(256);
    for (int v = 0; v < 256; ++v) all[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
    // 256 bytes are 85 groups of three and one byte over, so this text ends in padding.
    EXPECT_EQ(DecodeBase64(EncodeBase64(all.data(), all.size())), all);

    // Lengths 0 to 5 meet each remainder of a three-byte group twice, with and without a full
    // group before it.
    for (std::size_t length = 0; length <= 5; ++length) {
        for (int v = 0; v < 256; ++v) {
            std::vector<std::uint8_t> bytes;
            // The step of 97 makes neighbouring bytes differ, and the cast wraps the sum: 200 + 97
            // = 297 becomes 41.
            for (std::size_t k = 0; k < length; ++k) bytes.push_back(static_cast<std::uint8_t>(v + 97 * k));
            const std::string text = EncodeBase64(bytes.data(), bytes.size());
            ASSERT_EQ(text.size(), (length + 2) / 3 * 4);
            ASSERT_EQ(DecodeBase64(text), bytes) << "length " << length << " value " << v;
        }
    }
}

TEST(DecodeBase64Test, SkipsPaddingAndLineBreaksButRejectsEverythingElse) {
    // One refused character empties the whole result, even after complete data as in "YWI=.". An
    // empty result therefore does not tell refused text from text that holds no full byte. The NUL
    // case needs its explicit length, or the string would end after "YW".
    const std::pair<std::string, std::string> cases[] = {
        {"YW I=", "ab"},
        {"Y=W=I", "ab"},            // '=' is skipped wherever it stands
        {"Zm9v\r\nYmFy\n", "foobar"},
        {"YWJ", "ab"},              // 18 bits: two bytes, two bits dropped
        {"Y", ""},                  // 6 bits: nothing
        {"", ""},
        {"YW\tI=", ""},             // tab is not skipped
        {"YW-I", ""},
        {"YW_I", ""},
        {"YWI=.", ""},
        {std::string("YW\0I", 4), ""},
        {"YW\xC3\xA9", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(DecodeBase64(text), Bytes(expected)) << '"' << text << '"';
    }
}

TEST(FormatHex64Test, SixteenLowerCaseDigits) {
    // Leading zeros are kept, so the text has the same width for every value.
    EXPECT_EQ(FormatHex64(1), "0000000000000001");
    EXPECT_EQ(FormatHex64(0), "0000000000000000");
    EXPECT_EQ(FormatHex64(0x0123456789ABCDEFull), "0123456789abcdef");
    EXPECT_EQ(FormatHex64(~0ull), "ffffffffffffffff");
}

TEST(UtfConversionTest, RoundTripsValidText) {
    // The code points sit at the edges where the UTF-8 length changes (U+0080, U+07FF, U+0800,
    // U+FFFF, U+10000) and just above the surrogates (U+E000). Beyond U+FFFF the UTF-16 side is a
    // pair: U+1D11E is D834 DD1E.
    const std::pair<std::string, std::u16string> cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC2\x80", u"\u0080"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xDF\xBF", u"\u07FF"},
        {"\xE0\xA0\x80", u"\u0800"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xEE\x80\x80", u"\uE000"},
        {"\xEF\xBF\xBD", u"\uFFFD"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x90\x80\x80", u"\U00010000"},
        {"\xF0\x9D\x84\x9E", u"\U0001D11E"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"K\xC3\xB6ln \xF0\x9F\x8E\xA7!", u"K\u00F6ln \U0001F3A7!"},
    };
    for (const auto& [utf8, utf16] : cases) {
        EXPECT_EQ(Utf8ToWide(utf8), utf16) << utf8;
        EXPECT_EQ(WideToUtf8(utf16), utf8) << utf8;
    }
}

TEST(UtfConversionTest, InvalidUtf8BecomesReplacementCharacters) {
    // A sequence that began well but was cut short gives one U+FFFD for all its bytes, as F0 9D 84
    // does. Where the second byte is not allowed after the lead, the lead and each following
    // continuation byte get one each, as in E0 80 80. Literals are split after a hex escape
    // because it would swallow a following 'b' or 'a'.
    const std::pair<std::string, std::u16string> cases[] = {
        {"\x80", u"\uFFFD"},                                   // stray continuation byte
        {"a\xBF" "b", u"a\uFFFD" "b"},
        {"\xC0\x80", u"\uFFFD\uFFFD"},                         // overlong NUL
        {"\xC1\xBF", u"\uFFFD\uFFFD"},                         // overlong
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},               // overlong three-byte form
        {"\xF0\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},     // overlong four-byte form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},               // encoded high surrogate
        {"\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},               // encoded low surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},     // above U+10FFFF
        {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xFE\xFF", u"\uFFFD\uFFFD"},
        {"a\xC3", u"a\uFFFD"},                                 // cut off at the end
        {"\xE2\x82" "a", u"\uFFFD" "a"},                       // cut off before an ASCII byte
        {"\xF0\x9D\x84", u"\uFFFD"},
        {"\xE2\x82\xE2\x82\xAC", u"\uFFFD\u20AC"},             // a new lead byte ends the old one
    };
    for (const auto& [utf8, utf16] : cases) EXPECT_EQ(Utf8ToWide(utf8), utf16) << testing::PrintToString(utf8);
}

TEST(UtfConversionTest, LoneSurrogatesBecomeReplacementCharacters) {
    // In the last case the first D834 has no partner and is replaced, while the second pairs with
    // DD1E into U+1D11E.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"\xD834", "\xEF\xBF\xBD"},
        {std::u16string{0xD834, u'a'}, "\xEF\xBF\xBD" "a"},
        {std::u16string{0xDD1E}, "\xEF\xBF\xBD"},
        {std::u16string{0xDD1E, 0xD834}, "\xEF\xBF\xBD\xEF\xBF\xBD"},   // pair in the wrong order
        {std::u16string{0xD834, 0xD834, 0xDD1E}, "\xEF\xBF\xBD\xF0\x9D\x84\x9E"},
    };
    for (const auto& [utf16, utf8] : cases) EXPECT_EQ(WideToUtf8(utf16), utf8);
}

TEST(UtfConversionTest, StopsAtTheFirstNul) {
    // The explicit lengths put the NUL inside the string; without them the literal would end there
    // and prove nothing. In the last case the NUL also cuts off the sequence that C3 began.
    EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), u"ab");
    EXPECT_EQ(WideToUtf8(std::u16string(u"ab\0cd", 5)), "ab");
    EXPECT_EQ(Utf8ToWide(std::string("\0x", 2)), u"");
    EXPECT_EQ(Utf8ToWide(std::string("\xC3\0x", 3)), u"\uFFFD");
}

}  // namespace

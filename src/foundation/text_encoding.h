#pragma once
// Byte and text encodings: Crockford base32 for print identities, base64 for embedded payloads,
// 64-bit hex, and UTF-8 <-> UTF-16 conversion.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Exactly `charCount` Crockford base32 characters (upper case, no fill), taking five bits at a time
// from the most significant bit of the first byte; bits past the last byte read as 0.
std::string EncodeBase32(const std::uint8_t* bytes, std::size_t count, std::size_t charCount);

// Standard base64 ('+', '/'), padded with '=' to 4 * ceil(count / 3) characters.
std::string EncodeBase64(const std::uint8_t* bytes, std::size_t count);

// Decodes base64, skipping '=', space, CR and LF anywhere; any other character outside the alphabet
// (a tab too) makes the result empty. Leftover bits at the end are dropped.
std::vector<std::uint8_t> DecodeBase64(std::string_view text);

// Exactly 16 lower-case hex digits, zero-padded.
std::string FormatHex64(std::uint64_t value);

// Appends the UTF-8 form of one code point (one to four bytes). Surrogate values are encoded like any
// other value below U+10000; callers that must refuse them check first.
void AppendUtf8(std::string& out, char32_t cp);

// UTF-16 to UTF-8 up to the first NUL; a lone surrogate becomes U+FFFD.
std::string WideToUtf8(std::u16string_view text);

// UTF-8 to UTF-16 up to the first NUL; each invalid sequence (bad lead or continuation byte, overlong
// form, encoded surrogate, value above U+10FFFF, cut-off sequence) becomes U+FFFD.
std::u16string Utf8ToWide(std::string_view text);

/*
 * Checks IsValidUtf8 against a table of texts, one for each form of well-formed and malformed
 * sequence.
 */
#include "foundation/utf8_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf8Case {
    const char* name;
    std::string text;
    bool valid;
};

TEST(Utf8Check, AcceptsWellFormedAndRejectsEverythingElse) {
    // C0 AF and E0 80 AF are longer spellings of '/', which only the single byte 2F may encode.
    const Utf8Case cases[] = {
        {"empty", "", true},
        {"ascii", "/home/a/b.qvproj", true},
        {"two-byte", "caf\xC3\xA9", true},
        {"three-byte", "\xE2\x82\xAC", true},
        {"four-byte", "\xF0\x9F\x8E\xAC", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"lone continuation", "\x80", false},
        {"overlong two-byte", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"truncated sequence", "ab\xE2\x82", false},
        {"bad continuation", "\xC3\x28", false},
        {"invalid lead", "\xFF", false},
    };
    // The name is printed because the bytes themselves may not be readable.
    for (const Utf8Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.name;
}

}  // namespace

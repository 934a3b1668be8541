/*
 * Copies strings into a six-byte buffer and reads them back, to pin where the copy cuts. At most
 * five bytes are kept, and a UTF-8 sequence that does not fit whole is dropped, while stray
 * continuation bytes are cut by count alone.
 */
#include "foundation/fixed_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FixedText, CutsAtTheSizeButNeverInsideAUtf8Sequence) {
    const struct {
        const char* name;
        std::string text;
        std::string kept;  // in a buffer of 6 bytes: at most 5 kept
    } cases[] = {
        {"short", "abc", "abc"},
        {"ascii", "abcdefgh", "abcde"},
        {"two-byte sequence split", "abcd\xC3\xA9", "abcd"},
        {"two-byte sequence whole", "abc\xC3\xA9x", "abc\xC3\xA9"},
        {"three-byte sequence split", "abc\xE2\x82\xAC", "abc"},
        {"four-byte sequence split", "ab\xF0\x9F\x98\x80", "ab"},
        {"four-byte sequence whole", "a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80"},
        {"stray continuation bytes", "ab\x84\x84\x84\x84\x84", "ab\x84\x84\x84"},
        {"stray byte after a whole sequence", "abc\xC3\xA9\x80", "abc\xC3\xA9"},
        {"lead byte at the cut", "abcde\xC3\xA9", "abcde"},
    };
    for (const auto& c : cases) {
        // Has to be an array, since its size is not passed separately.
        char buffer[6];
        CopyFixedText(buffer, c.text);
        EXPECT_EQ(std::string(FixedTextView(buffer)), c.kept) << c.name;
    }
}

}  // namespace

/*
 * Pins down the three texts that NewPrintIdentity derives from 16 drawn bytes: the hex id, the
 * longer reference and the short token. A fixed byte source makes the results predictable for the
 * table of cases; the default source is then checked for shape and for differing draws, and a
 * failing source for three empty texts.
 */
#include "provenance/record/print_identity.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

// The lambda holds its own copy of the bytes, so the source may outlive the argument. It fails for
// a request of other than 16 bytes, which would show as an empty identity.
RandomByteSource FixedBytes(const std::array<unsigned char, 16>& bytes) {
    return [bytes](void* out, std::size_t count) {
        if (count != bytes.size()) return false;
        std::memcpy(out, bytes.data(), count);
        return true;
    };
}

struct IdentityCase {
    const char* name;
    std::array<unsigned char, 16> bytes;
    const char* printId;
    const char* printRef;
    const char* printToken;
};

TEST(PrintIdentity, FormsOfFixedBytes) {
    // The reference is QV and then the 128 bits in groups of five from the top: 25 full groups and
    // three bits left over, so 26 characters. For 0x80 the first group is 10000 = 16 = 'G'. The
    // token takes the first eight groups, 40 bits or five bytes, so the fortieth bit is the last
    // one it shows and bit 127 leaves it unchanged.
    const IdentityCase cases[] = {
        {"zeros", {}, "00000000000000000000000000000000", "QV00000000000000000000000000", "~QV00000000"},
        {"all ones",
         {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
         "ffffffffffffffffffffffffffffffff",
         // The last character holds the last three bits and two zero bits: 11100 = 28 = 'W'.
         "QVZZZZZZZZZZZZZZZZZZZZZZZZZW", "~QVZZZZZZZZ"},
        {"top bit", {0x80}, "80000000000000000000000000000000", "QVG0000000000000000000000000", "~QVG0000000"},
        {"last bit", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, "00000000000000000000000000000001",
         // Bit 127 is the third bit of character 25: 00100 = 4.
         "QV00000000000000000000000004", "~QV00000000"},
        {"fortieth bit", {0, 0, 0, 0, 0x01}, "00000000010000000000000000000000",
         "QV00000001000000000000000000", "~QV00000001"},
        {"counting", {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10},
         "0123456789abcdeffedcba9876543210", "QV04HMASW9NF6YZZPWQAC7CN1J20", "~QV04HMASW9"},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PrintIdentity identity = NewPrintIdentity(FixedBytes(c.bytes));
        EXPECT_EQ(identity.printId, c.printId);
        EXPECT_EQ(identity.printRef, c.printRef);
        EXPECT_EQ(identity.printToken, c.printToken);
    }
}

TEST(PrintIdentity, DrawsDifferAndTokenIsTheStartOfTheReference) {
    const PrintIdentity first = NewPrintIdentity();
    const PrintIdentity second = NewPrintIdentity();
    for (const PrintIdentity* identity : {&first, &second}) {
        ASSERT_EQ(identity->printId.size(), 32u);
        ASSERT_EQ(identity->printRef.size(), 28u);
        ASSERT_EQ(identity->printToken.size(), 11u);
        // Skips ~QV in the token and QV in the reference, then compares the eight characters they
        // share.
        EXPECT_EQ(identity->printToken.substr(3), identity->printRef.substr(2, 8));
        EXPECT_EQ(identity->printId.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    // Two equal draws of 128 random bits are too unlikely to make this fail by chance.
    EXPECT_NE(first.printId, second.printId);
    EXPECT_NE(first.printRef, second.printRef);
}

TEST(PrintIdentity, FailingSourceGivesTheEmptyIdentity) {
    // The source writes some bytes and then reports a failure: none of them may show.
    const PrintIdentity identity = NewPrintIdentity([](void* out, std::size_t count) {
        std::memset(out, 0xab, count / 2);
        return false;
    });
    EXPECT_TRUE(identity.printId.empty());
    EXPECT_TRUE(identity.printRef.empty());
    EXPECT_TRUE(identity.printToken.empty());
}

}  // namespace

/*
 * Checks the message that carries a project path: a header of code and payload length, four
 * big-endian bytes each, then the path and a terminating zero. The encoder and decoder are run
 * against each other and also against headers built by hand, so a byte-order mistake shared by
 * both would still show. Refusals have fixed forms: the encoder returns an empty string, and the
 * decoder returns false and leaves its output alone.
 */
#include "platform/handoff_message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Shifts from 24 down to 0 put the most significant byte first: a length of 12 becomes 00 00 00
// 0C.
std::string Header(uint32_t code, uint32_t length) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((code >> shift) & 0xFF));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
    return out;
}

TEST(HandoffMessage, EncodesCodeLengthAndTerminatedPath) {
    const std::string message = EncodeHandoffMessage("/p/x.qvproj");
    // The length counts the terminating zero: 11 characters of path make a payload of 12.
    ASSERT_EQ(message.size(), 8u + 12u);
    EXPECT_EQ(message.substr(0, 4), "QVFL");  // first character in the most significant byte
    EXPECT_EQ(message.substr(0, 8), Header(kHandoffCode, 12));
    EXPECT_EQ(message.substr(8), std::string("/p/x.qvproj") + '\0');
}

TEST(HandoffMessage, RoundTripsUtf8Paths) {
    for (const std::string path : {"/a.qvproj", "/Proj\xC3\xA9ts/Sc\xC3\xA8ne 4.qvproj", "/x/y.QVPROJ"}) {
        std::string decoded;
        ASSERT_TRUE(DecodeHandoffMessage(EncodeHandoffMessage(path), decoded)) << path;
        EXPECT_EQ(decoded, path);
    }
}

TEST(HandoffMessage, EncoderRefusesWhatCannotTravel) {
    EXPECT_TRUE(EncodeHandoffMessage("").empty());
    // The explicit length 11 keeps the zero inside the string; without it the path would end after
    // "/a".
    EXPECT_TRUE(EncodeHandoffMessage(std::string("/a\0b.qvproj", 11)).empty());
    // The terminating zero uses up one byte of the limit, so the longest path is
    // kMaxHandoffPayload - 1.
    EXPECT_TRUE(EncodeHandoffMessage(std::string(kMaxHandoffPayload, 'a')).empty());
    EXPECT_FALSE(EncodeHandoffMessage(std::string(kMaxHandoffPayload - 1, 'a')).empty());
}

// 0 means that more bytes are needed, -1 that the header can never become a valid message;
// otherwise the result is the full size, header included.
TEST(HandoffMessage, SizeIsKnownOnceTheHeaderIsIn) {
    const std::string message = EncodeHandoffMessage("/a.qvproj");
    EXPECT_EQ(HandoffMessageSize(message.substr(0, 7)), 0);
    EXPECT_EQ(HandoffMessageSize(message.substr(0, 8)), static_cast<int64_t>(message.size()));
    EXPECT_EQ(HandoffMessageSize(Header(0x41424344, 10)), -1);
    EXPECT_EQ(HandoffMessageSize(Header(kHandoffCode, kMaxHandoffPayload + 1)), -1);
    // Adding the 8 header bytes to this length in 32 bits would wrap round to 7, a small and
    // plausible size.
    EXPECT_EQ(HandoffMessageSize(Header(kHandoffCode, 0xFFFFFFFFu)), -1);
}

struct BadMessage {
    const char* name;
    std::string bytes;
};

TEST(HandoffMessage, DropsMalformedMessages) {
    const std::string good = EncodeHandoffMessage("/a.qvproj");
    // From "other code" on, the length field agrees with the payload, so those rows cannot be
    // refused merely for a length mismatch.
    const BadMessage cases[] = {
        {"empty", ""},
        {"header only", good.substr(0, 8)},
        {"truncated payload", good.substr(0, good.size() - 1)},
        {"trailing bytes", good + "x"},
        {"other code", Header(0x51564658, 10) + "/a.qvproj" + '\0'},
        {"empty path", Header(kHandoffCode, 1) + '\0'},
        {"no terminating zero", Header(kHandoffCode, 9) + "/a.qvproj"},
        {"zero inside", Header(kHandoffCode, 10) + std::string("/a\0qvproj", 9) + '\0'},
        {"not UTF-8", Header(kHandoffCode, 4) + "/\xFF" "a" + '\0'},
        {"relative path", Header(kHandoffCode, 11) + "p/a.qvproj" + '\0'},
        {"oversized", Header(kHandoffCode, kMaxHandoffPayload + 1) + std::string(kMaxHandoffPayload, 'a') + '\0'},
    };
    for (const BadMessage& c : cases) {
        std::string path = "unchanged";
        EXPECT_FALSE(DecodeHandoffMessage(c.bytes, path)) << c.name;
        EXPECT_EQ(path, "unchanged") << c.name;
    }
}

}  // namespace

/*
 * Turns one draw of random bytes into the three linked texts of a print identity, and tests
 * whether a string has the hex form. NewPrintIdentity fills the bytes and passes them to
 * PrintIdentityFromBytes only when the draw succeeded.
 */
#include "provenance/record/print_identity.h"

#include <cstdint>

#include "foundation/random_bytes.h"
#include "foundation/text_encoding.h"

namespace {

PrintIdentity PrintIdentityFromBytes(const unsigned char (&bytes)[kPrintIdBytes]) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    PrintIdentity identity;
    identity.printId.reserve(2 * kPrintIdBytes);
    for (const unsigned char byte : bytes) {
        // The high half goes first, so byte 0x3a becomes "3a".
        identity.printId.push_back(kHexDigits[byte >> 4]);
        identity.printId.push_back(kHexDigits[byte & 0x0f]);
    }
    const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes);
    identity.printRef = "QV" + EncodeBase32(raw, kPrintIdBytes, 26);
    // Five bytes are 40 bits, exactly eight characters of five bits each.
    identity.printToken = "~QV" + EncodeBase32(raw, 5, 8);
    return identity;
}

}  // namespace

PrintIdentity NewPrintIdentity(const RandomByteSource& source) {
    unsigned char bytes[kPrintIdBytes] = {};
    const bool filled = source ? source(bytes, sizeof bytes) : GenRandomBytes(bytes, sizeof bytes);
    if (!filled) return {};
    return PrintIdentityFromBytes(bytes);
}

bool HasPrintIdForm(std::string_view printId) {
    if (printId.size() != 2 * kPrintIdBytes) return false;
    for (const char c : printId) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

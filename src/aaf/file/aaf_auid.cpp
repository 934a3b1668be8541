/*
 * Converts AAF identifiers between their struct, 16-byte stored and text forms, and makes fresh
 * mob ids. The two byte conversions are exact inverses and shift explicitly, so the result doesn't
 * depend on the host's byte order.
 */
#include "aaf/file/aaf_auid.h"

#include "foundation/random_bytes.h"

#include <cstdio>

AafAuidBytes AafAuidToBytes(const AafAuid& auid) {
    // The first three fields go out low byte first: data1 0x0d010101 becomes 01 01 01 0d.
    AafAuidBytes b{};
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(auid.data1 >> (8 * i));
    b[4] = static_cast<std::uint8_t>(auid.data2);
    b[5] = static_cast<std::uint8_t>(auid.data2 >> 8);
    b[6] = static_cast<std::uint8_t>(auid.data3);
    b[7] = static_cast<std::uint8_t>(auid.data3 >> 8);
    for (int i = 0; i < 8; ++i) b[8 + i] = auid.data4[i];
    return b;
}

AafAuid AafAuidFromBytes(const std::uint8_t* b) {
    AafAuid a;
    // Each byte is widened before shifting, since a promoted int would overflow for b[3] of 0x80
    // or more.
    a.data1 = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
              std::uint32_t(b[3]) << 24;
    a.data2 = static_cast<std::uint16_t>(b[4] | b[5] << 8);
    a.data3 = static_cast<std::uint16_t>(b[6] | b[7] << 8);
    for (int i = 0; i < 8; ++i) a.data4[i] = b[8 + i];
    return a;
}

std::string AafAuidText(const AafAuid& a) {
    // The text takes 36 characters plus the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned>(a.data1), a.data2, a.data3, a.data4[0], a.data4[1],
                  a.data4[2], a.data4[3], a.data4[4], a.data4[5], a.data4[6], a.data4[7]);
    return text;
}

bool NewAafMobId(AafMobId& out) {
    static const std::uint8_t kLabel[12] = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01,
                                            0x01, 0x05, 0x01, 0x01, 0x0f, 0x20};
    std::uint8_t material[16];
    // Drawing the bytes first leaves out untouched on failure.
    if (!GenRandomBytes(material, sizeof material)) return false;
    // A version-4 UUID: version nibble 4, variant bits 10. The material is stored in the AUID byte
    // form, so the UUID's first three fields go little-endian: data3's high byte is byte 7.
    material[7] = static_cast<std::uint8_t>((material[7] & 0x0f) | 0x40);
    material[8] = static_cast<std::uint8_t>((material[8] & 0x3f) | 0x80);
    // Bytes 13 to 15 keep this zero as the instance number.
    out.fill(0);
    for (int i = 0; i < 12; ++i) out[i] = kLabel[i];
    out[12] = 0x13;
    for (int i = 0; i < 16; ++i) out[16 + i] = material[i];
    return true;
}

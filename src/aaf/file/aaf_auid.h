#pragma once
// AUIDs and mob ids of the AAF stored format.
//
// An AUID is held the way the AAF model writes it (data1-data2-data3-data4); on disk it takes the
// Windows GUID layout: data1, data2 and data3 little-endian, then data4's eight bytes in order. A mob
// id is a 32-byte basic UMID whose last 16 bytes are an AUID in that same byte form.

#include <array>
#include <cstdint>
#include <string>

struct AafAuid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};

    friend bool operator==(const AafAuid& a, const AafAuid& b) {
        if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.data4[i] != b.data4[i]) return false;
        return true;
    }
};

using AafAuidBytes = std::array<std::uint8_t, 16>;
using AafMobId = std::array<std::uint8_t, 32>;

AafAuidBytes AafAuidToBytes(const AafAuid& auid);
AafAuid AafAuidFromBytes(const std::uint8_t* bytes);
// Lower-case text form, "0d010101-0101-2f00-060e-2b3402060101".
std::string AafAuidText(const AafAuid& auid);

// A fresh basic UMID: the SMPTE label 060a2b340101010501010f20, length 0x13, instance 0, and a random
// version-4 material number. False when the system's random source fails.
bool NewAafMobId(AafMobId& out);

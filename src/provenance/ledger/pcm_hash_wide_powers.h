#pragma once
// What the wide forms of the PCM hash's byte loop share (pcm_hash_wide.h): the block they fold at
// a time and the powers of the prime that weigh its bytes in the polynomial sum.

#include <cstddef>
#include <cstdint>

#include "foundation/quick_file_hash.h"

// A block is eight rows of 64 bytes; every form folds whole blocks and leaves the rest to the byte
// loop.
inline constexpr std::size_t kPcmWideRowBytes = 64;
inline constexpr std::size_t kPcmWideBlockBytes = 512;

constexpr std::uint64_t PcmPrimePower(unsigned exponent) {
    std::uint64_t power = 1;
    for (unsigned i = 0; i < exponent; ++i) power *= kQuickHashPrime;
    return power;
}

// Over a block, h becomes h P^512 + sum of e_k P^(512 - k), k the byte's place in the block; byte
// 64r + i of it weighs weights[i] row^(7 - r).
struct PcmWidePowers {
    std::uint64_t row = PcmPrimePower(kPcmWideRowBytes);
    std::uint64_t block = PcmPrimePower(kPcmWideBlockBytes);
    std::uint64_t weights[kPcmWideRowBytes] {};  // P^(64 - i)
    constexpr PcmWidePowers() {
        std::uint64_t power = 1;
        for (std::size_t i = kPcmWideRowBytes; i-- > 0;) {
            power *= kQuickHashPrime;
            weights[i] = power;
        }
    }
};
inline constexpr PcmWidePowers kPcmWidePowers;

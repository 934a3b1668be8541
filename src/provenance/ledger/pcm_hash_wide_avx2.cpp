#include "provenance/ledger/pcm_hash_wide_avx2.h"

#include "provenance/ledger/pcm_hash_wide_powers.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QV_PCM_AVX2 1
#endif

#ifdef QV_PCM_AVX2

// The layout. A block folds as two halves of 256 bytes, one after the other; a bit plane of a half
// is one vector, bit k for byte k. Vector i (0 .. 7) of a half is read as bytes 16i .. 16i + 15 in
// its low lane and bytes 128 + 16i .. in its high lane; transposing the bits of each 8 bytes, then
// the 16-bit words of the eight vectors, gives the planes in byte order.
//
// Only the low byte l before every eighth byte comes back out of the planes (bit 0 of each byte of
// each plane), which costs a few operations where transposing all of l back would cost as many as
// the way in; the seven after it follow in 16-bit lanes, one multiplication each, as the terms
// e = (l ^ b) - l of the sum are formed. For that a half is read as two sets of 16 groups of 8
// bytes, the first set in the low lanes, in two batches of 8 groups, one 16-bit lane per group.
// The terms' products with the 16-bit digits of their weights pair up and add in 32 bits (AVX2 has
// no 64-bit multiplication), and a block's sums are widened once, at its end.
namespace {

#define QV_AVX2_TARGET "avx2,pclmul,vpclmulqdq"
#define QV_AVX2_INLINE [[gnu::target(QV_AVX2_TARGET), gnu::always_inline]] inline

constexpr std::size_t kHalfBytes = kPcmWideBlockBytes / 2;
constexpr int kWeightDigits = 4;  // 16-bit digits of a 64-bit weight

// The weight P^(512 - k) of byte k of a block as four signed 16-bit digits (the sum of digit d
// times 2^(16 d) is the weight, modulo 2^64), laid out as the terms they multiply:
// digits[half][batch][i][d] for byte i of the groups of a batch of a half.
struct HalfDigits {
    alignas(32) std::int16_t digits[2][2][8][kWeightDigits][16] {};
    constexpr HalfDigits() {
        for (int half = 0; half < 2; ++half) {
            for (int batch = 0; batch < 2; ++batch) {
                for (int i = 0; i < 8; ++i) {
                    for (int word = 0; word < 16; ++word) {
                        const int group = 16 * (word / 8) + 8 * batch + word % 8;
                        const std::size_t byte = kHalfBytes * half + 8 * group + i;
                        std::uint64_t weight = kPcmWidePowers.weights[byte % kPcmWideRowBytes];
                        for (std::size_t r = byte / kPcmWideRowBytes; r < 7; ++r) weight *= kPcmWidePowers.row;
                        for (int d = 0; d < kWeightDigits; ++d) {
                            const std::int16_t digit = std::int16_t(std::uint16_t(weight));
                            digits[half][batch][i][d][word] = digit;
                            weight = (weight - std::uint64_t(std::int64_t(digit))) >> 16;
                        }
                    }
                }
            }
        }
    }
};
constexpr HalfDigits kHalfDigits;

// masks[f]: lane q all ones where bit q of f is set.
struct LaneMasks {
    alignas(32) std::uint64_t masks[16][4] {};
    constexpr LaneMasks() {
        for (int f = 0; f < 16; ++f) {
            for (int q = 0; q < 4; ++q) masks[f][q] = (f >> q) & 1 ? ~std::uint64_t(0) : 0;
        }
    }
};
constexpr LaneMasks kLaneMasks;

// Each 8 bytes as an 8x8 bit matrix, transposed: byte j of the result holds bit j of the 8 bytes.
QV_AVX2_INLINE __m256i TransposeQwordBits(__m256i x) {
    __m256i t = _mm256_and_si256(_mm256_xor_si256(x, _mm256_srli_epi64(x, 7)), _mm256_set1_epi64x(0x00AA00AA00AA00AALL));
    x = _mm256_xor_si256(x, _mm256_xor_si256(t, _mm256_slli_epi64(t, 7)));
    t = _mm256_and_si256(_mm256_xor_si256(x, _mm256_srli_epi64(x, 14)), _mm256_set1_epi64x(0x0000CCCC0000CCCCLL));
    x = _mm256_xor_si256(x, _mm256_xor_si256(t, _mm256_slli_epi64(t, 14)));
    t = _mm256_and_si256(_mm256_xor_si256(x, _mm256_srli_epi64(x, 28)), _mm256_set1_epi64x(0x00000000F0F0F0F0LL));
    return _mm256_xor_si256(x, _mm256_xor_si256(t, _mm256_slli_epi64(t, 28)));
}

// In each lane, word j of v[i] and word i of v[j] change places.
QV_AVX2_INLINE void TransposeWords(__m256i (&v)[8]) {
    __m256i pairs[8];
    for (int k = 0; k < 8; k += 2) {
        pairs[k] = _mm256_unpacklo_epi16(v[k], v[k + 1]);
        pairs[k + 1] = _mm256_unpackhi_epi16(v[k], v[k + 1]);
    }
    __m256i quads[8];
    for (int k = 0; k < 2; ++k) {
        quads[4 * k] = _mm256_unpacklo_epi32(pairs[4 * k], pairs[4 * k + 2]);
        quads[4 * k + 1] = _mm256_unpackhi_epi32(pairs[4 * k], pairs[4 * k + 2]);
        quads[4 * k + 2] = _mm256_unpacklo_epi32(pairs[4 * k + 1], pairs[4 * k + 3]);
        quads[4 * k + 3] = _mm256_unpackhi_epi32(pairs[4 * k + 1], pairs[4 * k + 3]);
    }
    for (int k = 0; k < 4; ++k) {
        v[2 * k] = _mm256_unpacklo_epi64(quads[k], quads[k + 4]);
        v[2 * k + 1] = _mm256_unpackhi_epi64(quads[k], quads[k + 4]);
    }
}

// Vector i of a half as the layout reads it.
QV_AVX2_INLINE __m256i LoadHalfVector(const unsigned char* half, int i) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(half + 16 * i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(half + 128 + 16 * i));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Byte j of each 8-byte group next to byte j of the group after it, making word j of each lane.
QV_AVX2_INLINE __m256i PairGroupBytes(__m256i v) {
    return _mm256_shuffle_epi8(v, _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15,
                                                   0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
}

// Bit k of the result: the xor of bits 0 .. k of `bits`, within each 64-bit lane; the carry-less
// product by all ones. (Six shift-and-xor steps instead cost the whole fold about 3% on Zen 3.)
QV_AVX2_INLINE __m256i QwordPrefixXor(__m256i bits) {
    const __m256i ones = _mm256_set1_epi64x(-1);
    return _mm256_unpacklo_epi64(_mm256_clmulepi64_epi128(bits, ones, 0x00), _mm256_clmulepi64_epi128(bits, ones, 0x01));
}

QV_AVX2_INLINE __m256i BitMajority(__m256i a, __m256i b, __m256i c) {
    return _mm256_or_si256(_mm256_and_si256(a, b), _mm256_and_si256(c, _mm256_or_si256(a, b)));
}

// A half on its way through the low byte's chain, a plane at a time, the steps those of a block in
// the AVX-512 form (pcm_hash_wide.cpp): with x = l ^ b, l' = x * 0xb3 mod 256 = t + (t << 4) +
// (x << 7), t = 3x with carries c, t + (t << 4) with carries d, so bit j of l' is bit j of x xored
// with g_j, which bits 0 .. j-1 of x settle.
struct HalfInChain {
    __m256i data[8];  // planes of the bytes b
    __m256i starts;   // byte w: l, the low byte, before byte 8w; the planes so far
    __m256i x[7];     // planes of l ^ b
    __m256i t[7];     // planes of 3x
    __m256i g;        // g_j for the next plane
    __m256i below;    // x_{j-1} ^ c_j: t_j without x_j
    __m256i carry;    // c_j of 3x
    __m256i carry2;   // d_j of t + (t << 4)
};

// Plane j of a half; `before` is bit j of l before the half, and after it on return.
template <int j>
QV_AVX2_INLINE void ChainHalfPlane(HalfInChain& s, std::uint32_t& before) {
    const __m256i step = j == 0 ? s.data[0] : _mm256_xor_si256(s.data[j], s.g);
    const __m256i inclusive = QwordPrefixXor(step);
    // Per lane: its 64 bytes' xor, then the xor of the lanes up to each.
    std::uint32_t lanes = std::uint32_t(_mm256_movemask_pd(_mm256_castsi256_pd(inclusive)));
    lanes ^= lanes << 1;
    lanes ^= lanes << 2;
    const std::uint32_t flip = ((lanes << 1) ^ (0u - before)) & 0xfu;
    before ^= (lanes >> 3) & 1u;
    const __m256i l = _mm256_xor_si256(_mm256_slli_epi64(inclusive, 1),
                                       _mm256_load_si256(reinterpret_cast<const __m256i*>(kLaneMasks.masks[flip])));
    const __m256i first = _mm256_and_si256(l, _mm256_set1_epi8(1));
    s.starts = j == 0 ? first : _mm256_or_si256(s.starts, _mm256_slli_epi16(first, j));
    if constexpr (j < 7) {
        const __m256i x = _mm256_xor_si256(l, s.data[j]);
        s.x[j] = x;
        s.t[j] = j == 0 ? x : _mm256_xor_si256(x, s.below);
        const __m256i carry = j == 0 ? _mm256_setzero_si256() : BitMajority(x, s.x[j - 1], s.carry);
        s.carry = carry;
        __m256i g = _mm256_xor_si256(x, carry);
        s.below = g;
        if constexpr (j == 4) s.carry2 = _mm256_and_si256(s.t[4], s.t[0]);
        if constexpr (j > 4) s.carry2 = BitMajority(s.t[j], s.t[j - 4], s.carry2);
        if constexpr (j + 1 >= 4) g = _mm256_xor_si256(g, s.t[j - 3]);
        if constexpr (j + 1 >= 5) g = _mm256_xor_si256(g, s.carry2);
        if constexpr (j + 1 == 7) g = _mm256_xor_si256(g, s.x[0]);
        s.g = g;
    }
}

// Plane j of the half that entered the chain j steps ago, when there is one.
template <int j>
QV_AVX2_INLINE void ChainHalfPlaneAt(HalfInChain (&ring)[8], std::uint32_t (&before)[8], std::size_t step,
                                     std::size_t halves) {
    if (step >= std::size_t(j) && step - j < halves) ChainHalfPlane<j>(ring[(step - j) % 8], before[j]);
}

// The halves go through the chain eight at a time, each a plane behind the one before it, so that
// the planes of a step are independent and their latencies overlap (as the AVX-512 form does).
[[gnu::target(QV_AVX2_TARGET)]] std::size_t FoldHalves(std::uint64_t& hash, const unsigned char* bytes,
                                                        std::size_t count) {
    const std::size_t halves = count / kPcmWideBlockBytes * 2;
    if (halves == 0) return 0;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lowBytes = _mm256_set1_epi16(0xff);
    const __m256i lowPrime = _mm256_set1_epi16(std::int16_t(kQuickHashPrime & 0xff));
    HalfInChain ring[8] {};
    std::uint32_t before[8];
    for (int j = 0; j < 8; ++j) before[j] = std::uint32_t(hash >> j) & 1u;
    __m256i sums[kWeightDigits];  // per digit: the products of the block's terms, in 32 bits
    for (__m256i& sum : sums) sum = _mm256_setzero_si256();
    std::uint64_t folded = hash;
    for (std::size_t step = 0; step < halves + 7; ++step) {
        if (step < halves) {
            HalfInChain& entering = ring[step % 8];
            const unsigned char* half = bytes + step * kHalfBytes;
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i) entering.data[i] = PairGroupBytes(TransposeQwordBits(LoadHalfVector(half, i)));
            TransposeWords(entering.data);
        }
        ChainHalfPlaneAt<0>(ring, before, step, halves);
        ChainHalfPlaneAt<1>(ring, before, step, halves);
        ChainHalfPlaneAt<2>(ring, before, step, halves);
        ChainHalfPlaneAt<3>(ring, before, step, halves);
        ChainHalfPlaneAt<4>(ring, before, step, halves);
        ChainHalfPlaneAt<5>(ring, before, step, halves);
        ChainHalfPlaneAt<6>(ring, before, step, halves);
        ChainHalfPlaneAt<7>(ring, before, step, halves);
        if (step < 7) continue;
        // The half that left the chain: the low byte before each byte of a group from the one before
        // the group, and the terms e = (l ^ b) - l into the sums.
        const std::size_t leaving = step - 7;
        const int second = int(leaving % 2);
        const __m256i starts = ring[leaving % 8].starts;
        const unsigned char* half = bytes + leaving * kHalfBytes;
        // [batch][i] word n: byte i of group 8 batch + n of each set, the first set in the low lane.
        __m256i groupBytes[2][8];
        for (int batch = 0; batch < 2; ++batch) {
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                const __m256i pair = LoadHalfVector(half, 4 * batch + k);
                groupBytes[batch][2 * k] = _mm256_unpacklo_epi8(pair, zero);
                groupBytes[batch][2 * k + 1] = _mm256_unpackhi_epi8(pair, zero);
            }
            TransposeWords(groupBytes[batch]);
        }
        // The two batches side by side: each step of l waits on a multiplication.
        __m256i l[2] = {_mm256_unpacklo_epi8(starts, zero), _mm256_unpackhi_epi8(starts, zero)};
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
#pragma GCC unroll 2
            for (int batch = 0; batch < 2; ++batch) {
                const __m256i x = _mm256_xor_si256(l[batch], groupBytes[batch][i]);
                const __m256i terms = _mm256_sub_epi16(x, l[batch]);
#pragma GCC unroll 4
                for (int d = 0; d < kWeightDigits; ++d) {
                    const __m256i digits =
                        _mm256_load_si256(reinterpret_cast<const __m256i*>(kHalfDigits.digits[second][batch][i][d]));
                    sums[d] = _mm256_add_epi32(sums[d], _mm256_madd_epi16(terms, digits));
                }
                if (i < 7) l[batch] = _mm256_and_si256(_mm256_mullo_epi16(x, lowPrime), lowBytes);
            }
        }
        if (second == 0) continue;
        // The whole block is in the sums: each product is below 2^24, 32 of them per lane fit in
        // 32 bits. Widened, weighed by their digit's place, added up, carried on from the hash.
        __m256i total = _mm256_setzero_si256();
#pragma GCC unroll 4
        for (int d = 0; d < kWeightDigits; ++d) {
            const __m256i wide = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(sums[d])),
                                                  _mm256_cvtepi32_epi64(_mm256_extracti128_si256(sums[d], 1)));
            total = _mm256_add_epi64(total, _mm256_slli_epi64(wide, 16 * d));
            sums[d] = _mm256_setzero_si256();
        }
        const __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
        const std::uint64_t terms = std::uint64_t(_mm_cvtsi128_si64(pair)) + std::uint64_t(_mm_extract_epi64(pair, 1));
        folded = folded * kPcmWidePowers.block + terms;
    }
    hash = folded;
    return halves * kHalfBytes;
}

#undef QV_AVX2_INLINE
#undef QV_AVX2_TARGET

}  // namespace

bool PcmHashAvx2Runs() {
    static const bool runs = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") &&
                             __builtin_cpu_supports("vpclmulqdq");
    return runs;
}

std::size_t FoldPcmBlocksAvx2(std::uint64_t& hash, const unsigned char* bytes, std::size_t count) {
    return PcmHashAvx2Runs() ? FoldHalves(hash, bytes, count) : 0;
}

#else

bool PcmHashAvx2Runs() { return false; }

std::size_t FoldPcmBlocksAvx2(std::uint64_t&, const unsigned char*, std::size_t) { return 0; }

#endif

#undef QV_PCM_AVX2

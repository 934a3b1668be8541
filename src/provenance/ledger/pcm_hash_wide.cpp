#include "provenance/ledger/pcm_hash_wide.h"

#include "provenance/ledger/pcm_hash_wide_avx2.h"
#include "provenance/ledger/pcm_hash_wide_powers.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QV_PCM_WIDE 1
#if !defined(__clang__)
// g++ 12 takes the AVX-512 headers' deliberately undefined vectors (_mm512_undefined_epi32, the
// pass-through of unmasked operations) for uninitialised reads when it inlines them.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif

#ifdef QV_PCM_WIDE

namespace {

#define QV_WIDE_TARGET "avx512f,avx512bw,avx512dq,avx512vbmi,gfni"
#define QV_WIDE_INLINE [[gnu::target(QV_WIDE_TARGET), gnu::always_inline]] inline

// out[j] lane q = in[q] lane j.
QV_WIDE_INLINE void TransposeLanes(__m512i (&v)[8]) {
    const __m512i pairLow = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i pairHigh = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    const __m512i halfLow = _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11);
    const __m512i halfHigh = _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15);
    __m512i t[8];
    for (int k = 0; k < 8; k += 2) {
        t[k] = _mm512_unpacklo_epi64(v[k], v[k + 1]);
        t[k + 1] = _mm512_unpackhi_epi64(v[k], v[k + 1]);
    }
    __m512i u[8];
    for (int k = 0; k < 8; k += 4) {
        u[k] = _mm512_permutex2var_epi64(t[k], pairLow, t[k + 2]);
        u[k + 2] = _mm512_permutex2var_epi64(t[k], pairHigh, t[k + 2]);
        u[k + 1] = _mm512_permutex2var_epi64(t[k + 1], pairLow, t[k + 3]);
        u[k + 3] = _mm512_permutex2var_epi64(t[k + 1], pairHigh, t[k + 3]);
    }
    for (int k = 0; k < 4; ++k) {
        v[k] = _mm512_permutex2var_epi64(u[k], halfLow, u[k + 4]);
        v[k + 4] = _mm512_permutex2var_epi64(u[k], halfHigh, u[k + 4]);
    }
}

// The affine byte product's operand that picks bit i of matrix byte 7 - j into bit j of byte i.
QV_WIDE_INLINE __m512i BitPicks() { return _mm512_set1_epi64(std::int64_t(0x8040201008040201ULL)); }

// 64 bytes to their bit planes: lane j of the result holds bit j of every byte, byte 8w + i at bit
// 8w + i.
QV_WIDE_INLINE __m512i RowToPlanes(__m512i row) {
    // Each 8-byte group reversed, so that the product's matrix byte 7 - i is the group's byte i.
    const __m512i reverse = _mm512_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7,
                                            8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7,
                                            8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7,
                                            8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    // Byte j of group w: bit j of the group's eight bytes.
    const __m512i groups = _mm512_gf2p8affine_epi64_epi8(BitPicks(), _mm512_shuffle_epi8(row, reverse), 0);
    // Gathered so that lane j holds byte j of every group.
    alignas(64) static constexpr unsigned char kGather[64] = {
        0, 8, 16, 24, 32, 40, 48, 56, 1, 9, 17, 25, 33, 41, 49, 57, 2, 10, 18, 26, 34, 42, 50, 58,
        3, 11, 19, 27, 35, 43, 51, 59, 4, 12, 20, 28, 36, 44, 52, 60, 5, 13, 21, 29, 37, 45, 53, 61,
        6, 14, 22, 30, 38, 46, 54, 62, 7, 15, 23, 31, 39, 47, 55, 63};
    return _mm512_permutexvar_epi8(_mm512_load_si512(kGather), groups);
}

// The way back: lane j of `planes` holds bit j of every byte of the row.
QV_WIDE_INLINE __m512i PlanesToRow(__m512i planes) {
    // Byte 8w + 7 - j of the matrix is byte 8j + w of the planes.
    alignas(64) static constexpr unsigned char kScatter[64] = {
        56, 48, 40, 32, 24, 16, 8, 0, 57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18, 10, 2,
        59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36, 28, 20, 12, 4, 61, 53, 45, 37, 29, 21, 13, 5,
        62, 54, 46, 38, 30, 22, 14, 6, 63, 55, 47, 39, 31, 23, 15, 7};
    const __m512i matrix = _mm512_permutexvar_epi8(_mm512_load_si512(kScatter), planes);
    return _mm512_gf2p8affine_epi64_epi8(BitPicks(), matrix, 0);
}

QV_WIDE_INLINE __m512i Majority(__m512i a, __m512i b, __m512i c) { return _mm512_ternarylogic_epi64(a, b, c, 0xE8); }

// Bit k of the result: the xor of bits 0 .. k of `bits`, within each 64-bit lane.
QV_WIDE_INLINE __m512i PrefixXor(__m512i bits) {
    bits = _mm512_xor_si512(bits, _mm512_slli_epi64(bits, 1));
    bits = _mm512_xor_si512(bits, _mm512_slli_epi64(bits, 2));
    bits = _mm512_xor_si512(bits, _mm512_slli_epi64(bits, 4));
    bits = _mm512_xor_si512(bits, _mm512_slli_epi64(bits, 8));
    bits = _mm512_xor_si512(bits, _mm512_slli_epi64(bits, 16));
    return _mm512_xor_si512(bits, _mm512_slli_epi64(bits, 32));
}

// One block on its way through the low byte's chain, a bit plane at a time. Bit k of lane q of a
// plane stands for byte 64q + k of the block.
//
// With x = l ^ b, l' = x * 0xb3 mod 256 = 3x + ((3x) << 4) + (x << 7), so bit j of l' is bit j of x
// xored with g_j: the sum bits below j of those three terms (t = 3x with carries c, u = t + (t << 4)
// with carries d), all settled once bits 0 .. j-1 of x are. Bit j of l before byte k is then bit j
// before the block xored with (b ^ g) of every byte before k.
struct BlockInChain {
    __m512i data[8];   // planes of the bytes b
    __m512i masks[8];  // planes of l & b, l the low byte before each byte
    __m512i x[8];      // planes of l ^ b
    __m512i t[8];      // planes of 3x
    __m512i g;         // g_j for the next plane
    __m512i below;     // x_{j-1} ^ c_j: t_j without x_j
    __m512i carry;     // c_j of 3x
    __m512i carry2;    // d_j of t + (t << 4)
};

// Plane j of a block; `before` is bit j of l before the block, and after it on return.
template <int j>
QV_WIDE_INLINE void ChainPlane(BlockInChain& s, std::uint32_t& before) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i step = j == 0 ? s.data[0] : _mm512_xor_si512(s.data[j], s.g);
    const __m512i inclusive = PrefixXor(step);
    const std::uint32_t parity = _mm512_movepi64_mask(inclusive);  // per lane: its 64 bytes' xor
    std::uint32_t lanes = parity ^ (parity << 1);
    lanes ^= lanes << 2;
    lanes ^= lanes << 4;
    const std::uint32_t flip = ((lanes << 1) ^ (0u - before)) & 0xffu;
    const __m512i l = _mm512_xor_si512(_mm512_slli_epi64(inclusive, 1), _mm512_movm_epi64(__mmask8(flip)));
    before ^= (lanes >> 7) & 1u;
    const __m512i x = _mm512_xor_si512(l, s.data[j]);
    s.masks[j] = _mm512_and_si512(l, s.data[j]);
    if constexpr (j < 7) {
        s.x[j] = x;
        s.t[j] = j == 0 ? x : _mm512_xor_si512(x, s.below);
        const __m512i carry = j == 0 ? zero : Majority(x, s.x[j - 1], s.carry);
        s.carry = carry;
        __m512i g = _mm512_xor_si512(x, carry);
        s.below = g;
        if constexpr (j >= 4) s.carry2 = Majority(s.t[j], s.t[j - 4], j == 4 ? zero : s.carry2);
        if constexpr (j + 1 >= 4) g = _mm512_xor_si512(g, s.t[j - 3]);
        if constexpr (j + 1 >= 5) g = _mm512_xor_si512(g, s.carry2);
        if constexpr (j + 1 == 7) g = _mm512_xor_si512(g, s.x[0]);
        s.g = g;
    }
}

// Plane j of the block that entered the chain j steps ago, when there is one.
template <int j>
QV_WIDE_INLINE void ChainPlaneAt(BlockInChain (&ring)[8], std::uint32_t (&before)[8], std::size_t step,
                                 std::size_t blocks) {
    if (step >= std::size_t(j) && step - j < blocks) ChainPlane<j>(ring[(step - j) % 8], before[j]);
}

// The blocks go through the chain eight at a time, each a plane behind the one before it: a plane
// of one block waits only for the plane below it in the same block and for the same plane of the
// block before, so the eight planes of a step are independent and their latencies overlap.
[[gnu::target(QV_WIDE_TARGET)]] std::size_t FoldBlocks(std::uint64_t& hash, const unsigned char* bytes,
                                                        std::size_t count) {
    const std::size_t blocks = count / kPcmWideBlockBytes;
    if (blocks == 0) return 0;
    const __m512i rowPower = _mm512_set1_epi64(std::int64_t(kPcmWidePowers.row));
    __m512i sums[8];  // lane t of sums[r]: the terms of byte 8r + t of every row, Horner's way
    for (__m512i& sum : sums) sum = _mm512_setzero_si512();
    BlockInChain ring[8];
    std::uint32_t before[8];
    for (int j = 0; j < 8; ++j) before[j] = std::uint32_t(hash >> j) & 1u;
    std::uint64_t incoming = hash;  // times P^n, n the bytes folded
    for (std::size_t step = 0; step < blocks + 7; ++step) {
        if (step < blocks) {
            BlockInChain& entering = ring[step % 8];
            for (int q = 0; q < 8; ++q) {
                entering.data[q] = RowToPlanes(_mm512_loadu_si512(bytes + step * kPcmWideBlockBytes + q * kPcmWideRowBytes));
            }
            TransposeLanes(entering.data);
        }
        ChainPlaneAt<0>(ring, before, step, blocks);
        ChainPlaneAt<1>(ring, before, step, blocks);
        ChainPlaneAt<2>(ring, before, step, blocks);
        ChainPlaneAt<3>(ring, before, step, blocks);
        ChainPlaneAt<4>(ring, before, step, blocks);
        ChainPlaneAt<5>(ring, before, step, blocks);
        ChainPlaneAt<6>(ring, before, step, blocks);
        ChainPlaneAt<7>(ring, before, step, blocks);
        if (step < 7) continue;
        // The block that left the chain: its terms e = b - 2 (l & b) into the sums, in 16 bits,
        // then each 8 bytes of a row widened into their lane.
        const std::size_t block = step - 7;
        __m512i (&masks)[8] = ring[block % 8].masks;
        TransposeLanes(masks);
        for (int q = 0; q < 8; ++q) {
            const __m512i row = _mm512_loadu_si512(bytes + block * kPcmWideBlockBytes + q * kPcmWideRowBytes);
            const __m512i mask = PlanesToRow(masks[q]);
            const __m512i halves[2] = {
                _mm512_sub_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(row)),
                                 _mm512_slli_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(mask)), 1)),
                _mm512_sub_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(row, 1)),
                                 _mm512_slli_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(mask, 1)), 1))};
#pragma GCC unroll 8
            for (int r = 0; r < 8; ++r) {
                const __m512i terms = _mm512_cvtepi16_epi64(
                    r % 4 == 0   ? _mm512_castsi512_si128(halves[r / 4])
                    : r % 4 == 1 ? _mm512_extracti32x4_epi32(halves[r / 4], 1)
                    : r % 4 == 2 ? _mm512_extracti32x4_epi32(halves[r / 4], 2)
                                 : _mm512_extracti32x4_epi32(halves[r / 4], 3));
                sums[r] = _mm512_add_epi64(_mm512_mullo_epi64(sums[r], rowPower), terms);
            }
        }
        incoming *= kPcmWidePowers.block;
    }
    alignas(64) std::uint64_t lanes[kPcmWideRowBytes];
    for (int r = 0; r < 8; ++r) _mm512_store_si512(lanes + 8 * r, sums[r]);
    std::uint64_t result = incoming;
    for (std::size_t i = 0; i < kPcmWideRowBytes; ++i) result += lanes[i] * kPcmWidePowers.weights[i];
    hash = result;
    return blocks * kPcmWideBlockBytes;
}

bool Avx512Runs() {
    static const bool runs = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vbmi") &&
                             __builtin_cpu_supports("gfni");
    return runs;
}

}  // namespace

#endif

bool PcmWideFormRuns(PcmWideForm form) {
    switch (form) {
    case PcmWideForm::Avx512:
#ifdef QV_PCM_WIDE
        return Avx512Runs();
#else
        return false;
#endif
    case PcmWideForm::Avx2:
        return PcmHashAvx2Runs();
    }
    return false;
}

std::size_t FoldPcmBytesWideAs(PcmWideForm form, std::uint64_t& hash, const unsigned char* bytes, std::size_t count) {
    if (!PcmWideFormRuns(form)) return 0;
    switch (form) {
    case PcmWideForm::Avx512:
#ifdef QV_PCM_WIDE
        return FoldBlocks(hash, bytes, count);
#else
        return 0;
#endif
    case PcmWideForm::Avx2:
        return FoldPcmBlocksAvx2(hash, bytes, count);
    }
    return 0;
}

bool PcmHashWideAvailable() { return PcmWideFormRuns(PcmWideForm::Avx512) || PcmWideFormRuns(PcmWideForm::Avx2); }

std::size_t FoldPcmBytesWide(std::uint64_t& hash, const unsigned char* bytes, std::size_t count) {
    return FoldPcmBytesWideAs(PcmWideFormRuns(PcmWideForm::Avx512) ? PcmWideForm::Avx512 : PcmWideForm::Avx2, hash,
                              bytes, count);
}

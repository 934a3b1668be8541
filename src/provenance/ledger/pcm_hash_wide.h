#pragma once
// The PCM hash's byte loop, FNV-1a 64 (h = (h ^ b) * P), run in wide vectors with the same result.
//
// Design note. The byte loop is one chain of multiplications, each waiting for the last, about four
// cycles a byte whatever the processor. It splits into two parts that need no such chain:
//
// - The low byte's own chain. The xor touches only the low byte of h, and the low byte of a
//   product depends only on the low bytes of its factors, so l, the low byte of h, runs its own
//   chain: l' = (l ^ b) * p mod 256, p = 0xb3 the prime's low byte. As p is odd, bit j of x * p is
//   bit j of x xored with a function of the bits below it, so bit j of l goes through the bytes as
//   a running xor of terms that bits 0 .. j-1 have already settled. Bit by bit, each bit a plane of
//   512 bytes side by side, the whole chain is eight prefix xors and a bit-sliced multiplication.
// - A polynomial sum over lanes. Knowing l, the xor is an addition: h ^ b = h + e with
//   e = b - 2 (l & b), so over n bytes h_n = h_0 P^n + sum e_k P^(n-k), a polynomial in P whose
//   terms are independent: eight lanes of eight 64-bit accumulators each take one byte position of
//   every 64-byte row (acc = acc * P^64 + e), weighed by their powers of P once at the end.
//
// Both parts are exact in 64-bit wrapping arithmetic, so the result is the byte loop's to the bit.
// There are two forms. The AVX-512 one (F, BW, DQ, VBMI, with GFNI, whose affine byte product
// transposes bytes into bit planes and back) is this file's. The AVX2 one (pcm_hash_wide_avx2.h,
// with the 256-bit carry-less multiplication for the prefix xors) transposes with shifts and
// shuffles and forms the sum from 16-bit products, AVX2 having no 64-bit multiplication. Where
// neither runs the wide fold folds nothing and the byte loop does all.

#include <cstddef>
#include <cstdint>

enum class PcmWideForm { Avx512, Avx2 };

// True when the processor runs that form.
bool PcmWideFormRuns(PcmWideForm form);

// Folds the leading whole 512-byte blocks of `bytes` into `hash` through that form and returns how
// many bytes it folded: count rounded down to 512, or 0 when the processor cannot run the form.
std::size_t FoldPcmBytesWideAs(PcmWideForm form, std::uint64_t& hash, const unsigned char* bytes, std::size_t count);

// True when the processor runs either form.
bool PcmHashWideAvailable();

// FoldPcmBytesWideAs through the fastest form the processor runs; 0 when it runs none.
std::size_t FoldPcmBytesWide(std::uint64_t& hash, const unsigned char* bytes, std::size_t count);

#pragma once
// The wide fold of pcm_hash_wide.h in AVX2 vectors, for processors without AVX-512: the same two
// parts, the low byte's chain bit-sliced and the polynomial sum, laid out for 256-bit vectors.

#include <cstddef>
#include <cstdint>

// True when the processor runs this form: AVX2 and the 256-bit carry-less multiplication.
bool PcmHashAvx2Runs();

// Folds the leading whole blocks of `bytes` into `hash` and returns how many bytes it folded (count
// rounded down to a block), as FoldPcmBytesWide; the processor must run this form.
std::size_t FoldPcmBlocksAvx2(std::uint64_t& hash, const unsigned char* bytes, std::size_t count);

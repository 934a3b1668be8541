#pragma once
// The fingerprint of a file's decoded samples: what identifies a print again after another tool
// re-wrapped, re-tagged or renamed it, when neither its name stamp nor its byte signature matches.

#include <cstddef>
#include <cstdint>
#include <string>

// FNV-1a 64 (basis 0x14650fb0739d0383, the file signature's) over every sample as libsndfile's
// 32-bit integer read gives it, the 4 bytes of each least significant first, in interleaved order;
// then over the 8 bytes of the frame count read and the 4 bytes of the channel count. A zero result
// becomes 1. 0 when no hash can be taken: the file is not a regular file, libsndfile cannot read it,
// or it holds no frames. Reads the file once, in chunks of about 64K samples, each hashed while the
// next is decoded.
std::uint64_t HashPcm(const std::string& path);

// The sample part of that hash: `hash` carried on over `count` samples, 4 bytes each, least
// significant first. HashPcm folds every chunk it reads through this. Where the processor allows,
// the bytes go through the wide fold of pcm_hash_wide.h, whose result is the same.
std::uint64_t FoldPcmSamples(std::uint64_t hash, const int* samples, std::size_t count);

// The stored form of a PCM hash: 16 lower-case hex digits, or empty for 0.
std::string FormatPcmHash(std::uint64_t hash);

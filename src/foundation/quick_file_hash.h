#pragma once
// The content signature that file identities rest on, and the whole-content hash that tells apart
// files whose signatures are equal.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Content signature and size of a file: FNV-1a 64 (basis 0x14650fb0739d0383) over the first 64 KiB,
// the last 64 KiB when the file is larger, then the 8 size bytes (least significant first); a zero
// result becomes 1. False when the file cannot be sized, opened or fully read, or is not a regular
// file. Reads at most 128 KiB through one buffer per thread, whatever the file's size.
bool QuickFileHash(const std::string& path, std::uint64_t& hash, std::uint64_t& size);

// What QuickFileHash gives for one file; ok false where it returns false (hash and size then 0).
struct FileSignature {
    std::uint64_t hash = 0;
    std::uint64_t size = 0;
    bool ok = false;
};

// The signatures of up to kQuickHashLanes files, each exactly what QuickFileHash gives. The files are
// read first and then hashed side by side: one file's hash is a chain of dependent steps, and
// several independent chains keep the processor busy where one leaves it waiting.
inline constexpr std::size_t kQuickHashLanes = 4;
void QuickFileHashLanes(const std::string* const paths[], std::size_t count, FileSignature signatures[]);

// A file's content as a signature read left it: bytes [0, headSize) at head and bytes
// [tailOffset, size) at tail. whole is true when the two pieces hold every byte of the file, so it
// can be read again without being opened. The pointers lie in the calling thread's signature buffer
// and hold until that thread's next signature read.
struct SignatureBytes {
    const std::uint8_t* head = nullptr;
    std::size_t headSize = 0;
    const std::uint8_t* tail = nullptr;
    std::uint64_t tailOffset = 0;
    std::uint64_t size = 0;
    bool whole = false;
};

// As above, and for each file the bytes its signature read left (whole false where it failed).
void QuickFileHashLanes(const std::string* const paths[], std::size_t count, FileSignature signatures[],
                        SignatureBytes bytes[]);

// Copies a whole file's bytes in order into `into` and returns them as one piece, which holds as
// long as `into` is left alone (unlike the signature buffer, which any later signature read on the
// thread overwrites). Requires bytes.whole.
SignatureBytes CopyWholeSignatureBytes(const SignatureBytes& bytes, std::vector<std::uint8_t>& into);

// The FNV-1a step over `count` bytes, continuing from `hash`.
std::uint64_t HashBytesFnv1a(std::uint64_t hash, const std::uint8_t* bytes, std::size_t count);

// XXH64 (seed 0) of the whole file and its size; a zero result becomes 1, so that 0 can stand for
// "unknown". False when the file is not a regular file, cannot be read, or its size changed while
// it was read. Reads every byte; called only when two files share a signature and size.
bool ContentFileHash(const std::string& path, std::uint64_t& hash, std::uint64_t& size);

// XXH64 with seed 0 of `count` bytes in memory, as ContentFileHash gives for a file of those bytes
// (a zero result becomes 1).
std::uint64_t ContentBytesHash(const std::uint8_t* bytes, std::size_t count);

inline constexpr std::uint64_t kQuickHashBasis = 0x14650fb0739d0383ULL;
inline constexpr std::uint64_t kQuickHashPrime = 0x100000001b3ULL;
inline constexpr std::size_t kQuickHashBlock = 65536;

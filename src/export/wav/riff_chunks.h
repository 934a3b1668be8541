#pragma once
// Small positioned reads and writes on an open file, and the walk over the chunks of a RIFF/WAVE
// file, for the finishing steps the WAV writers take after libsndfile has closed a file.

#include <cstddef>
#include <cstdint>

// The body size of a WAVE_FORMAT_EXTENSIBLE fmt chunk, and where its channel mask lies in it.
constexpr uint32_t kExtensibleFmtSize = 40;
constexpr uint32_t kExtensibleMaskOffset = 20;

// pread / pwrite of all `size` bytes at `offset`, retried after interruptions; false on an error or
// a short read (end of file).
bool ReadFileAt(int fd, void* data, size_t size, uint64_t offset);
bool WriteFileAt(int fd, const void* data, size_t size, uint64_t offset);

// 32-bit little-endian numbers in a byte buffer.
uint32_t ReadLE32(const unsigned char* bytes);
void StoreLE32(unsigned char* bytes, uint32_t value);

// The length of the open file; false when it cannot be read.
bool FileLengthOf(int fd, uint64_t& length);

// True when the first 12 bytes read "RIFF", any four bytes, "WAVE".
bool HasRiffWaveHeader(int fd);

// The body offset and size of the first chunk `id` (four characters) of a RIFF/WAVE file of
// `length` bytes, walking the chunks from byte 12 (a body takes its size plus a pad byte when the
// size is odd). False when there is none, or a chunk header or body runs past the end first.
bool FindRiffChunk(int fd, uint64_t length, const char* id, uint64_t& bodyOffset, uint32_t& size);

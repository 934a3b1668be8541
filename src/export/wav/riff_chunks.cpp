/*
 * Moves whole byte ranges at fixed file offsets, converts little-endian sizes and steps through
 * the chunks of a RIFF file. The walk reads each chunk header through ReadFileAt and decodes its
 * size with ReadLE32. Reads and writes carry their own offset, so the descriptor's file position
 * is neither used nor moved.
 */
#include "export/wav/riff_chunks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool ReadFileAt(int fd, void* data, size_t size, uint64_t offset) {
    auto* bytes = static_cast<unsigned char*>(data);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

bool WriteFileAt(int fd, const void* data, size_t size, uint64_t offset) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t put = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        size -= static_cast<size_t>(put);
        offset += static_cast<uint64_t>(put);
    }
    return true;
}

// Each byte is widened before its shift, so a top byte of 0x80 or more does not reach the sign bit
// of an int. Bytes 28 01 00 00 (hex) give 0x128, which is 296.
uint32_t ReadLE32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void StoreLE32(unsigned char* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool FileLengthOf(int fd, uint64_t& length) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 0) return false;
    length = static_cast<uint64_t>(info.st_size);
    return true;
}

bool HasRiffWaveHeader(int fd) {
    unsigned char header[12];
    return ReadFileAt(fd, header, sizeof(header), 0) && std::memcmp(header, "RIFF", 4) == 0 &&
           std::memcmp(header + 8, "WAVE", 4) == 0;
}

// The outputs are set only on success; after false they hold what the caller put there.
bool FindRiffChunk(int fd, uint64_t length, const char* id, uint64_t& bodyOffset, uint32_t& size) {
    uint64_t at = 12;
    unsigned char header[8];
    while (at + 8 <= length) {
        if (!ReadFileAt(fd, header, sizeof(header), at)) return false;
        const uint32_t chunkSize = ReadLE32(header + 4);
        const uint64_t body = at + 8;
        // The sum is made in 64 bits, so even a size field of 0xFFFFFFFF cannot wrap round and
        // pass this test.
        if (body + chunkSize > length) return false;
        if (std::memcmp(header, id, 4) == 0) {
            bodyOffset = body;
            size = chunkSize;
            return true;
        }
        // A chunk at 12 with size 5 has its body at 20, so the next header is looked for at 20 + 5
        // + 1 = 26.
        at = body + chunkSize + (chunkSize & 1u);
    }
    return false;
}

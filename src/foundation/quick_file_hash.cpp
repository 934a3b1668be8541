#include "foundation/quick_file_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {

// Reads up to `count` bytes at `offset`; returns how many arrived before the end of the file or an
// error.
std::size_t ReadAt(int fd, std::uint8_t* out, std::size_t count, off_t offset) {
    std::size_t got = 0;
    while (got < count) {
        ssize_t n = pread(fd, out + got, count - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// One buffer per thread, made on the thread's first hash, so hashing allocates nothing afterwards.
std::uint8_t* ThreadHashBuffer() {
    thread_local std::unique_ptr<std::uint8_t[]> buffer;
    if (!buffer) buffer.reset(new std::uint8_t[kQuickHashBlock]);
    return buffer.get();
}

struct FileCloser {
    int fd;
    ~FileCloser() { close(fd); }
};

}  // namespace

std::uint64_t HashBytesFnv1a(std::uint64_t hash, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= kQuickHashPrime;
    }
    return hash;
}

bool QuickFileHash(const std::string& path, std::uint64_t& hash, std::uint64_t& size) {
    if (path.empty()) return false;
    // Non-blocking so that a fifo put in a file's place cannot hang the caller; only regular files
    // are hashed.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    FileCloser closer{fd};
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return false;
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);

    std::uint8_t* buffer = ThreadHashBuffer();
    std::uint64_t h = kQuickHashBasis;
    const std::size_t head = fileSize < kQuickHashBlock ? static_cast<std::size_t>(fileSize) : kQuickHashBlock;
    if (ReadAt(fd, buffer, head, 0) != head) return false;
    h = HashBytesFnv1a(h, buffer, head);
    if (fileSize > kQuickHashBlock) {
        const auto tailOffset = static_cast<off_t>(fileSize - kQuickHashBlock);
        if (ReadAt(fd, buffer, kQuickHashBlock, tailOffset) != kQuickHashBlock) return false;
        h = HashBytesFnv1a(h, buffer, kQuickHashBlock);
    }
    std::uint8_t sizeBytes[8];
    for (int i = 0; i < 8; ++i) sizeBytes[i] = static_cast<std::uint8_t>(fileSize >> (8 * i));
    h = HashBytesFnv1a(h, sizeBytes, sizeof sizeBytes);

    hash = h == 0 ? 1 : h;
    size = fileSize;
    return true;
}

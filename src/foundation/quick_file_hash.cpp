#include "foundation/quick_file_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The bytes a signature covers: the head block, the tail block, the 8 size bytes.
constexpr std::size_t kSignatureBytes = 2 * kQuickHashBlock + 8;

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

// One buffer per thread with room for every lane, made on the thread's first hash, so hashing
// allocates nothing afterwards. Null when it cannot be had.
std::uint8_t* ThreadHashBuffer() {
    thread_local std::unique_ptr<std::uint8_t[]> buffer;
    if (!buffer) buffer.reset(new (std::nothrow) std::uint8_t[kQuickHashLanes * kSignatureBytes]);
    return buffer.get();
}

struct FileCloser {
    int fd;
    ~FileCloser() { close(fd); }
};

// Puts the bytes the signature of the file at path covers into out (head, tail, size bytes) and
// returns their count; 0 when the file is not a regular file or cannot be read whole.
std::size_t ReadSignatureBytes(const std::string& path, std::uint8_t* out, std::uint64_t& size) {
    if (path.empty()) return 0;
    // Non-blocking so that a fifo put in a file's place cannot hang the caller; only regular files
    // are hashed.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    FileCloser closer{fd};
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return 0;
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);

    const std::size_t head = fileSize < kQuickHashBlock ? static_cast<std::size_t>(fileSize) : kQuickHashBlock;
    if (ReadAt(fd, out, head, 0) != head) return 0;
    std::size_t length = head;
    if (fileSize > kQuickHashBlock) {
        const auto tailOffset = static_cast<off_t>(fileSize - kQuickHashBlock);
        if (ReadAt(fd, out + length, kQuickHashBlock, tailOffset) != kQuickHashBlock) return 0;
        length += kQuickHashBlock;
    }
    for (int i = 0; i < 8; ++i) out[length++] = static_cast<std::uint8_t>(fileSize >> (8 * i));
    size = fileSize;
    return length;
}

// FNV-1a over `count` bytes of each of N lanes at once: the chains are independent, so their
// multiplications overlap.
template <std::size_t N>
void HashLanesFnv1a(std::uint64_t (&hashes)[kQuickHashLanes], const std::uint8_t* (&bytes)[kQuickHashLanes],
                    std::size_t count) {
    std::uint64_t h[N];
    const std::uint8_t* from[N];
    for (std::size_t lane = 0; lane < N; ++lane) {
        h[lane] = hashes[lane];
        from[lane] = bytes[lane];
    }
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t lane = 0; lane < N; ++lane) h[lane] = (h[lane] ^ from[lane][i]) * kQuickHashPrime;
    }
    for (std::size_t lane = 0; lane < N; ++lane) {
        hashes[lane] = h[lane];
        bytes[lane] += count;
    }
}

// What a lane filled by ReadSignatureBytes holds of a file of `size` bytes: the head block, then the
// tail block, which overlaps the head when the file is shorter than both.
SignatureBytes LaneBytes(const std::uint8_t* lane, std::uint64_t size) {
    SignatureBytes bytes;
    bytes.head = lane;
    bytes.headSize = size < kQuickHashBlock ? static_cast<std::size_t>(size) : kQuickHashBlock;
    bytes.size = size;
    bytes.tailOffset = bytes.headSize;
    if (size > kQuickHashBlock) {
        bytes.tail = lane + kQuickHashBlock;
        bytes.tailOffset = size - kQuickHashBlock;
    }
    bytes.whole = bytes.tailOffset <= bytes.headSize;
    return bytes;
}

}  // namespace

std::uint64_t HashBytesFnv1a(std::uint64_t hash, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= kQuickHashPrime;
    }
    return hash;
}

void QuickFileHashLanes(const std::string* const paths[], std::size_t count, FileSignature signatures[]) {
    QuickFileHashLanes(paths, count, signatures, nullptr);
}

void QuickFileHashLanes(const std::string* const paths[], std::size_t count, FileSignature signatures[],
                        SignatureBytes bytesLeft[]) {
    count = std::min(count, kQuickHashLanes);
    std::uint8_t* buffer = ThreadHashBuffer();
    // The lanes in play, ordered by how many bytes they have left; lane k of the hash holds file file[k].
    std::size_t file[kQuickHashLanes] = {};
    std::size_t left[kQuickHashLanes] = {};
    const std::uint8_t* bytes[kQuickHashLanes] = {};
    std::uint64_t hashes[kQuickHashLanes] = {};
    std::size_t lanes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        signatures[i] = FileSignature{};
        if (bytesLeft) bytesLeft[i] = SignatureBytes{};
        if (!buffer) continue;
        std::uint8_t* lane = buffer + i * kSignatureBytes;
        const std::size_t length = ReadSignatureBytes(*paths[i], lane, signatures[i].size);
        if (length == 0) {
            signatures[i].size = 0;
            continue;
        }
        if (bytesLeft) bytesLeft[i] = LaneBytes(lane, signatures[i].size);
        file[lanes] = i;
        left[lanes] = length;
        bytes[lanes] = lane;
        hashes[lanes] = kQuickHashBasis;
        ++lanes;
    }
    // Hash the bytes every lane still has, then let the shortest lanes go; the longest lanes go last.
    while (lanes > 0) {
        std::size_t shortest = 0;
        for (std::size_t k = 1; k < lanes; ++k)
            if (left[k] < left[shortest]) shortest = k;
        const std::size_t step = left[shortest];
        switch (lanes) {
        case 1: hashes[0] = HashBytesFnv1a(hashes[0], bytes[0], step); bytes[0] += step; break;
        case 2: HashLanesFnv1a<2>(hashes, bytes, step); break;
        case 3: HashLanesFnv1a<3>(hashes, bytes, step); break;
        default: HashLanesFnv1a<kQuickHashLanes>(hashes, bytes, step); break;
        }
        for (std::size_t k = 0; k < lanes; ++k) left[k] -= step;
        // Finished lanes give their signature and are replaced by the last lane in play.
        for (std::size_t k = 0; k < lanes;) {
            if (left[k] != 0) {
                ++k;
                continue;
            }
            FileSignature& done = signatures[file[k]];
            done.hash = hashes[k] == 0 ? 1 : hashes[k];
            done.ok = true;
            --lanes;
            file[k] = file[lanes];
            left[k] = left[lanes];
            bytes[k] = bytes[lanes];
            hashes[k] = hashes[lanes];
        }
    }
}

SignatureBytes CopyWholeSignatureBytes(const SignatureBytes& bytes, std::vector<std::uint8_t>& into) {
    into.resize(static_cast<std::size_t>(bytes.size));
    if (bytes.headSize > 0) std::memcpy(into.data(), bytes.head, bytes.headSize);
    if (bytes.size > bytes.headSize) {
        const std::size_t from = static_cast<std::size_t>(bytes.headSize - bytes.tailOffset);
        std::memcpy(into.data() + bytes.headSize, bytes.tail + from, static_cast<std::size_t>(bytes.size) - bytes.headSize);
    }
    SignatureBytes copy;
    copy.head = into.data();
    copy.headSize = into.size();
    copy.size = bytes.size;
    copy.tailOffset = bytes.size;
    copy.whole = true;
    return copy;
}

bool QuickFileHash(const std::string& path, std::uint64_t& hash, std::uint64_t& size) {
    const std::string* paths[1] = {&path};
    FileSignature signature;
    QuickFileHashLanes(paths, 1, &signature);
    if (!signature.ok) return false;
    hash = signature.hash;
    size = signature.size;
    return true;
}

namespace {

constexpr std::uint64_t kXxPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kXxPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kXxPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kXxPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kXxPrime5 = 0x27D4EB2F165667C5ULL;
constexpr std::size_t kXxStripe = 32;

std::uint64_t RotateLeft(std::uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

std::uint64_t Load64(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

std::uint64_t Load32(const std::uint8_t* bytes) {
    return std::uint64_t(bytes[0]) | std::uint64_t(bytes[1]) << 8 | std::uint64_t(bytes[2]) << 16 |
           std::uint64_t(bytes[3]) << 24;
}

std::uint64_t XxRound(std::uint64_t accumulator, std::uint64_t input) {
    accumulator += input * kXxPrime2;
    return RotateLeft(accumulator, 31) * kXxPrime1;
}

std::uint64_t XxMerge(std::uint64_t hash, std::uint64_t accumulator) {
    hash ^= XxRound(0, accumulator);
    return hash * kXxPrime1 + kXxPrime4;
}

// XXH64 fed in pieces: whole stripes go through the four lanes, the rest waits for more bytes.
struct XxHash64 {
    std::uint64_t lanes[4] = {kXxPrime1 + kXxPrime2, kXxPrime2, 0, 0 - kXxPrime1};
    std::uint64_t total = 0;
    std::uint8_t pending[kXxStripe] = {};
    std::size_t pendingCount = 0;

    void Stripe(const std::uint8_t* bytes) {
        for (int lane = 0; lane < 4; ++lane) lanes[lane] = XxRound(lanes[lane], Load64(bytes + 8 * lane));
    }

    void Add(const std::uint8_t* bytes, std::size_t count) {
        total += count;
        if (pendingCount > 0) {
            const std::size_t take = std::min(count, kXxStripe - pendingCount);
            std::copy(bytes, bytes + take, pending + pendingCount);
            pendingCount += take;
            bytes += take;
            count -= take;
            if (pendingCount < kXxStripe) return;
            Stripe(pending);
            pendingCount = 0;
        }
        for (; count >= kXxStripe; bytes += kXxStripe, count -= kXxStripe) Stripe(bytes);
        std::copy(bytes, bytes + count, pending);
        pendingCount = count;
    }

    std::uint64_t Finish() const {
        std::uint64_t hash = kXxPrime5;
        if (total >= kXxStripe) {
            hash = RotateLeft(lanes[0], 1) + RotateLeft(lanes[1], 7) + RotateLeft(lanes[2], 12) + RotateLeft(lanes[3], 18);
            for (const std::uint64_t lane : lanes) hash = XxMerge(hash, lane);
        }
        hash += total;
        const std::uint8_t* p = pending;
        std::size_t left = pendingCount;
        for (; left >= 8; p += 8, left -= 8) hash = RotateLeft(hash ^ XxRound(0, Load64(p)), 27) * kXxPrime1 + kXxPrime4;
        if (left >= 4) {
            hash = RotateLeft(hash ^ (Load32(p) * kXxPrime1), 23) * kXxPrime2 + kXxPrime3;
            p += 4;
            left -= 4;
        }
        for (; left > 0; ++p, --left) hash = RotateLeft(hash ^ (*p * kXxPrime5), 11) * kXxPrime1;
        hash ^= hash >> 33;
        hash *= kXxPrime2;
        hash ^= hash >> 29;
        hash *= kXxPrime3;
        hash ^= hash >> 32;
        return hash == 0 ? 1 : hash;
    }
};

constexpr std::size_t kContentReadBlock = 1 << 20;

}  // namespace

std::uint64_t ContentBytesHash(const std::uint8_t* bytes, std::size_t count) {
    XxHash64 state;
    state.Add(bytes, count);
    return state.Finish();
}

bool ContentFileHash(const std::string& path, std::uint64_t& hash, std::uint64_t& size) {
    if (path.empty()) return false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    FileCloser closer{fd};
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return false;
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kContentReadBlock]);
    if (!buffer) return false;
    XxHash64 state;
    for (;;) {
        const ssize_t n = read(fd, buffer.get(), kContentReadBlock);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        state.Add(buffer.get(), static_cast<std::size_t>(n));
    }
    // A file that grew or shrank meanwhile has no one content to name.
    if (state.total != static_cast<std::uint64_t>(info.st_size)) return false;
    hash = state.Finish();
    size = state.total;
    return true;
}

/*
 * Rebuilds a WAV file with a given channel mask and without its "fact" chunks. The chunks are
 * streamed from the source into a temporary copy, the RIFF size is patched once the total is
 * known, and the copy then replaces the original. Until that last step the original is only read,
 * and each failure before it goes through AbortWavRewrite. Ownership of both descriptors and of
 * the temporary name sits in RewriteFiles.
 */
#include "export/wav/wav_header_rewrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "export/wav/riff_chunks.h"
#include "foundation/file_helpers.h"

namespace {

constexpr size_t kCopyPiece = 64 * 1024;

// A descriptor of -1 and an empty path mean there is nothing to release, so fields must be reset
// as soon as their resource is gone.
struct RewriteFiles {
    int source = -1;
    int copy = -1;
    std::string copyPath;
};

// Closes both files, deletes the temporary copy, returns false; the file at the path stays as it was.
bool AbortWavRewrite(RewriteFiles& files) {
    if (files.source >= 0) ::close(files.source);
    if (files.copy >= 0) ::close(files.copy);
    if (!files.copyPath.empty()) ::unlink(files.copyPath.c_str());
    files = RewriteFiles{};
    return false;
}

// Copies `size` bytes from `from` in the source to `to` in the copy.
bool CopyRange(const RewriteFiles& files, uint64_t from, uint64_t to, uint64_t size,
               std::vector<unsigned char>& piece) {
    while (size > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, piece.size()));
        if (!ReadFileAt(files.source, piece.data(), n, from) || !WriteFileAt(files.copy, piece.data(), n, to)) {
            return false;
        }
        from += n;
        to += n;
        size -= n;
    }
    return true;
}

// Copies the chunks after the 12-byte header; the RIFF size of what was copied in `riffSize`.
bool CopyChunks(const RewriteFiles& files, uint64_t length, uint32_t channelMask, uint64_t& riffSize) {
    std::vector<unsigned char> piece(kCopyPiece);
    uint64_t in = 12;
    uint64_t out = 12;
    // The RIFF size counts the four bytes of "WAVE" but not the eight bytes before them.
    riffSize = 4;
    unsigned char header[8];
    while (in < length) {
        // `in` is below `length` here, so the unsigned subtraction cannot wrap.
        if (length - in < 8) return false;  // a header cut short
        if (!ReadFileAt(files.source, header, sizeof(header), in)) return false;
        const uint32_t size = ReadLE32(header + 4);
        const uint64_t even = uint64_t{size} + (size & 1u);
        if (in + 8 + even > length) return false;  // a body cut short
        // A dropped chunk moves only `in`: with a 4-byte body the source advances 12 bytes while
        // `out` and the RIFF size stand still.
        if (std::memcmp(header, "fact", 4) == 0) {
            in += 8 + even;
            continue;
        }
        if (!WriteFileAt(files.copy, header, sizeof(header), out)) return false;
        // Only a format chunk of at least 40 bytes has the mask field; a shorter one is copied
        // unchanged by the branch below.
        if (std::memcmp(header, "fmt ", 4) == 0 && size >= kExtensibleFmtSize) {
            std::vector<unsigned char> body(even);
            if (!ReadFileAt(files.source, body.data(), body.size(), in + 8)) return false;
            StoreLE32(body.data() + kExtensibleMaskOffset, channelMask);
            if (!WriteFileAt(files.copy, body.data(), body.size(), out + 8)) return false;
        } else if (!CopyRange(files, in + 8, out + 8, even, piece)) {
            return false;
        }
        in += 8 + even;
        out += 8 + even;
        riffSize += 8 + even;
    }
    // The size field has 32 bits, so a larger total is refused rather than cut down when stored.
    return riffSize <= 0xFFFFFFFFull;
}

}  // namespace

bool RewriteWavHeader(const std::string& path, uint32_t channelMask) {
    RewriteFiles files;
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    files.source = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (files.source < 0) return false;
    files.copy = CreateUniqueTempFile(path, files.copyPath);
    if (files.copy < 0) {
        // No copy was created, so the name is cleared to keep AbortWavRewrite from deleting
        // anything under it.
        files.copyPath.clear();
        return AbortWavRewrite(files);
    }
    unsigned char header[12];
    uint64_t length = 0;
    // The header goes over with its old size field, which holds the place until the real size is
    // written at offset 4.
    if (!ReadFileAt(files.source, header, sizeof(header), 0) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0 || !WriteFileAt(files.copy, header, sizeof(header), 0) ||
        !FileLengthOf(files.source, length)) {
        return AbortWavRewrite(files);
    }
    uint64_t riffSize = 0;
    if (!CopyChunks(files, length, channelMask, riffSize)) return AbortWavRewrite(files);
    unsigned char size[4];
    StoreLE32(size, static_cast<uint32_t>(riffSize));
    if (!WriteFileAt(files.copy, size, sizeof(size), 4)) return AbortWavRewrite(files);
    // A write error may show only at close, so the result is checked before the copy may replace
    // the original. Setting -1 keeps AbortWavRewrite from closing the descriptor again.
    const bool closed = ::close(files.copy) == 0;
    files.copy = -1;
    ::close(files.source);
    files.source = -1;
    if (!closed) return AbortWavRewrite(files);
    // CommitTempFile syncs the copy, moves it over the file and removes it when that fails.
    return CommitTempFile(files.copyPath, path);
}

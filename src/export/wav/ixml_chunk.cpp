#include "export/wav/ixml_chunk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "export/wav/riff_chunks.h"

namespace {

constexpr uint64_t kMaxRiffLength = 0xFFFFFFFFull + 8;

// The appended bytes after the file's `length`: a pad when it is odd, the chunk, a pad after an odd
// text, and the new RIFF size. False at the first failed write.
bool WriteAppendedChunk(int fd, uint64_t length, const char* text, size_t size) {
    static const unsigned char kZero = 0;
    uint64_t at = length;
    if (at % 2 != 0) {
        if (!WriteFileAt(fd, &kZero, 1, at)) return false;
        ++at;
    }
    unsigned char header[8] = {'i', 'X', 'M', 'L'};
    StoreLE32(header + 4, static_cast<uint32_t>(size));
    if (!WriteFileAt(fd, header, sizeof(header), at) || !WriteFileAt(fd, text, size, at + 8)) return false;
    at += 8 + size;
    if (size % 2 != 0) {
        if (!WriteFileAt(fd, &kZero, 1, at)) return false;
        ++at;
    }
    unsigned char riffSize[4];
    StoreLE32(riffSize, static_cast<uint32_t>(at - 8));
    return WriteFileAt(fd, riffSize, sizeof(riffSize), 4);
}

}  // namespace

bool SetIXMLChunk(SNDFILE* file, const std::string* text) {
    if (!text || text->empty()) return false;
    if (text->size() > kMaxInlineIXMLBytes) return true;
    SF_CHUNK_INFO chunk {};
    chunk.id[0] = 'i';
    chunk.id[1] = 'X';
    chunk.id[2] = 'M';
    chunk.id[3] = 'L';
    chunk.id_size = 4;
    chunk.datalen = static_cast<unsigned>(text->size());
    chunk.data = const_cast<char*>(text->data());  // libsndfile copies it
    sf_set_chunk(file, &chunk);
    return false;
}

bool AppendIXMLChunk(const std::string& path, const char* text, size_t length) {
    if (!text || length == 0) return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    uint64_t fileLength = 0;
    unsigned char oldRiffSize[4];
    const bool usable = HasRiffWaveHeader(fd) && FileLengthOf(fd, fileLength) && fileLength > 12 &&
                        ReadFileAt(fd, oldRiffSize, sizeof(oldRiffSize), 4) &&
                        fileLength + 1 + 8 + length + 1 <= kMaxRiffLength;
    if (!usable) {
        ::close(fd);
        return false;
    }
    bool ok = WriteAppendedChunk(fd, fileLength, text, length);
    if (!ok) {
        // Cut back to the file as it was, so its RIFF size covers it again.
        if (::ftruncate(fd, static_cast<off_t>(fileLength)) == 0) WriteFileAt(fd, oldRiffSize, sizeof(oldRiffSize), 4);
    }
    if (::close(fd) != 0) ok = false;
    if (!ok) std::printf("[Export] iXML append failed (%zu bytes) - %s\n", length, path.c_str());
    return ok;
}

#include "audio/source/sndfile_open.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/file_helpers.h"

namespace {

// libsndfile keeps the text of a failed open in one process-wide buffer.
std::mutex& SndFileOpenMutex() {
    static std::mutex openMutex;
    return openMutex;
}

// Moves `position` as a seek of a file of `size` bytes does; -1 (and no move) before the start.
sf_count_t SeekWithin(sf_count_t& position, sf_count_t size, sf_count_t offset, int whence) {
    sf_count_t to = offset;
    if (whence == SEEK_CUR) to = position + offset;
    if (whence == SEEK_END) to = size + offset;
    if (to < 0) return -1;
    position = to;
    return to;
}

sf_count_t HeldLength(void* data) {
    return static_cast<sf_count_t>(static_cast<HeldBytesReader*>(data)->bytes.size);
}

sf_count_t HeldSeek(sf_count_t offset, int whence, void* data) {
    auto& reader = *static_cast<HeldBytesReader*>(data);
    return SeekWithin(reader.position, static_cast<sf_count_t>(reader.bytes.size), offset, whence);
}

// Copies from the head piece and then from the tail piece; the two may overlap.
sf_count_t HeldRead(void* out, sf_count_t count, void* data) {
    auto& reader = *static_cast<HeldBytesReader*>(data);
    const SignatureBytes& bytes = reader.bytes;
    const auto size = static_cast<sf_count_t>(bytes.size);
    if (count <= 0 || reader.position >= size) return 0;
    auto* to = static_cast<unsigned char*>(out);
    sf_count_t left = std::min(count, size - reader.position);
    sf_count_t done = 0;
    const auto headSize = static_cast<sf_count_t>(bytes.headSize);
    if (reader.position < headSize) {
        const sf_count_t n = std::min(left, headSize - reader.position);
        std::memcpy(to, bytes.head + reader.position, static_cast<std::size_t>(n));
        done += n;
        left -= n;
    }
    if (left > 0) {
        const sf_count_t from = reader.position + done - static_cast<sf_count_t>(bytes.tailOffset);
        std::memcpy(to + done, bytes.tail + from, static_cast<std::size_t>(left));
        done += left;
    }
    reader.position += done;
    return done;
}

sf_count_t HeldWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t HeldTell(void* data) { return static_cast<HeldBytesReader*>(data)->position; }

// As much as a short sound holds, or a long one's header with room to spare.
constexpr sf_count_t kReadAheadBytes = 64 * 1024;

sf_count_t AheadLength(void* data) { return static_cast<ReadAheadFile*>(data)->size; }

sf_count_t AheadSeek(sf_count_t offset, int whence, void* data) {
    auto& reader = *static_cast<ReadAheadFile*>(data);
    return SeekWithin(reader.position, reader.size, offset, whence);
}

// From the bytes read ahead, then from the descriptor until the count or the end, as a plain read.
sf_count_t AheadRead(void* out, sf_count_t count, void* data) {
    auto& reader = *static_cast<ReadAheadFile*>(data);
    if (count <= 0 || reader.position < 0) return 0;
    auto* to = static_cast<char*>(out);
    sf_count_t done = 0;
    const auto held = static_cast<sf_count_t>(reader.head.size());
    if (reader.position < held) {
        done = std::min(count, held - reader.position);
        std::memcpy(to, reader.head.data() + reader.position, static_cast<std::size_t>(done));
    }
    if (done < count) {
        done += static_cast<sf_count_t>(ReadFileAt(reader.fd, to + done, static_cast<std::size_t>(count - done),
                                                   static_cast<std::uint64_t>(reader.position + done)));
    }
    reader.position += done;
    return done;
}

sf_count_t AheadTell(void* data) { return static_cast<ReadAheadFile*>(data)->position; }

// An ID3 tag makes libsndfile look for the container after it and shift every seek of a path's
// file by the tag, which a virtual file's seeks are not: such files are opened by their path.
bool StartsWithTag(const unsigned char* bytes, std::size_t size) {
    return size >= 3 && bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3';
}

// Formats libsndfile tells by their content alone; a path adds nothing to how they open.
bool KnownByContent(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_CAF:
    case SF_FORMAT_AU:
    case SF_FORMAT_PAF:
    case SF_FORMAT_SVX:
    case SF_FORMAT_FLAC: return true;
    default: return false;
    }
}

// sf_open_virtual serialised as OpenSndFileForRead, keeping only a container known by its content;
// null (and `info` cleared) otherwise.
SNDFILE* OpenVirtualKnownByContent(SF_VIRTUAL_IO& io, void* data, SF_INFO& info) {
    SNDFILE* file = nullptr;
    {
        std::lock_guard<std::mutex> lock(SndFileOpenMutex());
        file = sf_open_virtual(&io, SFM_READ, &info, data);
    }
    if (file && !KnownByContent(info.format)) {
        sf_close(file);
        file = nullptr;
    }
    if (!file) info = SF_INFO{};
    return file;
}

}  // namespace

SNDFILE* OpenHeldBytesForRead(HeldBytesReader& reader, SF_INFO& info) {
    const SignatureBytes& bytes = reader.bytes;
    if (!bytes.whole || bytes.size == 0 || !bytes.head) return nullptr;
    if (bytes.tailOffset < bytes.size && !bytes.tail) return nullptr;
    if (StartsWithTag(bytes.head, bytes.headSize)) return nullptr;
    reader.position = 0;
    SF_VIRTUAL_IO io{HeldLength, HeldSeek, HeldRead, HeldWrite, HeldTell};
    return OpenVirtualKnownByContent(io, &reader, info);
}

namespace {

// A regular file at path, looked at through a descriptor opened without blocking: a plain open of a
// fifo waits for a writer that may never come, and a device may never end.
bool NamesRegularFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    ::close(fd);
    return regular;
}

}  // namespace

SNDFILE* OpenSndFileForRead(const std::string& path, SF_INFO& info) {
    if (!NamesRegularFile(path)) return nullptr;
    std::lock_guard<std::mutex> lock(SndFileOpenMutex());
    return sf_open(path.c_str(), SFM_READ, &info);
}

void ReadAheadCloser::operator()(ReadAheadFile* file) const {
    if (file == nullptr) return;
    if (file->fd >= 0) ::close(file->fd);
    delete file;
}

SNDFILE* OpenSndFileReadAhead(const std::string& path, std::unique_ptr<ReadAheadFile, ReadAheadCloser>& reader,
                              SF_INFO& info) {
    reader.reset();
    if (info.format != 0) return OpenSndFileForRead(path, info);  // a raw file's format, given
    // A fifo or a device is only looked at here (the open does not block), then opened by its path
    // as before.
    int fd = -1;
    std::uint64_t bytes = 0;
    if (OpenFileToRead(path, UINT64_MAX, fd, bytes) == FileReadStatus::Ok) {
        std::unique_ptr<ReadAheadFile, ReadAheadCloser> ahead(new ReadAheadFile);
        ahead->fd = fd;
        ahead->size = static_cast<sf_count_t>(bytes);
        ahead->head.resize(static_cast<std::size_t>(std::min(ahead->size, kReadAheadBytes)));
        ahead->head.resize(ReadFileAt(fd, reinterpret_cast<char*>(ahead->head.data()), ahead->head.size(), 0));
        if (ahead->size > 0 && !StartsWithTag(ahead->head.data(), ahead->head.size())) {
            SF_VIRTUAL_IO io{AheadLength, AheadSeek, AheadRead, HeldWrite, AheadTell};
            if (SNDFILE* file = OpenVirtualKnownByContent(io, ahead.get(), info)) {
                reader = std::move(ahead);
                return file;
            }
        }
    }
    return OpenSndFileForRead(path, info);
}

SNDFILE* OpenSndFileForWrite(const std::string& path, SF_INFO& info, int& error) {
    error = 0;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    SNDFILE* file = nullptr;
    {
        std::lock_guard<std::mutex> lock(SndFileOpenMutex());
        file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);  // closes fd, also on failure
    }
    if (file == nullptr) {
        error = EINVAL;
        ::unlink(path.c_str());
    }
    return file;
}

SNDFILE* OpenRegularSndFileForRead(const std::string& path, SF_INFO& info) {
    // Opened without blocking, so a fifo or a device can neither hang nor be read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        ::close(fd);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(SndFileOpenMutex());
    return sf_open_fd(fd, SFM_READ, &info, SF_TRUE);  // closes fd, also on failure
}

bool IsAudioFile(const std::string& path) {
    SF_INFO sfInfo {};
    SNDFILE* file = OpenRegularSndFileForRead(path, sfInfo);
    if (!file) return false;
    const bool audio = sfInfo.channels > 0 && sfInfo.samplerate > 0;
    sf_close(file);
    return audio;
}

#include "audio/source/sndfile_open.h"

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// libsndfile keeps the text of a failed open in one process-wide buffer.
std::mutex& SndFileOpenMutex() {
    static std::mutex openMutex;
    return openMutex;
}

}  // namespace

SNDFILE* OpenSndFileForRead(const std::string& path, SF_INFO& info) {
    std::lock_guard<std::mutex> lock(SndFileOpenMutex());
    return sf_open(path.c_str(), SFM_READ, &info);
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

#include "support/display_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qvtest {

std::string TestDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display ? std::string(display) : std::string();
}

namespace {

// Opens the lock file and waits for it; the descriptor, closed to let go, or -1.
int TakeFileLock(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    return fd;
}

}  // namespace

DisplayLock::DisplayLock() {
    std::string name = TestDisplay();
    for (char& c : name) {
        if (c == '/' || c == ':') c = '_';
    }
    fd_ = TakeFileLock("/tmp/qvtest-display" + name + ".lock");
}

DisplayLock::~DisplayLock() {
    if (fd_ >= 0) close(fd_);
}

JackServerLock::JackServerLock() : fd_(TakeFileLock("/tmp/qvtest-jack.lock")) {}

JackServerLock::~JackServerLock() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace qvtest

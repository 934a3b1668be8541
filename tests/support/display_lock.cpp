/*
 * Keeps test processes that use the same display or JACK server from running at once, by an
 * exclusive lock on a file in /tmp that is held as long as the lock object lives.
 */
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

TestFileLock::TestFileLock(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ >= 0) {
        // A signal can end the wait early with EINTR; the loop then waits again.
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

TestFileLock::~TestFileLock() {
    if (fd_ >= 0) close(fd_);
}

// The display's name made fit for a file name.
static std::string DisplayLockPath() {
    // For example, :0 gives /tmp/qvtest-display_0.lock.
    std::string name = TestDisplay();
    for (char& c : name) {
        if (c == '/' || c == ':') c = '_';
    }
    return "/tmp/qvtest-display" + name + ".lock";
}

DisplayLock::DisplayLock() : TestFileLock(DisplayLockPath()) {}

JackServerLock::JackServerLock() : TestFileLock("/tmp/qvtest-jack.lock") {}

}  // namespace qvtest

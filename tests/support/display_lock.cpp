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

DisplayLock::DisplayLock() {
    std::string name = TestDisplay();
    for (char& c : name) {
        if (c == '/' || c == ':') c = '_';
    }
    const std::string path = "/tmp/qvtest-display" + name + ".lock";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

DisplayLock::~DisplayLock() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace qvtest

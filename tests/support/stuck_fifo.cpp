#include "support/stuck_fifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qvtest {

bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

bool Within(double seconds, const std::string& fifoPath, const std::function<void()>& step) {
    std::atomic<bool> done{false};
    std::thread runner([&] {
        step();
        done.store(true);
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool inTime = done.load();
    // A reader waiting in open() gets a writer, then the end of the stream; opening for writing
    // without blocking succeeds only while some reader has the fifo open.
    while (!done.load()) {
        const int fd = ::open(fifoPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    runner.join();
    return inTime;
}

}  // namespace qvtest

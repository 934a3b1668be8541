#pragma once
// Makes every thread this process starts fail to start (std::thread throws std::system_error, as
// when the system is out of threads or memory) while it lives: the default stack size of new
// threads is set beyond what the address space holds. The old default is restored on destruction.
// Threads started with a stack size of their own are not affected.

#include <pthread.h>

#include <cstddef>

namespace qvtest {

class ThreadStartFailure {
public:
    ThreadStartFailure() {
        if (pthread_getattr_default_np(&old_) != 0) return;
        pthread_attr_t huge;
        if (pthread_getattr_default_np(&huge) != 0) return;
        active_ = pthread_attr_setstacksize(&huge, std::size_t{1} << 62) == 0 &&
                  pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~ThreadStartFailure() {
        if (active_) pthread_setattr_default_np(&old_);
        pthread_attr_destroy(&old_);
    }
    ThreadStartFailure(const ThreadStartFailure&) = delete;
    ThreadStartFailure& operator=(const ThreadStartFailure&) = delete;
    bool active() const { return active_; }

private:
    pthread_attr_t old_{};
    bool active_ = false;
};

}  // namespace qvtest

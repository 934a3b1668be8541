#include "foundation/parked_helpers.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Helpers past this many are never started, however many CPUs the process may use.
constexpr int kMostHelpers = 15;

// One spread's chunks; lives on its caller's stack and is under the pool's mutex.
struct SpreadJob {
    const std::function<void(int)>* body = nullptr;
    int count = 0;
    int next = 0;       // the first chunk no thread has taken
    int finished = 0;   // chunks whose calls returned
    int helpers = 0;    // helpers working on it now
    int mostHelpers = 0;
    std::exception_ptr failure;
};

class ParkedHelpers {
public:
    ~ParkedHelpers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    void Spread(int count, int most, const std::function<void(int)>& body) {
        SpreadJob job;
        job.body = &body;
        job.count = count;
        int wanted = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            wanted = std::min({most - 1, count - 1, kMostHelpers});
            while (static_cast<int>(threads_.size()) < wanted) {
                try {
                    threads_.emplace_back([this] { HelperLoop(); });
                } catch (const std::system_error&) {
                    break;  // a helper that cannot be started is simply not there
                }
            }
            job.mostHelpers = std::min(wanted, static_cast<int>(threads_.size()));
            if (job.mostHelpers > 0) jobs_.push_back(&job);
        }
        for (int k = 0; k < job.mostHelpers; ++k) wake_.notify_one();
        std::unique_lock<std::mutex> lock(mutex_);
        TakeChunks(job, lock);
        done_.wait(lock, [&] { return job.finished == job.count; });
        if (job.failure) std::rethrow_exception(job.failure);
    }

private:
    // Runs chunks of `job` until none is left to take; the lock is held on entry and on return.
    void TakeChunks(SpreadJob& job, std::unique_lock<std::mutex>& lock) {
        while (job.next < job.count) {
            const int chunk = job.next++;
            if (job.next == job.count) Unqueue(job);
            lock.unlock();
            std::exception_ptr failure;
            try {
                (*job.body)(chunk);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            if (failure && !job.failure) job.failure = failure;
            if (++job.finished == job.count) done_.notify_all();
        }
    }

    void Unqueue(const SpreadJob& job) {
        const auto at = std::find(jobs_.begin(), jobs_.end(), &job);
        if (at != jobs_.end()) jobs_.erase(at);
    }

    // The first queued job that takes another helper, or nullptr.
    SpreadJob* Open() const {
        for (SpreadJob* job : jobs_) {
            if (job->helpers < job->mostHelpers) return job;
        }
        return nullptr;
    }

    void HelperLoop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || Open() != nullptr; });
            if (stop_) return;
            SpreadJob& job = *Open();
            ++job.helpers;
            TakeChunks(job, lock);
            // The job still stands: this thread counted its last chunk and has held the lock
            // since, and the job's caller returns only under the lock.
            --job.helpers;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;  // helpers: a job was queued or the pool stops
    std::condition_variable done_;  // callers: a job's last chunk returned
    std::vector<SpreadJob*> jobs_;  // jobs with chunks left to take, in the order queued
    std::vector<std::thread> threads_;
    bool stop_ = false;
};

ParkedHelpers& Helpers() {
    static ParkedHelpers helpers;
    return helpers;
}

}  // namespace

void SpreadOverParkedHelpers(int count, int most, const std::function<void(int chunk)>& body) {
    if (count <= 0) return;
    if (most <= 1 || count <= 1) {
        for (int chunk = 0; chunk < count; ++chunk) body(chunk);
        return;
    }
    Helpers().Spread(count, most, body);
}

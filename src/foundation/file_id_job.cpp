#include "foundation/file_id_job.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

#include "foundation/allowed_cpus.h"

namespace {

// The hashing shared by the job's thread and its helpers. Items are claimed in order in batches of
// kQuickHashLanes; a finished item's signature is published through its ready flag (release), and
// the job's thread reads it after seeing the flag (acquire). The mutex and condition only wake the
// job's thread when it waits for an item a helper holds.
class SignatureAhead {
public:
    SignatureAhead(FileIdJob& job, const std::vector<FileIdWorkItem>& items)
        : job_(job), items_(items), signatures_(items.size()), ready_(new std::atomic<bool>[items.size()]) {
        for (std::size_t i = 0; i < items.size(); ++i) ready_[i].store(false, std::memory_order_relaxed);
    }

    // Starts up to `helpers` threads that hash until the items run out or the job stops.
    void StartHelpers(std::size_t helpers) {
        for (std::size_t i = 0; i < helpers; ++i) {
            try {
                threads_.emplace_back([this] {
                    while (HashNextBatch()) {
                    }
                });
            } catch (const std::exception& error) {
                std::printf("[Library] File id job hashes on fewer threads: %s\n", error.what());
                break;
            }
        }
    }

    // Stops the helpers after the file each has in hand and joins them.
    ~SignatureAhead() {
        stopped_.store(true, std::memory_order_release);
        for (std::thread& thread : threads_) thread.join();
    }

    // The signature of item `index` once it is hashed; hashes batches itself while any are left.
    // False when the job stopped before the item was hashed.
    bool Wait(std::size_t index, FileSignature& signature) {
        while (!ready_[index].load(std::memory_order_acquire)) {
            if (!Running()) return false;
            if (HashNextBatch()) continue;
            // The item is in a helper's hands: wait for its batch, looking at the stop flag now and then.
            std::unique_lock<std::mutex> lock(mutex_);
            finished_.wait_for(lock, std::chrono::milliseconds(20),
                               [&] { return ready_[index].load(std::memory_order_acquire); });
        }
        signature = signatures_[index];
        return true;
    }

private:
    bool Running() const {
        return job_.running.load(std::memory_order_acquire) && !stopped_.load(std::memory_order_acquire);
    }

    // Claims the next batch and hashes it; false when none is left or the job stopped. Every item of a
    // claimed batch is published, hashed or not, so nobody waits for it forever.
    bool HashNextBatch() {
        if (!Running()) return false;
        const std::size_t first = next_.fetch_add(kQuickHashLanes, std::memory_order_relaxed);
        if (first >= items_.size()) return false;
        const std::size_t count = std::min(kQuickHashLanes, items_.size() - first);
        const std::string* paths[kQuickHashLanes] = {};
        for (std::size_t k = 0; k < count; ++k) paths[k] = &items_[first + k].path;
        FileSignature signatures[kQuickHashLanes];
        QuickFileHashLanes(paths, count, signatures);
        for (std::size_t k = 0; k < count; ++k) {
            signatures_[first + k] = signatures[k];
            ready_[first + k].store(true, std::memory_order_release);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
        }
        finished_.notify_all();
        return true;
    }

    FileIdJob& job_;
    const std::vector<FileIdWorkItem>& items_;
    std::vector<FileSignature> signatures_;  // slot i written once, before ready_[i] is set
    std::unique_ptr<std::atomic<bool>[]> ready_;
    std::atomic<std::size_t> next_{0};  // the first item no thread has claimed
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::condition_variable finished_;
    std::vector<std::thread> threads_;
};

}  // namespace

void AssignFileIdsWorker(FileIdJob& job, const std::vector<FileIdWorkItem>& items, FileIdRegistry& registry) {
    try {
        SignatureAhead ahead(job, items);
        const std::size_t batches = (items.size() + kQuickHashLanes - 1) / kQuickHashLanes;
        ahead.StartHelpers(std::min(std::size_t(AllowedCpuCount()) - 1, batches > 0 ? batches - 1 : 0));
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!job.running.load(std::memory_order_acquire)) break;
            FileSignature signature;
            if (!ahead.Wait(i, signature)) break;
            // Registered after hashing: the registry is never locked while a file is read. A file
            // that cannot be read or given an id yields no result.
            if (signature.ok) {
                FileRef ref = GetOrCreateFileId(items[i].path, signature.hash, signature.size, registry);
                if (!ref.id.empty()) {
                    std::lock_guard<std::mutex> lock(job.resultMutex);
                    job.results.push_back(
                        FileIdResult{items[i].paletteName, items[i].path, ref.id, signature.hash, signature.size});
                }
            }
            job.done.fetch_add(1, std::memory_order_release);
        }
    } catch (const std::exception& error) {
        std::printf("[Library] File id job stopped: %s\n", error.what());
    }
    job.running.store(false, std::memory_order_release);
}

bool LaunchFileIdJob(FileIdJob& job, std::vector<FileIdWorkItem> items, FileIdRegistry& registry) {
    if (items.empty() || job.running.load(std::memory_order_acquire)) return false;
    if (job.thread.joinable()) job.thread.join();
    job.done.store(0, std::memory_order_relaxed);
    job.total.store(static_cast<int>(items.size()), std::memory_order_relaxed);
    job.running.store(true, std::memory_order_release);
    try {
        job.thread.Start([&job, &registry, work = std::move(items)] {
            AssignFileIdsWorker(job, work, registry);
        });
    } catch (const std::exception& error) {
        job.running.store(false, std::memory_order_release);
        std::printf("[Library] Could not start the file id job: %s\n", error.what());
        return false;
    }
    return true;
}

void StopFileIdJob(FileIdJob& job) {
    job.running.exchange(false, std::memory_order_acq_rel);
    if (job.thread.joinable()) job.thread.join();
}

std::vector<FileIdResult> TakeFileIdResults(FileIdJob& job) {
    std::vector<FileIdResult> taken;
    std::lock_guard<std::mutex> lock(job.resultMutex);
    taken.swap(job.results);
    return taken;
}

#include "foundation/file_id_job.h"

#include <cstdio>
#include <exception>
#include <utility>

void AssignFileIdsWorker(FileIdJob& job, const std::vector<FileIdWorkItem>& items, FileIdRegistry& registry) {
    try {
        for (const FileIdWorkItem& item : items) {
            if (!job.running.load(std::memory_order_acquire)) break;
            std::uint64_t hash = 0;
            std::uint64_t size = 0;
            // Hashed before the registry is locked; a file that cannot be read or given an id yields
            // no result.
            if (QuickFileHash(item.path, hash, size)) {
                FileRef ref = GetOrCreateFileId(item.path, hash, size, registry);
                if (!ref.id.empty()) {
                    std::lock_guard<std::mutex> lock(job.resultMutex);
                    job.results.push_back(FileIdResult{item.paletteName, item.path, ref.id, hash, size});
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
        job.thread = std::thread([&job, &registry, work = std::move(items)] {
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

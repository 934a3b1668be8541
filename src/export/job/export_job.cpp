/*
 * Runs a callable on one POSIX thread and publishes its outcome through the shared job. The
 * callable travels as a heap object whose ownership passes to the new thread. Exceptions are
 * stopped at two levels: the wrapper built at the start turns them into a failed job, and the
 * thread entry only logs what still escapes.
 */
#include "export/job/export_job.h"

#include <cstdio>
#include <memory>
#include <utility>

namespace {

constexpr std::size_t kStatusBytes = 255;

// The longest prefix of at most `limit` bytes that does not end inside a UTF-8 sequence.
std::size_t Utf8Prefix(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    // The byte at `end` is the first one dropped; if it continues a sequence, the cut moves back
    // to that sequence's lead byte. With limit 255 and a three-byte character at 254 to 256, 254
    // bytes are kept.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

}  // namespace

void JoinExportThread(ExportJob& job) {
    if (!job.threadJoinable || pthread_equal(job.thread, pthread_self())) return;
    // This thread would answer the worker's question; while it waits here no one can.
    WithdrawExportReplaceQuestion(job.replaceQuestion);
    pthread_join(job.thread, nullptr);
    job.thread = pthread_t{};
    job.threadJoinable = false;
}

std::string ExportStatusText(ExportJob& job) {
    std::lock_guard<std::mutex> lock(job.statusMutex);
    return job.statusText;
}

void SetExportStatusText(ExportJob& job, const std::string& text) {
    std::lock_guard<std::mutex> lock(job.statusMutex);
    job.statusText.assign(text, 0, Utf8Prefix(text, kStatusBytes));
}

void FinishExportJob(ExportJob& job, bool failed) {
    job.failed.store(failed, std::memory_order_release);
    job.done.store(true, std::memory_order_release);
}

void* ExportThreadProc(void* body) {
    std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
    try {
        (*owned)();
    } catch (...) {
        std::printf("[Export] the export thread stopped on an error\n");
    }
    return nullptr;
}

void EndExportJobOnThrow(ExportJob& job) {
    if (job.done.load(std::memory_order_acquire)) return;
    // Setting the text can itself throw when memory is short; that is swallowed so that `done` is
    // still stored below.
    try {
        SetExportStatusText(job, "Export FAILED - an internal error");
    } catch (...) {
    }
    FinishExportJob(job, true);
}

bool StartExportWorker(ExportJob& job, std::function<void()> body, std::size_t stackBytes) {
    // The worker's edge: whatever the body throws ends the job failed, never the program.
    auto owned = std::make_unique<std::function<void()>>([&job, body = std::move(body)] {
        try {
            body();
        } catch (...) {
            EndExportJobOnThrow(job);
        }
    });
    pthread_attr_t attributes;
    bool started = false;
    if (pthread_attr_init(&attributes) == 0) {
        // `owned` keeps the callable until the thread exists, so a failure of either call leaves
        // it to be freed here.
        if (pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
            pthread_create(&job.thread, &attributes, ExportThreadProc, owned.get()) == 0) {
            owned.release();  // the worker frees it
            started = true;
        }
        pthread_attr_destroy(&attributes);
    }
    job.threadJoinable = started;
    if (started) return true;
    job.thread = pthread_t{};
    owned.reset();
    std::printf("[Export] the export thread could not be started\n");
    SetExportStatusText(job, "Export FAILED - the export thread could not be started");
    // No thread runs here, yet `done` is set as a worker would set it; with `threadJoinable`
    // false, a later join returns at once.
    FinishExportJob(job, true);
    return false;
}

/*
 * Drives one export from start to join on the calling thread, following the worker through the
 * job's atomic flags.
 */
#include "support/export_job_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qvtest {

bool RunExportJobToEnd(ExportJob& job, const ExportJobSettings& settings, std::string& log,
                       const std::function<void()>& whileRunning) {
    job.running.store(true);
    job.done.store(false);
    job.failed.store(false);
    testing::internal::CaptureStdout();
    const bool started = StartExportJob(job, settings);
    if (started) {
        if (whileRunning) whileRunning();
        while (!job.done.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        JoinExportThread(job);
    }
    // Reached after a failed start too: gtest allows one stdout capture at a time, so none may
    // stay open.
    log = testing::internal::GetCapturedStdout();
    job.running.store(false);
    return started;
}

}  // namespace qvtest

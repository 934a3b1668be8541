#include "export/job/export_job.h"

void JoinExportThread(ExportJob& job) {
    if (!job.thread.joinable() || job.thread.get_id() == std::this_thread::get_id()) return;
    job.thread.join();
}

std::string ExportStatusText(ExportJob& job) {
    std::lock_guard<std::mutex> lock(job.statusMutex);
    return job.statusText;
}

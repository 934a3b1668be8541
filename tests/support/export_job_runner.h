#pragma once
// Runs the export job on its worker thread to its end, as the export panel does, with the job's
// printed log captured.

#include <functional>
#include <string>

#include "app/engine/export_job_run.h"

namespace qvtest {

// Starts the job through the program's one start (StartExportJob, RunExportJob), runs `whileRunning` (when given) on this thread once it has started, as
// the UI's frames do, waits for done and joins. The job's log goes into `log`. False when the worker
// did not start.
bool RunExportJobToEnd(ExportJob& job, const ExportJobSettings& settings, std::string& log,
                       const std::function<void()>& whileRunning = {});

}  // namespace qvtest

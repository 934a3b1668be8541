#pragma once
// Where one export lands: the AAF's session folder takes the WAVs too, so that an export is one
// folder beside its essence.

#include <string>

#include "export/job/export_job_settings.h"

// The export's name: `baseName`, else the last folder of `outDir`, else "Quorvane". It names the AAF
// session folder and the AAF file.
std::string ExportSessionName(const std::string& baseName, const std::string& outDir);

// The folder an export delivers into: with the AAF on, the AAF's session folder (`outDir` "/" the
// export name), which then takes the WAVs too; otherwise `outDir`.
std::string ExportDeliveryFolder(const ExportJobSettings& settings);

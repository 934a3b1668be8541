#pragma once
// Starting an export: the target from the save dialog, the snapshot of every export setting, the
// reset of the one ExportJob and the worker that runs the job.
//
// Design note: the hand-off. The UI thread takes the snapshot at the click and moves it into the
// worker's callable; from then on the job owns it and no later edit of a setting reaches it. The
// job is reset before the worker starts (`running` last), so the footer and the tab see the new run
// at once. A worker that cannot be started leaves the job idle again (`running` and `done` clear,
// `failed` and its status text kept) and shows the failure toast at once: the Export button is never
// left disabled by a run that never began.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/engine/export_job_run.h"
#include "export/job/export_job.h"
#include "export/job/export_job_settings.h"

struct AppState;
struct ProjectDocumentFields;

// The base name used when the chosen path ends without one.
constexpr const char* kDefaultExportBaseName = "Quorvane";

// The chosen path's folder (the path itself when it has no folder part) and its last component as
// typed ("Quorvane" when that is empty).
void SplitExportPath(const std::string& path, std::string& outDir, std::string& baseName);

// Whether the work area limits an export: both ends set and the out after the in.
bool HasExportWorkArea(float workIn, float workOut);

// Every field of the job's settings from the preferences, the project and the chosen path.
ExportJobSettings CollectExportJobSettings(const AppState& app, const ProjectDocumentFields& document,
                                           const std::string& path);

// The Export button's click (UI thread): asks the exportSaveDialog hook for the target; a cancelled
// dialog, a running export or a missing hook start nothing. Otherwise resets the job and starts
// RunExportJob on the program's ExportJob through StartExportJob (the document copied here, the
// worker with 8 MiB of stack), which asks, through the Export tab, before it replaces any file; true
// when the worker started.
bool StartExport();

// StartExport with the job body and the worker's stack size given: tests watch the settings the
// worker receives and make the thread start fail.
bool StartExportWith(const ExportJobBody& run, std::size_t stackBytes = kExportThreadStackBytes);

// The finished callback: "Export cancelled - nothing was written" when the user cancelled at the
// replace question, "Export failed" when the job failed, else "Export complete", followed by
// " - in " and the short form of `folder` when one is given, and by the verdict's note of a sidecar
// that could not be written (then not in the colour of success), for 5 seconds.
void ShowExportResultToast(const std::string& folder = std::string());

// The running export's question about the files its names would replace, as the Export tab shows
// it: false when none is asked. UI thread.
bool PendingExportReplaceFiles(std::vector<std::string>& files);

// The question's buttons (UI thread): Replace, Keep both (the new files take free names beside the
// old ones) or Cancel (nothing is written).
void AnswerExportReplace(ExportReplaceChoice choice);

#pragma once
// The export job: the run on the worker thread that prepares the session, builds the iXML texts
// every exported file embeds, fits the session to the bus declarations, writes the AAF and the
// enabled WAV kinds and the delivery report, records every written file in the ledger and leaves
// the verdict (status text, `failed`, `done`) in the ExportJob.
//
// Design note: one door. Every export starts through StartExportJob, the Export button's own path
// as well: it relinks moved sources (which rewrites events' pinned files) and copies the project's
// fields (events, user shapes, banned files, scenes, bus layout and settings) on the calling UI
// thread before the worker exists, since the UI reads and edits those without a lock. The worker,
// once it has bound and restored the Voices, copies the layers again under their mutex and, under
// the engine mutex, the engine values the ledger records; everything after reads those copies, so an
// edit of the document made while the job runs can no longer reach its files. The engine's Voices
// are too large to copy: the job reads them without the engine mutex while `running` is set, and
// relies on the UI leaving them alone then (the command filter, the setters that refuse while an
// export runs, the timeline's editing switch, the refused busy tasks and event deletions, and the
// paused voice eviction). It restores evicted Voices itself first (RestoreEvictedVoices takes the
// engine mutex).
//
// Design note: the worker's edge. Nothing thrown inside the run leaves the worker: RunExportJob
// catches every exception (an allocation that fails on a long session, a file step that throws),
// removes the files the run had listed, records no prints, and ends the job failed with the reason
// in its status. The step that was writing rolls its own files back as the exception leaves it.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "export/job/export_delivery_folder.h"
#include "export/job/export_job.h"
#include "export/job/export_job_settings.h"
#include "export/plan/delivery_plan.h"
#include "project/project_document.h"
#include "provenance/ledger/print_recording.h"

// What the job reads in place of the live document and engine values (see the note above).
struct ExportJobInputs {
    ProjectDocumentFields document;
    PrintLiveValues live;
};

// The delivery outcome of a run that every print of the export records.
struct PrintDeliverySummary {
    std::string deliveryTemplate;  // "bus declarations" when the plan is fitted, else empty
    std::string report;            // the plan's report when fitted, else empty
    int sourceTracks = 0;
    int deliveredTracks = 0;
    int folds = 0;
    int deferred = 0;
};

// The note the verdict ends with when the export's provenance sidecar could not be written (a full
// disk, its name taken), followed by the sidecar's name.
inline constexpr char kSidecarNotWrittenNote[] = "provenance sidecar not written: ";

// The summary of a delivery plan.
PrintDeliverySummary SummarisePrintDelivery(const DeliveryPlan& plan);

// The whole export on the calling thread (the export worker) from `settings` and the document copied
// at the start; reports through `job` and the export failure reason, and never throws.
void RunExportJob(const ExportJobSettings& settings, ExportJob& job, ExportJobInputs& inputs);

// The final status: "AAF export FAILED - ..." when the AAF failed (`files` counts what else the run
// wrote), else "Export FAILED - %d file%s written - <kinds>" when WAV kinds failed beside files that
// were written, else "Export complete - ..." with the plan's figures when files were written, else
// "Export FAILED - no files were written", each quoting `reason` when there is one. `failedKinds`
// holds "<kind>: <reason>" for each WAV kind that failed; the AAF rows name them after the reason.
std::string ExportVerdictText(bool aafFailed, int files, const DeliveryPlan& plan, const std::string& reason,
                              const std::vector<std::string>& failedKinds = {});

// What runs on the worker: RunExportJob in the program, a stand-in in tests of the start.
using ExportJobBody = std::function<void(const ExportJobSettings&, ExportJob&, ExportJobInputs&)>;

// The one start of an export (UI thread): relinks the sources and copies the document here, then runs
// `body` with `settings` and that copy on the job's worker (`stackBytes` of stack). The caller has
// reset the job and set `running` first. False when the thread could not be created; the job then
// ends at once as failed (see StartExportWorker).
bool StartExportJob(ExportJob& job, ExportJobSettings settings, const ExportJobBody& body = RunExportJob,
                    std::size_t stackBytes = kExportThreadStackBytes);

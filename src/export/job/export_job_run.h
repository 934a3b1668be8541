#pragma once
// The export job: the run on the worker thread that prepares the session, builds the iXML texts
// every exported file embeds, fits the session to the bus declarations, writes the AAF and the
// enabled WAV kinds and the delivery report, records every written file in the ledger and leaves
// the verdict (status text, `failed`, `done`) in the ExportJob.
//
// Design note: what the job reads. StartExportThread relinks moved sources (which rewrites events'
// pinned files) and copies the project's fields (events, user shapes, banned files, scenes, bus
// layout and settings) on the calling UI thread before the worker exists, since the UI reads and
// edits those without a lock. The worker, once it has bound and restored the Voices, copies the
// layers again under their mutex and, under the engine mutex, the engine values the
// ledger records; everything after reads those copies, so an edit of the document made while the
// job runs can no longer reach its files. The engine's
// Voices are too large to copy: the job reads them without the engine mutex while `running` is
// set, and relies on the UI leaving them alone then (the command filter, the timeline's editing
// switch, the refused busy tasks and event deletions, and the paused voice eviction). It restores
// evicted Voices itself first (RestoreEvictedVoices takes the engine mutex).

#include <string>
#include <vector>

#include "export/job/export_job.h"
#include "export/job/export_job_settings.h"
#include "export/plan/delivery_plan.h"

// The delivery outcome of the run, filled just before the ledger is written and cleared right
// after, so that every print of the export records it. Export worker only.
struct LastDeliverySummary {
    std::string deliveryTemplate;  // "bus declarations" when the plan is fitted, else empty
    std::string report;            // the plan's report when fitted, else empty
    int sourceTracks = 0;
    int deliveredTracks = 0;
    int folds = 0;
    int deferred = 0;
};
extern LastDeliverySummary lastDeliverySummary;

// The whole export on the calling thread (the export worker) from `settings`; reports through
// `job` and the export failure reason.
void RunExportJob(const ExportJobSettings& settings, ExportJob& job);

// The final status: "AAF export FAILED - ..." when the AAF failed (`files` counts what else the run
// wrote), else "Export FAILED - %d file%s written - <kinds>" when WAV kinds failed beside files that
// were written, else "Export complete - ..." with the plan's figures when files were written, else
// "Export FAILED - no files were written", each quoting `reason` when there is one. `failedKinds`
// holds "<kind>: <reason>" for each WAV kind that failed; the AAF rows name them after the reason.
std::string ExportVerdictText(bool aafFailed, int files, const DeliveryPlan& plan, const std::string& reason,
                              const std::vector<std::string>& failedKinds = {});

// Starts RunExportJob with a copy of `settings` on the job's worker (8 MiB stack). The caller has
// reset the job and set `running` first. False when the thread could not be created; the job then
// ends at once as failed (see StartExportWorker).
bool StartExportThread(ExportJob& job, ExportJobSettings settings);

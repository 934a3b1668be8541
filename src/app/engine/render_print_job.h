#pragma once
// What a bounce or a variation run hands to the ledger for its prints: a copy of the open project's
// fields and the live mix values, taken once when the work starts, so that recording reads nothing
// live.

#include "project/project_document.h"
#include "provenance/ledger/print_recording.h"

struct RenderPrintJob {
    ProjectDocumentFields document;  // job.document points here
    PrintJobSnapshot job;

    RenderPrintJob() = default;
    RenderPrintJob(const RenderPrintJob&) = delete;
    RenderPrintJob& operator=(const RenderPrintJob&) = delete;
};

// Fills `out` from the open project (under the layers mutex), the engine (under its mutex), the
// library's folders and the per-user folder. The UI thread, or the busy-task worker while the UI
// leaves the project alone.
void CaptureRenderPrintJob(RenderPrintJob& out);

#pragma once
// The event context menu's request of a variation export, which the main window's busy-task step
// then starts (app/frame/busy_task_requests.h).

// Copies the selection into variationEvents, cleans variationName as the suggested name is cleaned
// (so a typed name cannot lead out of the variations folder), resolves variationFolder from it,
// raises variationExportRequested and saves the preferences. UI thread.
void QueueVariationExport();

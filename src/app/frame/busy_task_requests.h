#pragma once
// The requests that the main window turns into busy tasks: a build, an audio update, a Bed load and
// a variation export. Each waits in its request field until nothing runs that would refuse it.
// UI thread, once per frame at its step.

struct AppState;
struct MixEngine;
struct ProjectDocument;

// Audio update: when rebuildRequested is set and neither a busy task nor an export runs, clears it
// and starts "Updating audio…".
void TakeAudioUpdateRequest(AppState& app);

// Bed load: when pendingBedEvent >= 0 and no busy task runs, takes it (-1) and, for an existing
// event, starts "Loading bed…" (not cancellable, no bar).
void TakeBedLoadRequest(AppState& app, const ProjectDocument& document);

// Variation export: when requested, no busy task and no picture read runs, clears the request and
// starts "Rendering %d variations…" with varCount (cancellable, bar from 0).
void TakeVariationExportRequest(AppState& app);

// Build: when a mode is pending and neither a busy task, an export nor the picture read runs, resets
// the request, leaves the Trace tab for Events, unlocks every event for kUnlockAndBuildAll and starts
// "Building…" (kBuildAll) or "Rebuilding…" (the others) with the work area. kBuildAll and
// kUnlockAndBuildAll run as a live build with the engine's and the document's counters reset;
// kBuildEventList as a live partial build with its count; kRebuildOneEvent under the modal overlay.
// Two requests before this step start one build: the later fields.
void TakeBuildRequest(AppState& app, ProjectDocument& document, MixEngine& engine);

// The task bodies. The Bed load refreshes the event and seeks the engine to the playhead it was
// started with.
void RunLoadBedTask(int eventIndex, double playhead);
void RunExportVariationsTask();

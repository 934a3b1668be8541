#pragma once
// Re-rendering every layer into the engine as the busy task, after edits that change how layers
// sound but not which sounds they use, and when the voice mapping was found broken.

// Starts the busy task with message (no Cancel button, no progress bar) that re-renders every layer
// (RenderAllLayers(refresh)) and then moves the engine's play position to the application's playhead
// as it was when the task started. False when another task runs: callers that may meet one raise
// the busy task's rebuildRequested instead.
bool RebuildCacheAsync(const char* message, bool refresh = false);

// The body of that task, on the worker: the re-render, the seek, then the busy task's done flag.
void RebuildCacheCompletion(bool refresh, double playheadSeconds);

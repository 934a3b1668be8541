#pragma once
// Re-rendering every layer into the engine as the busy task.

// Starts the busy task with message that re-renders every layer into the engine and then moves the
// engine's play position to the application's playhead. False when it could not start.
bool RebuildCacheAsync(const char* message);

#pragma once
// Ending the picture read when the project changes.

struct AppState;

// Stops a running picture read and clears its frames and events, the maximum composite and the
// view scales.
void StopAndResetTraceAnalysis(AppState& app);

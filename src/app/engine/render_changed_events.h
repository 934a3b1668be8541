#pragma once
// The body of the build task: bringing layers and voices up to date for a build request.

#include <vector>

#include "app/state/busy_task.h"

// What the main window captures from a build request for the task.
struct BuildJob {
    int mode = kBuildNone;       // a BuildMode; kUnlockAndBuildAll comes with the events unlocked
    int eventIndex = -1;         // kRebuildOneEvent
    std::vector<int> eventList;  // kBuildEventList
    float rangeIn = -1.0f;       // the work area in seconds, -1 and -1 when none is set
    float rangeOut = -1.0f;
    bool full = false;           // kBuildAll and kUnlockAndBuildAll
    double playhead = 0.0;       // the application's playhead (seconds) when the job was made
};

// Runs on the busy-task worker; sets the busy task's done flag when it returns. kBuildAll and
// kUnlockAndBuildAll are the full build; kRebuildOneEvent and kBuildEventList regenerate the named
// events, run the deconfliction post-pass and render only those events again (an empty list
// regenerates every unlocked event and renders every layer), then bring the other voices in line
// and move the engine to the playhead.
// With QV_RENDER_TIMING set, kBuildEventList prints one "[RenderTiming] INCREMENTAL" line to standard error.
void RenderChangedEvents(const BuildJob& job);

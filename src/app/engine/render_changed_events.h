#pragma once
// The body of the build task: bringing layers and voices up to date for a build request.

#include <vector>

// What the main window captures from a build request for the task.
struct BuildJob {
    int mode = 0;                // 1 build all, 2 rebuild all (already unlocked), 3 one event, 4 a list
    int eventIndex = -1;         // mode 3
    std::vector<int> eventList;  // mode 4
    float rangeIn = -1.0f;       // the work area in seconds, -1 and -1 when none is set
    float rangeOut = -1.0f;
    bool full = false;           // modes 1 and 2
    double playhead = 0.0;       // the application's playhead (seconds) when the job was made
};

// Runs on the busy-task worker; sets the busy task's done flag when it returns. Modes 1 and 2 are the
// full build; mode 3 and mode 4 regenerate the named events, run the deconfliction post-pass and
// render only those events again (mode 4 with an empty list regenerates every unlocked event and
// renders every layer), then bring the other voices in line and move the engine to the playhead.
// With QV_RENDER_TIMING set, mode 4 prints one "[RenderTiming] INCREMENTAL" line to standard error.
void RenderChangedEvents(const BuildJob& job);

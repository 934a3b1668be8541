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
};

// Runs on the busy-task worker; sets the busy task's done flag when it returns.
void RenderChangedEvents(const BuildJob& job);

#include "app/render_changed_events.h"

#include <cstdio>

#include "app/app_state.h"
#include "app/globals.h"

// Interim: says "not available" and ends the task until layer generation and the render passes land.
void RenderChangedEvents(const BuildJob& job) {
    std::fprintf(stderr, "[Audio] Building is not available yet (mode %d)\n", job.mode);
    gApp.busyTask.done.store(true);
}

#include "app/picture/trace_analysis_reset.h"

#include <chrono>
#include <thread>

#include "app/picture/picture_read_worker.h"
#include "app/state/app_state.h"

void StopAndResetTraceAnalysis(AppState& app) {
    if (app.pictureReadRunning.load()) {
        app.busyTask.cancelRequested.store(true);
        while (app.pictureReadRunning.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The read's worker, or a busy task's that has finished; a running busy task is not waited for.
    if (app.busyTask.worker.joinable() && !app.busyTask.busy.load()) app.busyTask.worker.join();
    DropFinishedPictureRead();
    TraceAnalysis& trace = app.traceAnalysis;
    trace.frames.clear();
    trace.events.clear();
    trace.valid = false;
    trace.maxComposite = 0;
    trace.viewScale = 1.0f;
    trace.viewScale2 = 1.0f;
}

#include "app/state/app_state.h"

#include <new>

#include "export/job/export_job.h"

// Declared in app/state/globals.h, which includes this file's header and so is not included here.
AppState gApp;

void InitAppState(AppState& app) {
    // A joinable thread must not be destroyed; stop the busy worker before the record is rebuilt.
    HeldThread& worker = app.busyTask.worker;
    if (worker.joinable()) {
        app.busyTask.cancelRequested.store(true);
        if (worker.IsCurrentThread()) {
            worker.detach();
        } else {
            worker.join();
        }
    }
    JoinExportThread(app.exportJob);
    app.~AppState();
    ::new (&app) AppState();
}

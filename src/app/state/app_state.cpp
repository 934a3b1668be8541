#include "app/state/app_state.h"
#include "app/state/globals.h"

#include <new>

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

#include "support/busy_task_runner.h"

#include <chrono>
#include <thread>

#include "app/engine/busy_task_control.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"

namespace qvtest {

bool RunBusyTaskToEnd(const std::function<void()>& whileRunning) {
    if (!gApp.busyTask.busy.load()) return false;
    StartBusyWorker(gApp);
    if (whileRunning) whileRunning();
    while (!gApp.busyTask.done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A task other than a build is held for a moment after done; a later clock ends it.
    double now = 0.0;
    while (AdvanceBusyTask(gApp, now) != BusyTaskPhase::Ended) now += 1.0;
    return true;
}

}  // namespace qvtest

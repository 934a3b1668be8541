#pragma once
// Headless programs and tests have no frame loop to run the busy task: this runs a begun task to
// its end the way the frame does (worker started, joined, task ended).

#include <functional>

namespace qvtest {

// When a busy task was begun: starts its worker, runs `whileRunning` (when given) on this thread as
// the UI's frames would meanwhile, waits for done and ends the task. True when a task ran.
bool RunBusyTaskToEnd(const std::function<void()>& whileRunning = {});

}  // namespace qvtest

#pragma once
// Headless programs and tests have no frame loop to run the busy task: this runs a begun task to
// its end the way the frame does (worker started, joined, task ended).

namespace qvtest {

// When a busy task was begun: starts its worker, waits for done and ends the task. True when a task
// ran.
bool RunBusyTaskToEnd();

}  // namespace qvtest

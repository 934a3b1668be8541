#include "app/background_threads.h"

#include <thread>

#include "app/app_state.h"

namespace {

void JoinIfJoinable(std::thread& thread) {
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

}  // namespace

void JoinBackgroundThreads() {
    // The video load, source probe, library scan, file-id and recipe preview threads join here,
    // in that order, ahead of the busy-task worker as their subsystems add them.
    gApp.busyTask.cancelRequested.store(true);
    JoinIfJoinable(gApp.busyTask.worker);
}

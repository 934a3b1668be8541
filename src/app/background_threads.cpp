#include "app/background_threads.h"

#include <thread>

#include "app/app_state.h"
#include "app/globals.h"
#include "app/video_load.h"
#include "app/weight_probe.h"
#include "library/folder_scan.h"
#include "library/sound_library.h"

namespace {

void JoinIfJoinable(std::thread& thread) {
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

}  // namespace

void JoinBackgroundThreads() {
    JoinVideoLoadThread();
    StopWeightProbe(gWeightProbe);
    StopLibraryScan(gLibrary);
    StopFileIdJob(gLibrary.fileIdJob);
    // The recipe preview thread joins here once recipe previews land.
    gApp.busyTask.cancelRequested.store(true);
    JoinIfJoinable(gApp.busyTask.worker);
    // A running export finishes its files rather than leaving them half written.
    JoinExportThread(gApp.exportJob);
}

/*
 * Shuts down the program's workers one after another, each through its own stop or join call. The
 * calling thread blocks until they have finished.
 */
#include "app/engine/background_threads.h"

#include "app/engine/recipe_previews.h"
#include "app/engine/weight_probe.h"
#include "app/picture/video_load.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "library/records/sound_library.h"
#include "library/scan/folder_scan.h"

namespace {

void JoinIfJoinable(HeldThread& worker) {
    if (worker.joinable() && !worker.IsCurrentThread()) worker.join();
}

}  // namespace

void JoinBackgroundThreads() {
    JoinVideoLoadThread();
    StopWeightProbe(gWeightProbe);
    StopLibraryScan(gLibrary);
    StopFileIdJob(gLibrary.fileIdJob);
    JoinRecipePreviewThread();
    // Set before the join: a task that watches the flag can then end early instead of holding up
    // the quit until its work is complete.
    gApp.busyTask.cancelRequested.store(true);
    JoinIfJoinable(gApp.busyTask.worker);
    // A running export finishes its files rather than leaving them half written.
    JoinExportThread(gApp.exportJob);
}

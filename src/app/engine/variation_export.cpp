#include "app/engine/variation_export.h"

#include <cstdio>

#include "app/state/app_state.h"
#include "app/state/globals.h"

// Interim: says "not available" and ends the task until the variation export lands.
void ExportVariations() {
    std::fprintf(stderr, "[Audio] Exporting variations is not available yet\n");
    gApp.busyTask.done.store(true);
}

#include "app/engine/rebuild_cache.h"

#include "app/engine/busy_task_control.h"
#include "app/engine/render_passes.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"

bool RebuildCacheAsync(const char* message, bool refresh) {
    // The playhead is taken here: the worker must not read the UI's fields.
    const double playhead = gApp.playhead;
    return BeginBusyTask(message, [refresh, playhead] { RebuildCacheCompletion(refresh, playhead); }, false, -1.0f);
}

void RebuildCacheCompletion(bool refresh, double playheadSeconds) {
    RenderAllLayers(refresh);
    SeekEngine(gEngine, playheadSeconds);
    gApp.busyTask.done.store(true);
}

/*
 * Forwards the AAF step to one global callable; while that is empty, the step fails with a
 * recorded reason.
 */
#include "export/job/export_aaf_hook.h"

#include "export/wav/export_failure.h"

std::function<bool(const AafExportArgs&)> exportAafHook;

bool RunExportAafStep(const AafExportArgs& args) {
    if (!exportAafHook) {
        SetExportFailureReason("AAF export is not available yet");
        return false;
    }
    return exportAafHook(args);
}

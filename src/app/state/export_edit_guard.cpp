/*
 * Answers edit requests from the export's running flag; a caller has to drop its edit when the
 * result is true.
 */
#include "app/state/export_edit_guard.h"

#include "app/state/app_state.h"
#include "app/state/status_toast.h"

namespace {

constexpr float kEditDuringExportToastSeconds = 3.0f;

}  // namespace

bool EditRefusedByExport(AppState& app) {
    if (!app.exportJob.running.load()) return false;
    ShowStatusToast(app.statusToast, kEditDuringExportToast, kEditDuringExportToastSeconds, ToastTone::Refused);
    return true;
}

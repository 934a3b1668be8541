#include "app/edit/trace_curves.h"

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/status_toast.h"

// Interim: says "not available" and leaves the curves alone until the inspector's curve editors land.
void TraceCurvesFromPicture(Event&) {
    ShowStatusToast(gApp.statusToast, "Tracing the picture to curves is not available yet", 3.0f);
}

#include "app/engine/bounce_to_clip.h"

#include "app/state/app_state.h"
#include "app/state/globals.h"

// Interim: bounces are not available until the bounce render lands.
bool BounceToClip() {
    ShowStatusToast(gApp.statusToast, "Bounce to clip is not available yet", 3.0f);
    return false;
}

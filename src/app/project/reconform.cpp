#include "app/project/reconform.h"

#include "app/state/app_state.h"
#include "app/state/globals.h"

// Interim: says "not available" until the AAF reconform lands.
void StartAAFReconform(const std::string&) {
    ShowStatusToast(gApp.statusToast, "Reconform is not available yet.", 6.0f);
}

// Interim: no reconform runs until the AAF reconform lands, so there is no result to apply.
void ApplyReconformResult() { gApp.reconformReady.store(false, std::memory_order_release); }

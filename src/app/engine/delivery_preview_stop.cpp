/*
 * Switches the preview off and resets its hash before the engine mutex is taken to clear the
 * voices.
 */
#include "app/engine/delivery_preview_stop.h"

#include <mutex>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"

int gDeliveryPreviewHash = -1;

void StopDeliveryPreview() {
    gApp.deliveryPreview = false;
    gDeliveryPreviewHash = -1;
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    ClearPreviewVoices(gEngine);
}

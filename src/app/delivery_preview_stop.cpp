/*
 * Resets the UI thread's preview state without a lock, then holds the engine mutex while clearing
 * voices.
 */
#include "app/delivery_preview_stop.h"

#include <mutex>

#include "app/app_state.h"
#include "app/globals.h"
#include "audio/mix/mix_engine.h"

int gDeliveryPreviewHash = -1;

void StopDeliveryPreview() {
    gApp.deliveryPreviewShown = false;
    gDeliveryPreviewHash = -1;
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    ClearPreviewVoices(gEngine);
}

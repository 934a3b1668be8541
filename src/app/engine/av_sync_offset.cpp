/*
 * Adds the sync preference to the device's automatic compensation, both in milliseconds, and
 * returns seconds.
 */
#include "app/engine/av_sync_offset.h"

#include "app/engine/audio_output_settings.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/device/audio_device.h"

double GetAvSyncOffsetSeconds() {
    return gApp.avSyncOffsetMs * 0.001 + AutomaticCompensationMs(gDevice) * 0.001;
}

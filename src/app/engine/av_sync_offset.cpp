#include "app/engine/av_sync_offset.h"

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/device/audio_device.h"

double GetAvSyncOffsetSeconds() {
    double offset = gApp.avSyncOffsetMs * 0.001;
    if (gDevice.latencyFrames > 0) {
        const double rate = gDevice.deviceRate > 0 ? gDevice.deviceRate : 48000.0;
        offset += gDevice.latencyFrames / rate;
    }
    return offset;
}

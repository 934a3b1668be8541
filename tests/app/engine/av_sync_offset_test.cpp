// The picture-to-sound offset: the preference plus the output latency of the device, when known.

#include "app/engine/av_sync_offset.h"

#include <gtest/gtest.h>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/device/audio_device.h"

namespace {

// The latency in frames is divided by the device rate: 4410 / 44100 = 0.1 s on top of 10 ms gives
// 0.110. A negative latency adds nothing, and a rate of 0 is replaced by 48000, so 960 frames are
// 0.020 s.
TEST(AvSyncOffset, IsThePreferencePlusTheDevicesLatency) {
    struct Case {
        const char* name;
        float offsetMs;
        int latencyFrames;
        int deviceRate;
        double seconds;
    };
    const Case cases[] = {
        {"preference alone", 40.0f, 0, 48000, 0.040},
        {"unknown latency", -15.0f, -1, 48000, -0.015},
        {"latency at the device rate", 10.0f, 4410, 44100, 0.110},
        {"latency of an unknown rate", 0.0f, 960, 0, 0.020},
    };
    // There is no fixture here, so the globals are saved and put back by hand. The loop uses
    // EXPECT, which lets a failed case still reach the restore.
    const int latencyWas = gDevice.latencyFrames;
    const int rateWas = gDevice.deviceRate;
    const float offsetWas = gApp.avSyncOffsetMs;
    for (const Case& c : cases) {
        gApp.avSyncOffsetMs = c.offsetMs;
        gDevice.latencyFrames = c.latencyFrames;
        gDevice.deviceRate = c.deviceRate;
        EXPECT_NEAR(GetAvSyncOffsetSeconds(), c.seconds, 1e-9) << c.name;
    }
    gDevice.latencyFrames = latencyWas;
    gDevice.deviceRate = rateWas;
    gApp.avSyncOffsetMs = offsetWas;
}

}  // namespace

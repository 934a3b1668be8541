/*
 * Turns the monitor preferences in gApp into a monitor format on gEngine and a channel count for
 * gDevice. The binaural preference wins over the layout preference, and plain stereo is what
 * remains. In the binaural and surround cases the format is stored before the channel count is
 * changed, so the reopened output finds it in place.
 */
#include "app/engine/monitor_setup.h"

#include <algorithm>
#include <mutex>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/device/audio_device.h"
#include "audio/device/output_stream.h"
#include "audio/mix/headphone_virtualizer.h"
#include "audio/mix/mix_engine.h"

namespace {

constexpr int kMonitorStereo = 0;  // OutputFormat
constexpr int kMonitor714 = 2;
constexpr int kDefaultEngineRate = 48000;

// Output channels of the chosen device: 2 without a valid choice or below 3, at most 12.
int DeviceChannelCount(const AudioDevice& device) {
    return std::clamp(SelectedDeviceChannels(device), 2, kMonitorChannels);
}

}  // namespace

int SelectedDeviceChannels(const AudioDevice& device) {
    const int index = device.selectedIndex;
    // Covers both no selection (a negative index) and an index past the end of the list.
    if (index < 0 || index >= static_cast<int>(device.devices.size())) return 2;
    return device.devices[index].outputChannels;
}

void SetUpHeadphoneMonitor(MixEngine& engine) {
    const int engineRate = engine.sampleRate.load();
    const int rate = engineRate > 0 ? engineRate : kDefaultEngineRate;
    static constexpr int kRoles714[kMonitorChannels] = {kRoleL,   kRoleR,   kRoleC,   kRoleLFE,
                                                            kRoleLs,  kRoleRs,  kRoleLrs, kRoleRrs,
                                                            kRoleLtf, kRoleRtf, kRoleLtr, kRoleRtr};
    {
        // The stream thread renders through the virtualiser.
        std::lock_guard<std::mutex> lock(engine.mutex);
        // Setup, reset and speaker count change under one lock, so a render holding the same mutex
        // cannot meet new filters with an old count.
        SetupHeadphoneVirtualizer(engine.virtualizer, kRoles714, rate);
        ResetHeadphoneVirtualizer(engine.virtualizer);
        SetupEarlyReflections(engine.reflections, rate);
        engine.virtualSpeakerCount = kMonitorChannels;
    }
    engine.monitorFormat.store(kMonitor714);
}

void SetUpMonitorFromPrefs() {
    AppState& app = gApp;
    AudioDevice& device = gDevice;
    const int deviceChannels = DeviceChannelCount(device);
    if (app.monitorBinaural) {
        SetUpHeadphoneMonitor(gEngine);
        SetMonitorChannelCount(device, deviceChannels);
        // Switched on last, once the virtualiser is prepared and the output has been reopened.
        gEngine.binaural.store(true);
    } else if (app.monitorLayout == 1 || app.monitorLayout == 2) {
        gEngine.monitorFormat.store(app.monitorLayout);
        SetMonitorChannelCount(device, app.monitorLayout == 1 ? 6 : 12);
        // device.channels tells what the reopen achieved. If 6 were asked for and 2 came back, the
        // format returns to stereo and the preference itself is reset to 0.
        if (device.channels <= 2) {
            gEngine.monitorFormat.store(kMonitorStereo);
            app.monitorLayout = 0;
        }
    } else {
        SetMonitorChannelCount(device, deviceChannels);
    }
}

/*
 * Looks up the stored channel map under the open device's key and copies it into the engine, entry
 * by entry.
 */
#include "app/engine/device_channel_map.h"

#include <algorithm>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/device/audio_device.h"

std::string DeviceChannelMapKey(const AudioDevice& device) {
    std::string name = "default";
    if (device.selectedIndex >= 0 && device.selectedIndex < static_cast<int>(device.devices.size())) {
        name = device.devices[device.selectedIndex].name;
    }
    // A device with 1 channel shares the "|2" key.
    return name + "|" + std::to_string(std::max(device.channels, 2));
}

void ApplyDeviceChannelMap(const AudioDevice& device, const ChannelMapTable& maps, MixEngine& engine) {
    const auto found = maps.find(DeviceChannelMapKey(device));
    for (int i = 0; i < kMonitorChannels; ++i) {
        // A stored {1, 0} swaps the first two channels and leaves channel 2 on 2.
        const bool stored = found != maps.end() && i < static_cast<int>(found->second.size());
        engine.channelMap[i].store(stored ? found->second[i] : i, std::memory_order_relaxed);
    }
}

void ApplyDeviceChannelMap() {
    ApplyDeviceChannelMap(gDevice, gApp.channelMaps, gEngine);
}

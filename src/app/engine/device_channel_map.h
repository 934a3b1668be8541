#pragma once
// The saved output channel map of the open device: which device channel each monitor channel
// plays on. Maps are stored per device key (name, "|", channel count) in the preferences.

#include <map>
#include <string>
#include <vector>

#include "audio/device/audio_device.h"
#include "audio/mix/mix_engine.h"

using ChannelMapTable = std::map<std::string, std::vector<int>>;

// The key of the open device: its listed name ("default" when the selection is not a listed
// device), "|", and max(channels, 2). A "|" inside the name is kept as it is.
std::string DeviceChannelMapKey(const AudioDevice& device);

// Sets every entry of the engine's channelMap from the device's stored map, or to its own index
// where the map has no entry.
void ApplyDeviceChannelMap(const AudioDevice& device, const ChannelMapTable& maps, MixEngine& engine);

// The same for the global device, the application's channel maps and the global engine.
void ApplyDeviceChannelMap();

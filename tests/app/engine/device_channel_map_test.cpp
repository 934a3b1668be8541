/*
 * Checks how an output device's channel map is looked up and applied. The selected device's name
 * and the open channel count form a key, the key finds a stored list of channels, and the list is
 * written into the engine's atomic map, with the identity filling whatever the list leaves out.
 * The first tests use local objects; the last one goes through the globals and has to clean them
 * up.
 */
#include "app/engine/device_channel_map.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/device/audio_device.h"
#include "support/document_globals.h"

namespace {

struct KeyCase {
    const char* name;
    std::vector<const char*> devices;
    int selectedIndex;
    int channels;
    const char* expectedKey;
};

TEST(DeviceChannelMap, KeyIsNameBarAndChannelCount) {
    const KeyCase cases[] = {
        {"listed device", {"Built-in", "Speakers"}, 1, 8, "Speakers|8"},
        {"a bar in the name stays", {"Out|A"}, 0, 2, "Out|A|2"},
        {"fewer than two channels count as two", {"Mono"}, 0, 1, "Mono|2"},
        {"closed stream counts as two", {"Out"}, 0, 0, "Out|2"},
        {"selection past the list", {"Out"}, 3, 6, "default|6"},
        {"negative selection", {"Out"}, -1, 2, "default|2"},
        {"no devices", {}, 0, 2, "default|2"},
    };
    for (const KeyCase& kc : cases) {
        auto device = std::make_unique<AudioDevice>();
        // The entry's own channel count is 2 throughout, while the first case expects 8 in its
        // key: the count comes from the device's channels field.
        for (const char* name : kc.devices) device->devices.push_back({0, name, false, 2});
        device->selectedIndex = kc.selectedIndex;
        device->channels = kc.channels;
        EXPECT_EQ(DeviceChannelMapKey(*device), kc.expectedKey) << kc.name;
    }
}

TEST(DeviceChannelMap, StoredEntriesThenIdentity) {
    auto device = std::make_unique<AudioDevice>();
    auto engine = std::make_unique<MixEngine>();
    device->devices.push_back({0, "Speakers", true, 8});
    device->channels = 8;
    const ChannelMapTable maps = {{"Speakers|8", {2, 3, 0}}, {"Speakers|2", {1, 0}}};

    ApplyDeviceChannelMap(*device, maps, *engine);
    // The three stored entries replace the first three channels and the rest keep their own index,
    // so 3 appears twice: the result need not be a permutation.
    const int expected[kMonitorChannels] = {2, 3, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    for (int i = 0; i < kMonitorChannels; ++i) EXPECT_EQ(engine->channelMap[i].load(), expected[i]) << i;

    // Maps for 8 and 2 channels of the same device are not borrowed, and the entries written above
    // must be overwritten.
    device->channels = 6;  // no map stored for this key: the identity
    ApplyDeviceChannelMap(*device, maps, *engine);
    for (int i = 0; i < kMonitorChannels; ++i) EXPECT_EQ(engine->channelMap[i].load(), i) << i;
}

TEST(DeviceChannelMap, GlobalFormReadsTheApplicationMaps) {
    ResetDocumentGlobals();
    gDevice.devices = {{0, "Desk", true, 2}};
    gDevice.selectedIndex = 0;
    gDevice.channels = 2;
    gApp.channelMaps["Desk|2"] = {1, 0};
    ApplyDeviceChannelMap();
    EXPECT_EQ(gEngine.channelMap[0].load(), 1);
    EXPECT_EQ(gEngine.channelMap[1].load(), 0);
    // Channel 2 lies past the two stored entries and falls back to its own index.
    EXPECT_EQ(gEngine.channelMap[2].load(), 2);
    // Empties the global device list and maps so that later tests in this process do not find
    // them.
    gDevice.devices.clear();
    gDevice.channels = 0;
    gApp.channelMaps.clear();
    ResetDocumentGlobals();
}

}  // namespace

// The stream thread of a running output against the UI thread reopening it for other rates and
// channel counts, loading channel maps and reading the diagnostics line. Built under
// ThreadSanitizer by scripts/test as well.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/engine/av_diagnostics.h"
#include "app/engine/device_channel_map.h"
#include "audio/device/audio_device.h"
#include "audio/device/output_stream.h"

namespace {

TEST(DeviceStreamThreads, ReopensWhileTheStreamThreadRenders) {
    auto engine = std::make_unique<MixEngine>();
    auto device = std::make_unique<AudioDevice>();
    std::atomic<bool> playing{true};
    std::atomic<int> calls{0};
    MixEngine* mix = engine.get();
    OpenAudioDeviceOn(
        *device, MakeNullBackend(44100, 4),
        [&calls](float* left, float* right, int frames) {
            std::fill_n(left, frames, 0.1f);
            std::fill_n(right, frames, 0.1f);
            calls.fetch_add(1);
        },
        &playing, 48000,
        [&calls, mix](float* output, int channels, int frames) {
            // Routes like the monitor output: reads the channel map the UI writes.
            std::fill_n(output, channels * frames, 0.0f);
            const int left = mix->channelMap[0].load(std::memory_order_relaxed);
            if (left >= 0 && left < channels) output[left] = 1.0f;
            calls.fetch_add(1);
        });
    ASSERT_TRUE(device->streamOpen);
    const ChannelMapTable maps = {{"No audio output|4", {3, 2, 1, 0}}};

    for (int round = 0; round < 12; ++round) {
        SetDeviceSampleRate(*device, round % 2 ? 44100 : 96000);
        SetMonitorChannelCount(*device, round % 3 ? 4 : 2);
        ApplyDeviceChannelMap(*device, maps, *engine);
        const std::string line = FormatAvDiagnostics(*device, *engine, 0.0f, PictureClock{});
        EXPECT_EQ(line.rfind("av[proj=", 0), 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    EXPECT_TRUE(device->streamOpen);
    EXPECT_TRUE(playing.load());
    CloseAudioDevice(*device);
    EXPECT_GT(calls.load(), 0);
}

}  // namespace

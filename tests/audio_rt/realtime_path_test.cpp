#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "audio/device/audio_device.h"
#include "audio/device/output_stream.h"
#include "stream_probe.h"

namespace {

struct PathCase {
    const char* name;
    int deviceRate;
    int deviceChannels;
    int requestedChannels;
};

// The stream thread of the silent output runs the real callback; past the warm-up neither the
// callback nor the render path may allocate, for the stereo and the interleaved path, with and
// without rate conversion.
TEST(RealtimePath, NoAllocationOnTheStreamThreadInSteadyState) {
    const PathCase cases[] = {
        {"stereo, equal rates", 48000, 2, 2},
        {"stereo, converted", 44100, 2, 2},
        {"four channels, equal rates", 48000, 4, 4},
        {"four channels, converted", 96000, 4, 4},
    };
    for (const PathCase& pc : cases) {
        StreamProbe probe;
        auto device = std::make_unique<AudioDevice>();
        device->backend = MakeNullBackend(pc.deviceRate, pc.deviceChannels);
        device->channelsRequested = pc.requestedChannels;
        device->renderStereo = probe.Stereo();
        device->renderInterleaved = probe.Interleaved();
        ASSERT_TRUE(OpenAudioStream(*device, 0, 48000)) << pc.name;
        ASSERT_EQ(device->channels, pc.requestedChannels) << pc.name;
        const bool ran = probe.WaitForCalls(StreamProbe::kWarmUpCalls + 30, std::chrono::seconds(20));
        CloseAudioDevice(*device);
        ASSERT_TRUE(ran) << pc.name;
        EXPECT_EQ(probe.allocationsNow.load(), probe.allocationsAtWarmUp.load()) << pc.name;
    }
}

// The counter itself must see allocations, or the test above proves nothing.
TEST(RealtimePath, CounterSeesAllocationsOnItsThread) {
    uint64_t counted = 0;
    std::thread worker([&counted] {
        const uint64_t before = AllocationsOnThisThread();
        // A new-expression whose result never escapes may be elided by an optimising compiler; a
        // call of the allocation function itself may not.
        void* block = ::operator new(256 * sizeof(float));
        counted = AllocationsOnThisThread() - before;
        ::operator delete(block);
    });
    worker.join();
    EXPECT_EQ(counted, 1u);
}

// The silent output calls back once per buffer period: about 94 times a second at 48000 Hz with
// 512-frame buffers.
TEST(RealtimePath, SilentOutputPacesInRealTime) {
    StreamProbe probe;
    auto device = std::make_unique<AudioDevice>();
    device->backend = MakeNullBackend();
    device->renderStereo = probe.Stereo();
    ASSERT_TRUE(OpenAudioStream(*device, 0, 48000));
    EXPECT_EQ(device->bufferFrames, 512u);
    ASSERT_TRUE(probe.WaitForCalls(1, std::chrono::seconds(5)));
    const int start = probe.calls.load();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const int perSecond = probe.calls.load() - start;
    EXPECT_TRUE(device->backend->IsStreamRunning());
    CloseAudioDevice(*device);
    EXPECT_GE(perSecond, 60);
    EXPECT_LE(perSecond, 130);
}

}  // namespace

// Runs the output device on a real JACK server (scripts/test starts one on its dummy driver:
// jackd --no-realtime -d dummy -r 48000 -p 512). Skipped when no server answers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "audio/device/audio_device.h"
#include "audio/device/output_stream.h"
#include "audio/device/audio_stream_callback.h"
#include "stream_probe.h"
#include "support/required_services.h"

namespace {

// Opens an output device on the JACK back-end and checks what it reports against how the stream
// behaves: rates, buffer size, call pacing and frame counts. JackBench joins a StreamProbe, whose
// callbacks run on the stream thread, to an AudioDevice; the device tests open it, wait for enough
// calls, then read the device's fields and the probe's atomics. The last test drives a back-end
// directly, with no device around it.
constexpr const char* kNoServer =
    "no JACK server answers; scripts/test starts one (jackd --no-realtime -d dummy -r 48000 -p 512)";

// The probe's callbacks capture its address, so the bench must stay in place while the stream
// runs, and the destructor closes the device before the members go.
struct JackBench {
    StreamProbe probe;
    std::unique_ptr<AudioDevice> device = std::make_unique<AudioDevice>();
    std::atomic<bool> playing{false};

    // False when there is no JACK server to open.
    bool Open(int projectRate) {
        std::unique_ptr<AudioBackend> backend = MakeRtAudioBackend("jack");
        if (backend->DeviceIds().empty()) return false;
        OpenAudioDeviceOn(*device, std::move(backend), probe.Stereo(), &playing, projectRate, probe.Interleaved());
        return true;
    }

    // Also runs when no server was found and after the explicit close in the rate test, so closing
    // must accept a device that is not open.
    ~JackBench() {
        CloseAudioDevice(*device);
    }
};

TEST(JackStream, CallbacksArriveInRealTime) {
    JackBench bench;
    if (!bench.Open(48000)) QV_NEEDS_SERVICE(kNoServer);
    const AudioDevice& d = *bench.device;
    ASSERT_TRUE(d.streamOpen) << d.statusMessage;
    EXPECT_TRUE(d.statusMessage.empty()) << d.statusMessage;
    EXPECT_EQ(d.deviceRate, 48000);
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.bufferFrames, 512u);
    EXPECT_EQ(d.backend->ApiName(), "jack");
    ASSERT_FALSE(d.devices.empty());
    EXPECT_GE(d.latencyFrames, 512);

    ASSERT_TRUE(bench.probe.WaitForCalls(StreamProbe::kWarmUpCalls, std::chrono::seconds(5)));
    const int start = bench.probe.calls.load();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const int perSecond = bench.probe.calls.load() - start;
    // 48000 / 512 gives the rate; a stream at half speed (47) or double speed (187) falls outside
    // the bounds.
    EXPECT_GE(perSecond, 60);   // 93.75 expected
    EXPECT_LE(perSecond, 130);
    HandleDeviceLost(*bench.device);  // the stream runs: nothing to recover
    EXPECT_TRUE(d.statusMessage.empty());
    EXPECT_EQ(bench.probe.allocationsNow.load(), bench.probe.allocationsAtWarmUp.load());
}

TEST(JackStream, ProjectRateIsConvertedToTheServerRate) {
    JackBench bench;
    if (!bench.Open(44100)) QV_NEEDS_SERVICE(kNoServer);
    const AudioDevice& d = *bench.device;
    ASSERT_TRUE(d.streamOpen) << d.statusMessage;
    EXPECT_EQ(d.projectRate, 44100);
    EXPECT_EQ(d.deviceRate, 48000);
    ASSERT_TRUE(bench.probe.WaitForCalls(20, std::chrono::seconds(5)));
    // Closed first, so that no callback moves one counter between the two reads.
    CloseAudioDevice(*bench.device);
    const int64_t played = d.framesPlayed.load();
    const int64_t pulled = d.framesPulled.load();
    EXPECT_GE(played, 20 * 512);
    // Every rendered project frame but the cubic's look-ahead has been played.
    const double consumed = played * 44100.0 / 48000.0;
    // Twenty calls play 10240 device frames, which use up 10240 * 44100 / 48000 = 9408 project
    // frames; pulled must then lie between 9408 and 9411.
    EXPECT_GE(pulled, static_cast<int64_t>(consumed));
    EXPECT_LE(pulled, static_cast<int64_t>(consumed) + 3);
}

// The audio library reports misuse by exceptions; the back-end turns every one into false.
TEST(JackStream, LibraryErrorsComeBackAsFailures) {
    std::unique_ptr<AudioBackend> backend = MakeRtAudioBackend("jack");
    std::string error;
    EXPECT_FALSE(backend->StartStream(error));
    BackendStreamRequest request;
    request.deviceId = 999;
    request.callback = AudioStreamCallback;
    unsigned int granted = 0;
    // Emptied so that the text checked below can only come from the failed open.
    error.clear();
    EXPECT_FALSE(backend->OpenStream(request, granted, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(backend->IsStreamOpen());
    // With nothing open, these two pass simply by not throwing.
    backend->StopStream();
    backend->CloseStream();
    BackendDeviceInfo info;
    EXPECT_FALSE(backend->DeviceInfo(999, info));

    std::unique_ptr<AudioBackend> unknown = MakeRtAudioBackend("no-such-interface");
    EXPECT_TRUE(unknown->DeviceIds().empty());
    EXPECT_FALSE(unknown->OpenStream(request, granted, error));
}

}  // namespace

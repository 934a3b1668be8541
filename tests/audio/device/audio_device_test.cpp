/*
 * These tests open, switch, re-rate and lose an output device against a scripted fake backend. A
 * Bench opens the device on construction; a test then alters the shared fake state, calls one of
 * the device functions and checks the AudioDevice fields, the status message and the opens the
 * fake recorded. The transport flag is followed as well, since a reopen pauses it and must put it
 * back. With the silent output wrapped around the fake, the same failures end in a running stream
 * instead of a closed one.
 */
#include "audio/device/audio_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "audio/device/output_stream.h"
#include "support/fake_audio_backend.h"

namespace {

FakeOutputDevice Device(uint32_t id, const char* name, std::vector<int> rates = {48000}) {
    FakeOutputDevice device;
    device.id = id;
    device.name = name;
    device.outputChannels = 2;
    device.sampleRates = std::move(rates);
    return device;
}

// A device opened at start-up on a fake device list, with a transport flag to watch.
struct Bench {
    // The state is shared with the backend, so a test can still read it after closing the device
    // has dropped the backend.
    std::shared_ptr<FakeBackendState> state = std::make_shared<FakeBackendState>();
    std::unique_ptr<AudioDevice> device = std::make_unique<AudioDevice>();
    std::atomic<bool> playing{false};
    std::atomic<int> stereoCalls{0};

    Bench(std::vector<FakeOutputDevice> devices, uint32_t defaultId, bool silentFallback = false) {
        state->devices = std::move(devices);
        state->defaultId = defaultId;
        // Lets the fake note the transport flag at the moment of each open, which tests read back
        // as playingAtOpen.
        state->watchedPlaying = &playing;
        std::unique_ptr<AudioBackend> backend = MakeFakeBackend(state);
        if (silentFallback) backend = WithSilentOutput(std::move(backend));
        OpenAudioDeviceOn(
            *device, std::move(backend), [this](float* l, float* r, int n) {
                std::fill_n(l, n, 0.0f);
                std::fill_n(r, n, 0.0f);
                stereoCalls.fetch_add(1);
            },
            &playing, 48000, [](float* o, int c, int n) { std::fill_n(o, c * n, 0.0f); });
    }

    ~Bench() {
        // Members are destroyed in reverse order, so stereoCalls and playing would go before
        // device. Closing here ends the stream while the render callback's captured this and the
        // flag pointer are still valid.
        CloseAudioDevice(*device);
    }

    size_t Opens() const {
        return state->opens.size();
    }
};

TEST(OpenAudioDevice, OpensTheDefaultOutput) {
    Bench bench({Device(0, "A"), Device(1, "B")}, 1);
    const AudioDevice& d = *bench.device;
    EXPECT_TRUE(d.streamOpen);
    EXPECT_EQ(d.deviceId, 1u);
    EXPECT_EQ(d.selectedIndex, 1);
    EXPECT_EQ(d.projectRate, 48000);
    EXPECT_EQ(d.playingFlag, &bench.playing);
    EXPECT_TRUE(d.renderStereo);
    EXPECT_TRUE(d.renderInterleaved);
    EXPECT_TRUE(d.statusMessage.empty());
    // Device and project both run at 48000 with two channels, so each pumped block asks for one
    // stereo render and three blocks give three calls.
    PumpFakeStream(*bench.state, 3);
    EXPECT_EQ(bench.stereoCalls.load(), 3);

    // The Bench destructor closes the same device again, so closing must also work on a device
    // that is already closed.
    CloseAudioDevice(*bench.device);
    EXPECT_FALSE(d.streamOpen);
    EXPECT_FALSE(bench.state->open);
    EXPECT_FALSE(d.backend);
}

TEST(OpenAudioDevice, WithoutAnyDeviceReportsItAndStaysClosed) {
    FakeOutputDevice broken = Device(0, "Broken");
    broken.refusesOpen = true;
    Bench bench({broken}, 0);
    EXPECT_FALSE(bench.device->streamOpen);
    EXPECT_EQ(bench.device->statusMessage, "Could not open audio device");
}

// When nothing opens, the silent output runs the callback in real time and the message stays.
TEST(OpenAudioDevice, SilentOutputKeepsTheCallbackRunning) {
    FakeOutputDevice broken = Device(0, "Broken");
    broken.refusesOpen = true;
    // Covers both ways of having nothing to open: a listed device that refuses, and an empty list.
    const std::vector<std::vector<FakeOutputDevice>> lists = {{broken}, {}};
    for (const std::vector<FakeOutputDevice>& list : lists) {
        Bench bench(list, 0, true);
        EXPECT_EQ(bench.device->statusMessage, "Could not open audio device");
        EXPECT_TRUE(bench.device->streamOpen);
        EXPECT_EQ(bench.device->deviceId, kSilentOutputDeviceId);
        ASSERT_FALSE(bench.device->devices.empty());
        EXPECT_EQ(bench.device->devices[bench.device->selectedIndex].name, kSilentOutputName);
        // The silent stream runs in real time, so the test polls for three calls. The five-second
        // limit turns a stalled callback into a failed check instead of an endless wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (bench.stereoCalls.load() < 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_GE(bench.stereoCalls.load(), 3);
        HandleDeviceLost(*bench.device);  // the silent stream runs: nothing was lost
        EXPECT_EQ(bench.device->deviceId, kSilentOutputDeviceId);
    }
}

TEST(SwitchOutputDevice, SameDeviceOrBadIndexDoesNothing) {
    Bench bench({Device(0, "A"), Device(1, "B")}, 0);
    bench.playing = true;
    // Index 0 is already open, -1 lies below the list and 2 is one past its end. An unchanged open
    // count shows that no stream was reopened.
    const size_t opens = bench.Opens();
    SwitchOutputDevice(*bench.device, 0);
    SwitchOutputDevice(*bench.device, -1);
    SwitchOutputDevice(*bench.device, 2);
    EXPECT_EQ(bench.Opens(), opens);
    EXPECT_TRUE(bench.playing.load());
}

TEST(SwitchOutputDevice, OpensTheChosenDeviceWithTheTransportPaused) {
    Bench bench({Device(0, "A"), Device(1, "B")}, 0);
    bench.playing = true;
    SwitchOutputDevice(*bench.device, 1);
    EXPECT_EQ(bench.device->deviceId, 1u);
    EXPECT_EQ(bench.device->selectedIndex, 1);
    // The flag read false during the open and reads true afterwards, so the switch paused the
    // transport and then resumed it.
    EXPECT_FALSE(bench.state->opens.back().playingAtOpen);
    EXPECT_TRUE(bench.playing.load());
    EXPECT_TRUE(bench.device->statusMessage.empty());
}

// A device that refuses to open, or opens but does not start.
TEST(SwitchOutputDevice, FailureReopensThePreviousDevice) {
    for (const bool opensButFailsToStart : {false, true}) {
        FakeOutputDevice broken = Device(1, "USB \"Box\"");
        // Just one of the two faults is set per pass, so each failure path is tested by itself.
        broken.refusesOpen = !opensButFailsToStart;
        broken.startFails = opensButFailsToStart;
        Bench bench({Device(0, "A"), broken}, 0);
        bench.playing = true;
        SwitchOutputDevice(*bench.device, 1);
        // The device name goes into the message unescaped, so its own quotes appear inside the
        // surrounding ones.
        EXPECT_EQ(bench.device->statusMessage, "Could not open \"USB \"Box\"\" - trying the previous device");
        EXPECT_EQ(bench.device->deviceId, 0u);
        EXPECT_EQ(bench.device->selectedIndex, 0);
        EXPECT_TRUE(bench.device->streamOpen);
        EXPECT_TRUE(bench.state->running);
        // Checks the backend's side too: the last request must name the previous device, not
        // merely the fields of AudioDevice.
        EXPECT_EQ(bench.state->request.deviceId, 0u);
        EXPECT_TRUE(bench.playing.load());
    }
}

TEST(SetDeviceSampleRate, ReopensForTheNewRate) {
    Bench bench({Device(0, "A", {44100, 48000, 96000})}, 0);
    const size_t opens = bench.Opens();
    SetDeviceSampleRate(*bench.device, 48000);  // unchanged: nothing happens
    EXPECT_EQ(bench.Opens(), opens);

    bench.playing = true;
    SetDeviceSampleRate(*bench.device, 96000);
    EXPECT_EQ(bench.device->projectRate, 96000);
    EXPECT_EQ(bench.device->deviceRate, 96000);
    // A rate change goes through a reopen as well, so the transport must be paused for it and
    // playing again afterwards.
    EXPECT_FALSE(bench.state->opens.back().playingAtOpen);
    EXPECT_TRUE(bench.playing.load());
}

TEST(SetDeviceSampleRate, RefusedRateReopensThePreviousRate) {
    FakeOutputDevice out = Device(0, "A", {44100, 48000, 96000});
    // The rate stays in the device's list but is refused, so the failure has to be handled by
    // returning both projectRate and deviceRate to 48000.
    out.refusedRates = {96000};
    Bench bench({out}, 0);
    bench.playing = true;
    SetDeviceSampleRate(*bench.device, 96000);
    EXPECT_EQ(bench.device->statusMessage, "The audio device refused this sample rate");
    EXPECT_EQ(bench.device->projectRate, 48000);
    EXPECT_EQ(bench.device->deviceRate, 48000);
    EXPECT_TRUE(bench.device->streamOpen);
    EXPECT_TRUE(bench.playing.load());
}

TEST(HandleDeviceLost, RunningStreamIsLeftAlone) {
    Bench bench({Device(0, "A")}, 0);
    const size_t opens = bench.Opens();
    HandleDeviceLost(*bench.device);
    EXPECT_EQ(bench.Opens(), opens);
    EXPECT_TRUE(bench.device->statusMessage.empty());
}

TEST(HandleDeviceLost, VanishedDeviceMovesToTheDefault) {
    Bench bench({Device(0, "Headset"), Device(1, "Speakers")}, 1);
    // Moves off the default first, so that the device about to vanish is not the one to fall back
    // to.
    SwitchOutputDevice(*bench.device, 0);
    ASSERT_EQ(bench.device->deviceId, 0u);
    bench.state->running = false;  // the system stopped the stream
    bench.state->devices.erase(bench.state->devices.begin());
    HandleDeviceLost(*bench.device);
    EXPECT_EQ(bench.device->statusMessage, "Audio device disconnected - switched to default");
    EXPECT_EQ(bench.device->deviceId, 1u);
    ASSERT_EQ(bench.device->devices.size(), 1u);
    // With the headset erased, the speakers keep id 1 but move from index 1 to index 0. The
    // selection must therefore be worked out again from the new list; the old index would point
    // past its end.
    EXPECT_EQ(bench.device->selectedIndex, 0);
    EXPECT_TRUE(bench.device->streamOpen);
}

TEST(HandleDeviceLost, NothingToReopenReportsTheLoss) {
    Bench bench({Device(0, "Headset")}, 0);
    bench.state->running = false;
    // The device is still listed but cannot be opened, so neither it nor the default, which is the
    // same device, can take over.
    bench.state->devices[0].refusesOpen = true;
    HandleDeviceLost(*bench.device);
    EXPECT_EQ(bench.device->statusMessage, "Audio device lost - could not reopen");
    EXPECT_FALSE(bench.device->streamOpen);
    // The count is taken after the first failed recovery, so the comparison below covers only the
    // second call.
    const size_t opens = bench.Opens();
    HandleDeviceLost(*bench.device);  // the poll does not retry until a stream opens again
    EXPECT_EQ(bench.Opens(), opens);
}

TEST(HandleDeviceLost, LastDeviceGoneFallsBackToSilentOutput) {
    Bench bench({Device(0, "Headset")}, 0, true);
    // Confirms that a working device is preferred at start-up even with the silent output
    // available.
    ASSERT_EQ(bench.device->deviceId, 0u);
    bench.state->running = false;
    bench.state->devices.clear();
    HandleDeviceLost(*bench.device);
    EXPECT_EQ(bench.device->statusMessage, "Audio device lost - could not reopen");
    EXPECT_TRUE(bench.device->streamOpen);
    EXPECT_EQ(bench.device->deviceId, kSilentOutputDeviceId);
    // The fake's list is empty by now, so the entry found here is the one for the silent output,
    // and selectedIndex must point at it.
    EXPECT_EQ(bench.device->devices[bench.device->selectedIndex].name, kSilentOutputName);
}

}  // namespace

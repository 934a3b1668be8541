/*
 * Exercises opening, reopening and listing of output devices against a scripted back-end, so no
 * sound hardware is needed. A test describes its devices, hands them to a bench that wires up an
 * AudioDevice, calls the code under test, and then checks two sides: the fields left on the
 * AudioDevice and the requests noted in the shared fake state. Because the bench keeps hold of
 * that state, a test can change how a device behaves between two opens. The transport flag is
 * shared in the same way, which lets the tests see whether playback was paused during a reopen.
 */
#include "audio/device/output_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "audio/device/audio_stream_callback.h"
#include "support/fake_audio_backend.h"

namespace {

// A preferred rate of 0 stands for no preference; the rate cases depend on that, since with 0 the
// choice falls to the listed rates or the project rate.
FakeOutputDevice Device(uint32_t id, const char* name, int outputs, std::vector<int> rates = {48000},
                        int preferred = 0) {
    FakeOutputDevice device;
    device.id = id;
    device.name = name;
    device.outputChannels = outputs;
    device.sampleRates = std::move(rates);
    device.preferredRate = preferred;
    return device;
}

// Holds one AudioDevice and the state its back-end works from. The device and the fake state both
// keep raw pointers to playing, so the bench has to stay where it was built; the atomic and the
// unique_ptr members make it impossible to copy or move.
struct OutputBench {
    std::shared_ptr<FakeBackendState> state = std::make_shared<FakeBackendState>();
    std::unique_ptr<AudioDevice> device = std::make_unique<AudioDevice>();
    std::atomic<bool> playing{false};

    explicit OutputBench(std::vector<FakeOutputDevice> devices, uint32_t defaultId = 0) {
        state->devices = std::move(devices);
        state->defaultId = defaultId;
        // The fake gets the same flag as the device, so that each recorded open can carry the
        // transport's state at that moment in playingAtOpen.
        state->watchedPlaying = &playing;
        device->backend = MakeFakeBackend(state);
        device->playingFlag = &playing;
    }
};

// The rate the device is expected to run at may differ from the project rate, as in the case where
// 96000 is asked for and 48000 is the last one listed.
struct OutputRateCase {
    std::vector<int> rates;
    int preferred;
    int projectRate;
    int expected;
};

TEST(OpenAudioStream, ChoosesTheStreamRate) {
    const OutputRateCase cases[] = {
        {{44100, 48000}, 0, 48000, 48000},      // the project rate when listed
        {{44100, 48000}, 0, 96000, 48000},      // else the last listed rate
        {{44100, 48000}, 44100, 96000, 44100},  // a preferred rate before the list
        {{}, 0, 88200, 88200},                  // nothing known: the project rate
        {{}, 44100, 48000, 44100},
    };
    for (const OutputRateCase& rc : cases) {
        // A new bench for each case keeps a rate chosen earlier from influencing the next choice.
        OutputBench bench({Device(0, "Out", 2, rc.rates, rc.preferred)});
        ASSERT_TRUE(OpenAudioStream(*bench.device, 0, rc.projectRate)) << rc.projectRate;
        EXPECT_EQ(bench.device->deviceRate, rc.expected) << rc.projectRate;
        EXPECT_EQ(bench.device->projectRate, rc.projectRate);
        EXPECT_EQ(bench.state->request.sampleRate, rc.expected);
    }
}

// refused lists the channel counts the fake turns down, while expected is the count left on the
// device once an open has succeeded.
struct ChannelCase {
    const char* name;
    int outputs;
    int requested;
    std::vector<int> refused;
    bool probeFails;
    std::vector<int> expectedOpens;  // channel counts tried, in order
    int expected;
};

TEST(OpenAudioStream, FallsBackToTwoChannels) {
    // The requested count is limited to what the device has and raised to at least two: 12 asked
    // of a two-output device opens 2, and 1 asked of eight outputs also opens 2. Only a one-output
    // device opens with 1. A failed probe means the listed 8 outputs can't be relied on, so 6
    // becomes 2. When 6 is refused, a second attempt with 2 follows.
    const ChannelCase cases[] = {
        {"two-channel device asked for 12", 2, 12, {}, false, {2}, 2},
        {"multichannel device", 12, 6, {}, false, {6}, 6},
        {"below two asks for two", 8, 1, {}, false, {2}, 2},
        {"one-output device", 1, 2, {}, false, {1}, 1},
        {"refused count retried with two", 12, 6, {6}, false, {6, 2}, 2},
        {"unprobed device taken as stereo", 8, 6, {}, true, {2}, 2},
    };
    for (const ChannelCase& cc : cases) {
        FakeOutputDevice out = Device(0, "Out", cc.outputs);
        out.refusedChannels = cc.refused;
        out.probeFails = cc.probeFails;
        OutputBench bench({out});
        bench.device->channelsRequested = cc.requested;
        ASSERT_TRUE(OpenAudioStream(*bench.device, 0, 48000)) << cc.name;
        std::vector<int> tried;
        for (const FakeStreamOpen& open : bench.state->opens) tried.push_back(open.channels);
        EXPECT_EQ(tried, cc.expectedOpens) << cc.name;
        EXPECT_EQ(bench.device->channels, cc.expected) << cc.name;
        // The interleaved ring holds one sample per channel for each ring frame, so it must be
        // sized from the count that was finally opened, not the one requested.
        EXPECT_EQ(bench.device->ringInterleaved.size(), bench.device->ringLeft.size() * cc.expected) << cc.name;
    }
}

TEST(OpenAudioStream, SetsUpTheStreamItOpened) {
    // The only device has id 3, so code that mixed up ids and list positions would not find it.
    // Its single rate also differs from the project rate, which brings the rate ratio into the
    // ring size.
    OutputBench bench({Device(3, "Out", 2, {44100})});
    bench.state->periodFrames = 256;
    // Leftovers from an earlier stream are planted here; the open has to clear the message and
    // both frame counters.
    bench.device->statusMessage = "old";
    bench.device->framesPulled = 5;
    bench.device->framesPlayed = 7;
    ASSERT_TRUE(OpenAudioStream(*bench.device, 3, 48000));
    const AudioDevice& d = *bench.device;
    EXPECT_TRUE(d.streamOpen);
    EXPECT_TRUE(bench.state->running);
    EXPECT_EQ(d.deviceId, 3u);
    EXPECT_EQ(d.deviceRate, 44100);
    EXPECT_EQ(d.bufferFrames, 512u);
    EXPECT_EQ(bench.state->request.bufferFrames, 512u);
    EXPECT_STREQ(bench.state->request.streamName, "Quorvane");
    EXPECT_EQ(bench.state->request.callback, &AudioStreamCallback);
    // The callback receives the AudioDevice itself as user data, so the object's address must not
    // change while the stream is open.
    EXPECT_EQ(bench.state->request.userData, bench.device.get());
    EXPECT_EQ(d.phase, 0.0);
    EXPECT_EQ(d.buffered, 1);
    // 48000 / 44100 x 512 is about 557.3, rounded up to 558, and the 7 extra frames make 565.
    EXPECT_EQ(d.ringLeft.size(), 565u);  // ceil(48000 / 44100 x 512) + 7
    EXPECT_EQ(d.ringRight.size(), 565u);
    EXPECT_EQ(d.framesPulled.load(), 0);
    EXPECT_EQ(d.framesPlayed.load(), 0);
    // Latency is counted in device frames: the granted buffer plus one hardware period.
    EXPECT_EQ(d.latencyFrames, 512 + 256);
    EXPECT_TRUE(d.statusMessage.empty());
}

TEST(OpenAudioStream, RingsAndLatencyFollowTheGrantedBuffer) {
    OutputBench bench({Device(0, "Out", 2, {48000})});
    // The back-end may grant a size other than the requested 512. At equal rates 32 frames would
    // need only 32 + 7 = 39 ring frames, which the minimum lifts to 64.
    bench.state->grantedFrames = 32;
    ASSERT_TRUE(OpenAudioStream(*bench.device, 0, 48000));
    EXPECT_EQ(bench.device->bufferFrames, 32u);
    EXPECT_EQ(bench.device->ringLeft.size(), 64u);  // never below 64
    EXPECT_EQ(bench.device->latencyFrames, 32 + 480);  // no period known: rate / 100

    bench.state->grantedFrames = 1024;
    ASSERT_TRUE(OpenAudioStream(*bench.device, 0, 44100));  // device runs 48000: ratio below 1
    // 44100 / 48000 would give only 941 frames, but a ratio below 1 counts as 1, so the ring is
    // 1024 + 7.
    EXPECT_EQ(bench.device->ringLeft.size(), 1031u);
}

TEST(OpenAudioStream, WarnsWhenTheSystemResamples) {
    FakeOutputDevice out = Device(0, "Out", 2, {48000});
    out.hardwareRate = 44100;
    OutputBench bench({out});
    ASSERT_TRUE(OpenAudioStream(*bench.device, 0, 48000));
    EXPECT_EQ(bench.device->hardwareRate, 44100);
    EXPECT_EQ(bench.device->statusMessage,
              "Device is running at 44100 Hz, not 48000 Hz - the system is resampling. Set the device to 48000 Hz "
              "for a clean path.");

    // The change goes to the entry in the shared state because out was copied into the bench. The
    // second open then has to remove the warning left by the first.
    bench.state->devices[0].hardwareRate = 48000;
    ASSERT_TRUE(OpenAudioStream(*bench.device, 0, 48000));
    EXPECT_TRUE(bench.device->statusMessage.empty());
}

TEST(OpenAudioStream, FailureLeavesNoStreamAndKeepsTheLastConfiguration) {
    OutputBench bench({Device(0, "Out", 2, {48000}), Device(1, "Broken", 2, {44100})});
    ASSERT_TRUE(OpenAudioStream(*bench.device, 0, 48000));

    // The refusal comes after the running stream has been closed, so the device ends up with no
    // stream at all, yet still describes the last configuration that worked.
    bench.state->devices[1].refusesOpen = true;
    EXPECT_FALSE(OpenAudioStream(*bench.device, 1, 44100));
    EXPECT_FALSE(bench.state->open);
    EXPECT_FALSE(bench.device->streamOpen);
    EXPECT_EQ(bench.device->deviceId, 0u);  // only a successful open replaces it
    EXPECT_EQ(bench.device->projectRate, 48000);

    // Device 0 is opened again so that the next failure also starts from a running stream.
    ASSERT_TRUE(OpenAudioStream(*bench.device, 0, 48000));
    bench.state->devices[1].refusesOpen = false;
    // Here the open itself succeeds and only the start fails, so the half-ready stream must be
    // closed again and the rates of device 1 must not replace those of device 0.
    bench.state->devices[1].startFails = true;
    EXPECT_FALSE(OpenAudioStream(*bench.device, 1, 44100));
    EXPECT_FALSE(bench.state->open);
    EXPECT_FALSE(bench.device->streamOpen);
    EXPECT_EQ(bench.device->deviceId, 0u);
    EXPECT_EQ(bench.device->projectRate, 48000);
    EXPECT_EQ(bench.device->deviceRate, 48000);

    auto bare = std::make_unique<AudioDevice>();
    EXPECT_FALSE(OpenAudioStream(*bare, 0, 48000));  // no back-end at all
}

TEST(OpenAudioStream, ReopeningClosesTheRunningStreamFirst) {
    OutputBench bench({Device(0, "A", 2, {48000}), Device(1, "B", 2, {48000})});
    ASSERT_TRUE(OpenAudioStream(*bench.device, 0, 48000));
    ASSERT_TRUE(OpenAudioStream(*bench.device, 1, 48000));  // the fake refuses a second open
    EXPECT_EQ(bench.device->deviceId, 1u);
    EXPECT_EQ(bench.state->opens.size(), 2u);
}

TEST(RefreshAudioDeviceList, ListsDevicesWithTwoOrMoreOutputs) {
    FakeOutputDevice unprobed = Device(3, "Unprobed", 8);
    unprobed.probeFails = true;
    // Two of the four must drop out of the list: Mono has a single output, and Unprobed fails its
    // probe even though it claims eight.
    OutputBench bench({Device(0, "Mono", 1), Device(1, "Main", 2), Device(2, "Surround", 8), unprobed}, 2);
    bench.device->deviceId = 2;
    RefreshAudioDeviceList(*bench.device);
    const std::vector<AudioDeviceEntry>& list = bench.device->devices;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, 1u);
    EXPECT_EQ(list[0].name, "Main");
    EXPECT_FALSE(list[0].isDefault);
    EXPECT_EQ(list[0].outputChannels, 2);
    EXPECT_EQ(list[1].name, "Surround");
    EXPECT_TRUE(list[1].isDefault);
    // The index counts positions in the filtered list: id 2 sits at 1 because Mono was dropped.
    EXPECT_EQ(bench.device->selectedIndex, 1);

    bench.device->deviceId = 7;  // not listed
    RefreshAudioDeviceList(*bench.device);
    // An unknown id selects the first entry, not the default device, which sits at index 1 here.
    EXPECT_EQ(bench.device->selectedIndex, 0);
}

TEST(SetMonitorChannelCount, ReopensWithTheTransportPausedAndRestoresIt) {
    OutputBench bench({Device(0, "Out", 12, {48000})});
    ASSERT_TRUE(OpenAudioStream(*bench.device, 0, 48000));
    bench.playing = true;
    EXPECT_EQ(SetMonitorChannelCount(*bench.device, 6), 6);
    EXPECT_EQ(bench.device->channelsRequested, 6);
    // The flag must be down while the stream is being replaced and is put back afterwards; the
    // return value is the channel count now in use.
    EXPECT_FALSE(bench.state->opens.back().playingAtOpen);
    EXPECT_TRUE(bench.playing.load());

    bench.playing = false;
    EXPECT_EQ(SetMonitorChannelCount(*bench.device, 12), 12);
    EXPECT_FALSE(bench.playing.load());  // a stopped transport stays stopped
}

TEST(SetMonitorChannelCount, RefusedFormatReopensThePreviousChannels) {
    FakeOutputDevice out = Device(0, "Out", 12, {48000});
    // Refusing 2 as well as 6 defeats the stereo retry inside the open, so only going back to the
    // earlier count can succeed.
    out.refusedChannels = {6, 2};
    OutputBench bench({out});
    bench.device->channelsRequested = 4;
    ASSERT_TRUE(OpenAudioStream(*bench.device, 0, 48000));
    bench.playing = true;
    EXPECT_EQ(SetMonitorChannelCount(*bench.device, 6), 4);
    EXPECT_EQ(bench.device->statusMessage, "Could not reopen the audio device for this monitor format");
    EXPECT_EQ(bench.device->channelsRequested, 4);
    EXPECT_TRUE(bench.device->streamOpen);
    EXPECT_TRUE(bench.playing.load());
    std::vector<int> tried;
    for (const FakeStreamOpen& open : bench.state->opens) tried.push_back(open.channels);
    // 4 is the first open, 6 the new format, 2 its stereo retry, and the last 4 restores what was
    // running before.
    EXPECT_EQ(tried, (std::vector<int>{4, 6, 2, 4}));
}

}  // namespace

// The window-free half of the audio output section on a fake device list: the routing rows, the
// enumeration schedule of the device combo and a monitor reopen that the device refuses.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/audio_output_settings.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/device/audio_device.h"
#include "audio/mix/mix_engine.h"
#include "support/fake_audio_backend.h"

namespace {

// The functions under test work on the global gApp and gEngine, so both are set to their initial
// state before and after each test. device_ is declared last and therefore destroyed first, while
// playing_, whose address it was given, still exists.
class AudioOutputSettingsTest : public ::testing::Test {
protected:
    AudioOutputSettingsTest() {
        InitAppState(gApp);
        InitMixEngine(gEngine);
    }
    ~AudioOutputSettingsTest() override {
        // The device is closed before the globals are reset, so no stream is open while they
        // change.
        CloseAudioDevice(device_);
        InitAppState(gApp);
        InitMixEngine(gEngine);
    }

    // Opens a stream on one fake device with the given channel count and the single rate 48000.
    // The backend shares fake_ with the test, so a test can change the device after opening it and
    // read back which opens were made. With the silent output added, there is something to fall
    // back on when the device refuses.
    void Open(int channels, bool withSilentOutput) {
        FakeOutputDevice fakeDevice;
        fakeDevice.id = 1;
        fakeDevice.name = "Desk";
        fakeDevice.outputChannels = channels;
        fakeDevice.sampleRates = {48000};
        fake_->devices = {fakeDevice};
        fake_->defaultId = 1;
        std::unique_ptr<AudioBackend> backend = MakeFakeBackend(fake_);
        if (withSilentOutput) backend = WithSilentOutput(std::move(backend));
        OpenAudioDeviceOn(device_, std::move(backend), [](float*, float*, int) {}, &playing_, 48000,
                          [](float*, int, int) {});
    }

    std::shared_ptr<FakeBackendState> fake_ = std::make_shared<FakeBackendState>();
    std::atomic<bool> playing_{false};
    AudioDevice device_;
};


TEST_F(AudioOutputSettingsTest, RoutingRowsFollowTheMonitorFormat) {
    struct Case {
        bool binaural;
        int format;
        std::vector<std::string> labels;
    };
    // Binaural gives the two headphone rows whatever the format, as the second row shows with
    // format 2, which has twelve rows without it.
    const Case cases[] = {
        {false, 0, {"L", "R"}},
        {true, 2, {"L", "R"}},
        {false, 1, {"L", "R", "C", "LFE", "Ls", "Rs"}},
        {false, 2, {"L", "R", "C", "LFE", "Ls", "Rs", "Lrs", "Rrs", "Ltf", "Rtf", "Ltr", "Rtr"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> labels;
        for (int role : RoutingRoles(c.binaural, c.format)) labels.push_back(SpeakerRoleLabel(role));
        EXPECT_EQ(labels, c.labels) << c.format << (c.binaural ? " binaural" : "");
    }
    // 12 and -1 lie just outside the twelve labelled roles and must give a readable text, not an
    // access outside the table.
    EXPECT_STREQ(SpeakerRoleLabel(12), "?");
    EXPECT_STREQ(SpeakerRoleLabel(-1), "?");
}

TEST_F(AudioOutputSettingsTest, ARoleMappedOutsideTheStreamPlaysOnItsOwnChannel) {
    // Role 3 in a stream of six channels: targets 0 to 5 are used as they stand, and 6, -1 and 11
    // fall back to channel 3. The pair 5 and 6 marks the boundary.
    const std::pair<int, int> cases[] = {{5, 5}, {0, 0}, {6, 3}, {-1, 3}, {11, 3}};
    for (const auto& [mapped, routed] : cases) {
        gEngine.channelMap[3].store(mapped);
        EXPECT_EQ(RoutedChannel(gEngine, 3, 6), routed) << mapped;
    }
}

TEST_F(AudioOutputSettingsTest, TheComboScheduleEnumeratesOnOpeningAndEveryThreeSecondsOpen) {
    struct Frame {
        bool open;
        float seconds;
        bool due;
    };
    // Opening is due at once, however short the frame. Then 1 + 1.9 = 2.9 s is too early, and
    // another 0.2 s passes 3 s. Counting then starts again, so the next 2.9 s is not due; closing
    // and reopening is due at once, and a negative frame time is not.
    const Frame frames[] = {
        {false, 5, false}, {false, 5, false}, {true, 0.016f, true}, {true, 1, false}, {true, 1.9f, false},
        {true, 0.2f, true}, {true, 2.9f, false}, {false, 1, false}, {true, 0.016f, true}, {true, -4, false},
    };
    // One timer runs through all the frames, so each expected value depends on the rows before it
    // and the order matters.
    DeviceListRefreshTimer timer;
    int index = 0;
    for (const Frame& f : frames) EXPECT_EQ(DeviceListRefreshDue(timer, f.open, f.seconds), f.due) << "frame " << index++;
}

TEST_F(AudioOutputSettingsTest, AHeadphoneReopenThatFailsKeepsAStreamAndSaysSo) {
    Open(6, true);
    // Makes sure the stream started on the fake device, so that the silent output found later is
    // the result of the failed reopen.
    ASSERT_EQ(device_.deviceId, 1u);
    // Set after Open, since the first open has to succeed and only the reopen may fail.
    fake_->devices[0].refusesOpen = true;
    // A pending test noise request, so the -1 at the end shows that changing the format cancels
    // it.
    gEngine.testNoise.requestedChannel.store(2);
    ChooseMonitorFormat(gApp, gEngine, device_, 3);
    EXPECT_EQ(device_.statusMessage, kMonitorReopenFailed);
    EXPECT_TRUE(device_.streamOpen) << "the silent output keeps the transport moving";
    EXPECT_EQ(device_.deviceId, kSilentOutputDeviceId);
    // The headphone settings stay on, for the next stream that carries them.
    EXPECT_TRUE(gEngine.binaural.load());
    EXPECT_EQ(gEngine.monitorFormat.load(), 2);
    EXPECT_TRUE(gApp.monitorBinaural);
    EXPECT_EQ(gApp.monitorLayout, 2);
    EXPECT_EQ(gEngine.testNoise.requestedChannel.load(), -1);
}

TEST_F(AudioOutputSettingsTest, AFormatTheDeviceCannotCarryChangesNothing) {
    // Two channels and no silent output. Formats 1 and 2 have six and twelve routing rows, more
    // than this stream carries, and 7 is not a usable choice. The one recorded open is the one
    // made here.
    Open(2, false);
    ChooseMonitorFormat(gApp, gEngine, device_, 1);
    ChooseMonitorFormat(gApp, gEngine, device_, 2);
    ChooseMonitorFormat(gApp, gEngine, device_, 7);
    EXPECT_EQ(gEngine.monitorFormat.load(), 0);
    EXPECT_EQ(gApp.monitorLayout, 0);
    EXPECT_EQ(fake_->opens.size(), 1u) << "no reopen";
}

}  // namespace

// Switching the monitor format on a real JACK server (scripts/test starts one on its dummy driver).
// The dummy driver has two playback ports, so the test registers a client of its own with twelve
// input ports: the audio library lists it as an output device with twelve channels. The test
// fails when no server answers.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/audio_output_settings.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/device/audio_device.h"
#include "audio/device/output_stream.h"
#include "audio/mix/mix_engine.h"
#include "support/display_lock.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kNoJack =
    "no JACK server answers; scripts/test starts one (jackd --no-realtime -d dummy -r 48000 -p 512)";

// A JACK client with input ports and no processing: a multichannel output device to the library.
class JackSink {
public:
    ~JackSink() { Close(); }

    bool Open(const std::string& name, int ports) {
        client_ = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
        if (!client_) return false;
        name_ = jack_get_client_name(client_);
        for (int i = 0; i < ports; ++i) {
            const std::string port = "in_" + std::to_string(i + 1);
            if (!jack_port_register(client_, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0)) return false;
        }
        return jack_activate(client_) == 0;
    }

    void Close() {
        if (!client_) return;
        jack_deactivate(client_);
        jack_client_close(client_);
        client_ = nullptr;
    }

    const std::string& Name() const { return name_; }

private:
    jack_client_t* client_ = nullptr;
    std::string name_;
};

// Counts the blocks the stream asks for and the channel count of the last one.
struct BlockCounter {
    std::atomic<int> blocks{0};
    std::atomic<int> channels{0};

    // Waits for a few blocks more than there are now; false when they do not come.
    bool WaitForBlocks(int more = 8) const {
        const int target = blocks.load() + more;
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (blocks.load() < target) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
};

class MonitorFormatJackTest : public ::testing::Test {
protected:
    MonitorFormatJackTest() {
        InitAppState(gApp);
        InitMixEngine(gEngine);
    }
    ~MonitorFormatJackTest() override {
        CloseAudioDevice(*device_);
        sink_.Close();
        InitAppState(gApp);
        InitMixEngine(gEngine);
    }

    // False when there is no JACK server. Opens the device on the server's default output and
    // switches it to the sink.
    bool OpenOnSink() {
        if (!sink_.Open("qv_sink_" + std::to_string(getpid()), 12)) return false;
        BlockCounter* counter = &counter_;
        OpenAudioDeviceOn(
            *device_, WithSilentOutput(MakeRtAudioBackend("jack")),
            [counter](float* left, float* right, int frames) {
                std::fill_n(left, frames, 0.0f);
                std::fill_n(right, frames, 0.0f);
                counter->channels.store(2);
                counter->blocks.fetch_add(1);
            },
            &playing_, 48000,
            [counter](float* out, int channels, int frames) {
                std::fill_n(out, static_cast<size_t>(channels) * frames, 0.0f);
                counter->channels.store(channels);
                counter->blocks.fetch_add(1);
            });
        for (size_t i = 0; i < device_->devices.size(); ++i) {
            if (device_->devices[i].name == sink_.Name()) sinkIndex_ = static_cast<int>(i);
        }
        return true;
    }

    qvtest::JackServerLock jackLock_;  // first member: held until everything below is gone
    JackSink sink_;
    BlockCounter counter_;
    std::atomic<bool> playing_{false};
    std::unique_ptr<AudioDevice> device_ = std::make_unique<AudioDevice>();
    int sinkIndex_ = -1;
};


// One test for both, so that no other process's sink can take the failed device's place in the
// list while it runs (the app's tests run in shards beside one another).
TEST_F(MonitorFormatJackTest, SwitchingTheFormatReopensTheStreamAndAFailedReopenKeepsItPlaying) {
    // Without a server the test fails: the monitor switch must be seen on a real one.
    if (!OpenOnSink()) FAIL() << kNoJack;
    ASSERT_GE(sinkIndex_, 0) << "the sink client is not listed as an output device";
    EXPECT_EQ(device_->devices[sinkIndex_].outputChannels, 12);
    SwitchOutputDevice(*device_, sinkIndex_);
    ASSERT_EQ(device_->selectedIndex, sinkIndex_) << device_->statusMessage;
    ASSERT_EQ(device_->channels, 2);
    ASSERT_TRUE(counter_.WaitForBlocks());

    struct Step {
        int choice;
        int channels;
        int layout;
    };
    // 5.1, 7.1.4, the headphone mix and stereo (both open every channel of the device), 5.1 again.
    const Step steps[] = {{1, 6, 1}, {2, 12, 2}, {3, 12, 2}, {0, 12, 0}, {1, 6, 1}};
    for (const Step& step : steps) {
        SCOPED_TRACE(kMonitorFormatChoices[step.choice].label);
        ChooseMonitorFormat(gApp, gEngine, *device_, step.choice);
        EXPECT_TRUE(device_->statusMessage.empty()) << device_->statusMessage;
        EXPECT_EQ(device_->channels, step.channels);
        EXPECT_EQ(device_->deviceId, device_->devices[sinkIndex_].id);
        EXPECT_EQ(gApp.monitorLayout, step.layout);
        ASSERT_TRUE(counter_.WaitForBlocks());
        ASSERT_TRUE(counter_.WaitForBlocks(2));
        EXPECT_EQ(counter_.channels.load(), step.channels);
    }

    // The device goes away while the list still shows it: the headphone mix cannot reopen it.
    sink_.Close();
    ChooseMonitorFormat(gApp, gEngine, *device_, 3);
    EXPECT_EQ(device_->statusMessage, kMonitorReopenFailed);
    EXPECT_TRUE(device_->streamOpen);
    EXPECT_TRUE(counter_.WaitForBlocks()) << "no blocks after the failed reopen";
    EXPECT_TRUE(gEngine.binaural.load());
    EXPECT_TRUE(gApp.monitorBinaural);
}

}  // namespace

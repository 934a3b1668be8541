// The sample-rate change of the Project tab on a real JACK server, whose rate is fixed
// (scripts/test starts one on its dummy driver at 48000 Hz): the stream stays at the server's rate
// and the project rate in force is whatever the device keeps; the project, the engine and the
// reverb must all equal it. Fails when no server answers.

#include <gtest/gtest.h>

#include <atomic>

#include "app/edit/project_settings_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/device/audio_backend.h"
#include "audio/device/audio_device.h"
#include "audio/dsp/reverb.h"
#include "audio/mix/mix_engine.h"
#include "project/project_document.h"
#include "support/display_lock.h"
#include "support/document_globals.h"

namespace {

class ProjectRateJack : public ::testing::Test {
protected:
    qvtest::JackServerLock jackLock_;  // held until the device is reset at tear-down
    void SetUp() override {
        ResetDocumentGlobals();
        ResetDeviceGlobal();
    }
    void TearDown() override {
        ResetDeviceGlobal();
        ResetDocumentGlobals();
    }
    std::atomic<bool> playing_{false};
};

TEST_F(ProjectRateJack, EveryRateFollowsTheRateInForce) {
    std::unique_ptr<AudioBackend> jack = MakeRtAudioBackend("jack");
    OpenAudioDeviceOn(gDevice, std::move(jack), [](float*, float*, int) {}, &playing_, 48000, [](float*, int, int) {});
    ASSERT_TRUE(gDevice.streamOpen && gDevice.deviceId != kSilentOutputDeviceId)
        << "no JACK server answers; scripts/test starts one (jackd --no-realtime -d dummy -r 48000 -p 512): "
        << gDevice.statusMessage;
    const int server = gDevice.projectRate;
    ASSERT_EQ(server, 48000);
    gApp.projectSampleRate = server;
    SetEngineSampleRate(gEngine, server);
    SetReverbSampleRate(gEngine.reverb, server);
    gDoc.layers.resize(1);

    const int inForce = ChangeProjectSampleRate(96000);
    EXPECT_EQ(inForce, gDevice.projectRate);
    EXPECT_EQ(gApp.projectSampleRate, inForce);
    EXPECT_EQ(gEngine.sampleRate.load(), inForce);
    EXPECT_EQ(gEngine.reverb.sampleRate, inForce);
    EXPECT_EQ(gDevice.deviceRate, server);
    EXPECT_TRUE(gDevice.streamOpen);
    // The rate changed in force with layers present: the re-render task started.
    EXPECT_EQ(gApp.busyTask.busy.load(), inForce != server);
}

}  // namespace

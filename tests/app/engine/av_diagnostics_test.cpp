/*
 * Checks the one-line text that reports the rates, buffer, latency, ring balance and picture lead
 * of the audio output. A Bench holds its own device and engine, so a test sets plain fields,
 * formats the line and compares it whole or by fragment without opening a stream. The last test is
 * separate: it fills the global preview state and checks that stopping the delivery preview
 * empties it.
 */
#include "app/engine/av_diagnostics.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/engine/delivery_preview_stop.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/device/audio_device.h"
#include "support/document_globals.h"
#include "support/fake_audio_backend.h"

namespace {

// The backend keeps a share of state, so a name changed there after construction still shows up in
// the next line.
struct Bench {
    std::shared_ptr<FakeBackendState> state = std::make_shared<FakeBackendState>();
    std::unique_ptr<AudioDevice> device = std::make_unique<AudioDevice>();
    std::unique_ptr<MixEngine> engine = std::make_unique<MixEngine>();

    Bench() {
        state->apiName = "alsa";
        device->backend = MakeFakeBackend(state);
        device->projectRate = 48000;
        device->deviceRate = 48000;
        device->hardwareRate = 48000;
        device->bufferFrames = 512;
        // 1024 frames at 48000 Hz are 21.333 ms, the lat=21.3ms of the first test.
        device->latencyFrames = 1024;
    }

    // The defaults stand for no sync offset and no picture loaded, which prints picSnd=n/a.
    std::string Line(float syncMs = 0.0f, PictureClock picture = {}) const {
        return FormatAvDiagnostics(*device, *engine, syncMs, picture);
    }
};

TEST(AvDiagnostics, EqualRatesWithoutPicture) {
    Bench bench;
    EXPECT_EQ(bench.Line(), "av[proj=48000 dev=48000 hw=48000 buf=512 lat=21.3ms api=alsa bal=+0.0 picSnd=n/a]");

    // Without a backend the name reads "none". A device rate of 0 must not be used as a divisor,
    // and with no latency frames the line shows 0.0 ms.
    bench.device->backend.reset();
    bench.device->latencyFrames = 0;
    bench.device->deviceRate = 0;
    EXPECT_EQ(bench.Line(), "av[proj=48000 dev=0 hw=48000 buf=512 lat=0.0ms api=none bal=+0.0 picSnd=n/a]");
}

TEST(AvDiagnostics, BalanceIsTheProjectFramesWaitingInTheRings) {
    Bench bench;
    bench.device->deviceRate = 44100;
    bench.device->framesPulled = 1000;
    bench.device->framesPlayed = 900;  // 900 x 48000 / 44100 = 979.6 project frames played
    // Latency is counted at the device rate, not at the hardware rate, which is still 48000 here:
    // 1024 / 44100 is 23.2 ms.
    EXPECT_NE(bench.Line().find(" lat=23.2ms "), std::string::npos) << bench.Line();
    // The balance is frames pulled minus frames played, both at the project rate: 1000 - 979.6 =
    // 20.4.
    EXPECT_NE(bench.Line().find(" bal=+20.4 "), std::string::npos) << bench.Line();
    // Fewer pulled than played gives 970 - 979.6 = -9.6; the sign is printed in both directions.
    bench.device->framesPulled = 970;
    EXPECT_NE(bench.Line().find(" bal=-9.6 "), std::string::npos) << bench.Line();
}

TEST(AvDiagnostics, PictureAheadOfTheHeardSound) {
    Bench bench;
    bench.engine->sampleRate = 48000;
    bench.engine->playhead = 48000 * 10;  // 10 s
    const PictureClock picture{true, 2.0, 8.5};  // shows 10.5 s
    EXPECT_NE(bench.Line(40.0f, picture).find(" picSnd=n/a]"), std::string::npos);  // transport stopped

    bench.engine->playing = true;
    // heard = 10 - (0.040 + 0.021333) s; the picture leads by 561 ms
    const std::string line = bench.Line(40.0f, picture);
    // Heard sound is at 10 - 0.061333 = 9.938667 s and the picture at 10.5 s, a lead of 0.561333
    // s. Plus means that the picture is ahead.
    EXPECT_EQ(line.substr(line.find(" picSnd")), " picSnd=+561ms]");
    EXPECT_NE(bench.Line(40.0f, PictureClock{}).find(" picSnd=n/a]"), std::string::npos);  // nothing loaded
}

TEST(AvDiagnostics, OverlongLineBecomesAnError) {
    Bench bench;
    // The name alone is 200 characters. The whole line is replaced by the error text, so a reader
    // never gets a line cut off in the middle of a figure.
    bench.state->apiName = std::string(200, 'x');
    EXPECT_EQ(bench.Line(), "av[fmt-error]");
}

TEST(StopDeliveryPreview, ClearsTheScreenFlagThePlanAndThePreviewVoices) {
    ResetDocumentGlobals();
    // Everything the stop has to clear is first given a value unlike its cleared state, so each
    // check below depends on the call. The hash goes back to -1, not 0.
    gApp.deliveryPreview = true;
    gDeliveryPreviewHash = 1234;
    gEngine.previewActive = true;
    gEngine.previewVoices.resize(2);
    gEngine.previewAttackTimes = {0.1f, 0.2f};
    gEngine.previewReleaseTimes = {0.1f, 0.2f};
    gEngine.hiddenByPreview = {1, 0};
    StopDeliveryPreview();
    EXPECT_FALSE(gApp.deliveryPreview);
    EXPECT_EQ(gDeliveryPreviewHash, -1);
    EXPECT_FALSE(gEngine.previewActive);
    EXPECT_TRUE(gEngine.previewVoices.empty());
    EXPECT_TRUE(gEngine.previewAttackTimes.empty());
    EXPECT_TRUE(gEngine.previewReleaseTimes.empty());
    EXPECT_TRUE(gEngine.hiddenByPreview.empty());
    ResetDocumentGlobals();
}

}  // namespace

/*
 * Checks the project settings: timeline timecode as text and as seconds, the sample rate, the
 * musical scale, the timeline length and the start of the picture. The timecode tests run tables
 * of values through the formatter and the parser. The others work on the global document, engine
 * and device, with a null or fake back-end in place of sound hardware. A rate change must leave
 * the app, engine, reverb and device at one rate, and a change that needs a re-render must either
 * start it or leave it pending.
 */
#include "app/edit/project_settings_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "app/picture/video_load.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/device/audio_backend.h"
#include "audio/device/audio_device.h"
#include "audio/mix/mix_engine.h"
#include "picture/video/video_reference.h"
#include "project/project_document.h"
#include "project/project_limits.h"
#include "support/document_globals.h"
#include "support/fake_audio_backend.h"

namespace {

TEST(TimelineTimecode, FormatsAndParsesOverRatesAndTexts) {
    struct FormatCase {
        float seconds;
        float fps;
        const char* text;
    };
    // Part frames are cut, not rounded: 3725.5 s at 25 is 1 h 2 min 5 s and 12.5 frames, written
    // as 12. A rate of zero or below counts as 25, so 1.96 s at -3 is 49 frames, or 1 s and 24
    // frames.
    const FormatCase formats[] = {
        {0.0f, 24.0f, "00:00:00:00"},     {3725.5f, 25.0f, "01:02:05:12"}, {1.0f, 0.0f, "00:00:01:00"},
        {1.96f, -3.0f, "00:00:01:24"},    {59.99f, 30.0f, "00:00:59:29"},  {90.0f, 23.976f, "00:01:33:18"},
        {0.999f, 24.0f, "00:00:00:23"},
    };
    for (const FormatCase& c : formats) {
        SCOPED_TRACE(std::to_string(c.seconds) + " @ " + std::to_string(c.fps));
        char text[32];
        FormatTimelineTimecode(c.seconds, c.fps, text, sizeof(text));
        EXPECT_STREQ(text, c.text);
    }

    struct ParseCase {
        const char* text;
        float fps;
        bool ok;
        float value;
    };
    // Fields past their range are held to its end: 99:99:99:99 at 25 reads as 23:59:59:24. The
    // frames are divided by the rate, so 12 frames at 24 add 0.5 s.
    const ParseCase parses[] = {
        {"00:01:30", 24.0f, true, 90.0f},            // no frames: 0
        {"00:00:00:00", 25.0f, true, 0.0f},
        {"01:02:03:12", 24.0f, true, 3723.5f},
        {"99:99:99:99", 25.0f, true, 23 * 3600 + 59 * 60 + 59 + 24 / 25.0f},
        {"00:00:01:30", 23.976f, true, 1 + 22 / 23.976f},  // frames held to 22
        {"00:00:02:05", 0.0f, true, 2.2f},           // rate 0 reads at 25
        {"00:00:02:05", -1.0f, true, 2.2f},
        {"12:30", 25.0f, false, -7.0f},              // too few numbers
        {"", 25.0f, false, -7.0f},
        {"::", 25.0f, false, -7.0f},
    };
    for (const ParseCase& c : parses) {
        SCOPED_TRACE(std::string(c.text) + " @ " + std::to_string(c.fps));
        // A value outside the timecode range, so the refused rows, which expect -7 again, prove
        // that the output is left untouched.
        float value = -7.0f;
        EXPECT_EQ(ParseTimelineTimecode(c.text, c.fps, value), c.ok);
        EXPECT_NEAR(value, c.value, 1e-3f);
    }

    // Numbers past the int range are read whole and held to the range (a wrapped 2^32 + 1 hours gave
    // one hour); the field says so with the time it took.
    struct HeldCase {
        const char* text;
        float value;
        const char* toast;  // null: none
    };
    // 4294967356 is 2^32 + 60, and the twenty-digit number does not fit 64 bits either; both must
    // end at the upper limit of their field. Negative fields are held to 0. The last two rows are
    // within range and must raise no toast.
    const HeldCase held[] = {
        {"4294967297:00:00:00", 23 * 3600.0f, "Timecode out of range - held to 23:00:00:00"},
        {"99999999999999999999:00:00", 23 * 3600.0f, "Timecode out of range - held to 23:00:00:00"},
        {"00:4294967356:00", 59 * 60.0f, "Timecode out of range - held to 00:59:00:00"},
        {"-1:00:05:00", 5.0f, "Timecode out of range - held to 00:00:05:00"},
        {"00:00:05:-2", 5.0f, "Timecode out of range - held to 00:00:05:00"},
        {"23:59:59:24", 23 * 3600 + 59 * 60 + 59 + 24 / 25.0f, nullptr},
        {"01:00:00", 3600.0f, nullptr},
    };
    for (const HeldCase& c : held) {
        SCOPED_TRACE(c.text);
        // Cleared for each row, or a row that expects no toast would see the text of the row
        // before.
        gApp.statusToast = StatusToast();
        float value = -7.0f;
        // A held timecode still counts as accepted; only the toast tells that it was changed.
        ASSERT_TRUE(TakeTimelineTimecodeText(c.text, 25.0f, value));
        EXPECT_NEAR(value, c.value, 1e-3f);
        EXPECT_EQ(gApp.statusToast.text, c.toast ? c.toast : "");
    }
    // This test has no fixture to reset the globals, so it clears its toast itself.
    gApp.statusToast = StatusToast();
}

class ProjectSettingsCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        ResetDeviceGlobal();
        shownVideo = VideoReference();
    }
    // The device was given the address of playing_, a member of this fixture, so it is reset here
    // while that member still exists.
    void TearDown() override {
        ResetDeviceGlobal();
        ResetDocumentGlobals();
        shownVideo = VideoReference();
    }

    // Sets app, engine and reverb to the same rate the device is asked for, so that a later
    // difference comes from the command under test. The device may settle on another rate, which
    // the caller has to check.
    void OpenOn(std::unique_ptr<AudioBackend> backend, int rate) {
        gApp.projectSampleRate = rate;
        SetEngineSampleRate(gEngine, rate);
        SetReverbSampleRate(gEngine.reverb, rate);
        OpenAudioDeviceOn(gDevice, std::move(backend), [](float*, float*, int) {}, &playing_, rate,
                          [](float*, int, int) {});
    }

    // The rate is stored in four places, and they must agree after every change, including one the
    // device refused.
    void ExpectRatesInForce(int rate) {
        EXPECT_EQ(gApp.projectSampleRate, rate);
        EXPECT_EQ(gEngine.sampleRate.load(), rate);
        EXPECT_EQ(gEngine.reverb.sampleRate, rate);
        EXPECT_EQ(gDevice.projectRate, rate);
    }

    std::atomic<bool> playing_{false};
};

TEST_F(ProjectSettingsCommands, RateChangeFollowsTheRateTheDeviceKeeps) {
    // A device that lists 48000 and 96000 but fails every open at 96000.
    auto refusing = [] {
        // A new state for each call, so a back-end never sees devices or opens left by another.
        auto state = std::make_shared<FakeBackendState>();
        FakeOutputDevice device;
        device.id = 1;
        device.name = "Fixed";
        device.sampleRates = {48000, 96000};
        device.refusedRates = {96000};
        state->devices.push_back(device);
        state->defaultId = 1;
        return MakeFakeBackend(state);
    };
    struct Case {
        const char* name;
        std::function<std::unique_ptr<AudioBackend>()> backend;
        int chosen;
        int inForce;
    };
    // The third row shows that the project rate can differ from the one the back-end was made for:
    // 96000 comes into force on 48000. In the last row the open at 96000 fails, so 48000 stays in
    // force everywhere.
    const Case cases[] = {
        {"null back-end at any rate", [] { return MakeNullBackend(0); }, 96000, 96000},
        {"null back-end, down", [] { return MakeNullBackend(0); }, 44100, 44100},
        {"null back-end at 48000 resamples", [] { return MakeNullBackend(48000); }, 96000, 96000},
        {"a device that refuses the rate", refusing, 96000, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDeviceGlobal();
        OpenOn(c.backend(), 48000);
        // Without a known start at 48000, the last row could not tell a kept rate from a failed
        // open.
        ASSERT_EQ(gDevice.projectRate, 48000) << gDevice.statusMessage;
        EXPECT_EQ(ChangeProjectSampleRate(c.chosen), c.inForce);
        ExpectRatesInForce(c.inForce);
    }
}

TEST_F(ProjectSettingsCommands, ReRenderStartsOrWaitsBehindARunningTaskButIsNeverSkipped) {
    OpenOn(MakeNullBackend(0), 48000);
    // Gives the rate and scale changes something to re-render.
    gDoc.layers.resize(2);

    // A task runs: the re-render is left pending, no second task starts.
    gApp.busyTask.busy.store(true);
    // The busy flag is set by hand, so no real task is running. The new rate comes into force at
    // once; only the re-render waits.
    ChangeProjectSampleRate(96000);
    EXPECT_TRUE(gApp.busyTask.rebuildRequested.load());
    gApp.busyTask.busy.store(false);
    gApp.busyTask.rebuildRequested.store(false);

    // An export runs (a task would be refused): pending as well.
    gApp.exportJob.running.store(true);
    SetProjectScaleType(1);
    EXPECT_TRUE(gApp.busyTask.rebuildRequested.load());
    EXPECT_FALSE(gApp.busyTask.busy.load());
    gApp.exportJob.running.store(false);
    gApp.busyTask.rebuildRequested.store(false);

    // Nothing runs: the re-render task starts.
    SetProjectScaleRoot(3);
    // With both flags clear, the same kind of change that was left pending above now starts the
    // task at once.
    EXPECT_TRUE(gApp.busyTask.busy.load());
    EXPECT_STREQ(gApp.busyTask.message, "Applying musical scale…");
    EXPECT_EQ(gDoc.scaleRoot, 3);

    // A refused rate changes nothing in force and starts nothing more.
    gApp.busyTask.busy.store(false);
    gApp.busyTask.rebuildRequested.store(false);
    // 96000 has been in force since the first change of this test, though its re-render was only
    // left pending, so this call finds nothing to do.
    ChangeProjectSampleRate(96000);  // already in force
    EXPECT_FALSE(gApp.busyTask.busy.load());
    EXPECT_FALSE(gApp.busyTask.rebuildRequested.load());
}

TEST_F(ProjectSettingsCommands, DurationAndVideoStartKeepTheTimelineLongEnough) {
    // The timeline never gets shorter than one second.
    SetTimelineDuration(0.0f);
    EXPECT_FLOAT_EQ(gDoc.totalDuration, 1.0f);
    SetTimelineDuration(90.0f);
    EXPECT_FLOAT_EQ(gDoc.totalDuration, 90.0f);
    // Marked as loaded by hand; only the length and start of the picture matter here, so no file
    // is needed.
    shownVideo.loaded = true;
    shownVideo.duration = 60.0f;
    // The negative start is held to 0. The picture then ends at 60 s, inside the 90 s timeline, so
    // the length stays.
    SetVideoStartTime(-5.0f);
    EXPECT_FLOAT_EQ(shownVideo.videoStartTime, 0.0f);
    EXPECT_FLOAT_EQ(gDoc.totalDuration, 90.0f);
    // The picture now ends at 45 + 60 = 105 s, past the 90 s, and the timeline grows to fit.
    SetVideoStartTime(45.0f);
    EXPECT_FLOAT_EQ(gDoc.totalDuration, 105.0f);
    // A picture claiming far more than a project can hold lengthens it to the limit only, and says so.
    shownVideo.duration = 1e12f;
    // Start and end both lie past the limit: the start is held to it, and so is the timeline,
    // although start plus length would be far more.
    SetVideoStartTime(1e9f);
    EXPECT_FLOAT_EQ(shownVideo.videoStartTime, kMaxProjectSeconds);
    EXPECT_FLOAT_EQ(gDoc.totalDuration, kMaxProjectSeconds);
    EXPECT_EQ(gApp.statusToast.text, kPictureBeyondLimitToast);
}

}  // namespace

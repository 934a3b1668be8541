// The picture keeps to the sound while the transport plays. Space starts the transport and the
// window's frame clock (AdvancePlaybackClock) runs frame after frame on a made-up steady clock,
// while the engine's playhead moves as an output stream moves it: a block at a time, at a pace that
// drifts from the steady clock, and now and then not at all (a server that fell behind). The frame
// on show stays within one frame of the sound being heard and never goes back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/engine/av_sync_offset.h"
#include "app/engine/playback_clock.h"
#include "app/frame/timeline_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/device/audio_device.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "picture/video/video_reference.h"
#include "project/project_document.h"
#include "support/document_globals.h"
#include "support/temp_dir.h"
#include "support/test_video.h"

namespace {

constexpr int kStreamRate = 48000;
constexpr int kPictureFps = 25;
constexpr int kReelSeconds = 30;

// The steady clock the picture reads; only the test moves it.
double steadyNow = 100.0;
double SteadyNow() { return steadyNow; }

struct SyncCase {
    const char* name;
    double frameRate;    // frames of the window a second
    int blockFrames;     // frames of each output block, at kStreamRate
    double drift;        // how much faster the output runs than the steady clock
    double start;        // where the playhead stands when Space is pressed, seconds
    double stallAt;      // steady seconds after the start when the output stops; below 0 never
    double stallFor;     // seconds it stays stopped
};

const SyncCase kCases[] = {
    {"steady output", 60, 512, 0.0, 0.0, -1, 0},
    {"output 0.5 % fast", 60, 512, 0.005, 0.0, -1, 0},
    {"output 0.5 % slow", 60, 512, -0.005, 0.0, -1, 0},
    {"a 150 ms stall", 60, 512, 0.0, 0.0, 4.0, 0.15},
    {"a 600 ms stall, from the middle", 60, 1024, 0.0, 12.0, 3.0, 0.6},
    {"large blocks and slow frames, running slow", 30, 1024, -0.003, 2.0, 5.0, 0.3},
    {"slow frames, running fast", 20, 512, 0.004, 0.0, 6.0, 0.2},
};

class PictureSyncTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new qvtest::TempDir;
        qvtest::TestVideoSettings settings;
        settings.fps = kPictureFps;
        settings.frames = kPictureFps * kReelSeconds;
        video_ = folder_->File("reel.avi");
        std::string error;
        made_ = qvtest::WriteTestVideo(video_, settings, &error);
        if (!made_) ADD_FAILURE() << error;
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        ResetDocumentGlobals();
        SetEngineSampleRate(gEngine, kStreamRate);
        gDoc.totalDuration = kReelSeconds;
        steadyNow = 100.0;
        SetVideoClock(SteadyNow);
        ASSERT_TRUE(made_);
        ASSERT_TRUE(LoadVideo(shownVideo, video_));
        shownVideo.videoStartTime = 0.0f;  // loading keeps the place an earlier test gave a picture
    }
    void TearDown() override {
        StopTransport();
        UnloadVideo(shownVideo);
        SetVideoClock(nullptr);
        gDevice.latencyFrames = 0;
        gDevice.deviceRate = 0;
        ResetDocumentGlobals();
    }

    static qvtest::TempDir* folder_;
    static std::string video_;
    static bool made_;
};

qvtest::TempDir* PictureSyncTest::folder_ = nullptr;
std::string PictureSyncTest::video_;
bool PictureSyncTest::made_ = false;

TEST_F(PictureSyncTest, TheFrameOnShowStaysWithinAFrameOfTheSoundAndNeverGoesBack) {
    for (const SyncCase& c : kCases) {
        SCOPED_TRACE(c.name);
        StopTransport();
        // The output's latency: two blocks, so the picture is shown that much behind the playhead.
        gDevice.deviceRate = kStreamRate;
        gDevice.latencyFrames = 2 * c.blockFrames;
        gEngine.voicesReady.store(true);
        gApp.playhead = static_cast<float>(c.start);
        SeekEngine(gEngine, c.start);
        SeekVideo(shownVideo, static_cast<float>(c.start));
        while (shownVideo.decoder->pendingSeek >= 0) UpdateVideo(shownVideo);

        TogglePlayback();  // Space
        ASSERT_TRUE(gApp.playing);
        const double block = static_cast<double>(c.blockFrames) / kStreamRate;
        const double frame = 1.0 / c.frameRate;
        const double started = steadyNow;
        double lastBlock = steadyNow;   // steady time the last block was taken
        double owed = 0.0;              // output time run since then, not yet a whole block
        float lastShown = -1.0f;
        double worst = 0.0;
        int frames = 0;
        while (steadyNow - started < 10.0 && gApp.playing) {
            steadyNow += frame;
            const double elapsed = steadyNow - started;
            const bool stalled = c.stallAt >= 0 && elapsed >= c.stallAt && elapsed < c.stallAt + c.stallFor;
            if (!stalled) owed += frame * (1.0 + c.drift);
            while (owed >= block) {
                owed -= block;
                gEngine.playhead.fetch_add(c.blockFrames);
                lastBlock = steadyNow - owed / (1.0 + c.drift);
            }
            AdvancePlaybackClock(static_cast<float>(frame));
            ++frames;

            // Heard now: the last block's end carried on by the time since it, at most one block.
            const double heard = GetPlayheadSeconds(gEngine) + std::min(steadyNow - lastBlock, block) -
                                 GetAvSyncOffsetSeconds();
            const float shown = shownVideo.videoStartTime + shownVideo.currentFrameTime;
            EXPECT_GE(shown, lastShown) << "the picture went back at " << elapsed << " s";
            lastShown = shown;
            if (heard > 0.0) worst = std::max(worst, std::fabs(shown - heard));
        }
        EXPECT_GT(frames, static_cast<int>(9.0 * c.frameRate));
        EXPECT_LE(worst, 1.0 / kPictureFps + 1e-3) << "the picture strayed " << worst * 1000.0 << " ms from the sound";
        EXPECT_NEAR(lastShown, GetPlayheadSeconds(gEngine) - GetAvSyncOffsetSeconds(), 1.0 / kPictureFps + block);
    }
}

}  // namespace

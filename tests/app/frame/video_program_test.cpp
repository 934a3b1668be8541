// The real program on the test display opens a project that names a generated video: the video
// area shows the video's first frame, and while it plays the picture follows the playhead. Each
// frame of the video carries its own colour below its number cells; a probe pixel of the video
// area is matched against those colours.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "platform/image_file.h"
#include "program_fixture.h"
#include "program_process.h"
#include "support/display_lock.h"
#include "support/required_services.h"
#include "support/temp_dir.h"
#include "support/test_video.h"
#include "x_window.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kVideoLimit = 180s;  // ends a failure only; generous for the sanitizers on a busy machine
constexpr int kFrames = 200;        // 8 s at 25 fps

// The video area at 1280 x 720 (layout units): 672.64 wide, from y 32, 273.6 high; a 16:9 picture
// fills its height, centred. The probe sits in the middle of the picture's lower half.
constexpr int kProbeX = 336;
constexpr int kProbeY = 32 + 205;

// The frame whose colour the pixel shows; -1 when none is close.
int FrameOfColour(const uint8_t* p) {
    int best = -1;
    int bestDistance = 1 << 30;
    for (int n = 0; n < kFrames; ++n) {
        uint8_t rgb[3];
        qvtest::FrameColour(n, rgb);
        const int d = std::abs(p[0] - rgb[0]) + std::abs(p[1] - rgb[1]) + std::abs(p[2] - rgb[2]);
        if (d < bestDistance) {
            bestDistance = d;
            best = n;
        }
    }
    return bestDistance <= 45 ? best : -1;
}

TEST(VideoProgram, TheProjectsVideoShowsItsFirstFrameAndFollowsThePlayhead) {
    if (qvtest::TestDisplay().empty()) QV_NEEDS_SERVICE("no display");
    ASSERT_FALSE(FindExecutableOnPath("xdotool").empty()) << "xdotool is missing: run scripts/setup";
    qvtest::DisplayLock lock;
    qvtest::TempDir dir;
    qvtest::TestVideoSettings settings;
    settings.width = 320;
    settings.height = 180;
    settings.frames = kFrames;
    settings.keyFrameEvery = 25;
    const std::string video = dir.File("reference cut.mkv");
    std::string error;
    ASSERT_TRUE(qvtest::WriteTestVideo(video, settings, &error)) << error;
    const std::string project = dir.File("picture.qvproj");
    ASSERT_TRUE(qvtest::WriteVideoProject(project, video, 60));
    qvtest::WritePrefsWithoutLauncher(dir.path().string());

    qvtest::XSession x;
    ASSERT_TRUE(x.Open());
    qvtest::ProgramProcess program;
    ASSERT_TRUE(program.Start({QV_PROGRAM_PATH, project},
                              qvtest::IsolatedProgramEnvironment(dir.path().string()),
                              dir.path().string(), "video"));
    ASSERT_TRUE(program.WaitForOutput("[Video] loaded via FFmpeg", kVideoLimit)) << program.Output() << program.Errors();
    const unsigned long window = x.WaitForWindowOf(program.Pid(), kVideoLimit);
    ASSERT_NE(window, 0u);

    // The first frame shows once a frame has been drawn with it.
    qvtest::Screenshot shot;
    int shown = -1;
    const auto giveUp = std::chrono::steady_clock::now() + kVideoLimit;
    while (shown != 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(x.Capture(window, shot));
        const int scale = std::max(1, shot.width / 1280);
        shown = FrameOfColour(shot.At(kProbeX * scale, kProbeY * scale));
    }
    SavePngRGBA("program_video_first.png", shot.rgba.data(), shot.width, shot.height);
    ASSERT_EQ(shown, 0) << "the first frame never showed\n" << program.Output();

    // Space plays: the picture moves on with the playhead, frame by frame, never back.
    const int scale = std::max(1, shot.width / 1280);
    const std::string windowId = std::to_string(window);
    // A click on the picture gives the window the keyboard and changes nothing else.
    ASSERT_TRUE(qvtest::Xdo({"mousemove", "--window", windowId, std::to_string(kProbeX * scale), std::to_string(kProbeY * scale)}));
    ASSERT_TRUE(qvtest::Xdo({"click", "1"}));
    // Space toggles playback; a press that comes while the window is busy may be lost, so it is
    // pressed again until the picture moves (a second press stops it, which the next one undoes).
    int latest = 0;
    bool moved = false;
    const auto playLimit = std::chrono::steady_clock::now() + kVideoLimit;
    while (!moved && std::chrono::steady_clock::now() < playLimit) {
        ASSERT_TRUE(qvtest::Xdo({"key", "space"}));
        for (int i = 0; i < 10 && !moved; ++i) {
            std::this_thread::sleep_for(150ms);
            ASSERT_TRUE(x.Capture(window, shot));
            const int n = FrameOfColour(shot.At(kProbeX * scale, kProbeY * scale));
            if (n < 0) continue;  // between two uploads of a frame
            EXPECT_GE(n, latest);  // the picture never runs back
            latest = std::max(latest, n);
            moved = n >= 5;
        }
    }
    SavePngRGBA("program_video_playing.png", shot.rgba.data(), shot.width, shot.height);
    EXPECT_TRUE(moved) << "the picture did not follow the playhead (last frame " << latest << ")\n"
                       << program.Output();
    program.Signal(SIGKILL);
    program.WaitForExit(kVideoLimit);
}

}  // namespace

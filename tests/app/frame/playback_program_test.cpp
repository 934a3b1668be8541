// The real program on the test display with the JACK dummy server: open the demo project, press
// Build, press Play; the playhead (the transport's timecode) advances and the output meters, which
// show the engine's peak values, move, in the transport bar and on the Mixer tab. Driven with the
// pointer and the keyboard as a person would.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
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
#include "x_window.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kPlaybackLimit = 180s;  // ends a failure only; generous for the sanitizers on a busy machine

bool WaitUntilTrue(const std::function<bool()>& done, std::chrono::milliseconds limit = kPlaybackLimit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

bool AnyFileWithExtension(const fs::path& folder, const std::string& extension) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() == extension) return true;
    }
    return false;
}

// Geometry of the transport bar at 1280 x 720 with the Medium fonts (layout units): the bar spans
// y 305..345; the timecode sits around the centre, the monitor strip with its meters left of the
// unlock and Build buttons at the right end.
constexpr int kBarTop = 308, kBarBottom = 343;
constexpr int kTimecodeLeft = 540, kTimecodeRight = 740;
constexpr int kMeterLeft = 800, kMeterRight = 1130;
constexpr int kBuildX = 1228, kBuildY = 325;

// The meters' level bars in the green of the start-up theme (teal on the dark bar).
int MeterPixels(const qvtest::Screenshot& shot, int scale) {
    int count = 0;
    for (int y = kBarTop * scale; y < kBarBottom * scale; ++y) {
        for (int x = kMeterLeft * scale; x < kMeterRight * scale; ++x) {
            const uint8_t* p = shot.At(x, y);
            if (p[1] > 90 && p[1] > p[0] + 60 && p[2] > 50) ++count;
        }
    }
    return count;
}

// Pixels that differ clearly between two captures inside a rectangle given in layout units.
struct LayoutRect {
    int left, right, top, bottom;
};
int ChangedPixels(const qvtest::Screenshot& a, const qvtest::Screenshot& b, int scale, LayoutRect area) {
    int count = 0;
    for (int y = area.top * scale; y < area.bottom * scale; ++y) {
        for (int x = area.left * scale; x < area.right * scale; ++x) {
            const uint8_t* p = a.At(x, y);
            const uint8_t* q = b.At(x, y);
            if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60) ++count;
        }
    }
    return count;
}

// The program on the demo project, built and playing: the meters have moved in `shot`.
struct PlayingDemo {
    qvtest::TempDir dir;
    qvtest::XSession x;
    qvtest::ProgramProcess program;
    unsigned long window = 0;
    std::string windowId;
    qvtest::Screenshot shot;
    int scale = 1;

    ~PlayingDemo() {
        // The build left unsaved changes, so a close would wait behind the prompt: end it here.
        if (program.Pid() > 0) {
            program.Signal(SIGKILL);
            program.WaitForExit(kPlaybackLimit);
        }
    }

    void StartAndPlay(const char* capture) {
        const std::string project =
            std::string(QV_DEMO_CONTENT_DIR) + "/Projects/Demo Door Scene/Demo Door Scene.qvproj";
        ASSERT_EQ(access(project.c_str(), R_OK), 0) << project;
        ASSERT_TRUE(x.Open());
        // The launcher stays away, so that the clicks land on the main window.
        qvtest::WritePrefsWithoutLauncher(dir.path().string());
        ASSERT_TRUE(program.Start({QV_PROGRAM_PATH, project},
                                  qvtest::IsolatedProgramEnvironment(dir.path().string()),
                                  dir.path().string(), "playback"));
        ASSERT_TRUE(program.WaitForOutput("[UI] uiScale=", kPlaybackLimit)) << program.Errors();
        window = x.WaitForWindowOf(program.Pid(), kPlaybackLimit);
        ASSERT_NE(window, 0u);
        windowId = std::to_string(window);
        // The demo library is scanned after start-up; once its palette file is written, Build can build.
        ASSERT_TRUE(WaitUntilTrue([&] { return AnyFileWithExtension(dir.File("appdata"), ".qvlib"); }))
            << "the demo library was never scanned\n" << program.Output();

        ASSERT_TRUE(x.Capture(window, shot));
        scale = std::max(1, shot.width / 1280);
        EXPECT_EQ(MeterPixels(shot, scale), 0) << "the meters move before anything plays";

        ASSERT_TRUE(qvtest::Xdo({"mousemove", "--window", windowId, std::to_string(kBuildX * scale),
                                 std::to_string(kBuildY * scale)}));
        ASSERT_TRUE(qvtest::Xdo({"click", "1"}));

        // Space toggles playback; keys wait while the build runs, so it is pressed until the meters
        // move (every other press stops again, so each capture is checked).
        bool metersMoved = false;
        const auto giveUp = std::chrono::steady_clock::now() + kPlaybackLimit;
        while (!metersMoved && std::chrono::steady_clock::now() < giveUp) {
            ASSERT_TRUE(qvtest::Xdo({"key", "space"}));
            for (int i = 0; i < 10 && !metersMoved; ++i) {
                std::this_thread::sleep_for(150ms);
                ASSERT_TRUE(x.Capture(window, shot));
                metersMoved = MeterPixels(shot, scale) > 20;
            }
        }
        SavePngRGBA(capture, shot.rgba.data(), shot.width, shot.height);
        ASSERT_TRUE(metersMoved) << "the meters never moved\n" << program.Output() << program.Errors();
    }
};

TEST(PlaybackProgram, TheDemoProjectBuildsAndPlaysWithMovingMetersAndPlayhead) {
    if (qvtest::TestDisplay().empty()) QV_NEEDS_SERVICE("no display");
    if (!qvtest::JackServerRunning()) QV_NEEDS_SERVICE("no JACK server");
    ASSERT_FALSE(FindExecutableOnPath("xdotool").empty()) << "xdotool is missing: run scripts/setup";
    qvtest::DisplayLock lock;
    PlayingDemo demo;
    ASSERT_NO_FATAL_FAILURE(demo.StartAndPlay("program_playback.png"));

    // While it plays the timecode changes from one moment to the next.
    qvtest::Screenshot later;
    std::this_thread::sleep_for(400ms);
    ASSERT_TRUE(demo.x.Capture(demo.window, later));
    const LayoutRect timecode{kTimecodeLeft, kTimecodeRight, kBarTop, kBarBottom};
    EXPECT_GT(ChangedPixels(demo.shot, later, demo.scale, timecode), 10) << "the playhead did not advance";
}

// The Mixer tab's strips while the demo plays: their meters follow the music, so two captures a
// second apart differ. The demo has no picture, so the tab panel starts at x 672 and its strips
// span x 688..1022, the meter tracks y 108..220.
constexpr int kMixerTabX = 792, kMixerTabY = 20;  // the title bar's Mixer button
constexpr LayoutRect kMixerMeters{688, 1022, 100, 230};

TEST(PlaybackProgram, TheMixerMetersMoveWhileTheDemoPlays) {
    if (qvtest::TestDisplay().empty()) QV_NEEDS_SERVICE("no display");
    if (!qvtest::JackServerRunning()) QV_NEEDS_SERVICE("no JACK server");
    ASSERT_FALSE(FindExecutableOnPath("xdotool").empty()) << "xdotool is missing: run scripts/setup";
    qvtest::DisplayLock lock;
    PlayingDemo demo;
    ASSERT_NO_FATAL_FAILURE(demo.StartAndPlay("program_playback_mixer_start.png"));
    ASSERT_TRUE(qvtest::Xdo({"mousemove", "--window", demo.windowId, std::to_string(kMixerTabX * demo.scale),
                             std::to_string(kMixerTabY * demo.scale)}));
    ASSERT_TRUE(qvtest::Xdo({"click", "1"}));
    std::this_thread::sleep_for(500ms);
    qvtest::Screenshot first, second;
    ASSERT_TRUE(demo.x.Capture(demo.window, first));
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(demo.x.Capture(demo.window, second));
    SavePngRGBA("program_mixer_1.png", first.rgba.data(), first.width, first.height);
    SavePngRGBA("program_mixer_2.png", second.rgba.data(), second.width, second.height);
    EXPECT_GT(ChangedPixels(first, second, demo.scale, kMixerMeters), 20) << "the mixer's meters did not move";
}

}  // namespace

// The real program on the test display opens a project that names a generated video with two
// flashes, switches to the Trace tab, which reads the picture by itself, and shows the suggested
// events: the timeline's trace lane after the read differs from the lane before it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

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

constexpr auto kTraceLimit = 180s;  // ends a failure only

void TraceFlashes(int n, int w, int h, uint8_t* rgba) {
    const bool flash = n == 25 || n == 60;
    for (int i = 0; i < w * h; ++i) {
        const uint8_t v = flash ? 250 : static_cast<uint8_t>(60 + (i % w) / 4);
        rgba[4 * i] = v;
        rgba[4 * i + 1] = flash ? 250 : static_cast<uint8_t>(v / 2);
        rgba[4 * i + 2] = flash ? 250 : 40;
        rgba[4 * i + 3] = 255;
    }
}

bool SamePixel(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// The underline of the active tab: the run of 30 or more equal pixels on a row of the title bar that
// are not the row's first colour. False when no row has one.
bool ActiveTabExtent(const qvtest::Screenshot& shot, int& left, int& right, int& y) {
    for (int row = 20; row < 90 && row < shot.height; ++row) {
        const uint8_t* background = shot.At(0, row);
        int runStart = -1;
        for (int x = 1; x <= shot.width; ++x) {
            const bool inRun = x < shot.width && !SamePixel(shot.At(x, row), background) &&
                               (runStart < 0 || SamePixel(shot.At(x, row), shot.At(runStart, row)));
            if (inRun && runStart < 0) runStart = x;
            if (!inRun && runStart >= 0) {
                if (x - runStart >= 30 && x - runStart < shot.width / 3) {
                    left = runStart;
                    right = x - 1;
                    y = row;
                    return true;
                }
                runStart = -1;
            }
        }
    }
    return false;
}

// Pixels that differ between two shots in the rows from top on.
long DifferingPixels(const qvtest::Screenshot& a, const qvtest::Screenshot& b, int top) {
    long count = 0;
    for (int y = top; y < a.height && y < b.height; ++y) {
        for (int x = 0; x < a.width && x < b.width; ++x) count += !SamePixel(a.At(x, y), b.At(x, y));
    }
    return count;
}

TEST(TraceProgram, TheTraceTabReadsThePictureAndShowsItsSuggestions) {
    if (qvtest::TestDisplay().empty()) QV_NEEDS_SERVICE("no display");
    ASSERT_FALSE(FindExecutableOnPath("xdotool").empty()) << "xdotool is missing: run scripts/setup";
    qvtest::DisplayLock lock;
    qvtest::TempDir dir;
    qvtest::TestVideoSettings settings;
    settings.fps = 25;
    settings.frames = 100;
    settings.draw = TraceFlashes;
    const std::string video = dir.File("flashes.mp4");
    std::string error;
    ASSERT_TRUE(qvtest::WriteTestVideo(video, settings, &error)) << error;
    const std::string project = dir.File("trace.qvproj");
    ASSERT_TRUE(qvtest::WriteVideoProject(project, video, 8));
    qvtest::WritePrefsWithoutLauncher(dir.path().string());

    qvtest::XSession x;
    ASSERT_TRUE(x.Open());
    qvtest::ProgramProcess program;
    ASSERT_TRUE(program.Start({QV_PROGRAM_PATH, project},
                              qvtest::IsolatedProgramEnvironment(dir.path().string()),
                              dir.path().string(), "trace"));
    ASSERT_TRUE(program.WaitForOutput("[Video] loaded via FFmpeg", kTraceLimit)) << program.Output() << program.Errors();
    const unsigned long window = x.WaitForWindowOf(program.Pid(), kTraceLimit);
    ASSERT_NE(window, 0u);
    const std::string windowId = std::to_string(window);
    std::this_thread::sleep_for(1s);

    // The tabs stand side by side from the Events tab rightwards: Events, Project, Trace. Each click
    // just right of the active tab's underline moves to the next one.
    qvtest::Screenshot before;
    ASSERT_TRUE(x.Capture(window, before));
    const int timelineTop = before.height * 55 / 100;
    int left = 0, right = 0, lineY = 0;
    for (int step = 0; step < 2; ++step) {
        qvtest::Screenshot shot;
        ASSERT_TRUE(x.Capture(window, shot));
        ASSERT_TRUE(ActiveTabExtent(shot, left, right, lineY)) << "no active tab found";
        ASSERT_TRUE(qvtest::Xdo({"mousemove", "--window", windowId, std::to_string(right + 6), std::to_string(lineY - 8)}));
        ASSERT_TRUE(qvtest::Xdo({"click", "1"}));
        std::this_thread::sleep_for(500ms);
    }

    // The read writes its trace file beside the project when it ends.
    const std::string traceFile = dir.File("flashes_trace.qvtrace");
    const auto giveUp = std::chrono::steady_clock::now() + kTraceLimit;
    while (!std::filesystem::exists(traceFile) && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(std::filesystem::exists(traceFile)) << "the picture was never read\n" << program.Output() << program.Errors();
    std::this_thread::sleep_for(1500ms);
    qvtest::Screenshot after;
    ASSERT_TRUE(x.Capture(window, after));
    SavePngRGBA("program_trace_tab.png", after.rgba.data(), after.width, after.height);
    EXPECT_GT(DifferingPixels(before, after, timelineTop), 200) << "the trace lane did not change after the read";
    program.Signal(SIGKILL);
    program.WaitForExit(kTraceLimit);
}

}  // namespace

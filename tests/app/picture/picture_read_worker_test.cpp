// The picture read's worker on a generated video with flashes and a cut: it suggests an event at
// each, leaves its trace file where the place rule says, keeps busy tasks out while it runs, and
// hands its result to the UI thread only once it has ended; a cancelled read detects nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/busy_task_control.h"
#include "app/picture/picture_read_worker.h"
#include "app/picture/trace_analysis_reset.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/path_parts.h"
#include "picture/trace/trace_file.h"
#include "picture/video/video_reference.h"
#include "support/document_globals.h"
#include "support/temp_dir.h"
#include "support/test_video.h"

namespace {

constexpr int kFlashFrames[] = {25, 60};
constexpr int kCutFrame = 90;

void PaintPixel(uint8_t* p, double r, double g, double b) {
    p[0] = static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
    p[1] = static_cast<uint8_t>(std::clamp(g, 0.0, 255.0));
    p[2] = static_cast<uint8_t>(std::clamp(b, 0.0, 255.0));
    p[3] = 255;
}

// A still, warm, textured picture with a white flash on two frames, cut at frame 90 to a cold one.
void FlashesAndCut(int n, int w, int h, uint8_t* rgba) {
    const bool flash = std::find(std::begin(kFlashFrames), std::end(kFlashFrames), n) != std::end(kFlashFrames);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = rgba + (static_cast<size_t>(y) * w + x) * 4;
            const double v = 120 + 50 * std::sin(0.11 * x) + 30 * std::sin(0.07 * y + 1);
            if (flash) {
                PaintPixel(p, 250, 250, 250);
            } else if (n < kCutFrame) {
                PaintPixel(p, v, 0.6 * v, 0.3 * v);
            } else {
                PaintPixel(p, 0.3 * v, 0.6 * (255 - v), 255 - v);
            }
        }
    }
}

class PictureReadWorkerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new qvtest::TempDir;
        qvtest::TestVideoSettings settings;
        settings.fps = 10;
        settings.frames = 120;
        settings.draw = FlashesAndCut;
        video = folder->File("Reel 2.mp4");
        std::string error;
        made = qvtest::WriteTestVideo(video, settings, &error);
        EXPECT_TRUE(made) << error;
        settings.frames = 600;
        longVideo = folder->File("long.mp4");
        EXPECT_TRUE(qvtest::WriteTestVideo(longVideo, settings, &error)) << error;
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }

    void SetUp() override {
        ResetDocumentGlobals();
        ASSERT_TRUE(made);
        DropFinishedPictureRead();
    }
    void TearDown() override {
        StopAndResetTraceAnalysis(gApp);
        UnloadVideo(shownVideo);
        ResetDocumentGlobals();
    }

    void Show(const std::string& path) {
        ASSERT_TRUE(LoadVideo(shownVideo, path));
        gApp.videoPath = path;
    }

    // Waits for the read to end, as the frames do, and takes its result.
    bool Finish() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (gApp.pictureReadRunning.load() && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_FALSE(gApp.pictureReadRunning.load());
        const bool taken = TakeFinishedPictureRead(gApp);
        if (gApp.busyTask.worker.joinable()) gApp.busyTask.worker.join();
        return taken;
    }

    static qvtest::TempDir* folder;
    static std::string video;
    static std::string longVideo;
    static bool made;
};

qvtest::TempDir* PictureReadWorkerTest::folder = nullptr;
std::string PictureReadWorkerTest::video;
std::string PictureReadWorkerTest::longVideo;
bool PictureReadWorkerTest::made = false;

TEST_F(PictureReadWorkerTest, SuggestsAnEventAtEachFlashAndCutAndKeepsBusyTasksOut) {
    Show(video);
    qvtest::TempDir project;
    gApp.projectPath = project.File("reel.qvproj");
    ASSERT_TRUE(StartPictureRead(gApp, 10.0f));
    // While it runs the read holds the busy-task slot: no busy task and no second read start.
    EXPECT_FALSE(StartPictureRead(gApp, 10.0f));
    EXPECT_FALSE(BeginBusyTask("Build", [] {}, false, -1.0f));
    EXPECT_FALSE(gApp.busyTask.busy.load());
    // Until the UI thread takes the result, the analysis it draws keeps the rows of the read as
    // they were laid out: no detection has touched it.
    while (gApp.pictureReadRunning.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(gApp.traceAnalysis.valid);
    EXPECT_TRUE(gApp.traceAnalysis.events.empty());
    EXPECT_EQ(gApp.traceAnalysis.frames.size(), 122u);
    EXPECT_EQ(gApp.traceAnalysis.frames[5].composite, 0.0f);
    ASSERT_TRUE(Finish());

    const TraceAnalysis& trace = gApp.traceAnalysis;
    EXPECT_TRUE(trace.valid);
    EXPECT_EQ(trace.numFrames, 120);
    EXPECT_EQ(trace.frames.size(), 120u);
    std::vector<float> expected;
    for (int f : kFlashFrames) expected.push_back(0.1f * static_cast<float>(f));
    expected.push_back(0.1f * kCutFrame);
    for (float t : expected) {
        bool found = false;
        for (const TraceEvent& e : trace.events) found = found || (e.layer == 0 && std::fabs(e.time - t) <= 0.2f);
        EXPECT_TRUE(found) << "no event within two frames of " << t;
    }
    // The trace file lies beside the project, named after the video.
    const std::string file = project.File("Reel 2_trace.qvtrace");
    TraceAnalysis read;
    ASSERT_TRUE(LoadTraceFile(file, read));
    EXPECT_EQ(read.events.size(), trace.events.size());
    EXPECT_EQ(read.frames.size(), trace.frames.size());
    EXPECT_FALSE(TakeFinishedPictureRead(gApp));  // taken once
}

TEST_F(PictureReadWorkerTest, TraceFileGoesWhereThePlaceRuleSays) {
    qvtest::TempDir data;
    const char* previous = std::getenv("APPDATA");
    const std::string kept = previous ? previous : "";
    setenv("APPDATA", data.path().c_str(), 1);
    const std::string traces = data.File("Quorvane/Traces");
    struct Case {
        const char* name;
        bool videoPath;
        bool written;
    };
    const Case cases[] = {
        {"no project: the application data's Traces folder, made", true, true},
        {"no video path: events but no file", false, false},
    };
    for (const Case& c : cases) {
        Show(video);
        if (!c.videoPath) gApp.videoPath.clear();
        gApp.projectPath.clear();
        ASSERT_TRUE(StartPictureRead(gApp, 10.0f)) << c.name;
        ASSERT_TRUE(Finish()) << c.name;
        EXPECT_FALSE(gApp.traceAnalysis.events.empty()) << c.name;
        EXPECT_EQ(PathExists(traces + "/Reel 2_trace.qvtrace"), c.written) << c.name;
        RemovePath(traces + "/Reel 2_trace.qvtrace");
        StopAndResetTraceAnalysis(gApp);
        UnloadVideo(shownVideo);
    }
    if (previous) {
        setenv("APPDATA", kept.c_str(), 1);
    } else {
        unsetenv("APPDATA");
    }
}

TEST_F(PictureReadWorkerTest, CancelledReadDetectsNothingAndWritesNoFile) {
    Show(longVideo);
    qvtest::TempDir project;
    gApp.projectPath = project.File("reel.qvproj");
    ASSERT_TRUE(StartPictureRead(gApp, 10.0f));
    gApp.busyTask.cancelRequested.store(true);
    EXPECT_FALSE(Finish());
    const TraceAnalysis& trace = gApp.traceAnalysis;
    EXPECT_FALSE(trace.valid);
    EXPECT_TRUE(trace.events.empty());
    EXPECT_LT(trace.framesRead.load(), 600);
    EXPECT_EQ(trace.frames.size(), 602u);  // the analysed rows stay in the table
    EXPECT_FALSE(PathExists(project.File("long_trace.qvtrace")));
}

TEST_F(PictureReadWorkerTest, RefusedWhileABusyTaskRunsOrWithoutAPicture) {
    EXPECT_FALSE(StartPictureRead(gApp, 10.0f));  // nothing shown
    Show(video);
    gApp.busyTask.busy.store(true);
    EXPECT_FALSE(StartPictureRead(gApp, 10.0f));
    EXPECT_FALSE(gApp.pictureReadRunning.load());
    EXPECT_FALSE(gApp.busyTask.worker.joinable());
    gApp.busyTask.busy.store(false);
}

TEST_F(PictureReadWorkerTest, StoppingDropsAResultNotYetTaken) {
    Show(video);
    gApp.projectPath.clear();
    gApp.videoPath.clear();
    ASSERT_TRUE(StartPictureRead(gApp, 10.0f));
    while (gApp.pictureReadRunning.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    StopAndResetTraceAnalysis(gApp);
    EXPECT_FALSE(TakeFinishedPictureRead(gApp));
    EXPECT_FALSE(gApp.traceAnalysis.valid);
    EXPECT_TRUE(gApp.traceAnalysis.events.empty());
}

}  // namespace

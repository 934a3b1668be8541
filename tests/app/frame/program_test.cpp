// Runs the real program: its window on the test display, its close road, the single-instance
// hand-off and its refusal to start without a display.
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
#include <utility>

#include "platform/image_file.h"
#include "program_fixture.h"
#include "program_process.h"
#include "support/display_lock.h"
#include "support/required_services.h"
#include "support/temp_dir.h"
#include "x_window.h"

namespace {

using namespace std::chrono_literals;
using Environment = std::map<std::string, std::optional<std::string>>;

// Every wait below is for an event (a line, a file, an exit); these limits only end a failure, so
// they are generous enough for start-up under the sanitizers on a loaded machine.
constexpr auto kStartLimit = 120s;
constexpr auto kEventLimit = 120s;

bool Near(const uint8_t* pixel, int r, int g, int b, int tolerance = 2) {
    return std::abs(pixel[0] - r) <= tolerance && std::abs(pixel[1] - g) <= tolerance &&
           std::abs(pixel[2] - b) <= tolerance;
}

class ProgramTest : public ::testing::Test {
protected:
    // Each run gets its own runtime folder, so its single-instance socket is its own, and its own
    // per-user and content folders, so it never touches the real ones.
    Environment WithDisplay() const {
        return {{"XDG_RUNTIME_DIR", dir_.path().string()},
                {"SDL_VIDEODRIVER", std::nullopt},
                {"APPDATA", dir_.File("appdata")},
                {"USERPROFILE", dir_.File("profile")}};
    }
    Environment WithoutDisplay() const {
        Environment env = WithDisplay();
        env["DISPLAY"] = std::nullopt;
        env["WAYLAND_DISPLAY"] = std::nullopt;
        return env;
    }
    std::string SocketPath() const { return dir_.File("quorvane.sock"); }
    std::string PrefsPath() const { return dir_.File("appdata") + "/Quorvane/com.quorvane.prefs"; }
    std::string ContentDir() const { return dir_.File("profile") + "/Documents/Quorvane"; }

    // A project file with nothing in it but its header, which opens as an empty project.
    std::string WriteEmptyProject(const std::string& name) const {
        const std::string path = dir_.File(name);
        qvtest::WriteFileBytes(path, "{\n  \"format\": \"Quorvane\",\n  \"version\": 9,\n  \"minReaderVersion\": 1\n}\n");
        return path;
    }
    // Preferences that keep the launcher away, for the tests that look at the main window itself.
    void WritePrefsWithoutLauncher() const { qvtest::WritePrefsWithoutLauncher(dir_.path().string()); }
    // Opening a project puts it at the top of the recent list, which is saved at once.
    bool WaitUntilOpened(const std::string& project) const {
        return WaitUntil([&] { return qvtest::ReadFileBytes(PrefsPath()).find(project) != std::string::npos; });
    }
    // The first frame reads the preferences and installs the demo content, whose marker it writes
    // last; from then on every frame serves the hand-off socket.
    bool WaitUntilFirstFrameDone() const {
        const std::string marker = ContentDir() + "/.demo_version";
        return WaitUntil([&] { return access(marker.c_str(), F_OK) == 0; });
    }
    // Starts the program on the demo project with the launcher kept away and waits for its window and
    // for the project to open; 0, with the failure recorded, when any of it does not come.
    unsigned long StartOnDemoProject(qvtest::ProgramProcess& program, const qvtest::XSession& x, const char* tag) const {
        const std::string project = std::string(QV_DEMO_CONTENT_DIR) + "/Projects/Demo Door Scene/Demo Door Scene.qvproj";
        WritePrefsWithoutLauncher();
        if (access(project.c_str(), R_OK) != 0 ||
            !program.Start({QV_PROGRAM_PATH, project}, WithDisplay(), dir_.path().string(), tag)) {
            ADD_FAILURE() << "cannot start on " << project;
            return 0;
        }
        if (!program.WaitForOutput("[UI] uiScale=", kStartLimit)) {
            ADD_FAILURE() << program.Errors();
            return 0;
        }
        const unsigned long window = x.WaitForWindowOf(program.Pid(), kEventLimit);
        if (window == 0 || !WaitUntilOpened(project)) {
            ADD_FAILURE() << "no window, or the project did not open: " << program.Output();
            return 0;
        }
        return window;
    }
    static bool WaitUntil(const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + kEventLimit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    qvtest::TempDir dir_;
};

TEST_F(ProgramTest, WithoutADisplayItSaysSoFirstAndFails) {
    // Also without a runtime folder, which the window system would complain about first.
    Environment noRuntime = WithoutDisplay();
    noRuntime["XDG_RUNTIME_DIR"] = std::nullopt;
    const std::pair<const char*, Environment> cases[] = {{"nodisplay", WithoutDisplay()},
                                                          {"noruntime", noRuntime}};
    for (const auto& [tag, env] : cases) {
        qvtest::ProgramProcess program;
        ASSERT_TRUE(program.Start({QV_PROGRAM_PATH}, env, dir_.path().string(), tag));
        const std::optional<int> code = program.WaitForExit(kStartLimit);
        ASSERT_TRUE(code.has_value()) << tag;
        EXPECT_NE(*code, 0) << tag;
        EXPECT_EQ(program.Errors().rfind("[UI] No display available", 0), 0u) << tag << ": " << program.Errors();
        EXPECT_EQ(program.Output().find("[UI] uiScale"), std::string::npos) << tag;
    }
}

TEST_F(ProgramTest, OpensItsWindowDrawsTheFrameAndQuitsOnACloseRequest) {
    if (qvtest::TestDisplay().empty()) QV_NEEDS_SERVICE("no display");
    qvtest::DisplayLock lock;
    qvtest::XSession x;
    ASSERT_TRUE(x.Open());

    WritePrefsWithoutLauncher();
    qvtest::ProgramProcess program;
    ASSERT_TRUE(program.Start({QV_PROGRAM_PATH}, WithDisplay(), dir_.path().string(), "window"));
    ASSERT_TRUE(program.WaitForOutput("[UI] uiScale=", kStartLimit)) << program.Errors();
    EXPECT_NE(program.Output().find("autoFontPreset=Medium"), std::string::npos);
    const unsigned long window = x.WaitForWindowOf(program.Pid(), kEventLimit);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(access(SocketPath().c_str(), F_OK), 0);  // it listens for a second instance

    // Idle frames come every 50 ms; give the first ones time to land on screen. The footer is the
    // last strip drawn, in the title-bar colour of the start-up palette.
    qvtest::Screenshot shot;
    bool drawn = false;
    const auto giveUp = std::chrono::steady_clock::now() + kEventLimit;
    while (!drawn && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(x.Capture(window, shot));
        drawn = Near(shot.At(shot.width / 2, shot.height - 4), 24, 24, 27);
    }
    SavePngRGBA("program_window.png", shot.rgba.data(), shot.width, shot.height);
    ASSERT_TRUE(drawn) << "the window never showed the frame";
    EXPECT_EQ(shot.width % 1280, 0);
    EXPECT_EQ(shot.height * 16, shot.width * 9);

    // The frame at 1280 x 720 layout units with the 18-unit body font: title bar 40.4 high (32.4 and
    // the room for the program's own caption buttons), top row 273.6 (video area 672.64 wide, tab
    // panel right of it), transport bar 41.4 (sampled between its shape buttons and its timecode),
    // timeline 339.4, footer 25.2; each strip in its colour of the start-up palette.
    const int scale = shot.width / 1280;
    auto at = [&](int x2, int y) { return shot.At(x2 * scale, y * scale); };
    struct Place {
        const char* name;
        int x, y;
        int r, g, b;
    };
    const Place places[] = {
        {"title bar", 300, 4, 24, 24, 27},     {"video area", 300, 150, 4, 5, 8},
        {"inspector", 700, 250, 30, 30, 33},   {"transport bar", 470, 334, 24, 24, 27},
        {"timeline", 100, 400, 14, 14, 16},    {"footer", 300, 712, 24, 24, 27},
    };
    for (const Place& place : places) {
        const uint8_t* pixel = at(place.x, place.y);
        EXPECT_TRUE(Near(pixel, place.r, place.g, place.b)) << place.name << ": " << int(pixel[0]) << ","
                                                             << int(pixel[1]) << "," << int(pixel[2]);
    }
    // Separators: the video area's right edge (at 671.64, so spread over two pixels) and the
    // transport bar's top line.
    EXPECT_GT(at(671, 150)[0], 12);
    EXPECT_TRUE(Near(at(300, 314), 0x34, 0x34, 0x3A, 6));

    // The caption at the left, the seven tab buttons at the right with labels, and the active tab's
    // highlight bar along the bottom of the title bar.
    auto brightIn = [&](int x0, int x1, int y0, int y1) {
        int bright = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x2 = x0; x2 < x1; ++x2) bright += at(x2, y)[0] > 150 ? 1 : 0;
        }
        return bright;
    };
    EXPECT_GT(brightIn(12, 110, 10, 32), 30) << "no caption text";
    EXPECT_GT(brightIn(480, 1130, 10, 32), 300) << "no tab labels";
    int highlight = 0;
    for (int x2 = 400; x2 < 1140; ++x2) highlight += Near(at(x2, 39), 0xC8, 0xCF, 0xDA, 6) ? 1 : 0;
    EXPECT_GT(highlight, 40) << "no active tab";
    // The timeline's empty state is written across the middle of its track area.
    EXPECT_GT(brightIn(500, 780, 550, 595), 20) << "no empty-state message";

    x.RequestClose(window);
    const std::optional<int> code = program.WaitForExit(kEventLimit);
    ASSERT_TRUE(code.has_value()) << "did not quit";
    EXPECT_EQ(*code, 0) << program.Errors();
    EXPECT_NE(access(SocketPath().c_str(), F_OK), 0);  // cleaned up on the way out
    // A plain start says nothing about what is not there yet, and the audio library's raw warnings
    // stay off the terminal.
    EXPECT_EQ(program.Output().find("Bus templates"), std::string::npos) << program.Output();
    EXPECT_EQ(program.Errors().find("RtApi"), std::string::npos) << program.Errors();
}

TEST_F(ProgramTest, WithoutASoundServerTheStartSaysSoInItsOwnWords) {
    if (qvtest::TestDisplay().empty()) QV_NEEDS_SERVICE("no display");
    qvtest::DisplayLock lock;
    WritePrefsWithoutLauncher();
    // No JACK server of that name and none started for it; on a machine without a PulseAudio
    // server the audio library's own probe of it fails too, which it would write to the terminal.
    Environment env = WithDisplay();
    env["JACK_DEFAULT_SERVER"] = "qv_test_no_server";
    env["JACK_NO_START_SERVER"] = "1";
    qvtest::ProgramProcess program;
    ASSERT_TRUE(program.Start({QV_PROGRAM_PATH}, env, dir_.path().string(), "quiet"));
    ASSERT_TRUE(program.WaitForOutput("[UI] uiScale=", kStartLimit)) << program.Errors();
    ASSERT_TRUE(WaitUntilFirstFrameDone()) << program.Output();
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitForExit(kEventLimit), std::optional<int>(0)) << program.Errors();
    EXPECT_EQ(program.Errors().find("RtApi"), std::string::npos) << program.Errors();
    EXPECT_EQ(program.Output().find("Bus templates"), std::string::npos) << program.Output();
}

// Pixels of a rectangle (layout units) that pass the test.
int CountPixels(const qvtest::Screenshot& shot, int scale, int x0, int x1, int y0, int y1,
                bool (*passes)(const uint8_t* pixel)) {
    int count = 0;
    for (int y = y0 * scale; y < y1 * scale; ++y) {
        for (int x = x0 * scale; x < x1 * scale; ++x) count += passes(shot.At(x, y)) ? 1 : 0;
    }
    return count;
}

bool Colourful(const uint8_t* p) { return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 40; }
bool Bright(const uint8_t* p) { return std::max({p[0], p[1], p[2]}) > 100; }

TEST_F(ProgramTest, ShowsTheDemoProjectsEventsWithTheRulerAndCurvesOnTheTimeline) {
    if (qvtest::TestDisplay().empty()) QV_NEEDS_SERVICE("no display");
    qvtest::DisplayLock lock;
    qvtest::XSession x;
    ASSERT_TRUE(x.Open());
    qvtest::ProgramProcess program;
    const unsigned long window = StartOnDemoProject(program, x, "demo");
    ASSERT_NE(window, 0u);

    // The timeline at 1280 x 720 with the Medium fonts: ruler 359..379, scene lane, event lane
    // 402..426, weight lane 428..452, intensity lane 454..478 (the smallest curve lanes), then the
    // track area with its message; the lanes run from x 73 to 1272. The demo's six events lie
    // between 0.5 and 8 s of its 10 s view.
    qvtest::Screenshot shot;
    bool drawn = false;
    const auto giveUp = std::chrono::steady_clock::now() + kEventLimit;
    while (!drawn && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(x.Capture(window, shot));
        const int s = std::max(1, shot.width / 1280);
        drawn = CountPixels(shot, s, 80, 1270, 430, 450, Colourful) > 2000;
    }
    SavePngRGBA("program_demo_timeline.png", shot.rgba.data(), shot.width, shot.height);
    ASSERT_TRUE(drawn) << "no weight curves on the timeline";
    const int s = std::max(1, shot.width / 1280);
    EXPECT_GT(CountPixels(shot, s, 80, 1270, 360, 379, Bright), 1000) << "no ruler timecodes";
    EXPECT_GT(CountPixels(shot, s, 80, 1270, 404, 424, Colourful), 200) << "no events in the event lane";
    EXPECT_GT(CountPixels(shot, s, 80, 1270, 456, 476, Colourful), 2000) << "no intensity curves";
    // Events end by 10 s: the right part of the event and curve lanes stays empty, and so does the
    // track area above its message.
    EXPECT_EQ(CountPixels(shot, s, 1230, 1270, 404, 476, Colourful), 0);
    EXPECT_EQ(CountPixels(shot, s, 80, 1270, 490, 540, Colourful), 0);
    EXPECT_GT(CountPixels(shot, s, 500, 780, 550, 595, Bright), 20) << "no empty-state message";

    x.RequestClose(window);
    EXPECT_EQ(program.WaitForExit(kEventLimit), std::optional<int>(0)) << program.Errors();
}

TEST_F(ProgramTest, ShowsTheDemoProjectsEventsInTheEventsTabList) {
    if (qvtest::TestDisplay().empty()) QV_NEEDS_SERVICE("no display");
    qvtest::DisplayLock lock;
    qvtest::XSession x;
    ASSERT_TRUE(x.Open());
    qvtest::ProgramProcess program;
    const unsigned long window = StartOnDemoProject(program, x, "events");
    ASSERT_NE(window, 0u);

    // At 1280 x 720 the Events tab is the default tab; its list fills the right half of the tab
    // panel (x 977..1280) below the heading and the scene bar, down to the top row's end (y 313 at
    // most). The demo's six events give six rows of text there.
    qvtest::Screenshot shot;
    bool drawn = false;
    const auto giveUp = std::chrono::steady_clock::now() + kEventLimit;
    while (!drawn && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(x.Capture(window, shot));
        const int s = std::max(1, shot.width / 1280);
        drawn = CountPixels(shot, s, 990, 1260, 110, 290, Bright) > 300;
    }
    SavePngRGBA("program_events_tab.png", shot.rgba.data(), shot.width, shot.height);
    EXPECT_TRUE(drawn) << "the event list is blank";

    x.RequestClose(window);
    EXPECT_EQ(program.WaitForExit(kEventLimit), std::optional<int>(0)) << program.Errors();
}

TEST_F(ProgramTest, BuildingTheDemoProjectShowsBusRowsWithWaveformBlocks) {
    if (qvtest::TestDisplay().empty()) QV_NEEDS_SERVICE("no display");
    // A copy: the built project is left unsaved and the program is stopped without its close road.
    const std::string folder = dir_.File("Demo Door Scene");
    std::filesystem::copy(std::string(QV_DEMO_CONTENT_DIR) + "/Projects/Demo Door Scene", folder,
                          std::filesystem::copy_options::recursive);
    const std::string project = folder + "/Demo Door Scene.qvproj";
    ASSERT_EQ(access(project.c_str(), R_OK), 0) << project;
    qvtest::DisplayLock lock;
    qvtest::XSession x;
    ASSERT_TRUE(x.Open());
    WritePrefsWithoutLauncher();
    qvtest::ProgramProcess program;
    ASSERT_TRUE(program.Start({QV_PROGRAM_PATH, project}, WithDisplay(), dir_.path().string(), "build"));
    ASSERT_TRUE(program.WaitForOutput("[UI] uiScale=", kStartLimit)) << program.Errors();
    const unsigned long window = x.WaitForWindowOf(program.Pid(), kEventLimit);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(WaitUntilOpened(project)) << program.Output();
    // The demo library is scanned on the first start; the build needs its sounds.
    const std::string demoPalette = dir_.File("appdata") + "/Quorvane/Quorvane Demo Sounds.qvlib";
    ASSERT_TRUE(WaitUntil([&] { return access(demoPalette.c_str(), F_OK) == 0; })) << program.Output();

    // B builds. The track area (y 482 to 670 at 1280 x 720, lanes from x 73) then shows the bus
    // headers in the label column and coloured blocks with their waveforms on the bus rows; the
    // key is sent again while nothing shows, as a build may be refused until the library is merged.
    qvtest::Screenshot shot;
    bool drawn = false;
    const auto giveUp = std::chrono::steady_clock::now() + kEventLimit;
    auto nextKey = std::chrono::steady_clock::now();
    while (!drawn && std::chrono::steady_clock::now() < giveUp) {
        if (std::chrono::steady_clock::now() >= nextKey) {
            x.TypeKey(window, 'b');
            nextKey = std::chrono::steady_clock::now() + 15s;
        }
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(x.Capture(window, shot));
        const int s = std::max(1, shot.width / 1280);
        drawn = CountPixels(shot, s, 80, 1270, 485, 665, Colourful) > 1500;
    }
    SavePngRGBA("program_demo_track_area.png", shot.rgba.data(), shot.width, shot.height);
    ASSERT_TRUE(drawn) << "no blocks in the track area\n" << program.Output();
    const int s = std::max(1, shot.width / 1280);
    EXPECT_GT(CountPixels(shot, s, 12, 66, 485, 665, Colourful), 100) << "no bus headers";
    // The waveform band is a light veil over each block's colour.
    EXPECT_GT(CountPixels(shot, s, 80, 1270, 485, 665, Bright), 500) << "no waveforms";

    // Closing would ask about the unsaved build.
    program.Signal(SIGKILL);
    program.WaitForExit(kEventLimit);
}

TEST_F(ProgramTest, FirstStartShowsTheLauncherOverTheMainWindow) {
    if (qvtest::TestDisplay().empty()) QV_NEEDS_SERVICE("no display");
    qvtest::DisplayLock lock;
    qvtest::XSession x;
    ASSERT_TRUE(x.Open());
    qvtest::ProgramProcess program;
    ASSERT_TRUE(program.Start({QV_PROGRAM_PATH}, WithDisplay(), dir_.path().string(), "launcher"));
    ASSERT_TRUE(program.WaitForOutput("[UI] uiScale=", kStartLimit)) << program.Errors();
    const unsigned long window = x.WaitForWindowOf(program.Pid(), kEventLimit);
    ASSERT_NE(window, 0u);

    // The card, 460 x 470 in the title-bar colour, sits in the middle of the window (410..870,
    // 125..595); around it the main window is dimmed to half: the footer's 24, 24, 27 reads about
    // 12, 12, 13.
    qvtest::Screenshot shot;
    bool drawn = false;
    const auto giveUp = std::chrono::steady_clock::now() + kEventLimit;
    while (!drawn && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(x.Capture(window, shot));
        const int s = std::max(1, shot.width / 1280);
        drawn = Near(shot.At(420 * s, 300 * s), 24, 24, 27) && Near(shot.At(300 * s, 712 * s), 12, 12, 13, 3);
    }
    SavePngRGBA("program_launcher.png", shot.rgba.data(), shot.width, shot.height);
    ASSERT_TRUE(drawn) << "no launcher card over a dimmed window";
    const int s = std::max(1, shot.width / 1280);
    EXPECT_GT(CountPixels(shot, s, 446, 834, 150, 210, Bright), 30) << "no product name on the card";
    // The buttons at the bottom of the card in the track colour with their labels.
    EXPECT_GT(CountPixels(shot, s, 446, 834, 500, 580, Bright), 30) << "no buttons";

    x.RequestClose(window);
    EXPECT_EQ(program.WaitForExit(kEventLimit), std::optional<int>(0)) << program.Errors();
}

TEST_F(ProgramTest, SecondStartHandsItsProjectToTheRunningOneAndLeaves) {
    if (qvtest::TestDisplay().empty()) QV_NEEDS_SERVICE("no display");
    qvtest::DisplayLock lock;
    qvtest::ProgramProcess first;
    ASSERT_TRUE(first.Start({QV_PROGRAM_PATH}, WithDisplay(), dir_.path().string(), "first"));
    ASSERT_TRUE(first.WaitForOutput("[UI] uiScale=", kStartLimit)) << first.Errors();
    ASSERT_TRUE(WaitUntilFirstFrameDone()) << first.Output();

    // The second needs no display: it hands over and exits before making a window. The first
    // opens the project, which puts it at the top of the recent list in its preferences file.
    const std::string project = WriteEmptyProject("Sc\xC3\xA8ne 4.QVPROJ");
    qvtest::ProgramProcess second;
    ASSERT_TRUE(second.Start({QV_PROGRAM_PATH, "--verbose", "/films/notes.txt", project}, WithoutDisplay(),
                             dir_.path().string(), "second"));
    const std::optional<int> code = second.WaitForExit(kEventLimit);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0) << second.Errors();
    EXPECT_EQ(second.Output().find("[UI] uiScale"), std::string::npos);
    // The user learns where the project went.
    EXPECT_NE(second.Output().find("Handed to the running Quorvane: " + project), std::string::npos)
        << second.Output();
    EXPECT_TRUE(WaitUntilOpened(project)) << first.Output();

    first.Signal(SIGTERM);  // a termination request is a close request too
    const std::optional<int> firstCode = first.WaitForExit(kEventLimit);
    ASSERT_TRUE(firstCode.has_value());
    EXPECT_EQ(*firstCode, 0) << first.Errors();
}

TEST_F(ProgramTest, SecondStartBeforeTheFirstHasDrawnAFrameIsHandedOver) {
    if (qvtest::TestDisplay().empty()) QV_NEEDS_SERVICE("no display");
    qvtest::DisplayLock lock;
    const std::string project = WriteEmptyProject("early.qvproj");
    qvtest::ProgramProcess first;
    ASSERT_TRUE(first.Start({QV_PROGRAM_PATH}, WithDisplay(), dir_.path().string(), "first"));
    // The socket appears as soon as the first listens, before it makes its window; its first
    // frame, which installs the demo content, comes much later.
    ASSERT_TRUE(WaitUntil([&] { return access(SocketPath().c_str(), F_OK) == 0; })) << first.Errors();
    ASSERT_NE(access((ContentDir() + "/.demo_version").c_str(), F_OK), 0) << "the first frame came first";

    qvtest::ProgramProcess second;
    ASSERT_TRUE(second.Start({QV_PROGRAM_PATH, project}, WithoutDisplay(), dir_.path().string(), "second"));
    const std::optional<int> code = second.WaitForExit(kEventLimit);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0) << second.Errors();
    EXPECT_TRUE(WaitUntilOpened(project)) << first.Output();

    first.Signal(SIGTERM);
    EXPECT_EQ(first.WaitForExit(kEventLimit), std::optional<int>(0)) << first.Errors();
}

TEST_F(ProgramTest, SecondStartWithoutAProjectOpensItsOwnWindow) {
    if (qvtest::TestDisplay().empty()) QV_NEEDS_SERVICE("no display");
    qvtest::DisplayLock lock;
    qvtest::ProgramProcess first;
    ASSERT_TRUE(first.Start({QV_PROGRAM_PATH}, WithDisplay(), dir_.path().string(), "first"));
    ASSERT_TRUE(first.WaitForOutput("[UI] uiScale=", kStartLimit)) << first.Errors();
    ASSERT_TRUE(WaitUntilFirstFrameDone()) << first.Output();
    qvtest::ProgramProcess second;
    ASSERT_TRUE(second.Start({QV_PROGRAM_PATH}, WithDisplay(), dir_.path().string(), "second"));
    ASSERT_TRUE(second.WaitForOutput("[UI] uiScale=", kStartLimit)) << second.Errors();

    // The first keeps the socket: a hand-off still reaches it.
    qvtest::ProgramProcess third;
    const std::string project = WriteEmptyProject("x.qvproj");
    ASSERT_TRUE(third.Start({QV_PROGRAM_PATH, project}, WithoutDisplay(), dir_.path().string(), "third"));
    EXPECT_EQ(third.WaitForExit(kEventLimit), std::optional<int>(0)) << third.Errors();
    EXPECT_TRUE(WaitUntilOpened(project)) << first.Output();

    second.Signal(SIGTERM);
    first.Signal(SIGTERM);
    EXPECT_EQ(second.WaitForExit(kEventLimit), std::optional<int>(0)) << second.Errors();
    EXPECT_EQ(first.WaitForExit(kEventLimit), std::optional<int>(0)) << first.Errors();
}

// Runs the program until its first frame has read the preferences and installed the demo content,
// then asks it to close.
void RunOnce(const Environment& env, const std::string& folder, const std::string& tag,
             const std::string& marker) {
    qvtest::ProgramProcess program;
    ASSERT_TRUE(program.Start({QV_PROGRAM_PATH}, env, folder, tag));
    ASSERT_TRUE(program.WaitForOutput("[UI] uiScale=", kStartLimit)) << program.Errors();
    const auto giveUp = std::chrono::steady_clock::now() + kEventLimit;
    while (access(marker.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(50ms);
    }
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitForExit(kEventLimit), std::optional<int>(0)) << program.Errors();
}

TEST_F(ProgramTest, FirstStartInstallsTheDemoAndWritesPreferencesSecondStartLeavesThemBe) {
    if (qvtest::TestDisplay().empty()) QV_NEEDS_SERVICE("no display");
    qvtest::DisplayLock lock;
    const std::string marker = ContentDir() + "/.demo_version";
    // The demo library is queued on the first frame and scanned from the third into its palette.
    const std::string demoPalette = dir_.File("appdata") + "/Quorvane/Quorvane Demo Sounds.qvlib";
    RunOnce(WithDisplay(), dir_.path().string(), "first", demoPalette);
    ASSERT_EQ(access(marker.c_str(), F_OK), 0) << "the demo content was not installed";
    EXPECT_EQ(access(demoPalette.c_str(), F_OK), 0) << "the demo library was not scanned";
    const std::string prefs = qvtest::ReadFileBytes(PrefsPath());
    EXPECT_EQ(prefs.rfind("handleDuration=1.00\n", 0), 0u) << prefs;
    EXPECT_NE(prefs.find("\nrecentProject=" + ContentDir() + "/Projects/"), std::string::npos) << prefs;
    const std::string library = ContentDir() + "/Libraries";
    ASSERT_TRUE(std::filesystem::is_directory(library));

    // The user removes the demo library; the next start reads the file back and installs nothing.
    std::filesystem::remove_all(library);
    RunOnce(WithDisplay(), dir_.path().string(), "second", marker);
    EXPECT_FALSE(std::filesystem::exists(library));
    EXPECT_EQ(qvtest::ReadFileBytes(PrefsPath()), prefs);
}

// Starts the program on the demo project, waits for the Events list, then presses `key` until `shown` holds for a
// capture of the window (or the limit passes); the capture is saved as `png`. At 1280 x 720 the tab
// panel spans x 673..1280, y 41..313 and the Events tab heads its list with "EVENTS (6)" at its right
// half's top left (x 983.., y 50..66).
using StartProgram = std::function<unsigned long(qvtest::ProgramProcess&, const qvtest::XSession&)>;

void ShowTabByKey(const StartProgram& start, const char* key, const char* png,
                  const std::function<bool(const qvtest::Screenshot&, int)>& shown, bool closeCleanly = true) {
    qvtest::DisplayLock lock;
    qvtest::XSession x;
    ASSERT_TRUE(x.Open());
    qvtest::ProgramProcess program;
    const unsigned long window = start(program, x);
    ASSERT_NE(window, 0u);
    qvtest::Screenshot shot;
    ASSERT_TRUE(x.Capture(window, shot));
    const int s = std::max(1, shot.width / 1280);
    auto eventsShown = [&] { return CountPixels(shot, s, 983, 1070, 50, 66, Bright) > 40; };
    const auto listLimit = std::chrono::steady_clock::now() + kEventLimit;
    while (!eventsShown() && std::chrono::steady_clock::now() < listLimit) {
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(x.Capture(window, shot));
    }
    ASSERT_TRUE(eventsShown()) << "the Events tab never showed its list";
    ASSERT_FALSE(shown(shot, s));

    const std::string windowId = std::to_string(window);
    // A click on the picture area gives the window the keyboard and changes nothing else.
    ASSERT_TRUE(qvtest::Xdo({"mousemove", "--window", windowId, std::to_string(300 * s), std::to_string(150 * s)}));
    ASSERT_TRUE(qvtest::Xdo({"click", "1"}));
    bool found = false;
    const auto giveUp = std::chrono::steady_clock::now() + kEventLimit;
    while (!found && std::chrono::steady_clock::now() < giveUp) {
        ASSERT_TRUE(qvtest::Xdo({"key", key}));
        for (int i = 0; i < 10 && !found; ++i) {
            std::this_thread::sleep_for(150ms);
            ASSERT_TRUE(x.Capture(window, shot)) << program.Errors();
            found = shown(shot, s);
        }
    }
    SavePngRGBA(png, shot.rgba.data(), shot.width, shot.height);
    ASSERT_TRUE(found) << key << " did not show the tab";
    // Below the title the tab fills the panel with text and fields.
    EXPECT_GT(CountPixels(shot, s, 680, 1270, 70, 310, Bright), 1500) << "the tab is blank";

    if (!closeCleanly) {
        program.Signal(SIGKILL);
        program.WaitForExit(kEventLimit);
        return;
    }
    x.RequestClose(window);
    EXPECT_EQ(program.WaitForExit(kEventLimit), std::optional<int>(0)) << program.Errors();
}

TEST_F(ProgramTest, CtrlSevenShowsTheSettingsTab) {
    if (qvtest::TestDisplay().empty()) FAIL() << "no display";
    // The Settings tab writes "SETTINGS" at the panel's top left (x 689.., y 50..66) and nothing
    // where the Events list's heading was.
    const StartProgram start = [this](qvtest::ProgramProcess& p, const qvtest::XSession& x) {
        return StartOnDemoProject(p, x, "settings");
    };
    ShowTabByKey(start, "ctrl+7", "program_settings_tab.png", [](const qvtest::Screenshot& shot, int s) {
        return CountPixels(shot, s, 689, 770, 50, 66, Bright) > 40 && CountPixels(shot, s, 983, 1070, 50, 66, Bright) < 5;
    });
}

TEST_F(ProgramTest, CtrlTwoShowsTheProjectTab) {
    if (qvtest::TestDisplay().empty()) FAIL() << "no display";
    // The Project tab draws its sections across the panel and nothing like the Events list's heading.
    const StartProgram start = [this](qvtest::ProgramProcess& p, const qvtest::XSession& x) {
        return StartOnDemoProject(p, x, "project");
    };
    ShowTabByKey(start, "ctrl+2", "program_project_tab.png", [](const qvtest::Screenshot& shot, int s) {
        return CountPixels(shot, s, 680, 1270, 70, 310, Bright) > 1500 &&
               CountPixels(shot, s, 983, 1070, 50, 66, Bright) < 5;
    }, false);  // synthetic keys can reach the window without their ctrl, and a bare "2" adds an
                // event, after which closing asks to save: only the tab's picture is checked here
}

}  // namespace

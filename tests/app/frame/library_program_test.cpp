// The real program's Library tab on the test display: its empty state, then a library with palettes,
// a running scan and a missing source. Each screenshot must show something, and the two must differ.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "library/records/library_file_writer.h"
#include "library/records/library_records.h"
#include "platform/child_process.h"
#include "platform/image_file.h"
#include "program_fixture.h"
#include "program_process.h"
#include "support/display_lock.h"
#include "support/required_services.h"
#include "support/sound_file.h"
#include "support/wav_fixture.h"
#include "support/temp_dir.h"
#include "x_window.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Environment = std::map<std::string, std::optional<std::string>>;

constexpr auto kLimit = 60s;  // ends a failure only; generous for the sanitizers on a busy machine

// The tab panel at 1280 x 720 with the Medium fonts (layout units): right of the video area
// (672.64 wide), below the title bar (40.4), down to the top row's end (313).
constexpr int kPanelLeft = 680, kPanelRight = 1272, kPanelTop = 46, kPanelBottom = 308;

bool WaitUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + kLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

bool Bright(const uint8_t* p) { return std::max({p[0], p[1], p[2]}) > 110; }

int BrightPanelPixels(const qvtest::Screenshot& shot, int scale) {
    int count = 0;
    for (int y = kPanelTop * scale; y < kPanelBottom * scale; ++y) {
        for (int x = kPanelLeft * scale; x < kPanelRight * scale; ++x) count += Bright(shot.At(x, y)) ? 1 : 0;
    }
    return count;
}

// The tab's title "LIBRARY" at its top left; the Events tab leaves that corner empty.
bool LibraryTitleShown(const qvtest::Screenshot& shot, int scale) {
    int count = 0;
    for (int y = 50 * scale; y < 68 * scale; ++y) {
        for (int x = 686 * scale; x < 752 * scale; ++x) count += Bright(shot.At(x, y)) ? 1 : 0;
    }
    return count > 20;
}

int ChangedPanelPixels(const qvtest::Screenshot& a, const qvtest::Screenshot& b, int scale) {
    int count = 0;
    for (int y = kPanelTop * scale; y < kPanelBottom * scale; ++y) {
        for (int x = kPanelLeft * scale; x < kPanelRight * scale; ++x) {
            const uint8_t* p = a.At(x, y);
            const uint8_t* q = b.At(x, y);
            count += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60 ? 1 : 0;
        }
    }
    return count;
}

class LibraryProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(AppData());
        // The demo content counts as installed, so the library starts empty.
        fs::create_directories(dir_.File("profile") + "/Documents/Quorvane");
        qvtest::WriteFileBytes(dir_.File("profile") + "/Documents/Quorvane/.demo_version", "installed\n");
    }
    std::string AppData() const { return dir_.File("appdata") + "/Quorvane"; }
    Environment Env() const {
        return qvtest::IsolatedProgramEnvironment(dir_.path().string());
    }
    // Starts the program, shows the Library tab (Ctrl+5) and returns its window; 0 on a failure.
    unsigned long StartOnLibraryTab(qvtest::ProgramProcess& program, const qvtest::XSession& x,
                                    const std::vector<std::string>& arguments, const char* tag) {
        if (!program.Start(arguments, Env(), dir_.path().string(), tag) ||
            !program.WaitForOutput("[UI] uiScale=", kLimit)) {
            ADD_FAILURE() << "cannot start: " << program.Errors();
            return 0;
        }
        const unsigned long window = x.WaitForWindowOf(program.Pid(), kLimit);
        if (window == 0) {
            ADD_FAILURE() << "no window";
            return 0;
        }
        const std::string id = std::to_string(window);
        if (!qvtest::Xdo({"windowfocus", "--sync", id}) || !qvtest::Xdo({"key", "--window", id, "ctrl+5"})) {
            ADD_FAILURE() << "xdotool failed";
            return 0;
        }
        return window;
    }
    // Captures until the panel holds more than `bright` bright pixels and `ready` says yes. Ctrl+5 is
    // sent again every few seconds: a key pressed while a project opens is not taken as a command.
    bool CaptureWhen(const qvtest::XSession& x, unsigned long window, qvtest::Screenshot& shot, int bright,
                     const std::function<bool()>& ready) {
        auto nextKey = std::chrono::steady_clock::now() + 3s;
        return WaitUntil([&] {
            if (std::chrono::steady_clock::now() >= nextKey) {
                qvtest::Xdo({"key", "--window", std::to_string(window), "ctrl+5"});
                nextKey = std::chrono::steady_clock::now() + 3s;
            }
            if (!x.Capture(window, shot)) return false;
            const int scale = std::max(1, shot.width / 1280);
            return LibraryTitleShown(shot, scale) && BrightPanelPixels(shot, scale) > bright && ready();
        });
    }

    qvtest::TempDir dir_;
};

TEST_F(LibraryProgramTest, ShowsTheEmptyStateThenPalettesAScanAndMissingSources) {
    if (qvtest::TestDisplay().empty()) QV_NEEDS_SERVICE("no display");
    ASSERT_FALSE(FindExecutableOnPath("xdotool").empty()) << "xdotool is missing: run scripts/setup";
    qvtest::DisplayLock lock;
    qvtest::XSession x;
    ASSERT_TRUE(x.Open());
    qvtest::WritePrefsWithoutLauncher(dir_.path().string());

    qvtest::Screenshot empty;
    {
        qvtest::ProgramProcess program;
        const unsigned long window = StartOnLibraryTab(program, x, {QV_PROGRAM_PATH}, "library_empty");
        ASSERT_NE(window, 0u);
        const bool drawn = CaptureWhen(x, window, empty, 300, [] { return true; });
        SavePngRGBA("program_library_empty.png", empty.rgba.data(), empty.width, empty.height);
        ASSERT_TRUE(drawn) << "the empty Library tab is blank: " << BrightPanelPixels(empty, std::max(1, empty.width / 1280))
                           << " bright pixels\n" << program.Output() << program.Errors();
        x.RequestClose(window);
        EXPECT_EQ(program.WaitForExit(kLimit), std::optional<int>(0)) << program.Errors();
    }

    // Two palettes written as the library keeps them, a folder whose many sounds (links to one file)
    // keep a scan running for a while, and a project whose one sound is nowhere.
    const std::string sounds = dir_.File("sounds");
    fs::create_directories(sounds + "/Doors");
    ASSERT_TRUE(qvtest::WriteSeededTone(sounds + "/Doors/door.wav", 3));
    for (const char* name : {"Doors", "Footsteps"}) {
        LibraryPalette palette = InitLibraryPalette();
        palette.name = name;
        palette.folder = sounds + "/Doors";
        LibraryFile row = InitLibraryFile();
        row.path = sounds + "/Doors/door.wav";
        row.name = "door";
        const float bands[5] = {0.3f, 1, 0.6f, 0.2f, 0.1f};
        std::copy(bands, bands + 5, row.bandEnergy);
        palette.files.push_back(row);
        ASSERT_TRUE(SaveLibraryFile(palette, LibraryFilePath(AppData(), name)));
    }
    const std::string big = dir_.File("Big Library");
    fs::create_directories(big);
    ASSERT_TRUE(qvtest::WriteTestWav(big + "/take.wav", 30, 48000, 1));
    for (int i = 0; i < 400; ++i) fs::create_hard_link(big + "/take.wav", big + "/take" + std::to_string(i) + ".wav");
    qvtest::WritePrefsWithoutLauncher(dir_.path().string(), "libraryEx=" + big + "|1|-1\n");
    const std::string project = dir_.File("Missing.qvproj");
    qvtest::WriteFileBytes(project,
                           "{\n  \"format\": \"Quorvane\",\n  \"version\": 9,\n  \"minReaderVersion\": 1,\n"
                           "  \"events\": [{\"time\": 1, \"duration\": 1, \"keywords\": \"door\"}],\n"
                           "  \"results\": [{\"name\": \"Door\", \"filepath\": \"" + dir_.File("gone/door.wav") +
                               "\", \"fileId\": \"00000000000000a1\", \"eventIdx\": 0, \"startTime\": 1, "
                               "\"duration\": 1}]\n}\n");

    qvtest::Screenshot full;
    {
        qvtest::ProgramProcess program;
        const unsigned long window = StartOnLibraryTab(program, x, {QV_PROGRAM_PATH, project}, "library_full");
        ASSERT_NE(window, 0u);
        // The scan's palette file is written when it ends: a capture taken before it exists shows
        // the scan card.
        const std::string scanned = AppData() + "/Big Library.qvlib";
        bool scanning = false;
        const bool drawn = CaptureWhen(x, window, full, 1500, [&] {
            scanning = access(scanned.c_str(), F_OK) != 0;
            return true;
        });
        SavePngRGBA("program_library_full.png", full.rgba.data(), full.width, full.height);
        ASSERT_TRUE(drawn) << "the Library tab is blank: " << BrightPanelPixels(full, std::max(1, full.width / 1280))
                           << " bright pixels\n" << program.Output();
        // How long the scan runs depends on the machine: the capture shows the scan card only when
        // it came first, and the comparison below holds either way.
        if (!scanning) std::printf("[test] the scan ended before the capture; no scan card in the picture\n");
        program.Signal(SIGKILL);
        program.WaitForExit(kLimit);
    }
    const int scale = std::max(1, full.width / 1280);
    ASSERT_EQ(empty.width, full.width);
    EXPECT_GT(ChangedPanelPixels(empty, full, scale), 2000) << "the two states look alike";
}

}  // namespace

// The real program on the test display with the JACK dummy server: open the demo project, build it,
// turn to the Export tab and export the WAV mixdown and stems through a save dialog that answers
// with a fixed path (a stand-in dialog helper first on the PATH). The files exist with sound in
// them, the verdict reaches the footer and a screenshot of the tab is kept.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "platform/image_file.h"
#include "program_fixture.h"
#include "program_process.h"
#include "support/display_lock.h"
#include "support/required_services.h"
#include "support/temp_dir.h"
#include "x_window.h"

namespace export_program {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kLimit = 120s;  // ends a failure only; the build and the export run under the sanitizers

// At 1280 x 720 with the Medium fonts (layout units): the tab panel spans x 673..1280 and y 40..313
// (the transport bar starts below it); the Export button sits 16 px in from the panel's left edge,
// just above the panel's bottom. The Export tab's title sits in the title bar; the Build button at
// the transport bar's right end.
constexpr int kPanelLeft = 673, kPanelTop = 40, kPanelBottom = 313;
constexpr int kExportX = 740, kExportY = 293;
constexpr int kTabX = 977, kTabY = 20;
constexpr int kBuildX = 1228, kBuildY = 335;

bool WaitFor(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + kLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

bool HasLibraryFile(const fs::path& folder) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() == ".qvlib") return true;
    }
    return false;
}

// The .wav files below the folder with their sizes.
std::vector<std::pair<std::string, std::uintmax_t>> WavFiles(const fs::path& folder) {
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() != ".wav") continue;
        std::error_code sizeError;
        files.emplace_back(it->path().filename().string(), fs::file_size(it->path(), sizeError));
    }
    return files;
}

// Distinct colours of the panel's rectangle: a blank panel has one or two.
std::size_t PanelColours(const qvtest::Screenshot& shot, int scale) {
    std::set<uint32_t> colours;
    for (int y = kPanelTop * scale; y < kPanelBottom * scale && y < shot.height; ++y) {
        for (int x = kPanelLeft * scale; x < shot.width; ++x) {
            const uint8_t* p = shot.At(x, y);
            colours.insert(static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]);
        }
    }
    return colours.size();
}

TEST(ExportProgram, TheDemoProjectExportsItsMixdownAndStemsThroughTheExportTab) {
    if (qvtest::TestDisplay().empty()) QV_NEEDS_SERVICE("no display");
    if (!qvtest::JackServerRunning()) QV_NEEDS_SERVICE("no JACK server");
    qvtest::DisplayLock lock;
    qvtest::TempDir dir;
    qvtest::XSession x;
    ASSERT_TRUE(x.Open());
    // A copy of the demo project whose export switches ask for the WAV mixdown and stems only (the
    // project file keeps them); the launcher stays away.
    const std::string folder = dir.File("Demo Door Scene");
    fs::copy(std::string(QV_DEMO_CONTENT_DIR) + "/Projects/Demo Door Scene", folder, fs::copy_options::recursive);
    fs::remove(folder + "/Demo Door Scene.qvproj.lock");
    const std::string project = folder + "/Demo Door Scene.qvproj";
    std::string text = qvtest::ReadFileBytes(project);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\"exportFormatAAF\": true", "\"exportFormatAAF\": false"},
                                   {"\"exportFormatWAV\": false", "\"exportFormatWAV\": true"},
                                   {"\"exportWavStems\": false", "\"exportWavStems\": true"}}) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    ASSERT_TRUE(qvtest::WriteFileBytes(project, text));
    qvtest::WritePrefsWithoutLauncher(dir.path().string());
    // The save dialog: a helper first on the PATH that answers with the target.
    const std::string out = dir.File("delivery");
    fs::create_directories(out);
    fs::create_directories(dir.File("bin"));
    const std::string helper = dir.File("bin/zenity");
    qvtest::WriteFileBytes(helper, "#!/bin/sh\necho '" + out + "/Reel1'\n");
    ASSERT_EQ(chmod(helper.c_str(), 0755), 0);
    const char* path = std::getenv("PATH");

    qvtest::ProgramProcess program;
    qvtest::ProgramEnvironment environment = qvtest::IsolatedProgramEnvironment(dir.path().string());
    environment["PATH"] = dir.File("bin") + ":" + (path ? path : "/usr/bin:/bin");
    ASSERT_TRUE(program.Start({QV_PROGRAM_PATH, project}, environment, dir.path().string(), "export"));
    ASSERT_TRUE(program.WaitForOutput("[UI] uiScale=", kLimit)) << program.Errors();
    const unsigned long window = x.WaitForWindowOf(program.Pid(), kLimit);
    ASSERT_NE(window, 0u);
    const std::string windowId = std::to_string(window);
    ASSERT_TRUE(WaitFor([&] { return HasLibraryFile(dir.File("appdata")); }))
        << "the demo library was never scanned\n" << program.Output();

    qvtest::Screenshot shot;
    ASSERT_TRUE(x.Capture(window, shot));
    const int scale = std::max(1, shot.width / 1280);
    ASSERT_TRUE(qvtest::Xdo({"mousemove", "--window", windowId, std::to_string(kBuildX * scale),
                             std::to_string(kBuildY * scale), "click", "1"}));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(qvtest::Xdo({"mousemove", "--window", windowId, std::to_string(kTabX * scale),
                             std::to_string(kTabY * scale), "click", "1"}));

    // The button stays disabled until the build's audio is ready: it is clicked until the verdict
    // comes.
    bool ended = false;
    const auto giveUp = std::chrono::steady_clock::now() + kLimit;
    while (!ended && std::chrono::steady_clock::now() < giveUp) {
        ASSERT_TRUE(qvtest::Xdo({"mousemove", "--window", windowId, std::to_string(kExportX * scale),
                                 std::to_string(kExportY * scale), "click", "1"}));
        ended = program.WaitForOutput("[Export] Export", 5s);
    }
    if (!ended && x.Capture(window, shot)) {
        SavePngRGBA("program_export_tab.png", shot.rgba.data(), shot.width, shot.height);
    }
    ASSERT_TRUE(ended) << program.Output() << program.Errors();
    EXPECT_TRUE(program.WaitForOutput("[Export] Export complete", 1s)) << program.Output();

    // The mixdown takes the typed name; each stem, and the reverb's wet stem, add their own.
    const auto files = WavFiles(out);
    int mixes = 0, stems = 0;
    for (const auto& [name, size] : files) {
        EXPECT_GT(size, 44u) << name;  // more than a header
        if (name == "Reel1.wav") ++mixes;
        if (name.rfind("Reel1 - ", 0) == 0 && name != "Reel1 - Reverb.wav") ++stems;
    }
    EXPECT_EQ(mixes, 1) << program.Output();
    EXPECT_EQ(stems, 3) << "one stem per bus of the demo\n" << program.Output();

    ASSERT_TRUE(x.Capture(window, shot));
    SavePngRGBA("program_export_tab.png", shot.rgba.data(), shot.width, shot.height);
    EXPECT_GE(shot.width, 1280);
    EXPECT_GE(shot.height, 720);
    EXPECT_GT(PanelColours(shot, scale), 20u) << "the Export tab is blank";

    // The build left unsaved changes, so a close would wait behind the prompt: end it here.
    program.Signal(SIGKILL);
    program.WaitForExit(kLimit);
}

}  // namespace export_program

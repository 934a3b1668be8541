// The real program on the test display: a project with a Spot, a Fill, a Clip and a Bed event; the
// Down key selects them one after another and the inspector, captured each time, shows something
// and shows each kind differently. Then Ctrl+A selects them all and the inspector shows the batch
// tools, which differ from every single-event inspector.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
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

namespace {

using namespace std::chrono_literals;

constexpr auto kInspectorLimit = 180s;  // ends a failure only
constexpr unsigned long kDownKeysym = 0xFF54;

// The inspector's part of a 1280 x 720 window (layout units): right of the video area, below the
// title bar, above the transport bar, in the left half of the tab panel.
constexpr int kInspectorLeft = 690, kInspectorRight = 960, kInspectorTop = 70, kInspectorBottom = 290;

bool WaitForInspector(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + kInspectorLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

std::vector<uint8_t> CropInspector(const qvtest::Screenshot& shot, int scale) {
    std::vector<uint8_t> pixels;
    for (int y = kInspectorTop * scale; y < kInspectorBottom * scale && y < shot.height; ++y) {
        for (int x = kInspectorLeft * scale; x < kInspectorRight * scale && x < shot.width; ++x) {
            const uint8_t* p = shot.At(x, y);
            pixels.insert(pixels.end(), p, p + 3);
        }
    }
    return pixels;
}

// Pixels that stand out from the region's most common colour (the panel fill).
int MarkedPixels(const std::vector<uint8_t>& pixels) {
    if (pixels.empty()) return 0;
    std::map<uint32_t, int> counts;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
        ++counts[static_cast<uint32_t>(pixels[i]) << 16 | static_cast<uint32_t>(pixels[i + 1]) << 8 | pixels[i + 2]];
    }
    const auto common = std::max_element(counts.begin(), counts.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
    const uint8_t fill[3] = {static_cast<uint8_t>(common->first >> 16), static_cast<uint8_t>(common->first >> 8),
                             static_cast<uint8_t>(common->first)};
    int count = 0;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
        if (std::abs(pixels[i] - fill[0]) + std::abs(pixels[i + 1] - fill[1]) + std::abs(pixels[i + 2] - fill[2]) > 40) {
            ++count;
        }
    }
    return count;
}

int DifferentPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int count = 0;
    for (std::size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3) {
        if (std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 30) ++count;
    }
    return count;
}

TEST(InspectorProgram, EachEventKindShowsItsOwnInspector) {
    if (qvtest::TestDisplay().empty()) QV_NEEDS_SERVICE("no display");
    qvtest::DisplayLock lock;
    qvtest::TempDir dir;
    qvtest::XSession x;
    ASSERT_TRUE(x.Open());
    const std::string prefs = qvtest::WritePrefsWithoutLauncher(dir.path().string());
    const std::string project = dir.File("kinds.qvproj");
    // Spot at 1 s, Fill at 3 s, Clip at 5 s, Bed at 8 s: Down steps through them in that order.
    qvtest::WriteFileBytes(project,
                           "{\n  \"format\": \"Quorvane\",\n  \"version\": 9,\n  \"minReaderVersion\": 1,\n"
                           "  \"events\": [\n"
                           "    {\"shape\": 0, \"time\": 1, \"duration\": 1, \"keywords\": \"door slam\"},\n"
                           "    {\"shape\": 3, \"time\": 3, \"duration\": 1.5},\n"
                           "    {\"shape\": 5, \"time\": 5, \"duration\": 2, \"syncOffset\": 0.5},\n"
                           "    {\"shape\": 6, \"time\": 8, \"duration\": 3}\n"
                           "  ]\n}\n");
    qvtest::ProgramProcess program;
    ASSERT_TRUE(program.Start({QV_PROGRAM_PATH, project},
                              qvtest::IsolatedProgramEnvironment(dir.path().string()),
                              dir.path().string(), "inspector"));
    ASSERT_TRUE(program.WaitForOutput("[UI] uiScale=", kInspectorLimit)) << program.Errors();
    const unsigned long window = x.WaitForWindowOf(program.Pid(), kInspectorLimit);
    ASSERT_NE(window, 0u);
    // Opening the project puts it on the recent list, which is saved at once.
    ASSERT_TRUE(WaitForInspector([&] { return qvtest::ReadFileBytes(prefs).find("kinds.qvproj") != std::string::npos; }))
        << program.Output();

    qvtest::Screenshot shot;
    ASSERT_TRUE(x.Capture(window, shot));
    const int scale = std::max(1, shot.width / 1280);
    const std::vector<uint8_t> empty = CropInspector(shot, scale);

    const char* kinds[] = {"spot", "fill", "clip", "bed"};
    std::vector<std::vector<uint8_t>> inspectors;
    for (const char* kind : kinds) {
        x.TypeKey(window, kDownKeysym);
        // The inspector changes once the key is taken: wait until it differs from the last one.
        const std::vector<uint8_t>& before = inspectors.empty() ? empty : inspectors.back();
        std::vector<uint8_t> now;
        WaitForInspector([&] {
            if (!x.Capture(window, shot)) return false;
            now = CropInspector(shot, scale);
            return DifferentPixels(before, now) > 200;
        });
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(x.Capture(window, shot));
        SavePngRGBA((std::string("inspector_") + kind + ".png").c_str(), shot.rgba.data(), shot.width, shot.height);
        inspectors.push_back(CropInspector(shot, scale));
        EXPECT_GT(MarkedPixels(inspectors.back()), 500) << kind << ": the inspector is blank";
    }
    // Every event selected: the batch tools. Ctrl+A is sent again while the inspector stands still,
    // as a key pressed while the project settles may be dropped.
    const std::string id = std::to_string(window);
    std::vector<uint8_t> batch;
    WaitForInspector([&] {
        qvtest::Xdo({"windowfocus", "--sync", id});
        qvtest::Xdo({"key", "--window", id, "ctrl+a"});
        std::this_thread::sleep_for(300ms);
        if (!x.Capture(window, shot)) return false;
        batch = CropInspector(shot, scale);
        return DifferentPixels(inspectors.back(), batch) > 200;
    });
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(x.Capture(window, shot));
    SavePngRGBA("inspector_batch.png", shot.rgba.data(), shot.width, shot.height);
    batch = CropInspector(shot, scale);
    EXPECT_GT(MarkedPixels(batch), 500) << "the batch tools are blank";
    for (std::size_t a = 0; a < inspectors.size(); ++a) {
        EXPECT_GT(DifferentPixels(inspectors[a], batch), 200) << kinds[a] << " looks like the batch tools";
    }
    for (std::size_t a = 0; a < inspectors.size(); ++a) {
        for (std::size_t b = a + 1; b < inspectors.size(); ++b) {
            EXPECT_GT(DifferentPixels(inspectors[a], inspectors[b]), 200)
                << kinds[a] << " and " << kinds[b] << " show the same inspector";
        }
    }
    program.Signal(SIGKILL);
    program.WaitForExit(kInspectorLimit);
}

}  // namespace

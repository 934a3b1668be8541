// The real program's seven tabs at 1280 x 720 on the test display, over the demo project: each is
// shown with its Ctrl+number key, screenshot, and checked by the program itself once it has settled
// (ui/window/text_fit.h), which logs whether any two texts it drew meet.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
#include "x_window.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kTabsLimit = 120s;   // ends a failure only; generous for the sanitizers on a busy machine
constexpr auto kKeyResend = 4s;    // a key pressed while the project opens is not taken as a command

struct TabKey {
    const char* key;
    const char* name;
};
constexpr TabKey kTabs[] = {{"ctrl+2", "Project"}, {"ctrl+3", "Trace"},  {"ctrl+4", "Mixer"},
                            {"ctrl+5", "Library"}, {"ctrl+6", "Export"}, {"ctrl+7", "Settings"},
                            {"ctrl+1", "Events"}};

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The program's last line for a tab, from "[UI] <name> tab at" to the end of its line, with the lines of
// meeting texts that follow it; empty when it has not come.
std::string FitLines(const std::string& output, const std::string& name) {
    const std::string head = "[UI] " + name + " tab at ";
    const std::size_t at = output.rfind(head);
    if (at == std::string::npos) return {};
    std::size_t end = output.find('\n', at);
    while (end != std::string::npos && output.compare(end + 1, 7, "[UI]   ") == 0) end = output.find('\n', end + 1);
    return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

class TabsProgramTest : public ::testing::Test {
protected:
    qvtest::TempDir dir_;
};

TEST_F(TabsProgramTest, EveryTabAt1280x720DrawsNoTwoTextsThatMeet) {
    if (qvtest::TestDisplay().empty()) QV_NEEDS_SERVICE("no display");
    ASSERT_FALSE(FindExecutableOnPath("xdotool").empty()) << "xdotool is missing: run scripts/setup";
    qvtest::DisplayLock lock;
    qvtest::XSession x;
    ASSERT_TRUE(x.Open());
    qvtest::WritePrefsWithoutLauncher(dir_.path().string());
    const std::string project = std::string(QV_DEMO_CONTENT_DIR) + "/Projects/Demo Door Scene/Demo Door Scene.qvproj";
    ASSERT_EQ(access(project.c_str(), R_OK), 0) << project;

    qvtest::ProgramProcess program;
    ASSERT_TRUE(program.Start({QV_PROGRAM_PATH, project}, qvtest::IsolatedProgramEnvironment(dir_.path().string()),
                              dir_.path().string(), "tabs"));
    ASSERT_TRUE(program.WaitForOutput("[UI] uiScale=", kTabsLimit)) << program.Errors();
    const unsigned long window = x.WaitForWindowOf(program.Pid(), kTabsLimit);
    ASSERT_NE(window, 0u) << program.Output();
    const std::string id = std::to_string(window);
    // The Events tab is checked as the project opens.
    ASSERT_TRUE(program.WaitForOutput("[UI] Events tab at ", kTabsLimit)) << program.Output();

    for (const TabKey& tab : kTabs) {
        SCOPED_TRACE(tab.name);
        const std::string head = std::string("[UI] ") + tab.name + " tab at ";
        const std::size_t seen = Occurrences(program.Output(), head);
        std::string lines;
        const auto giveUp = std::chrono::steady_clock::now() + kTabsLimit;
        auto resend = std::chrono::steady_clock::now();
        while (lines.empty() && std::chrono::steady_clock::now() < giveUp) {
            if (std::chrono::steady_clock::now() >= resend) {
                ASSERT_TRUE(qvtest::Xdo({"windowfocus", "--sync", id}));
                ASSERT_TRUE(qvtest::Xdo({"key", "--window", id, tab.key}));
                resend = std::chrono::steady_clock::now() + kKeyResend;
            }
            std::this_thread::sleep_for(100ms);
            const std::string output = program.Output();
            if (Occurrences(output, head) > seen) lines = FitLines(output, tab.name);
        }
        ASSERT_FALSE(lines.empty()) << tab.key << " never showed the tab\n" << program.Output();
        qvtest::Screenshot shot;
        ASSERT_TRUE(x.Capture(window, shot));
        SavePngRGBA(std::string("program_tab_") + tab.name + ".png", shot.rgba.data(), shot.width, shot.height);
        EXPECT_NE(lines.find(" tab at 1280x720: "), std::string::npos) << lines;
        EXPECT_NE(lines.find(", none meet"), std::string::npos) << lines;
    }
    // Synthetic keys can reach the window without their Ctrl, and a bare number adds an event, after
    // which closing would ask to save: only the tabs are checked here.
    program.Signal(SIGKILL);
    program.WaitForExit(kTabsLimit);
}

}  // namespace

// The caption buttons on a real window with a real pointer, when a whole click comes before one
// frame: a slow frame (software drawing, a loaded machine) must not move the press to where the
// pointer is when the frame runs. Needs the test display and xdotool.
#include <backends/imgui_impl_sdl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "platform/child_process.h"
#include "platform/gl_window_gui.h"
#include "platform/window_chrome_gui.h"
#include "support/display_lock.h"
#include "support/required_services.h"
#include "ui/ui_harness.h"
#include "ui/window/frame_loop.h"
#include "ui/window/title_bar_buttons.h"

namespace {

constexpr int kCaptionWidth = 1280;
constexpr int kCaptionHeight = 40;

bool RunXdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ChildResult result = RunAndCapture(argv, 4096);
    return result.started && result.exitCode == 0;
}

// Takes SDL's events as the main loop does, until one of the type has come or the limit passes;
// true when it came. No frame runs meanwhile.
bool TakeEventsUntil(Uint32 type, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < end) {
        SDL_Event event;
        if (!SDL_WaitEventTimeout(&event, 20)) continue;
        seen = event.type == type;
        HandleWindowMessage(event);
    }
    return seen;
}

class SlowFrameCaptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qvtest::TestDisplay().empty()) QV_NEEDS_SERVICE("no display");
        ASSERT_FALSE(FindExecutableOnPath("xdotool").empty()) << "xdotool is missing: run scripts/setup";
        lock_.emplace();
        InitAppState(gApp);
        gApp.titleBar.enabled = true;
        ASSERT_TRUE(InitWindowSystem());
        ASSERT_TRUE(CreateMainWindow(kCaptionWidth, 360, &gApp.titleBar));
        SDL_ShowWindow(mainWindow);
        ui_.emplace(static_cast<float>(kCaptionWidth), 360.0f);
        ASSERT_TRUE(ImGui_ImplSDL2_InitForOpenGL(mainWindow, nullptr));
        backend_ = true;
    }
    void TearDown() override {
        if (backend_) ImGui_ImplSDL2_Shutdown();
        ui_.reset();
        ReleaseHeldPointer();
        ReleaseMainWindow();
        InitAppState(gApp);
        lock_.reset();
    }

    // One frame of the caption buttons, with the window system's input as the main loop gives it.
    void CaptionFrame() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) HandleWindowMessage(event);
        PrepareFrameInput();
        ui_->Frame([] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(kCaptionWidth, kCaptionHeight));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("Caption", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            DrawTitleBarButtons(kCaptionHeight);
            ImGui::End();
            ImGui::PopStyleVar();
        });
    }

    // The middle of a caption button (0 minimise, 1 maximise, 2 close) in window pixels, and as
    // xdotool's screen coordinates.
    static ImVec2 ButtonMiddle(int button) {
        return ImVec2(static_cast<float>(kCaptionWidth - (3 - button) * 46 + 23), kCaptionHeight / 2);
    }
    std::vector<std::string> ScreenPoint(ImVec2 point) const {
        int x = 0, y = 0;
        SDL_GetWindowPosition(mainWindow, &x, &y);
        return {std::to_string(x + static_cast<int>(point.x)), std::to_string(y + static_cast<int>(point.y))};
    }

    // The pointer rests over the button until a frame has seen it there.
    bool RestOver(int button) {
        const ImVec2 middle = ButtonMiddle(button);
        for (int attempt = 0; attempt < 50; ++attempt) {
            // Through a neighbouring point: a move to where the pointer already is reports nothing.
            std::vector<std::string> move = {"mousemove"};
            for (const std::string& part : ScreenPoint(ImVec2(middle.x - 1, middle.y))) move.push_back(part);
            move.push_back("mousemove");
            for (const std::string& part : ScreenPoint(middle)) move.push_back(part);
            if (!RunXdotool(move)) return false;
            TakeEventsUntil(SDL_MOUSEMOTION, std::chrono::milliseconds(100));
            for (int frame = 0; frame < 3; ++frame) {
                CaptionFrame();
                const ImVec2 seen = ImGui::GetIO().MousePos;
                if (seen.x == middle.x && seen.y == middle.y && gApp.titleBar.hoveredCaptionButton == button + 1) {
                    return true;
                }
            }
        }
        return false;
    }

    std::optional<qvtest::DisplayLock> lock_;
    std::optional<qvtest::UiHarness> ui_;
    bool backend_ = false;
};

TEST_F(SlowFrameCaptionTest, AButtonActsOnlyWhenPressAndReleaseAreOnIt) {
    struct Case {
        const char* what;
        int pressOn;
        int releaseOn;
        bool closes;
    };
    const Case cases[] = {
        {"a click on close", 2, 2, true},
        {"a press on minimise released over close", 0, 2, false},
        {"a press on maximise released over close", 1, 2, false},
        {"a press on close released over minimise", 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gApp.quitRequested = false;
        ASSERT_TRUE(RestOver(c.pressOn));
        // The whole click happens before the next frame: the frame is as slow as the click is long.
        std::vector<std::string> click = {"mousedown", "1", "mousemove"};
        for (const std::string& part : ScreenPoint(ButtonMiddle(c.releaseOn))) click.push_back(part);
        click.insert(click.end(), {"mouseup", "1"});
        ASSERT_TRUE(RunXdotool(click));
        ASSERT_TRUE(TakeEventsUntil(SDL_MOUSEBUTTONUP, std::chrono::seconds(5)));
        for (int frame = 0; frame < 4; ++frame) CaptionFrame();
        EXPECT_EQ(gApp.quitRequested, c.closes);
    }
}

}  // namespace

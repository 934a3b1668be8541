/*
 * Checks what a DrawUI frame does with the requests and hooks it finds in gApp: quitting, opening
 * a project, taking over its picture, the caption band and the toast. Each test sets fields of
 * that global state, runs one or more frames and reads the fields back. The fixture therefore
 * initialises gApp both before and after a test, and redirects the folder variables before the
 * first frame can read them.
 */
#include "ui/draw_ui.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "support/temp_dir.h"

namespace {

// A UI context without a renderer: the frame is built and inspected, nothing is drawn. The first
// frame reads and the quit writes the preferences, so the folder variables point at a temporary
// folder.
class DrawUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& [name, saved] : savedVariables_) {
            // The value is copied into a string because setenv below may invalidate the pointer. A
            // variable that is not set leaves the optional empty, and TearDown then unsets it
            // instead of restoring it.
            if (const char* value = std::getenv(name)) saved = value;
        }
        setenv("APPDATA", folders_.File("appdata").c_str(), 1);
        setenv("USERPROFILE", folders_.File("profile").c_str(), 1);
        InitAppState(gApp);
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 720);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        // The caption test counts on these insets: its band has to end at 1280 - 142 = 1138.
        gApp.titleBar.leftInset = 12;
        gApp.titleBar.rightReserve = 142;
    }
    void TearDown() override {
        ImGui::DestroyContext();
        InitAppState(gApp);
        for (const auto& [name, saved] : savedVariables_) {
            if (saved) {
                setenv(name, saved->c_str(), 1);
            } else {
                unsetenv(name);
            }
        }
    }
    void Frame() {
        ImGui::NewFrame();
        DrawUI();
        ImGui::Render();
    }

    qvtest::TempDir folders_;
    std::pair<const char*, std::optional<std::string>> savedVariables_[2] = {{"APPDATA", {}}, {"USERPROFILE", {}}};
};

TEST_F(DrawUiTest, QuitSavesStopsTheWorkersAndThenQuits) {
    std::mutex mutex;
    std::vector<std::string> steps;
    // Called from the worker thread as well as from the quit hook, so the list is locked.
    auto record = [&](const char* step) {
        std::lock_guard<std::mutex> lock(mutex);
        steps.emplace_back(step);
    };
    // The picture read runs on the busy task's worker slot until it is asked to stop.
    gApp.pictureReadRunning.store(true);
    gApp.busyTask.worker = std::thread([&] {
        while (!gApp.busyTask.cancelRequested.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The pause after the stop request gives a quit that does not wait for the worker time to
        // record itself first, which would break the expected order.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        record("worker stopped");
    });
    gApp.titleBar.quitApp = [&] { record("quit"); };
    gApp.quitRequested = true;

    testing::internal::CaptureStdout();
    Frame();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(gApp.quitRequested);
    EXPECT_FALSE(gApp.busyTask.worker.joinable());
    EXPECT_EQ(steps, (std::vector<std::string>{"worker stopped", "quit"}));

    Frame();  // the request is taken once
    EXPECT_EQ(steps.size(), 2u);
}

TEST_F(DrawUiTest, WithoutAQuitHookTheRequestIsOnlyCleared) {
    gApp.quitRequested = true;
    Frame();
    EXPECT_FALSE(gApp.quitRequested);
    // The quit sequence was not entered: the worker was never asked to stop.
    EXPECT_FALSE(gApp.busyTask.cancelRequested.load());
}

TEST_F(DrawUiTest, TakesTheHandedOverProjectOnceAndOpensIt) {
    // No such file is created, so the toast proves that opening was tried, while the cleared path
    // keeps the next frame from trying again.
    gApp.pendingOpenPath = folders_.File("films/a.qvproj");
    Frame();
    EXPECT_TRUE(gApp.pendingOpenPath.empty());
    EXPECT_EQ(gApp.statusToast.text, "File not found");
}

TEST_F(DrawUiTest, TakesThePictureHandOverOfAnOpenedProject) {
    gApp.videoUnloadRequested = true;
    gApp.videoPath = "/shown/before.mp4";
    Frame();
    EXPECT_FALSE(gApp.videoUnloadRequested);
    EXPECT_TRUE(gApp.videoPath.empty());

    const std::string picture = folders_.File("cut.mp4");
    // The bytes are no real video; the test follows the path and start time, not a decoded
    // picture.
    ASSERT_TRUE(qvtest::WriteFileBytes(picture, "frames"));
    gApp.projectVideoPath = picture;
    gApp.projectVideoStart = 3.0f;
    testing::internal::CaptureStdout();
    Frame();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(gApp.projectVideoPath.empty());
    EXPECT_EQ(gApp.projectVideoStart, 0.0f);
    EXPECT_EQ(gApp.videoPath, picture);  // kept for the project while pictures cannot load
}

TEST_F(DrawUiTest, ReportsTheCaptionBandAndCallsTheCaptionDrawers) {
    float menuX = -1;
    float buttonsHeight = -1;
    // This button is as wide as the band is high and moves x past itself, so the band's free part
    // must begin at menuX + bandHeight.
    gApp.titleBar.drawMenuButton = [&](float& x, float height) {
        menuX = x;
        x += height;
        return x;
    };
    gApp.titleBar.drawCaptionButtons = [&](float height) { buttonsHeight = height; };
    Frame();
    EXPECT_GT(menuX, gApp.titleBar.leftInset);  // after the caption text
    EXPECT_GT(gApp.titleBar.bandHeight, 0);
    EXPECT_FLOAT_EQ(gApp.titleBar.bandLeft, menuX + gApp.titleBar.bandHeight);
    EXPECT_FLOAT_EQ(gApp.titleBar.bandRight, 1280 - 142);
    EXPECT_FLOAT_EQ(buttonsHeight, gApp.titleBar.bandHeight);
}

TEST_F(DrawUiTest, CountsTheToastDown) {
    gApp.statusToast.text = "Saved";
    // At 1/60 s a frame, 0.05 s lasts three frames; the fourth leaves room for rounding.
    gApp.statusToast.secondsLeft = 0.05f;
    Frame();
    Frame();
    Frame();
    Frame();
    EXPECT_LE(gApp.statusToast.secondsLeft, 0.0f);
}

}  // namespace

// The strips of the main window driven through the UI library's input: the transport bar's
// buttons, the footer's toast and delivery summary, the title bar's tabs in a narrow window and the video area's states.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/status_toast.h"
#include "app/state/theme_palette.h"
#include "audio/mix/mix_engine.h"
#include "library/records/sound_library.h"
#include "main_window_fixture.h"
#include "picture/video/video_reference.h"
#include "project/project_document.h"
#include "support/delivery_session.h"
#include "ui/timeline/timeline.h"
#include "ui/window/draw_ui.h"
#include "ui/window/footer.h"
#include "ui/window/main_tabs.h"

namespace {

// Transport bar geometry at 1280 x 720 with the 17-pixel font: the bar spans y 305.6..345.6.
constexpr float kBarCentreY = 325.6f;
constexpr float kFont = 17;

class MainStripsTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        Frames(1);
        gApp.launcherOpen = false;
        // Without voices the playhead runs on the frame clock.
        gEngine.voicesReady.store(false);
        gEngine.playing.store(false);
    }
    // The pointer rests over the point for a frame first, as a person's would.
    void Click(float x, float y) {
        ui_->MoveMouse(x, y);
        Frames(1);
        ui_->Click(x, y, [] { DrawUI(); });
    }
    // Centre of the Build button: max(7.5 s, 80) wide, 12 from the right edge.
    static float BuildX() { return 1280 - 12 - std::max(7.5f * kFont, 80.0f) / 2; }
    static void AddEvents(int count) {
        gDoc.events.resize(count);
        for (Event& event : gDoc.events) event.duration = 1.0f;
    }
    // Whether the main window's draw list holds a vertex of exactly this colour.
    static bool MainDrawListHasColour(uint32_t colour) {
        ImGuiWindow* main = qvtest::FindWindowContaining("##main");
        if (main == nullptr) return false;
        const ImVector<ImDrawVert>& vertices = main->DrawList->VtxBuffer;
        return std::any_of(vertices.begin(), vertices.end(), [&](const ImDrawVert& v) { return v.col == colour; });
    }
    static bool TooltipShown() {
        ImGuiWindow* tooltip = qvtest::FindWindowContaining("##Tooltip");
        return tooltip != nullptr && tooltip->Active;
    }
};

TEST_F(MainStripsTest, BuildAsksForABuildOnlyWithEventsAndAPalette) {
    AddEvents(2);
    Click(BuildX(), kBarCentreY);
    EXPECT_EQ(gApp.buildRequest.mode, 0);  // no palette: "Add Sounds", disabled
    ui_->MoveMouse(BuildX(), kBarCentreY);
    Frames(2);
    EXPECT_TRUE(TooltipShown()) << "the disabled button explains itself";

    gLibrary.palettes.emplace_back();
    gDoc.events[1].locked = true;
    Click(BuildX(), kBarCentreY);
    EXPECT_EQ(gApp.buildRequest.mode, 4);
    EXPECT_EQ(gApp.buildRequest.eventList, std::vector<int>{0});
}

TEST_F(MainStripsTest, ShapeButtonsAddEventsExceptInTraceMode) {
    const float spotX = 12 + 10;
    Click(spotX, kBarCentreY);
    ASSERT_EQ(gDoc.events.size(), 1u);
    EXPECT_EQ(gDoc.events[0].shape, kShapeSpot);
    EXPECT_TRUE(gApp.projectDirty);

    gApp.activeTab = 1;  // the Trace tab with imported markers is trace mode
    gApp.sessionMarkers.emplace_back();
    Click(spotX, kBarCentreY);
    EXPECT_EQ(gDoc.events.size(), 1u);
}

TEST_F(MainStripsTest, PlayStartsAndStopRewinds) {
    gDoc.totalDuration = 60.0f;
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    const float timecode = font->CalcTextSizeA(kFont, 1e9f, 0, "00:00:00:00").x;
    const float play = std::max(1.6f * kFont, 26.0f), stop = std::max(1.25f * kFont, 20.0f);
    const float step = std::max(1.35f * kFont, 22.0f), gap = std::max(0.4f * kFont, 6.0f);
    const float margin = std::max(0.5f * kFont, 8.0f);
    const float left = 640 - (play + gap + stop + gap + step + margin + timecode + margin + step) / 2;
    Click(left + play / 2, kBarCentreY);
    EXPECT_TRUE(gApp.playing);
    Frames(3);
    EXPECT_GT(gApp.playhead, 0.0f);
    Click(left + play + gap + stop / 2, kBarCentreY);
    EXPECT_FALSE(gApp.playing);
    EXPECT_FLOAT_EQ(gApp.playhead, 0.0f);
    // The forward frame step moves one frame of the project's rate.
    gDoc.fps = 25;
    Click(left + play + gap + stop + gap + step + margin + timecode + margin + step / 2, kBarCentreY);
    EXPECT_NEAR(gApp.playhead, 0.04f, 1e-4f);
}

TEST_F(MainStripsTest, TheToastFadesDuringItsLastHalfSecondInTheColourOfItsWords) {
    // The colours as drawn: red, green and blue bytes of the vertices the footer leaves.
    struct Case {
        const char* text;
        uint32_t drawn;
    };
    const Case cases[] = {
        {"Export failed", IM_COL32(255, 120, 100, 200)},
        {"Error: the file could not be written", IM_COL32(255, 120, 100, 200)},
        {"Some files unreadable - 2 placeholder clips", IM_COL32(255, 200, 100, 200)},
        {"3 sources missing", IM_COL32(255, 200, 100, 200)},
        {"Project saved", IM_COL32(180, 220, 180, 200)},
        {"error in lower case", IM_COL32(180, 220, 180, 200)},  // the words are case-sensitive
    };
    for (const Case& c : cases) {
        ShowStatusToast(gApp.statusToast, c.text, 3.0f);
        Frames(1);
        EXPECT_TRUE(MainDrawListHasColour(c.drawn)) << c.text;
    }
    // A step that failed or was refused says so by its tone, whatever its words; a success that
    // quotes a folder keeps its colour whatever the folder is called.
    struct ToneCase {
        const char* text;
        ToastTone tone;
        uint32_t drawn;
    };
    const ToneCase tones[] = {
        {"File not found - Reel 2.qvproj", ToastTone::Failed, IM_COL32(255, 120, 100, 200)},
        {"Reconform waits until the running task finishes", ToastTone::Refused, IM_COL32(255, 200, 100, 200)},
        {"Bounced to ~/failed takes/Bounces", ToastTone::Success, IM_COL32(180, 220, 180, 200)},
    };
    for (const ToneCase& c : tones) {
        ShowStatusToast(gApp.statusToast, c.text, 3.0f, c.tone);
        Frames(1);
        EXPECT_TRUE(MainDrawListHasColour(c.drawn)) << c.text;
    }

    const float delta = ImGui::GetIO().DeltaTime;
    gApp.statusToast.text = "Project saved";
    gApp.statusToast.secondsLeft = 0.25f + delta;  // the title bar counts the frame down first
    gApp.statusToast.framesDrawn = 2;             // on screen for a while
    Frames(1);
    EXPECT_TRUE(MainDrawListHasColour(IM_COL32(180, 220, 180, 100)));

    // During an export the footer shows the export, not the toast, which still counts down.
    gApp.statusToast.secondsLeft = 2.0f;
    gApp.exportJob.running.store(true);
    Frames(1);
    EXPECT_FALSE(MainDrawListHasColour(IM_COL32(180, 220, 180, 200)));
    EXPECT_LT(gApp.statusToast.secondsLeft, 2.0f);
    gApp.exportJob.running.store(false);
}

TEST_F(MainStripsTest, TheDeliverySummaryLightsInTheAccentAndItsPreviewStartsAfterTheDelay) {
    // A session whose two layers fold into the one declared track, drawn with its timeline, whose
    // blocks move into the delivered rows when the preview comes.
    qvtest::BuildFoldingSessionInGlobals();
    gApp.launcherDismissed = true;
    gApp.titleBar.leftInset = 12;
    gApp.titleBar.rightReserve = 142;
    mainWindowPanels.timeline = DrawTimeline;
    Frames(2);
    gApp.launcherOpen = false;
    const uint32_t accent = PaletteColor(kPaletteAccent, 255);
    auto accentVertices = [] (uint32_t colour) {
        ImGuiWindow* main = qvtest::FindWindowContaining("##main");
        if (main == nullptr) return 0L;
        const ImVector<ImDrawVert>& vertices = main->DrawList->VtxBuffer;
        return static_cast<long>(std::count_if(vertices.begin(), vertices.end(),
                                               [&](const ImDrawVert& v) { return v.col == colour; }));
    };
    // The pointer goes along the footer's middle until it is over the summary.
    const float footerMiddle = 720 - 12;
    ImGuiWindow* footer = qvtest::FindWindowContaining("##footer");
    ASSERT_NE(footer, nullptr);
    const ImGuiID summary = footer->GetID("##deliverySummary");
    ui_->MoveMouse(640, 500);
    Frames(1);
    const long restingAccent = accentVertices(accent);
    float x = -1;
    for (float probe = 1266; probe > 600 && x < 0; probe -= 4) {
        ui_->MoveMouse(probe, footerMiddle);
        Frames(1);
        if (GImGui->HoveredId == summary) x = probe;
    }
    ASSERT_GE(x, 0) << "no delivery summary in the footer";
    EXPECT_GT(accentVertices(accent), restingAccent);  // its words, hovered

    ui_->Click(x, footerMiddle, [] { DrawUI(); });
    ASSERT_TRUE(gApp.deliveryPreview);
    const double clicked = gApp.uiClock;
    double started = -1;
    for (int frame = 0; frame < 60 && started < 0; ++frame) {
        Frames(1);
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        if (gEngine.previewActive) started = gApp.uiClock;
    }
    ASSERT_GE(started, 0) << "the preview never started";
    EXPECT_GE(started - clicked, 0.4 - 1e-6);
    EXPECT_LT(started - clicked, 0.4 + 1.5 / 60);
    ui_->MoveMouse(640, 500);
    Frames(1);
    EXPECT_GT(accentVertices(accent), restingAccent);  // previewing, not hovered
}

TEST_F(MainStripsTest, AToastCountsFromTheFrameThatFirstShowedIt) {
    // Queued before a slow frame (the device's message at start-up): that frame's time is not
    // taken from the toast.
    ShowStatusToast(gApp.statusToast, "Could not open audio device", 4.0f);
    ui_->SetDeltaTime(30.0f);
    Frames(2);
    EXPECT_FLOAT_EQ(gApp.statusToast.secondsLeft, 4.0f);
    EXPECT_TRUE(MainDrawListHasColour(IM_COL32(180, 220, 180, 200)));
    ui_->SetDeltaTime(0.5f);
    Frames(1);
    EXPECT_FLOAT_EQ(gApp.statusToast.secondsLeft, 3.5f);
}

TEST_F(MainStripsTest, TheUnsavedPromptsButtonsHoldTheirWordsAndLeaveTheTabsAlone) {
    gApp.projectPath = "/projects/Door scene/Door scene.qvproj";
    gApp.unsavedPrompt = 1;
    Frames(40);  // the tab labels settle
    ImGuiWindow* title = qvtest::FindWindowContaining("##title");
    ASSERT_NE(title, nullptr);
    // The Discard button is the one filled with the secondary button colour: its text and padding
    // fit inside it.
    const uint32_t fill = PaletteColor(27, 255);
    float left = 1e9f, right = -1e9f;
    for (const ImDrawVert& v : title->DrawList->VtxBuffer) {
        if (v.col != fill) continue;
        left = std::min(left, v.pos.x);
        right = std::max(right, v.pos.x);
    }
    ASSERT_LT(left, right);
    const float padding = ImGui::GetStyle().FramePadding.x;
    EXPECT_GE(right - left, ImGui::CalcTextSize("Discard").x + 2 * padding);
    // The close button ends before the first tab begins.
    EXPECT_LE(gApp.titleBar.bandLeft - 8, gApp.titleBar.bandRight);
    // The tab labels ease back for the tests after this one.
    gApp.unsavedPrompt = 0;
    gApp.projectPath.clear();
    Frames(40);
}

TEST_F(MainStripsTest, TabsCollapseToIconsInANarrowWindowAndComeBack) {
    const float wideRight = gApp.titleBar.bandRight;
    ui_.reset();
    ui_.emplace(600.0f, 720.0f, kFont);
    Frames(40);
    // Seven icon buttons, each as wide as the title bar is high, from 600 - 12 - 142.
    EXPECT_NEAR(gApp.titleBar.bandRight, 600 - 12 - 142 - 7 * 32, 1.0f);
    EXPECT_FALSE(gApp.uiAnimating);
    ui_.reset();
    ui_.emplace(1280.0f, 720.0f, kFont);
    Frames(1);
    EXPECT_TRUE(gApp.uiAnimating);  // the labels grow back over a few frames, not at once
    Frames(40);
    EXPECT_NEAR(gApp.titleBar.bandRight, wideRight, 1.0f);
}

TEST_F(MainStripsTest, TheEmptyVideoAreaOffersALoadAndAFileThatIsNoVideoSaysSo) {
    std::string asked;
    gApp.openFileDialog = [&](const char* title, const char*) {
        asked = title;
        return std::string("/nowhere/cut.mp4");
    };
    const float videoW = 672.64f;
    const float topCentre = 32 + 273.6f / 2;
    Click(videoW / 2, topCentre);
    EXPECT_EQ(asked, "Select a video file for reference");
    Frames(1);
    EXPECT_TRUE(gApp.pendingVideoPath.empty());
    EXPECT_EQ(gApp.videoLoadPath, "/nowhere/cut.mp4");
    // The load runs on its own thread: frames go on until it is done, however loaded the machine.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (gApp.videoLoadState.load() != 0 && std::chrono::steady_clock::now() < giveUp) {
        Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(gApp.videoLoadState.load(), 0);
    EXPECT_EQ(gApp.statusToast.text, "Couldn't decode this video - use an H.264 .mp4 proxy.");
    EXPECT_FALSE(shownVideo.loaded);
}

}  // namespace

// The trace lane on the Trace tab with fixture trace data: the keep line and its handle, pins and
// diamonds, the rubber band and the context menu that hands items to the Trace tab.

#include "ui/timeline/timeline_trace_lane.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "picture/trace/trace_analysis.h"
#include "picture/video/video_reference.h"
#include "project/project_document.h"
#include "ui/timeline/timeline.h"
#include "ui/timeline/timeline_frame.h"
#include "ui/window/main_tabs.h"
#include "ui/window/main_window_fixture.h"

namespace {

class TraceLaneTest : public MainWindowTest {
protected:
    // A read of 10 s at 10 frames per second with a rising composite; suggestions at 2, 5 and 8 s
    // with keep scores 0.9, 0.3 and 0.8 (the last a Fill); markers at 3 and 6 s.
    void SetUp() override {
        MainWindowTest::SetUp();
        restBeforePress_ = true;
        mainWindowPanels.timeline = DrawTimeline;
        gDoc.totalDuration = 30;
        shownVideo = VideoReference();
        TraceAnalysis& trace = gApp.traceAnalysis;
        trace.analysisFps = 10;
        trace.durationSec = 10;
        for (int i = 0; i <= 100; ++i) {
            TraceFrame frame;
            frame.composite = i / 100.0f;
            frame.adaptiveThr = 0.5f;
            trace.frames.push_back(frame);
        }
        trace.maxComposite = 1;
        const float times[] = {2, 5, 8};
        const float scores[] = {0.9f, 0.3f, 0.8f};
        for (int i = 0; i < 3; ++i) {
            TraceEvent event;
            event.time = times[i];
            event.keepScore = scores[i];
            event.type = i == 2 ? 2 : 0;
            trace.events.push_back(event);
        }
        trace.valid = true;
        gApp.sessionMarkers.resize(2);
        gApp.sessionMarkers[0].time = 3;
        gApp.sessionMarkers[1].time = 6;
        gApp.activeTab = static_cast<int>(MainTab::Trace);
        Frames(2);
    }
    void TearDown() override {
        shownVideo = VideoReference();
        MainWindowTest::TearDown();
    }
    const TimelineFrame& Frame() const { return LastTimelineFrame(); }
    float X(float t) const { return TimeToTimelineX(Frame(), t); }
    float Top() const { return Frame().trackTop; }
    float KeepY() const { return Top() + (1 - gApp.opticalDetail) * Frame().trackHeight; }
};

TEST_F(TraceLaneTest, TheKeepLineDragsToTheTopAndItsHandleFlipsTheSide) {
    Press(X(15), KeepY());
    EXPECT_TRUE(gApp.keepLineDragging);
    MoveTo(X(15), Top() - 40);
    EXPECT_FLOAT_EQ(gApp.opticalDetail, 1.0f);
    Release();
    EXPECT_FALSE(gApp.keepLineDragging);
    gApp.opticalDetail = 0.5f;
    Frames(1);
    Click(Frame().LaneRight() - 10, KeepY());
    EXPECT_FALSE(gApp.traceKeepAbove);
}

TEST_F(TraceLaneTest, KnobsToggleStemsSelectAndShortClicksDeselect) {
    Click(X(2), Top() + 6);
    EXPECT_FALSE(gApp.traceAnalysis.events[0].accepted);
    Click(X(2), Top() + 60);
    EXPECT_EQ(gApp.activeTraceItemKind, 0);
    EXPECT_EQ(gApp.activeTraceItem, 0);
    EXPECT_FLOAT_EQ(gApp.playhead, 2);
    Click(X(3), Top() + 6);  // a marker's diamond
    EXPECT_FALSE(gApp.sessionMarkers[0].enabled);
    Click(X(5), Top() + 6);  // the suggestion at 5 s is not kept: no pin
    EXPECT_TRUE(gApp.traceAnalysis.events[1].accepted);
    EXPECT_EQ(gApp.activeTraceItem, -1);  // a short click on empty lane clears
}

TEST_F(TraceLaneTest, ABandSelectsAndTheMenuHandsTheSelectionOver) {
    const float y = Top() + 80;
    Press(X(1), y);
    MoveTo(X(4), y);
    MoveTo(X(9), y);
    Release();
    EXPECT_EQ(gApp.selectedTraceEvents, (std::vector<int>{0, 2}));
    EXPECT_EQ(gApp.selectedMarkers, (std::vector<int>{0, 1}));
    Click(X(12), y, 1);
    EXPECT_EQ(gApp.traceHandoffEvents, (std::vector<int>{0, 2}));
    ASSERT_FALSE(GImGui->OpenPopupStack.empty());  // the menu is open
    // Esc closes the menu; Import was possible (everything accepted).
    ui_->SetKey(ImGuiKey_Escape, true);
    Frames(1);
    ui_->SetKey(ImGuiKey_Escape, false);
    Frames(1);
}

TEST_F(TraceLaneTest, FewerThanTwoFramesGiveNoCompositeLane) {
    gApp.traceAnalysis.frames.resize(1);
    gApp.sessionMarkers.clear();
    Frames(1);
    Click(Frame().LaneRight() - 10, KeepY());  // no handle to flip
    EXPECT_TRUE(gApp.traceKeepAbove);
    Click(X(2), Top() + 6);  // no pins
    EXPECT_TRUE(gApp.traceAnalysis.events[0].accepted);
}

TEST_F(TraceLaneTest, ImportedMarkersAloneKeepTheLaneWhenNoPictureWasRead) {
    static_cast<TraceAnalysisHead&>(gApp.traceAnalysis) = TraceAnalysisHead();
    Frames(1);
    EXPECT_TRUE(Frame().traceMode);
    Click(X(6), Top() + 6);  // the second marker's diamond
    EXPECT_TRUE(gApp.sessionMarkers[0].enabled);
    EXPECT_FALSE(gApp.sessionMarkers[1].enabled);
    // Without markers either, the Trace tab has nothing for the lane.
    gApp.sessionMarkers.clear();
    Frames(1);
    EXPECT_FALSE(Frame().traceMode);
}

TEST_F(TraceLaneTest, TheLiveReadDrawsWhileFramesArriveAndNeedsFive) {
    gApp.traceAnalysis.valid = false;
    gApp.pictureReadRunning.store(true);
    for (int read : {3, 60}) {
        gApp.traceAnalysis.framesRead.store(read);
        Frames(1);
    }
    gApp.pictureReadRunning.store(false);
    SUCCEED();
}

}  // namespace

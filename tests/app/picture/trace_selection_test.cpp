// The trace lane's selection without a window: the keep line, stepping with the arrow keys, the
// rubber band over suggestions and markers, and the hand-off lists of its menu.

#include "app/picture/trace_selection.h"

#include <gtest/gtest.h>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "picture/video/video_reference.h"

namespace {

class TraceSelectionTest : public ::testing::Test {
protected:
    // Suggestions at video times 1..5 with keep scores 0.9, 0.2, 0.6, 0.9999, 0.7; the fourth is a
    // Fill, the fifth rejected. Markers at timeline times 2.5 and 12.
    void SetUp() override {
        InitAppState(gApp);
        shownVideo = VideoReference();
        shownVideo.videoStartTime = 10;
        const float scores[] = {0.9f, 0.2f, 0.6f, 0.9999f, 0.7f};
        for (int i = 0; i < 5; ++i) {
            TraceEvent event;
            event.time = 1.0f + i;
            event.keepScore = scores[i];
            event.type = i == 3 ? 2 : 0;
            event.accepted = i != 4;
            gApp.traceAnalysis.events.push_back(event);
        }
        gApp.traceAnalysis.valid = true;
        gApp.sessionMarkers.resize(2);
        gApp.sessionMarkers[0].time = 12.5f;
        gApp.sessionMarkers[1].time = 22;
        gApp.opticalDetail = 0.5f;
    }
    void TearDown() override {
        InitAppState(gApp);
        shownVideo = VideoReference();
    }
};

TEST_F(TraceSelectionTest, TheKeepLineKeepsBySideAndTheCountLeavesOutFillsAndRejected) {
    EXPECT_EQ(KeptTraceEvents(gApp), (std::vector<int>{0, 2, 3, 4}));
    EXPECT_EQ(CountKeptAcceptedTraceEvents(gApp), 2);
    gApp.traceKeepAbove = false;
    EXPECT_EQ(KeptTraceEvents(gApp), (std::vector<int>{1}));
    gApp.traceKeepAbove = true;
    gApp.opticalDetail = 1.0f;  // the very top keeps scores of 0.9999 and more
    EXPECT_EQ(KeptTraceEvents(gApp), (std::vector<int>{3}));
    EXPECT_EQ(CountKeptAcceptedTraceEvents(gApp), 0);
}

TEST_F(TraceSelectionTest, ArrowKeysStepThroughTheKeptSuggestions) {
    StepTraceSelection(gApp, true, true);  // Shift+Right from nothing adds the first
    EXPECT_EQ(gApp.activeTraceItem, 0);
    EXPECT_EQ(gApp.selectedTraceEvents, (std::vector<int>{0}));
    EXPECT_FLOAT_EQ(gApp.playhead, 11);
    gApp.playhead = 0;
    StepTraceSelection(gApp, false, true);  // Shift+Left removes it without moving
    EXPECT_TRUE(gApp.selectedTraceEvents.empty());
    EXPECT_EQ(gApp.activeTraceItem, 0);
    EXPECT_FLOAT_EQ(gApp.playhead, 0);
    StepTraceSelection(gApp, false, false);  // Left on the first stays there
    EXPECT_EQ(gApp.activeTraceItem, 0);
    StepTraceSelection(gApp, true, false);
    StepTraceSelection(gApp, true, true);
    EXPECT_EQ(gApp.activeTraceItem, 3);
    EXPECT_EQ(gApp.selectedTraceEvents, (std::vector<int>{2, 3}));
    gApp.activeTraceItem = -1;
    gApp.activeTraceItemKind = -1;
    StepTraceSelection(gApp, false, false);  // Left with no current item goes to the last
    EXPECT_EQ(gApp.activeTraceItem, 4);
    gApp.playing = true;
    StepTraceSelection(gApp, false, false);
    EXPECT_EQ(gApp.activeTraceItem, 3);
    EXPECT_FLOAT_EQ(gApp.playhead, 15);  // a playing transport is not moved
}

TEST_F(TraceSelectionTest, ABandSelectsKeptItemsInItsRangeOnTopOfItsBase) {
    gApp.traceBandBaseEvents = {4};
    SelectTraceItemsInRange(gApp, 13.5f, 10.5f);
    EXPECT_EQ(gApp.selectedTraceEvents, (std::vector<int>{4, 0, 2}));  // 1 is not kept
    EXPECT_EQ(gApp.selectedMarkers, (std::vector<int>{0}));
    gApp.traceImportSource = 1;  // markers only
    SelectTraceItemsInRange(gApp, 0, 30);
    EXPECT_EQ(gApp.selectedTraceEvents, (std::vector<int>{4}));
    EXPECT_EQ(gApp.selectedMarkers, (std::vector<int>{0, 1}));
}

TEST_F(TraceSelectionTest, TheHandOffTakesTheSelectionOrElseTheHoveredItems) {
    gApp.hoveredTraceEvent = 4;
    gApp.hoveredMarker = 1;
    FillTraceHandoff(gApp);
    EXPECT_EQ(gApp.traceHandoffEvents, (std::vector<int>{4}));
    EXPECT_EQ(gApp.traceHandoffMarkers, (std::vector<int>{1}));
    EXPECT_TRUE(TraceHandoffCanImport(gApp));  // the marker is enabled
    SetTraceHandoffAccepted(gApp, false);
    EXPECT_FALSE(gApp.sessionMarkers[1].enabled);
    EXPECT_FALSE(TraceHandoffCanImport(gApp));

    gApp.selectedTraceEvents = {0, 99};  // an index past the list is passed over
    FillTraceHandoff(gApp);
    EXPECT_EQ(gApp.traceHandoffEvents, (std::vector<int>{0, 99}));
    EXPECT_TRUE(gApp.traceHandoffMarkers.empty());
    SetTraceHandoffRecipe(gApp, "Door");
    EXPECT_STREQ(gApp.traceAnalysis.events[0].presetName, "Door");
    SetTraceHandoffRecipe(gApp, "");
    EXPECT_STREQ(gApp.traceAnalysis.events[0].presetName, "");
    SetTraceHandoffAccepted(gApp, true);
    EXPECT_TRUE(TraceHandoffCanImport(gApp));
}

}  // namespace

// The timeline's view of time: zooming, frame steps, ruler ticks and timecodes, draw mode's saved
// view, panning and following the playhead.

#include "app/state/timeline_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/state/app_state.h"

namespace {

std::unique_ptr<AppState> NewApp(float viewStart, float viewSpan) {
    auto app = std::make_unique<AppState>();
    app->viewStart = viewStart;
    app->viewSpan = viewSpan;
    return app;
}

struct ZoomCase {
    const char* name;
    float viewStart, viewSpan, factor, anchor, projectLength;
    float wantStart, wantSpan;
};

TEST(ZoomViewAround, KeepsTheAnchorAndStaysWithinItsBounds) {
    const ZoomCase cases[] = {
        {"zoom out is capped at the project", 0, 10, 10, 5, 30, 0, 30},
        {"zoom in is capped at half a second", 0, 10, 0.01f, 5, 30, 4.75f, 0.5f},
        {"the anchor keeps its x", 10, 10, 0.5f, 12, 60, 11, 5},
        {"a start before 0 becomes 0", 1, 10, 2, 2, 60, 0, 20},
        {"the start stops at the project end", 20, 10, 1.5f, 25, 32, 17, 15},
        {"a short project allows half a second", 0, 0.4f, 4, 0, 0.2f, 0, 0.5f},
        {"a view span of 0 zooms about the view's centre", 4, 0, 2, 6, 30, 5.75f, 0.5f},
        {"a negative span the same", 4, -1, 2, 6, 30, 5.75f, 0.5f},
    };
    for (const ZoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = NewApp(c.viewStart, c.viewSpan);
        ZoomViewAround(*app, c.factor, c.anchor, c.projectLength);
        EXPECT_NEAR(app->viewSpan, c.wantSpan, 1e-5f);
        EXPECT_NEAR(app->viewStart, c.wantStart, 1e-5f);
    }
}

TEST(ZoomViewAround, InDrawModeKeepsTheDrawnEventInView) {
    auto app = NewApp(9, 4);
    app->drawMode = true;
    app->drawModeViewSaved = true;
    app->drawModeExtent[0] = 10;
    app->drawModeExtent[1] = 12;
    // Zooming out stops at 1.1 times the extent.
    ZoomViewAround(*app, 10, 11, 60);
    EXPECT_NEAR(app->viewSpan, 2.2f, 1e-5f);
    // A zoom about a far anchor still keeps the extent within its 5 % margins: the start lies in
    // [10 - 0.1, max(that, 12 - 0.5 + 0.1)].
    ZoomViewAround(*app, 0.25f, 0, 60);
    EXPECT_NEAR(app->viewSpan, 0.55f, 1e-5f);
    EXPECT_NEAR(app->viewStart, 9.9f, 1e-5f);
    // Zooming out about a far anchor would start the view at 19.8; it stops where the extent's end
    // keeps its margin: 12 - 1.1 + 0.1.
    ZoomViewAround(*app, 2, 0, 60);
    EXPECT_NEAR(app->viewSpan, 1.1f, 1e-5f);
    EXPECT_NEAR(app->viewStart, 11.0f, 1e-4f);
}

TEST(StepPlayheadFrames, StepsOneFrameWithinTheProject) {
    auto app = NewApp(0, 30);
    app->playhead = 1;
    StepPlayheadFrames(*app, 25, 10, 1);
    EXPECT_NEAR(app->playhead, 1.04f, 1e-6f);
    StepPlayheadFrames(*app, 0, 10, -1);  // a rate of 0 reads as 25
    EXPECT_NEAR(app->playhead, 1.0f, 1e-6f);
    app->playhead = 0.01f;
    StepPlayheadFrames(*app, 24, 10, -1);
    EXPECT_EQ(app->playhead, 0.0f);
    app->playhead = 9.99f;
    StepPlayheadFrames(*app, 24, 10, 1);
    EXPECT_EQ(app->playhead, 10.0f);
    StepPlayheadFrames(*app, 24, -5, 1);  // a negative length holds the playhead at 0
    EXPECT_EQ(app->playhead, 0.0f);
}

TEST(SnapTimeToFrame, RoundsToTheNearestFrameAt25WithoutARate) {
    EXPECT_FLOAT_EQ(SnapTimeToFrame(1.03f, 25), 1.04f);
    EXPECT_FLOAT_EQ(SnapTimeToFrame(1.01f, 25), 1.0f);
    EXPECT_FLOAT_EQ(SnapTimeToFrame(1.03f, 0), 1.04f);
    EXPECT_FLOAT_EQ(SnapTimeToFrame(1.03f, -3), 1.04f);
    EXPECT_FLOAT_EQ(TimelineFps(std::numeric_limits<float>::quiet_NaN()), 25.0f);
}

TEST(RulerTickStep, PicksTheFirstStepAtLeast80PixelsApart) {
    EXPECT_FLOAT_EQ(RulerTickStep(800, 1), 0.1f);
    EXPECT_FLOAT_EQ(RulerTickStep(800, 30), 5.0f);
    EXPECT_FLOAT_EQ(RulerTickStep(800, 10), 1.0f);
    EXPECT_FLOAT_EQ(RulerTickStep(80, 100000), 3600.0f);
    EXPECT_FLOAT_EQ(RulerTickStep(0, 30), 3600.0f);
}

TEST(FormatTimelineTimecode, CountsWholeFramesOfTheRate) {
    struct Case {
        float t, fps, startTC;
        const char* want;
    };
    const Case cases[] = {
        {0, 25, 0, "00:00:00:00"},
        {1.5f, 25, 0, "00:00:01:13"},
        {3661.0f, 25, 0, "01:01:01:00"},
        {1, 24, 3600, "01:00:01:00"},
        {-2, 25, 0, "00:00:00:00"},
        {2, 0, 0, "00:00:02:00"},
        // 29.97 fps counts 29 frames to the second.
        {1, 29.97f, 0, "00:00:01:01"},
        // Rates below a frame a second still give a timecode.
        {10, 0.5f, 0, "00:00:05:00"},
    };
    for (const Case& c : cases) {
        char text[32];
        FormatTimelineTimecode(text, sizeof text, c.t, c.fps, c.startTC);
        EXPECT_STREQ(text, c.want) << c.t << " s at " << c.fps;
    }
}

TEST(DrawMode, EnteringShowsTheSelectionAndLeavingGivesTheViewBack) {
    auto app = NewApp(3, 20);
    app->curveLaneSize = 1;
    std::vector<Event> events(3);
    events[1].time = 11;
    events[1].syncOffset = 1;
    events[1].duration = 4;  // block 10..14
    app->selectedEvents = {1, 7};  // an index past the list is passed over
    EnterDrawMode(*app, events, 60);
    EXPECT_TRUE(app->drawMode);
    EXPECT_TRUE(app->drawModeViewSaved);
    EXPECT_EQ(app->curveLaneSize, 2);
    EXPECT_FLOAT_EQ(app->drawModeExtent[0], 10);
    EXPECT_FLOAT_EQ(app->drawModeExtent[1], 14);
    EXPECT_NEAR(app->viewStart, 9.8f, 1e-5f);
    EXPECT_NEAR(app->viewSpan, 4.4f, 1e-5f);

    app->viewStart = 0;
    FitViewToDrawExtent(*app, 60);
    EXPECT_NEAR(app->viewStart, 9.8f, 1e-5f);

    LeaveDrawMode(*app);
    EXPECT_FALSE(app->drawMode);
    EXPECT_FALSE(app->drawModeViewSaved);
    EXPECT_EQ(app->viewStart, 3);
    EXPECT_EQ(app->viewSpan, 20);
    EXPECT_EQ(app->curveLaneSize, 1);
}

TEST(PanView, StaysInTheProjectAndInDrawModeAroundTheDrawnEvent) {
    auto app = NewApp(5, 10);
    PanView(*app, -20, 30, true);
    EXPECT_EQ(app->viewStart, 0);
    PanView(*app, 100, 30, true);
    EXPECT_EQ(app->viewStart, 20);
    // A project shorter than the view pans nowhere.
    PanView(*app, 3, 8, false);
    EXPECT_EQ(app->viewStart, 0);

    app->viewStart = 9;
    app->viewSpan = 5;
    app->drawMode = app->drawModeViewSaved = true;
    app->drawModeExtent[0] = 10;
    app->drawModeExtent[1] = 12;
    PanView(*app, -5, 30, true);
    EXPECT_NEAR(app->viewStart, 9.9f, 1e-5f);
    PanView(*app, 5, 30, true);
    EXPECT_NEAR(app->viewStart, 9.9f, 1e-5f);  // max(lo, 12 - 5 + 0.1) is lo
    PanView(*app, 5, 30, false);              // the trace lane's pan keeps only the project
    EXPECT_NEAR(app->viewStart, 14.9f, 1e-5f);
}

TEST(FollowPlayhead, PagesTheViewWhileItPlays) {
    auto app = NewApp(0, 10);
    app->playhead = 10.5f;
    FollowPlayhead(*app, 100);
    EXPECT_EQ(app->viewStart, 0);  // not playing
    app->playing = true;
    FollowPlayhead(*app, 100);
    EXPECT_NEAR(app->viewStart, 1.5f, 1e-5f);  // the playhead sits at 90 %
    app->playhead = 99;
    FollowPlayhead(*app, 100);
    EXPECT_EQ(app->viewStart, 90);  // stops at the project end
    app->playhead = 50;
    FollowPlayhead(*app, 100);
    EXPECT_EQ(app->viewStart, 49);  // 10 % of the view behind a playhead left of it
    app->playhead = 55;
    FollowPlayhead(*app, 100);
    EXPECT_EQ(app->viewStart, 49);  // inside the view: nothing moves
}

}  // namespace

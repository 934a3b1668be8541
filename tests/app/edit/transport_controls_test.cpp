// The transport bar's rules apart from its drawing: the timecode, the Build button's label,
// enablement, tooltips and requests, unlock-all, the shape buttons, the monitor strip and meters.

#include "app/edit/transport_controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/edit/command_fixture.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/title_bar.h"
#include "support/document_globals.h"

namespace {

// The start offset and the playhead are added, turned into a whole number of frames, and then
// split into fields. At 24 frames a second, 61.5 s is 1476 frames: 1464 make 61 s and the other 12
// fill the last field.
TEST(TransportTimecode, CountsFramesFromTheStartOffsetAndNeverGoesNegative) {
    struct Case {
        float startTC, playhead, fps;
        const char* expected;
    };
    const Case cases[] = {
        {3600, 2.5f, 25, "01:00:02:13"},   // 90062.5 frames round up
        {-10, 2.0f, 25, "00:00:00:00"},    // before zero
        {0, 0.0f, 24, "00:00:00:00"},
        {0, 61.5f, 24, "00:01:01:12"},
        {0, 5.0f, 0, "00:00:05:00"},       // a rate of 0 counts as 1 frame a second
        {0, 5.0f, -30, "00:00:05:00"},
        {0, 3.0f, NAN, "00:00:03:00"},
        {0, 1.0f, 29.97f, "00:00:01:01"},  // 29.97 frames: int rate 29, frame 30 is 1 s + 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TransportTimecode(c.startTC, c.playhead, c.fps), c.expected)
            << c.startTC << " + " << c.playhead << " @ " << c.fps;
    }
}

// Each test starts from the command document, which holds three events at indices 0 to 2, and an
// empty undo stack. The rules read and write gDoc, gApp and UndoStack directly, so the reset at
// both ends keeps one test's locks and requests out of the next.
class TransportRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        qvtest::BuildCommandDocument();
    }
    void TearDown() override { ResetDocumentGlobals(); }
};

TEST_F(TransportRulesTest, BuildButtonLabelEnablementAndTooltips) {
    struct Case {
        const char* name;
        int locked;  // how many of the three events are locked
        bool palette, exportRunning, pictureRead;
        const char* label;
        bool enabled;
        const char* tooltip;
        bool tooltipWhenDisabled;
    };
    // A missing palette changes the label as well as the tooltip; the other rows keep "Build". The
    // tooltipWhenDisabled flag is set where the tooltip gives the reason for the disabled button.
    // During an export the tooltip stays the ordinary one, so the flag is false although the
    // button is disabled.
    const Case cases[] = {
        {"NoPalette", 0, false, false, false, "Add Sounds", false, "No sounds loaded - scan a folder in Library", true},
        {"PictureRead", 0, true, false, true, "Build", false,
         "Reading the picture\u2026 - Build is available once the picture is read", true},
        {"AllLocked", 3, true, false, false, "Build", false, "All events are locked - unlock to build", true},
        {"SomeLocked", 1, true, false, false, "Build", true, "Build all unlocked events", false},
        {"NoneLocked", 0, true, false, false, "Build", true, "Build all events", false},
        {"Exporting", 0, true, true, false, "Build", false, "Build all events", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes all three flags in each case, so no lock is left over from the row before. With
        // locked = 1, only event 0 is locked.
        for (int i = 0; i < 3; ++i) gDoc.events[i].locked = i < c.locked;
        const BuildButtonState state = GetBuildButtonState(gDoc, c.palette, c.exportRunning, c.pictureRead);
        EXPECT_STREQ(state.label, c.label);
        EXPECT_EQ(state.enabled, c.enabled);
        EXPECT_STREQ(state.tooltip, c.tooltip);
        EXPECT_EQ(state.tooltipWhenDisabled, c.tooltipWhenDisabled);
    }
    // With no events there is nothing to build, so the button is disabled even though a palette is
    // loaded and nothing else is running.
    gDoc.events.clear();
    EXPECT_FALSE(GetBuildButtonState(gDoc, true, false, false).enabled);
}

TEST_F(TransportRulesTest, BuildClickBuildsEverythingOrOnlyTheUnlockedEvents) {
    // With nothing locked the press posts mode 1, and it records one undo step of its own.
    PressBuildButton();
    EXPECT_EQ(gApp.buildRequest.mode, 1);
    EXPECT_EQ(UndoStack.size(), 1u);

    // The request is cleared by hand because nothing here consumes it; otherwise the next check
    // could pass on the old value.
    gApp.buildRequest = BuildRequest{};
    // One locked event out of three switches the request to mode 4, which carries the indices
    // still open to change: 0 and 2.
    gDoc.events[1].locked = true;
    PressBuildButton();
    EXPECT_EQ(gApp.buildRequest.mode, 4);
    EXPECT_EQ(gApp.buildRequest.eventList, (std::vector<int>{0, 2}));

    gApp.buildRequest = BuildRequest{};
    // While a task is busy the press must post nothing, so the mode stays at the 0 of a fresh
    // request.
    gApp.busyTask.busy.store(true);
    PressBuildButton();
    EXPECT_EQ(gApp.buildRequest.mode, 0);
    gApp.busyTask.busy.store(false);
}

TEST_F(TransportRulesTest, UnlockAllUnlocksEveryEventInOneUndoStep) {
    UnlockAllEvents();  // nothing locked: no step
    EXPECT_TRUE(UndoStack.empty());
    gDoc.events[0].locked = true;
    // Events 0 and 2 are locked with event 1 open between them, so the unlock has to go through
    // the whole list and still record a single step.
    gDoc.events[2].locked = true;
    EXPECT_EQ(CountLockedEvents(gDoc), 2);
    UnlockAllEvents();
    EXPECT_EQ(CountLockedEvents(gDoc), 0);
    EXPECT_EQ(UndoStack.size(), 1u);
    EXPECT_TRUE(gApp.projectDirty);
}

TEST_F(TransportRulesTest, ShapeButtonsAddTheirShapeAtThePlayheadAndMarkTheProjectChanged) {
    // The button index j selects the shape by position, so the order of this array is the order of
    // the buttons.
    const int shapes[4] = {kShapeSpot, kShapeBloom, kShapeContour, kShapeFill};
    gApp.playhead = 2.0f;
    std::snprintf(gApp.newEventKeywords, sizeof gApp.newEventKeywords, "rain");
    for (int j = 0; j < 4; ++j) {
        // Cleared on each pass, so that every one of the four calls has to set the flag itself.
        gApp.projectDirty = false;
        const int index = AddShapeEventAtPlayhead(j);
        // The document starts with three events, so the new ones land at 3 to 6. This is an ASSERT
        // because the index is used to read gDoc.events just below.
        ASSERT_EQ(index, 3 + j);
        EXPECT_EQ(gDoc.events[index].shape, shapes[j]);
        EXPECT_STREQ(gDoc.events[index].keywords, "rain");
        EXPECT_FLOAT_EQ(gDoc.events[index].weightCenter, 0.3f);
        EXPECT_EQ(gApp.selectedEvent, index);
        EXPECT_TRUE(gApp.projectDirty);
    }
    EXPECT_TRUE(UndoStack.empty());  // as with the key commands that add events
}

// The strip spans 50 dB, from -30 to +20. A gain of 0 has no finite dB value and reads as the
// lower end; a gain of 1000 would be 60 dB and is held at 20.
TEST(MonitorStrip, GainInDbDragSnapAndSilence) {
    EXPECT_FLOAT_EQ(MonitorGainToDb(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(MonitorGainToDb(0.0f), -30.0f);
    EXPECT_FLOAT_EQ(MonitorGainToDb(1000.0f), 20.0f);
    // A start value that no drag can produce, so the 0 checked below must have been written by the
    // call.
    float gain = -1;
    // Far left: silence, not -30 dB.
    EXPECT_FLOAT_EQ(DragMonitorGain(-10.0f, -1000.0f, 100.0f, gain), -30.0f);
    EXPECT_EQ(gain, 0.0f);
    // +0.5 dB snaps back to 0 dB.
    EXPECT_FLOAT_EQ(DragMonitorGain(0.0f, 1.0f, 100.0f, gain), 0.0f);
    EXPECT_FLOAT_EQ(gain, 1.0f);
    // 10 pixels of a 100-pixel strip are 5 dB.
    EXPECT_FLOAT_EQ(DragMonitorGain(0.0f, 10.0f, 100.0f, gain), 5.0f);
    // 5 dB as an amplitude is 10^(5/20) = 10^0.25, about 1.778.
    EXPECT_NEAR(gain, std::pow(10.0f, 0.25f), 1e-5f);
    // The full width adds 50 dB to 18, and the result stops at the upper end.
    EXPECT_FLOAT_EQ(DragMonitorGain(18.0f, 100.0f, 100.0f, gain), 20.0f);
}

TEST(Meters, RiseFastFallSlowAndPickTheirColour) {
    // Rising has a time constant of 15 ms, so one step of that length covers 1 - 1/e, about 0.632
    // of the way. Falling uses 180 ms and after the same step still holds about 0.920.
    const float rise = SmoothMeter(0.0f, 1.0f, 0.015f);
    EXPECT_NEAR(rise, 1.0f - std::exp(-1.0f), 1e-5f);
    const float fall = SmoothMeter(1.0f, 0.0f, 0.015f);
    EXPECT_NEAR(fall, std::exp(-0.015f / 0.18f), 1e-5f);
    EXPECT_GT(fall, 1.0f - rise);

    EXPECT_EQ(MeterColourEntry(0.5f, 0.0f), 60);
    EXPECT_EQ(MeterColourEntry(0.8f, 0.0f), 61);
    EXPECT_EQ(MeterColourEntry(0.95f, 0.0f), 62);
    // The second argument can raise the colour by itself: the level 0.1 is far below the 0.8 that
    // gave 61 above, yet 0.05 is enough for 61 and 0.2 for 62.
    EXPECT_EQ(MeterColourEntry(0.1f, 0.05f), 61);
    EXPECT_EQ(MeterColourEntry(0.1f, 0.2f), 62);
}

TEST(TitleBarRules, ProjectNameAndLabelEasing) {
    // Only the last extension is dropped, so the dot inside the name survives. Both kinds of slash
    // end the folder part, whatever platform the test runs on.
    EXPECT_EQ(ProjectNameFromPath("/work/cuts/Reel 3 final.mix.qvproj"), "Reel 3 final.mix");
    EXPECT_EQ(ProjectNameFromPath("C:\\cuts\\Reel 3 final.mix.qvproj"), "Reel 3 final.mix");
    EXPECT_EQ(ProjectNameFromPath("Untitled"), "Untitled");

    float factor = 1.0f;
    // The return value tells whether the label is still moving. The step is 0.016 x 13 = 0.208 of
    // the distance, which leaves 0.792.
    EXPECT_TRUE(EaseLabelFactor(factor, 0.0f, 0.016f));
    EXPECT_NEAR(factor, 1.0f - 0.016f * 13, 1e-5f);
    // Long frames move at most 0.025 s worth; it snaps once close.
    for (int i = 0; i < 100 && EaseLabelFactor(factor, 0.0f, 1.0f); ++i) {
    }
    // An exact comparison: without the final snap the factor would only come near 0. The limit of
    // 100 passes above ends the loop even if the function never reports rest.
    EXPECT_EQ(factor, 0.0f);
    EXPECT_FALSE(EaseLabelFactor(factor, 0.0f, 0.016f));
}

}  // namespace

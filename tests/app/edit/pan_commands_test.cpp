/*
 * Checks the commands that place events by hand or hand them back to automatic placement, on one
 * event and on the selection. Each command is judged by three results: the pan values on the
 * event, the placement of that event's voices in the engine, and the number of undo steps taken.
 * Document, engine, selection and undo stack are globals, so the fixture rebuilds them before a
 * test and resets them after it.
 */
#include "app/edit/pan_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "project/project_document.h"
#include "support/document_globals.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Three events, two voices each; events 0 and 2 selected.
class PanCommands : public ::testing::Test {
protected:
    // Voices are tied to events only through eventIdx, so the six voices can be pushed straight
    // into the engine without rendering anything.
    void SetUp() override {
        ResetDocumentGlobals();
        gDoc.events.resize(3);
        for (int e = 0; e < 3; ++e) {
            for (int k = 0; k < 2; ++k) {
                Voice voice;
                voice.eventIdx = e;
                voice.placementSeed = static_cast<uint32_t>(k + 1);
                gEngine.voices.push_back(voice);
            }
        }
        gApp.selectedEvents = {0, 2, 7};  // 7 is no event
        gApp.selectedEvent = 0;
    }
    void TearDown() override { ResetDocumentGlobals(); }

    // Compares angles and amount for manual voices only; for automatic ones the flag alone is
    // checked, so the zeros passed with false are placeholders.
    static void ExpectVoicesOf(int event, bool manual, float azimuth, float elevation, float amount) {
        for (const Voice& voice : gEngine.voices) {
            if (voice.eventIdx != event) continue;
            EXPECT_EQ(voice.manualPlacement, manual) << "event " << event;
            if (!manual) continue;
            EXPECT_NEAR(voice.azimuth, azimuth, 1e-5) << "event " << event;
            EXPECT_NEAR(voice.elevation, elevation, 1e-5) << "event " << event;
            EXPECT_NEAR(voice.placementAmount, amount, 1e-5) << "event " << event;
        }
    }
};

struct PanCase {
    const char* what;
    std::function<void()> before;   // sets the start, not counted
    std::function<void()> action;
    bool manual;
    float x, y, z;
    // Whether the event still remembers a hand-set position after it went back to automatic.
    bool kept;
    std::size_t undoSteps;
    float azimuth, elevation, amount;  // of event 0's voices when manual
};

TEST_F(PanCommands, SingleEventEditsLeaveThePanValuesAndVoicePlacement) {
    // The expected angles follow from the pan values: azimuth is atan2(-x, y), amount is the
    // length of (x, y) held to 1, and elevation is z times a quarter turn. So (0.5, -0.5) gives
    // amount sqrt(0.5), (1, -1) with length 1.41 gives 1, and height 0.5 gives 0.25 pi.
    const PanCase cases[] = {
        {"move", [] {}, [] { MoveEventPan(0, 0.5f, -0.5f); }, true, 0.5f, -0.5f, 0, false, 0,
         std::atan2(-0.5f, -0.5f), 0, std::sqrt(0.5f)},
        {"move is clamped", [] {}, [] { MoveEventPan(0, 3, -9); }, true, 1, -1, 0, false, 0,
         std::atan2(-1.0f, -1.0f), 0, 1},
        {"height makes the event manual", [] {}, [] { SetEventPanZ(0, 0.5f); }, true, 0, 1, 0.5f, false, 0, 0,
         0.25f * kPi, 1},
        {"reset of an automatic event does nothing", [] {}, [] { ResetEventPanToAuto(0); }, false, 0, 1, 0, false, 0,
         0, 0, 0},
        {"reset of a manual event remembers it", [] { MoveEventPan(0, -1, 0); }, [] { ResetEventPanToAuto(0); },
         false, -1, 0, 0, true, 1, 0, 0, 0},
        {"toggle of a never placed event starts at the front", [] { gDoc.events[0].panX = 0.3f; },
         [] { ToggleEventPlacement(0); }, true, 0, 1, 0, false, 1, 0, 0, 1},
        {"toggle brings a remembered position back",
         [] {
             // Leaves an automatic event with a remembered position. The undo step of this reset
             // falls before the depth is taken, so the row counts only the toggle's step.
             MoveEventPan(0, -1, 0);
             ResetEventPanToAuto(0);
         },
         [] { ToggleEventPlacement(0); }, true, -1, 0, 0, true, 1, 0.5f * kPi, 0, 1},
        {"toggle of a manual event", [] { MoveEventPan(0, 1, 1); }, [] { ToggleEventPlacement(0); }, false, 1, 1, 0,
         true, 1, 0, 0, 0},
        {"an invalid event changes nothing", [] {}, [] {
             // Both ends of the range: -1 lies below it, and 3 is the first index past the three
             // events.
             MoveEventPan(-1, 1, 1);
             ToggleEventPlacement(3);
         },
         false, 0, 1, 0, false, 0, 0, 0, 0},
    };
    for (const PanCase& c : cases) {
        // gtest runs SetUp once per test, not per row, so it is called again to keep one row's pan
        // values and undo steps out of the next.
        SetUp();
        c.before();
        // Taken after the row's preparation, which may push undo steps of its own.
        const std::size_t depth = UndoStack.size();
        gApp.projectDirty = false;
        c.action();
        const Event& event = gDoc.events[0];
        EXPECT_EQ(event.panManual, c.manual) << c.what;
        EXPECT_FLOAT_EQ(event.panX, c.x) << c.what;
        EXPECT_FLOAT_EQ(event.panY, c.y) << c.what;
        EXPECT_FLOAT_EQ(event.panZ, c.z) << c.what;
        EXPECT_EQ(event.panKept, c.kept) << c.what;
        EXPECT_EQ(UndoStack.size() - depth, c.undoSteps) << c.what;
        SCOPED_TRACE(c.what);
        ExpectVoicesOf(0, c.manual, c.azimuth, c.elevation, c.amount);
        // The neighbour's voices must stay automatic whatever was done to event 0.
        ExpectVoicesOf(1, false, 0, 0, 0);
    }
}

TEST_F(PanCommands, SelectionEditsReachEveryValidSelectedEventAndNoOther) {
    // The selection also holds 7, which has no event and must be passed over. A move marks the
    // project dirty but pushes no undo step.
    MoveSelectionPan(1, -1);
    EXPECT_EQ(UndoStack.size(), 0u);
    EXPECT_TRUE(gApp.projectDirty);
    for (int e : {0, 2}) {
        EXPECT_TRUE(gDoc.events[e].panManual);
        EXPECT_FLOAT_EQ(gDoc.events[e].panX, 1);
        EXPECT_FLOAT_EQ(gDoc.events[e].panY, -1);
        ExpectVoicesOf(e, true, std::atan2(-1.0f, -1.0f), 0, 1);
    }
    EXPECT_FALSE(gDoc.events[1].panManual);
    ExpectVoicesOf(1, false, 0, 0, 0);

    // Changing the height keeps the azimuth from the move before it; height 1 is straight up, 0.5
    // pi.
    SetSelectionPanZ(1);
    EXPECT_EQ(UndoStack.size(), 0u);
    ExpectVoicesOf(2, true, std::atan2(-1.0f, -1.0f), 0.5f * kPi, 1);

    ResetSelectionPanToAuto();
    // One step covers both events, so a single undo restores the whole selection.
    EXPECT_EQ(UndoStack.size(), 1u);
    for (int e : {0, 2}) {
        EXPECT_FALSE(gDoc.events[e].panManual);
        EXPECT_TRUE(gDoc.events[e].panKept);
        ExpectVoicesOf(e, false, 0, 0, 0);
    }
    EXPECT_FALSE(gDoc.events[1].panKept);
    // Undo puts the manual positions back.
    Undo();
    // The step holds the state just before the reset, so the move and the height, which pushed no
    // step themselves, are both back.
    EXPECT_TRUE(gDoc.events[0].panManual);
    EXPECT_FLOAT_EQ(gDoc.events[0].panZ, 1);
}

}  // namespace

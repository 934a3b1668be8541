/*
 * Checks the commands that change one property of an event or of the whole selection. They come in
 * two kinds: drags of live values clamp and write at once without an undo step, while discrete
 * choices push exactly one step each. Timing and gain changes must also reach the layers in gDoc
 * and the voices in gEngine, which the checks read directly. Two global flags alter the outcome: a
 * running export makes the gain command refuse, and a busy task makes the scale tuning leave a
 * rebuild request behind.
 */
#include "app/edit/event_property_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "foundation/fixed_text.h"
#include "project/project_document.h"
#include "support/document_globals.h"

namespace {

// Events: 0 Clip (2 s long, sync 0.5 s in), 1 Spot, 2 Bed, 3 Fill. One layer and one voice for each
// of events 0 and 1. Scenes "Intro" and "Chase". Selection {0, 1, 3}, primary 0.
class PropertyCommands : public ::testing::Test {
protected:
    // Also called from within a test to start each case afresh, so it must rebuild everything and
    // not add to what is there.
    void SetUp() override {
        ResetDocumentGlobals();
        gDoc.events.resize(4);
        gDoc.events[0].shape = kShapeClip;
        gDoc.events[0].duration = 2;
        gDoc.events[0].syncOffset = 0.5f;
        gDoc.events[1].shape = kShapeSpot;
        gDoc.events[2].shape = kShapeBed;
        gDoc.events[3].shape = kShapeFill;
        // Layer, voice and event share the same index for events 0 and 1, so the tests can address
        // an event's sound by the event's number.
        for (int e = 0; e < 2; ++e) {
            Layer layer;
            layer.eventIdx = e;
            layer.startTime = 10;
            layer.duration = 1;
            gDoc.layers.push_back(layer);
            Voice voice;
            voice.eventIdx = e;
            voice.layerId = layer.id;
            // All sound starts at 10, whatever the event's own time is, so any shift can be read
            // off directly.
            voice.start = voice.placedStart = 10;
            gEngine.voices.push_back(voice);
        }
        gDoc.scenes.resize(2);
        CopyFixedText(gDoc.scenes[0].name, "Intro");
        CopyFixedText(gDoc.scenes[1].name, "Chase");
        gApp.selectedEvents = {0, 1, 3};
        gApp.selectedEvent = 0;
    }
    void TearDown() override { ResetDocumentGlobals(); }
};

// The event's time stays on the sync point, so a larger offset means that the sound must begin
// earlier. From 0.5 to 0.7 the start goes from 10 to 9.8. The offset is limited to the clip's 2 s,
// so 5 becomes 2 and the start 8.5, and -1 becomes 0 and the start 10.5.
TEST_F(PropertyCommands, TheSyncPointMovesTheClipsLayersAndVoicesTheOtherWay) {
    struct Case {
        float offset;
        float expectedOffset;
    };
    // Within the clip, past its end, before its start, and a change below 0.1 ms.
    const Case cases[] = {{0.7f, 0.7f}, {5.0f, 2.0f}, {-1.0f, 0.0f}, {0.00005f, 0.00005f}};
    for (const Case& c : cases) {
        // Each case measures its shift from an offset of 0.5 and a start of 10, so both must be
        // restored first.
        SetUp();
        SetEventSyncOffset(0, c.offset);
        EXPECT_FLOAT_EQ(gDoc.events[0].syncOffset, c.expectedOffset) << c.offset;
        // The shift follows from the clamped offset and not from the requested one. In the last
        // case the offset is tiny but the change is -0.49995, so the layer does move, to 10.49995.
        const float delta = c.expectedOffset - 0.5f;
        EXPECT_FLOAT_EQ(gDoc.layers[0].startTime, 10 - delta) << c.offset;
        EXPECT_FLOAT_EQ(gEngine.voices[0].start, 10 - delta) << c.offset;
        EXPECT_FLOAT_EQ(gEngine.voices[0].placedStart, 10 - delta) << c.offset;
        // Another event's sound stays; no undo step for a drag of a live value.
        EXPECT_FLOAT_EQ(gDoc.layers[1].startTime, 10);
        EXPECT_FLOAT_EQ(gEngine.voices[1].start, 10);
        EXPECT_TRUE(UndoStack.empty());
    }
    SetUp();
    // Here the change itself is 0.00005 s. At a start of 10 the float comparison is finer than
    // that, so a shift this small would still be noticed.
    SetEventSyncOffset(0, 0.50005f);
    EXPECT_FLOAT_EQ(gDoc.layers[0].startTime, 10) << "a change of 0.05 ms moves no layer";
}

// The gain in dB is held between -24 and 0 and stored as a linear factor: -6 gives about 0.501, 3
// is cut to 0 dB and gives 1, and -40 is cut to -24 and gives about 0.063.
TEST_F(PropertyCommands, GainIsClampedAndReachesTheEventsVoicesAtOnce) {
    const float cases[][2] = {{-6, std::pow(10.0f, -6 / 20.0f)}, {3, 1}, {-40, std::pow(10.0f, -24 / 20.0f)}};
    for (const auto& c : cases) {
        SetEventGainDb(1, c[0]);
        EXPECT_FLOAT_EQ(gDoc.events[1].gain, c[1]) << c[0];
        EXPECT_FLOAT_EQ(gEngine.voices[1].eventGain, c[1]) << c[0];
        // Event 0 is selected as well, but the command addresses one event by index, so the other
        // voice keeps its gain.
        EXPECT_FLOAT_EQ(gEngine.voices[0].eventGain, 1) << c[0];
    }
    // A factor of 0 has no finite value in dB, so it reads as the lower end of the fader.
    gDoc.events[1].gain = 0;
    EXPECT_FLOAT_EQ(EventGainDb(gDoc.events[1]), -24);
    EXPECT_TRUE(UndoStack.empty());
}

// The export reads the Voices without a lock: while it runs, the gain fader changes neither the event
// nor its voices and says why, as a posted command would.
TEST_F(PropertyCommands, GainWaitsForARunningExport) {
    const float before = gDoc.events[1].gain;
    const float voiceBefore = gEngine.voices[1].eventGain;
    // Setting the flag is enough to make the command refuse; no export thread runs here.
    gApp.exportJob.running.store(true);
    SetEventGainDb(1, -12);
    gApp.exportJob.running.store(false);
    EXPECT_FLOAT_EQ(gDoc.events[1].gain, before);
    EXPECT_FLOAT_EQ(gEngine.voices[1].eventGain, voiceBefore);
    EXPECT_EQ(gApp.statusToast.text, "Editing resumes when the export finishes");
    // A refused edit must not mark the project as changed.
    EXPECT_FALSE(gApp.projectDirty);
    // The same call goes through once the flag is cleared, so the refusal leaves nothing behind
    // that blocks later edits.
    SetEventGainDb(1, -12);
    EXPECT_FLOAT_EQ(gEngine.voices[1].eventGain, std::pow(10.0f, -12 / 20.0f));
}

// The cases run in order on one document and the undo checks at the end count on that order.
// Out-of-range choices fall back to "none": bus -5 is stored as -1, and scene 9 of two becomes -1,
// which unlinks the Bed.
TEST_F(PropertyCommands, DiscreteEditsTakeOneUndoStepEach) {
    struct Case {
        const char* what;
        std::function<void()> action;
        std::function<bool()> done;
    };
    gDoc.events[1].pinnedFiles = {"/lib/a.wav", "/lib/b.wav"};
    gDoc.events[1].pinnedFileIds = {"id-a", "id-b"};
    gDoc.events[1].pinned = true;
    CopyFixedText(gDoc.events[1].libFilter, "A,B");
    CopyFixedText(gDoc.events[3].libFilter, "C");
    const Case cases[] = {
        {"clear pinned files", [] { ClearEventPinnedFiles(1); },
         [] { return gDoc.events[1].pinnedFiles.empty() && gDoc.events[1].pinnedFileIds.empty() && !gDoc.events[1].pinned; }},
        {"clear the selection's palette filters", [] { ClearSelectedPaletteFilters(0); },
         [] { return gDoc.events[1].libFilter[0] == '\0' && gDoc.events[3].libFilter[0] == '\0'; }},
        {"bus", [] { SetEventBus(1, 2); }, [] { return gDoc.events[1].groupOverride == 2; }},
        {"bus of the selection", [] { SetBusForSelectedEvents(-5); },
         [] { return gDoc.events[0].groupOverride == -1 && gDoc.events[1].groupOverride == -1; }},
        {"scene link", [] { SetEventSceneLink(2, 1); }, [] { return gDoc.events[2].sceneLink == 1; }},
        {"unlink", [] { SetEventSceneLink(2, 9); }, [] { return gDoc.events[2].sceneLink == -1; }},
    };
    for (const Case& c : cases) {
        // The depth is taken before each action because the stack keeps growing across the cases.
        const std::size_t depth = UndoStack.size();
        c.action();
        EXPECT_TRUE(c.done()) << c.what;
        EXPECT_EQ(UndoStack.size(), depth + 1) << c.what;
    }
    // Undoing the two clears brings the user's choices back.
    for (int i = 0; i < 5; ++i) Undo();
    EXPECT_EQ(gDoc.events[1].pinnedFiles.size(), 0u);
    EXPECT_STREQ(gDoc.events[1].libFilter, "A,B");
    EXPECT_STREQ(gDoc.events[3].libFilter, "C");
    // The sixth step restores the files, their ids and the pinned flag together, as one snapshot
    // holds them all.
    Undo();
    EXPECT_EQ(gDoc.events[1].pinnedFiles.size(), 2u);
    EXPECT_EQ(gDoc.events[1].pinnedFileIds.size(), 2u);
    EXPECT_TRUE(gDoc.events[1].pinned);
}

// Each event starts in the opposite state to the one expected, so both checks need a real change.
TEST_F(PropertyCommands, LinkingASceneLocksABedAndUnlocksAFill) {
    gDoc.events[2].locked = false;
    gDoc.events[3].locked = true;
    SetEventSceneLink(2, 0);
    SetEventSceneLink(3, 0);
    EXPECT_TRUE(gDoc.events[2].locked);
    EXPECT_FALSE(gDoc.events[3].locked);
    // The second argument is the number of scenes. A stored link of 5 with two scenes reads as no
    // link, so callers need not check the range themselves.
    EXPECT_EQ(LinkedScene(gDoc.events[3], 2), 0);
    gDoc.events[3].sceneLink = 5;
    EXPECT_EQ(LinkedScene(gDoc.events[3], 2), -1);
}

// The event passed in decides the new value and the rest of the selection takes it over: 0 and 1
// become 2, and 2 becomes 0. In the second case events 1 and 3 are at 2 already and stay there,
// where a toggle of each on its own would have turned them back to 0.
TEST_F(PropertyCommands, ScaleTuneTogglesTheSelectionAndDefersTheRetuneWhileATaskRuns) {
    const int cases[][2] = {{0, 2}, {1, 2}, {2, 0}};
    for (const auto& c : cases) {
        gDoc.events[0].scaleTuneOverride = c[0];
        gApp.busyTask.busy.store(true);
        // Cleared for each case, or the request left by the one before would satisfy the check.
        gApp.busyTask.rebuildRequested.store(false);
        ToggleEventScaleTune(0);
        EXPECT_EQ(gDoc.events[0].scaleTuneOverride, c[1]);
        EXPECT_EQ(gDoc.events[1].scaleTuneOverride, c[1]);
        EXPECT_EQ(gDoc.events[3].scaleTuneOverride, c[1]);
        EXPECT_TRUE(gApp.busyTask.rebuildRequested.load());
    }
    gApp.busyTask.busy.store(false);
    EXPECT_EQ(UndoStack.size(), 3u);
}

TEST_F(PropertyCommands, DragsOfLiveValuesClampAndTakeNoUndoStep) {
    gDoc.events[1].locked = true;
    SetEventPitchVariation(1, 30);
    // 30 is cut to the upper limit of 1, and the edit also releases the event's lock.
    EXPECT_FLOAT_EQ(gDoc.events[1].pitchVariation, 1);
    EXPECT_FALSE(gDoc.events[1].locked);
    // Layer counts are held within 1 to 24 and the crossfade below within 0 to 120, so both ends
    // of each range are tried.
    SetEventFillLayers(3, 0);
    EXPECT_EQ(gDoc.events[3].fillLayers, 1);
    SetEventFillLayers(3, 99);
    EXPECT_EQ(gDoc.events[3].fillLayers, 24);
    SetEventSceneCrossfade(3, 500);
    EXPECT_EQ(gDoc.events[3].sceneCrossfade, 120);
    SetEventSceneCrossfade(3, -2);
    EXPECT_EQ(gDoc.events[3].sceneCrossfade, 0);
    CopyFixedText(gDoc.events[1].libFilter, "B");
    // Event 1 is the source, and its filter goes to the selected events that can take one, here
    // event 3.
    CopyPaletteFilterToSelection(1);
    EXPECT_STREQ(gDoc.events[3].libFilter, "B");
    EXPECT_STREQ(gDoc.events[0].libFilter, "") << "a Clip takes no palette filter";
    EXPECT_TRUE(UndoStack.empty());
    // Invalid events are passed over.
    SetEventGainDb(9, -3);
    SetEventBus(-1, 0);
    EXPECT_TRUE(UndoStack.empty());
}

}  // namespace

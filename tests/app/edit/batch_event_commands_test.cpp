/*
 * Checks the commands that change the selected events together, along with the mute, lock, rebuild
 * and hero commands of a single event. Each test starts from the same four locked events, calls
 * the commands and reads the outcome from the shared globals: the document, the engine's voices,
 * the undo stack and the build request. Rebuilds are checked by the request they leave in gApp,
 * not by a built result. As this state is global, it is reset both before and after each test.
 */
#include "app/edit/batch_event_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/edit/event_menu_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "foundation/fixed_text.h"
#include "project/event_presets.h"
#include "project/project_document.h"
#include "support/document_globals.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace {

// Events: 0 Spot, 1 Bloom, 2 Clip, 3 Fill; one layer and one voice each (layer 1 muted by
// itself). Selection {0, 1, 2, 11}: the last entry is out of range.
class BatchCommands : public ::testing::Test {
protected:
    // Event, layer and voice are added in step, so index e means the same event in all three
    // lists.
    void SetUp() override {
        ResetDocumentGlobals();
        const int shapes[] = {kShapeSpot, kShapeBloom, kShapeClip, kShapeFill};
        for (int e = 0; e < 4; ++e) {
            Event event;
            event.shape = shapes[e];
            event.time = 2.0f * static_cast<float>(e);
            event.duration = 1;
            // Events start locked so that a test can see which commands unlock them and which
            // leave the lock alone.
            event.locked = true;
            gDoc.events.push_back(event);
            Layer layer;
            layer.eventIdx = e;
            layer.duration = 1;
            gDoc.layers.push_back(layer);
            Voice voice;
            voice.eventIdx = e;
            voice.layerId = layer.id;
            voice.layerIndex = e;
            gEngine.voices.push_back(voice);
        }
        gDoc.layers[1].muted = true;
        gDoc.built = true;
        // Index 11 makes each command that walks the selection prove that it skips entries without
        // an event.
        gApp.selectedEvents = {0, 1, 2, 11};
    }
    void TearDown() override {
        RecipeList.clear();
        ResetDocumentGlobals();
    }
};

TEST_F(BatchCommands, HeaderTogglesOfOneEvent) {
    // Mute and lock take no undo step; the voices follow the mute at once, a muted layer stays hidden.
    ToggleEventMute(1);
    EXPECT_TRUE(gDoc.events[1].muted);
    EXPECT_TRUE(gEngine.voices[1].muted);
    ToggleEventMute(1);
    EXPECT_FALSE(gDoc.events[1].muted);
    // The event's mute is off again, but layer 1 is muted itself, and either one is enough to
    // silence the voice.
    EXPECT_TRUE(gEngine.voices[1].muted);
    ToggleEventMute(0);
    EXPECT_TRUE(gEngine.voices[0].muted);
    ToggleEventMute(0);
    EXPECT_FALSE(gEngine.voices[0].muted);
    ToggleEventLock(0);
    EXPECT_FALSE(gDoc.events[0].locked);
    EXPECT_TRUE(UndoStack.empty());
    // Rebuild and hero take one each.
    gDoc.events[0].locked = true;
    RebuildEvent(0);
    EXPECT_FALSE(gDoc.events[0].locked);
    EXPECT_EQ(gApp.buildRequest.mode, kRebuildOneEvent);
    EXPECT_EQ(gApp.buildRequest.eventIndex, 0);
    ToggleEventHero(0);
    EXPECT_TRUE(gDoc.events[0].hero);
    // Unlike the rebuild of one event, changing the hero asks for a build of everything.
    EXPECT_EQ(gApp.buildRequest.mode, kUnlockAndBuildAll);
    EXPECT_EQ(UndoStack.size(), 2u);
    ToggleEventMute(42);  // out of range: nothing
    EXPECT_EQ(UndoStack.size(), 2u);
}

TEST_F(BatchCommands, BatchRebuildSkipsClipsAndNeedsABuiltIdleProject) {
    EXPECT_TRUE(CanRebuildSelectedEvents());
    RebuildSelectedNonClips();
    EXPECT_EQ(gApp.buildRequest.mode, kBuildEventList);
    // From the selection 0, 1, 2, 11 the Clip at 2 and the missing event at 11 drop out. The Clip
    // also keeps its lock, as checked below.
    EXPECT_EQ(gApp.buildRequest.eventList, (std::vector<int>{0, 1}));
    EXPECT_FALSE(gDoc.events[0].locked);
    EXPECT_TRUE(gDoc.events[2].locked);
    EXPECT_EQ(UndoStack.size(), 1u);
    gApp.selectedEvents = {2};
    EXPECT_FALSE(CanRebuildSelectedEvents());  // Clips only
    gApp.selectedEvents = {0, 1};
    // Set by hand to act as a running task; a rebuild must not be offered until it ends.
    gApp.busyTask.busy.store(true);
    EXPECT_FALSE(CanRebuildSelectedEvents());
    gApp.busyTask.busy.store(false);
    gDoc.built = false;
    EXPECT_FALSE(CanRebuildSelectedEvents());
}

TEST_F(BatchCommands, KeywordsFilterAndScaleTune) {
    SetKeywordsOfSelectedEvents("rain heavy");
    for (int e : {0, 1, 2}) {
        EXPECT_STREQ(gDoc.events[e].keywords, "rain heavy");
        // New keywords unlock every selected event, the Clip included.
        EXPECT_FALSE(gDoc.events[e].locked);
    }
    EXPECT_STREQ(gDoc.events[3].keywords, "");
    // Locked again because the keywords just unlocked it; only then can the check below show that
    // the palette filter keeps the lock.
    gDoc.events[0].locked = true;
    SetPaletteFilterOfSelectedEvents("Rain,Wind");
    EXPECT_STREQ(gDoc.events[0].libFilter, "Rain,Wind");
    EXPECT_STREQ(gDoc.events[2].libFilter, "");  // a Clip has no palettes
    EXPECT_TRUE(gDoc.events[0].locked);

    struct Case {
        std::vector<int> overrides;  // of events 0, 1, 2
        bool follow;
        int after;
    };
    // The results fit 0 as following and 1 or 2 as not, with 7 and -3 taken as 0, and need two of
    // the three events to follow. So {0, 2, 1} does not follow. The toggle then gives all three
    // the same value: 2 if the selection followed, otherwise 0.
    const Case cases[] = {{{0, 0, 2}, true, 2}, {{2, 2, 0}, false, 0}, {{0, 2, 1}, false, 0}, {{7, -3, 0}, true, 2}};
    for (const Case& c : cases) {
        for (int e = 0; e < 3; ++e) gDoc.events[e].scaleTuneOverride = c.overrides[e];
        EXPECT_EQ(SelectionFollowsScaleTune(), c.follow);
        gApp.busyTask.busy.store(true);  // the re-render waits for the task
        ToggleScaleTuneOfSelectedEvents();
        gApp.busyTask.busy.store(false);
        for (int e = 0; e < 3; ++e) EXPECT_EQ(gDoc.events[e].scaleTuneOverride, c.after);
        // exchange reads the request and clears it in one step, so the next case can't pass on a
        // request left by this one.
        EXPECT_TRUE(gApp.busyTask.rebuildRequested.exchange(false));
    }
    // One step for the keywords, one for the filter and one for each of the four toggles.
    EXPECT_EQ(UndoStack.size(), 6u);
}

TEST_F(BatchCommands, GainKeepsOffsetsAndStopsAtTheEnds) {
    struct Case {
        std::vector<float> gainsDb;  // of events 0, 1, 2
        float delta;                 // the drag's change of the shown value
        std::vector<float> expectedDb;
    };
    // Each event moves by the same delta and is then limited on its own. In the second case -2 + 8
    // would be 6 and stops at 0, while -12 + 8 gives -4; in the third, -20 - 6 and -22 - 6 both
    // end at -24, which loses the offset between them.
    const Case cases[] = {
        {{-6, -12, -18}, 3, {-3, -9, -15}},
        {{-2, -12, -20}, 8, {0, -4, -12}},       // the loudest stops at 0 dB
        {{-20, -22, -10}, -6, {-24, -24, -16}},  // the quietest stop at -24 dB
    };
    for (const Case& c : cases) {
        // Gain is stored as a linear factor, so -6 dB becomes about 0.501.
        for (int e = 0; e < 3; ++e) gDoc.events[e].gain = std::pow(10.0f, c.gainsDb[e] / 20.0f);
        // The setter takes the new shown value, not a change. Adding the delta to the getter's
        // result keeps the test independent of how that value is formed from the three gains.
        SetSelectionGainDb(SelectionGainDb() + c.delta);
        for (int e = 0; e < 3; ++e) {
            EXPECT_NEAR(20.0f * std::log10(gDoc.events[e].gain), c.expectedDb[e], 0.01f) << e;
            // The voices must take the new gain at once, without a rebuild; the lock stays too,
            // whereas the pitch change below removes it.
            EXPECT_FLOAT_EQ(gEngine.voices[e].eventGain, gDoc.events[e].gain) << e;
            EXPECT_TRUE(gDoc.events[e].locked) << e;
        }
    }
    SetSelectionPitchSemitones(12);
    // 12 semitones are stored as 0.5, and the getter has to turn that back into 12.
    EXPECT_FLOAT_EQ(gDoc.events[1].pitchVariation, 0.5f);
    EXPECT_FALSE(gDoc.events[1].locked);
    EXPECT_FLOAT_EQ(SelectionPitchSemitones(), 12);
    EXPECT_TRUE(UndoStack.empty());
}

TEST_F(BatchCommands, TheCommonBusOrAMixedSelection) {
    int colour = -1;
    gApp.selectedEvents = {0, 2};  // Spot and Clip: both home on the first bus by default
    const int home = SelectionCommonBus(&colour);
    EXPECT_GE(home, 0);
    EXPECT_EQ(colour, home);
    gApp.selectedEvents = {0, 3};  // Spot and Fill resolve to different busses
    // A mixed selection has no common bus, yet the colour output still gets a usable index.
    EXPECT_EQ(SelectionCommonBus(&colour), -1);
    EXPECT_GE(colour, 0);
    // The override holds a bus id, while SelectionCommonBus returns an index into the buses, hence
    // the lookup.
    gDoc.events[3].groupOverride = gDoc.trackLayout.buses[home].busId;
    EXPECT_EQ(SelectionCommonBus(nullptr), home);
}

TEST_F(BatchCommands, ClipRecipeReplacesLayersAtOnceAndQueuesTheOthers) {
    qvtest::TempDir dir;
    const std::string file = dir.File("hit.wav");
    // The length of 1.5 seconds differs from the fixture's duration of 1, so the check below shows
    // that the event took its duration from the file.
    ASSERT_TRUE(qvtest::WriteTestWav(file, 1.5, 48000, 2));
    EventPreset clip = InitEventPreset();
    clip.shape = kShapeClip;
    CopyFixedText(clip.name, "Hit");
    CopyFixedText(clip.pinnedFile, file);
    RecipeList.push_back(clip);
    EventPreset bloom = InitEventPreset();
    bloom.shape = kShapeBloom;
    RecipeList.push_back(bloom);

    // Refused while a busy task works on the layers.
    gApp.busyTask.busy.store(true);
    EXPECT_FALSE(ApplyRecipeToSelectedEvents(0));
    gApp.busyTask.busy.store(false);
    EXPECT_TRUE(UndoStack.empty());
    // Only recipes 0 and 1 exist, so index 5 is refused.
    EXPECT_FALSE(ApplyRecipeToSelectedEvents(5));

    // Covers both a Spot that turns into a Clip and an event that already is one.
    gApp.selectedEvents = {0, 2};
    ASSERT_TRUE(ApplyRecipeToSelectedEvents(0));
    EXPECT_EQ(UndoStack.size(), 1u);
    for (int e : {0, 2}) {
        EXPECT_EQ(gDoc.events[e].shape, kShapeClip);
        EXPECT_FLOAT_EQ(gDoc.events[e].time, 2.0f * static_cast<float>(e));
        EXPECT_NEAR(gDoc.events[e].duration, 1.5f, 0.01f);
        int layers = 0;
        // Layers are found by their event rather than by position, since replacing them may change
        // their order. A count of 1 shows that the old layer is gone and not merely joined by the
        // new one.
        for (const Layer& layer : gDoc.layers) {
            if (layer.eventIdx == e) {
                ++layers;
                EXPECT_EQ(layer.filepath, file);
            }
        }
        EXPECT_EQ(layers, 1) << e;
    }
    // The Clip's layers are already in place, so no build is requested; the Bloom recipe below
    // queues its events instead.
    EXPECT_EQ(gApp.buildRequest.mode, kBuildNone);

    gApp.selectedEvents = {1, 3};
    ASSERT_TRUE(ApplyRecipeToSelectedEvents(1));
    EXPECT_EQ(gApp.buildRequest.mode, kBuildEventList);
    EXPECT_EQ(gApp.buildRequest.eventList, (std::vector<int>{1, 3}));
}

}  // namespace

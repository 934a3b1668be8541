// Copy, cut, paste and delete of whole events with their layers and rendered voices: pasted events
// sound at once without a render, with new layer ids, at the playhead.

#include "app/edit/event_clipboard.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/edit/command_fixture.h"
#include "app/frame/command_run.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "project/project_document.h"
#include "support/document_globals.h"

namespace {

// The clipboard is cleared separately from the document globals, before and after each test, so
// that nothing copied in one test can be pasted in the next.
class EventClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        ClearEventClipboard();
        qvtest::BuildCommandDocument();
        // Rendered audio that a paste must carry over as it is.
        for (size_t i = 0; i < gEngine.voices.size(); ++i) {
            // Each voice gets its own sample value, 0.1 for the first and 0.4 for the fourth, so
            // equal buffers show which voice a pasted one was copied from.
            gEngine.voices[i].left.assign(64, 0.1f * static_cast<float>(i + 1));
            gEngine.voices[i].frameCount = 64;
        }
        // These fades differ from the 0.02 and 0.2 that the fixture put into the engine's lists
        // for layer 1, so the paste test can tell which of the two sources was used.
        gDoc.layers[1].fadeIn = 0.3f;
        gDoc.layers[1].fadeOut = 0.6f;
    }
    void TearDown() override {
        ClearEventClipboard();
        ResetDocumentGlobals();
    }
    // Posts the command as pending and runs one command step, so the tests go through the dispatch
    // and not straight to the clipboard functions.
    static void Run(UICommand command) {
        gApp.pendingCommand.store(CommandCode(command));
        RunCommandStep(0);
    }
};

TEST_F(EventClipboardTest, CopyTakesTheEventsLayersAndVoicesWithoutAnUndoStep) {
    Run(UICommand::Copy);
    EXPECT_EQ(gEventClipboard.events.size(), 2u);
    EXPECT_EQ(gEventClipboard.eventIndices, (std::vector<int>{1, 2}));
    // Event 1 owns layers 1 and 2 and event 2 owns layer 3, which makes three layers and three
    // voices. The base time is that of the earliest copied event, 5 s.
    EXPECT_EQ(gEventClipboard.layers.size(), 3u);
    EXPECT_EQ(gEventClipboard.voices.size(), 3u);
    EXPECT_FLOAT_EQ(gEventClipboard.baseTime, 5.0f);
    EXPECT_TRUE(UndoStack.empty());
    EXPECT_EQ(gDoc.events.size(), 3u);
}

TEST_F(EventClipboardTest, PasteAppendsLockedEventsAtThePlayheadWhoseVoicesPlayWithoutARender) {
    Run(UICommand::Copy);
    // The paste shifts everything by playhead minus base time, 7 - 5 = 2 s, so the events at 5 s
    // and 10 s land at 7 s and 12 s.
    gApp.playhead = 7.0f;
    const size_t layersBefore = gDoc.layers.size();
    Run(UICommand::Paste);
    ASSERT_EQ(gDoc.events.size(), 5u);
    EXPECT_FLOAT_EQ(gDoc.events[3].time, 7.0f);
    EXPECT_FLOAT_EQ(gDoc.events[4].time, 12.0f);
    EXPECT_TRUE(gDoc.events[3].locked && gDoc.events[4].locked);
    EXPECT_EQ(gDoc.events[3].sceneLink, -1);
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{3, 4}));
    EXPECT_EQ(UndoStack.size(), 1u);
    ASSERT_EQ(gDoc.layers.size(), layersBefore + 3);
    ASSERT_EQ(gEngine.voices.size(), 7u);
    EXPECT_EQ(gEngine.voiceCount.load(), 7);
    // A set drops duplicates, so it is as large as the layer list only if no two layers share an
    // id.
    std::set<int> ids;
    for (const Layer& layer : gDoc.layers) ids.insert(layer.id);
    EXPECT_EQ(ids.size(), gDoc.layers.size());  // new ids
    // Voices 4 to 6 are the copies of voices 1 to 3, hence k - 3. Their layer index, layer id,
    // event index and curve pointer must all lead to the pasted items, not to the sources.
    for (size_t k = 4; k < 7; ++k) {
        const Voice& voice = gEngine.voices[k];
        ASSERT_GE(voice.layerIndex, 0);
        const Layer& layer = gDoc.layers[voice.layerIndex];
        EXPECT_EQ(layer.id, voice.layerId);
        EXPECT_EQ(layer.eventIdx, voice.eventIdx);
        EXPECT_EQ(voice.eventIntensity, gDoc.events[voice.eventIdx].intensity);
        EXPECT_EQ(voice.left, gEngine.voices[k - 3].left);  // the same audio, not rendered again
        EXPECT_FLOAT_EQ(voice.start, gEngine.voices[k - 3].start + 2.0f);
        EXPECT_FLOAT_EQ(layer.startTime, gDoc.layers[k - 3].startTime + 2.0f);
    }
    EXPECT_FLOAT_EQ(gEngine.attackTimes[4], 0.3f);
    EXPECT_FLOAT_EQ(gEngine.releaseTimes[4], 0.6f);
    // The engine held 0.03 for the source layer 2, so 0.01 shows that the time was not taken from
    // the engine's list.
    EXPECT_FLOAT_EQ(gEngine.attackTimes[5], 0.01f);  // the layer's own fade
    EXPECT_EQ(gEngine.attackTimes.size(), 7u);
    EXPECT_FALSE(gApp.busyTask.rebuildRequested.load());  // the mapping holds: no re-render

    // A second paste is independent of the first.
    Run(UICommand::Paste);
    // The clipboard still holds its two events and three voices, so the counts go from 5 to 7 and
    // from 7 to 10.
    ASSERT_EQ(gDoc.events.size(), 7u);
    ids.clear();
    for (const Layer& layer : gDoc.layers) ids.insert(layer.id);
    EXPECT_EQ(ids.size(), gDoc.layers.size());
    EXPECT_EQ(gEngine.voices.size(), 10u);
}

TEST_F(EventClipboardTest, PastedLayersFollowTheirEventsClampedTime) {
    Run(UICommand::Copy);
    gDoc.totalDuration = 30.0f;
    gApp.playhead = 28.0f;  // the Bed (10 s, 5 s after the Bloom) would land at 33 s
    Run(UICommand::Paste);
    ASSERT_EQ(gDoc.events.size(), 5u);
    EXPECT_FLOAT_EQ(gDoc.events[3].time, 28.0f);
    EXPECT_FLOAT_EQ(gDoc.events[4].time, 30.0f);
    const Layer& bedLayer = gDoc.layers.back();
    EXPECT_EQ(bedLayer.eventIdx, 4);
    // The Bed moves from 10 s to the clamped 30 s, which is 20 s. Its layer and voice must move by
    // the same 20 s and not by the 23 s between base time and playhead.
    EXPECT_FLOAT_EQ(bedLayer.startTime, gDoc.layers[3].startTime + 20.0f);
    EXPECT_FLOAT_EQ(gEngine.voices.back().start, gEngine.voices[3].start + 20.0f);
}

TEST_F(EventClipboardTest, ACopyOfUnbuiltEventsPastesUnlockedEventsOnly) {
    gApp.selectedEvents = {0};
    // Layer 0 and voice 0 are the only ones of event 0, so without them the copied event has
    // nothing to sound.
    gDoc.layers.erase(gDoc.layers.begin());
    gEngine.voices.erase(gEngine.voices.begin());
    Run(UICommand::Copy);
    EXPECT_TRUE(gEventClipboard.layers.empty());
    Run(UICommand::Paste);
    ASSERT_EQ(gDoc.events.size(), 4u);
    EXPECT_FALSE(gDoc.events[3].locked);
    EXPECT_EQ(gDoc.layers.size(), 3u);
    EXPECT_EQ(gEngine.voices.size(), 3u);
}

TEST_F(EventClipboardTest, CutThenUndoRestoresTheEventsAndKeepsTheClipboard) {
    Run(UICommand::Cut);
    // Events 1 and 2 were selected, so only event 0 and its single voice remain.
    EXPECT_EQ(gDoc.events.size(), 1u);
    EXPECT_EQ(gEngine.voices.size(), 1u);
    EXPECT_EQ(gEventClipboard.events.size(), 2u);
    EXPECT_EQ(UndoStack.size(), 1u);
    EXPECT_EQ(gApp.selectedEvent, -1);
    Run(UICommand::Undo);
    EXPECT_EQ(gDoc.events.size(), 3u);
    EXPECT_EQ(gEventClipboard.events.size(), 2u);
}

TEST_F(EventClipboardTest, DeleteKeepsThePrimaryEventInsideTheList) {
    gApp.selectedEvents = {2};
    gApp.selectedEvent = 5;  // stale
    Run(UICommand::Delete);
    EXPECT_EQ(gDoc.events.size(), 2u);
    // Two events are left after the deletion, so the stale index 5 is brought down to the last
    // valid one, 1.
    EXPECT_EQ(gApp.selectedEvent, 1);
    EXPECT_EQ(gEngine.voices.size(), 3u);
    Run(UICommand::SelectAll);
    Run(UICommand::Delete);
    EXPECT_TRUE(gDoc.events.empty());
    EXPECT_EQ(gApp.selectedEvent, -1);
    EXPECT_TRUE(gEngine.voices.empty());
    // Each Delete takes one step and SelectAll takes none.
    EXPECT_EQ(UndoStack.size(), 2u);
}

TEST_F(EventClipboardTest, EmptySourcesDoNothing) {
    const std::string before = qvtest::DescribeDocument();
    // The selection is still {1, 2} here, so this covers the empty clipboard alone. The commands
    // after it cover the empty selection.
    Run(UICommand::Paste);  // nothing copied yet
    gApp.selectedEvents.clear();
    Run(UICommand::Copy);
    Run(UICommand::Cut);
    Run(UICommand::Delete);
    EXPECT_EQ(qvtest::DescribeDocument(), before);
    EXPECT_TRUE(UndoStack.empty());
    EXPECT_TRUE(gEventClipboard.events.empty());
}

}  // namespace

#include "app/edit/bus_commands.h"

#include <gtest/gtest.h>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "project/project_document.h"
#include "support/document_globals.h"

namespace {

class BusCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        gDoc.events.resize(3);
        gDoc.events[0].shape = kShapeSpot;   // FX A
        gDoc.events[1].shape = kShapeBloom;  // FX B
        gDoc.events[2].shape = kShapeFill;   // FX C
        gDoc.layers.resize(3);
        for (int i = 0; i < 3; ++i) {
            gDoc.layers[i].eventIdx = i;
            gDoc.layers[i].group = i;
            gDoc.layers[i].duration = 1.0f;
            Voice voice;
            voice.layerId = gDoc.layers[i].id;
            voice.group = i;
            gEngine.voices.push_back(voice);
        }
        for (int b = 0; b < 3; ++b) {
            gEngine.groupGain[b].store(0.1f * static_cast<float>(b + 1));
            gEngine.reverbSettings.groupSends[b] = 0.3f + 0.1f * static_cast<float>(b);
            gApp.busVisible[b] = b != 2;
        }
        gEngine.busMute[2].store(true);
        gEngine.busSolo[2].store(true);
        gApp.projectDirty = false;
    }
    void TearDown() override { ResetDocumentGlobals(); }
};

TEST_F(BusCommands, DeletingABusShiftsTheMixerStateAndResetsTheFreedIndex) {
    const size_t undoSteps = UndoStack.size();
    DeleteBus(1);
    EXPECT_EQ(UndoStack.size(), undoSteps + 1);
    EXPECT_TRUE(gApp.projectDirty);
    EXPECT_EQ(gDoc.trackLayout.busCount, 2);
    // FX C moved to index 1 with its fader, mute, solo, send and shown flag.
    EXPECT_FLOAT_EQ(gEngine.groupGain[1].load(), 0.3f);
    EXPECT_TRUE(gEngine.busMute[1].load());
    EXPECT_TRUE(gEngine.busSolo[1].load());
    EXPECT_FLOAT_EQ(gEngine.reverbSettings.groupSends[1], 0.5f);
    EXPECT_FLOAT_EQ(gEngine.busTargetLUFS[1].load(), -48.0f);
    EXPECT_FALSE(gApp.busVisible[1]);
    // The freed index holds a new bus's values, not the old last bus's.
    EXPECT_FLOAT_EQ(gEngine.groupGain[2].load(), 1.0f);
    EXPECT_FALSE(gEngine.busMute[2].load());
    EXPECT_FALSE(gEngine.busSolo[2].load());
    EXPECT_FLOAT_EQ(gEngine.reverbSettings.groupSends[2], 0.2f);
    EXPECT_FLOAT_EQ(gEngine.busTargetLUFS[2].load(), -24.0f);
    EXPECT_TRUE(gApp.busVisible[2]);
    EXPECT_FLOAT_EQ(gEngine.groupGain[0].load(), 0.1f);  // before the deleted bus: untouched

    // The Bloom event follows its re-homed shape (first bus of the order, FX A); voices follow
    // their layers' new busses and tracks.
    EXPECT_EQ(gDoc.layers[1].group, 0);
    EXPECT_EQ(gDoc.layers[2].group, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gEngine.voices[i].group, gDoc.layers[i].group) << i;
        EXPECT_EQ(gEngine.voices[i].track, gDoc.layers[i].track) << i;
        EXPECT_EQ(gEngine.voices[i].layerIndex, i);
    }
}

TEST_F(BusCommands, InvalidIndicesAndTheLastBusAreIgnored) {
    for (int bad : {-1, 3, 16}) DeleteBus(bad);
    EXPECT_EQ(gDoc.trackLayout.busCount, 3);
    DeleteBus(0);
    DeleteBus(0);
    ASSERT_EQ(gDoc.trackLayout.busCount, 1);
    const size_t undoSteps = UndoStack.size();
    gApp.projectDirty = false;
    DeleteBus(0);
    EXPECT_EQ(gDoc.trackLayout.busCount, 1);
    EXPECT_EQ(UndoStack.size(), undoSteps);  // no undo step
    EXPECT_FALSE(gApp.projectDirty);
}

TEST_F(BusCommands, PickFreeBusColorUsesTheOpenLayout) {
    EXPECT_EQ(PickFreeBusColor(), 3);
    gDoc.trackLayout.buses[0].colorIdx = 3;
    EXPECT_EQ(PickFreeBusColor(), 1);
}

}  // namespace

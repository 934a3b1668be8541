/*
 * Replaces a four-bus layout with a two-bus template and checks the layout, the events pinned to a
 * bus, the mixer values and the voices. The fixture fills the global document, engine and app
 * state, packs the tracks once and builds a template that shares one bus name with the open
 * layout. A test then applies the template and, where layer routing matters, runs the repack
 * afterwards, since the layers take their new busses from that second call. The undo test compares
 * the whole routing as one text before and after.
 */
#include "app/edit/bus_template_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/edit/bus_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "foundation/fixed_text.h"
#include "project/project_document.h"
#include "support/document_globals.h"

namespace {

// The whole layout (all 16 records), the events' explicit busses and the layers' routing as text.
std::string DescribeRouting() {
    const TrackLayout& layout = gDoc.trackLayout;
    std::string text = "n" + std::to_string(layout.busCount) + " next" + std::to_string(layout.nextBusId) + " o";
    for (int v : layout.busOrder) text += std::to_string(v) + ",";
    text += " h";
    for (int v : layout.shapeHome) text += std::to_string(v) + ",";
    for (const Bus& bus : layout.buses) {
        text += " [" + std::string(FixedTextView(bus.name)) + " " + std::to_string(bus.busId) + " " +
                std::to_string(bus.targetLUFS) + " c" + std::to_string(bus.colorIdx) + " u" +
                std::to_string(bus.tracksUsed) + " s" + std::to_string(bus.slotCount);
        // Only slots below slotCount are written, while the busses are walked past busCount, so a
        // change to a record that is out of use still alters the text.
        for (int k = 0; k < bus.slotCount; ++k) text += "/" + std::to_string(bus.slots[k].trackCount);
        text += "]";
    }
    for (const Event& event : gDoc.events) text += " e" + std::to_string(event.groupOverride);
    for (const Layer& layer : gDoc.layers)
        text += " l" + std::to_string(layer.group) + ":" + std::to_string(layer.track);
    return text;
}

class BusTemplateCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        TrackLayout& layout = gDoc.trackLayout;  // FX A (id 0), FX B (id 1), FX C (id 2) ...
        layout.busCount = 4;                      // ... and Amb (id 3)
        CopyFixedText(layout.buses[3].name, "Amb");
        layout.buses[3].busId = 3;
        layout.nextBusId = 4;
        // busOrder holds positions in buses, not ids: Amb sits at position 3 and is shown first.
        const int order[] = {3, 0, 1, 2};
        std::copy(std::begin(order), std::end(order), layout.busOrder);

        // Explicit busses: FX A, Amb, none, FX A, an id no bus has.
        const int shapes[] = {kShapeSpot, kShapeBloom, kShapeFill, kShapeSpot, kShapeBed};
        // groupOverride holds a bus id. Here ids and positions coincide, but after an apply they
        // part: FX A then sits at position 1 with id 5.
        const int overrides[] = {0, 3, -1, 0, 77};
        for (int i = 0; i < 5; ++i) {
            Event event;
            event.shape = shapes[i];
            event.groupOverride = overrides[i];
            gDoc.events.push_back(event);
            Layer layer;
            layer.eventIdx = i;
            layer.group = ResolveEventBus(layout, event);
            layer.startTime = float(i);
            layer.duration = 1.0f;
            gDoc.layers.push_back(layer);
            Voice voice;
            voice.layerId = layer.id;
            voice.group = layer.group;
            gEngine.voices.push_back(voice);
        }
        // Each value differs from what a fresh bus gets (gain 1.0, no mute or solo, send 0.2,
        // shown), so the tests can tell a bus that was reset from one left alone.
        for (int b = 0; b < 4; ++b) {
            gEngine.groupGain[b].store(0.5f);
            gEngine.busMute[b].store(true);
            gEngine.busSolo[b].store(true);
            gEngine.reverbSettings.groupSends[b] = 0.7f;
            gEngine.busTargetLUFS[b].store(-30.0f);
            gApp.busVisible[b] = false;
        }
        // Packing here gives layers and voices their tracks before a test records the routing. The
        // dirty flag is cleared last, so a test that finds it set knows that its own call did it.
        RepackTracksAndRemapVoices();
        gApp.projectDirty = false;

        // Dialog (a slot of 2 mono tracks) and FX A, shown FX A first.
        InitBusTemplate(template_);
        template_.name = "Dialog set";
        template_.busCount = 2;
        template_.busOrder[0] = 1;
        template_.busOrder[1] = 0;
        // Template homes are positions in its bus list, and 9 and -1 lie outside the two busses on
        // purpose, to test how such entries are resolved.
        const int homes[kEventShapeCount] = {1, 0, 0, 9, -1, 0, 1};
        std::copy(std::begin(homes), std::end(homes), template_.shapeHome);
        CopyFixedText(template_.buses[0].name, "Dialog");
        template_.buses[0].targetLUFS = -20.0f;
        template_.buses[0].colorIdx = 4;
        template_.buses[0].slotCount = 1;
        template_.buses[0].slots[0].trackCount = 2;
        template_.buses[0].slots[0].fmt = kFormatMono;
        // FX A is at position 1 here but at 0 in the open layout, so matching by name and matching
        // by position give different results.
        CopyFixedText(template_.buses[1].name, "FX A");
        template_.buses[1].targetLUFS = -18.0f;
        template_.buses[1].colorIdx = 5;
    }
    void TearDown() override { ResetDocumentGlobals(); }

    BusTemplate template_;
};

TEST_F(BusTemplateCommands, ApplyingGivesTheTemplatesBussesAndRePointsPinnedEventsByName) {
    const int reflowed = ApplyBusTemplate(template_);
    EXPECT_EQ(reflowed, 2);  // the Amb event and the one with an unknown bus
    EXPECT_TRUE(gApp.projectDirty);

    const TrackLayout& layout = gDoc.trackLayout;
    EXPECT_EQ(layout.busCount, 2);
    // Only the first busCount entries are replaced: the order was 3,0,1,2, the template writes 1,0
    // over the front, and the old 1,2 stay behind.
    EXPECT_EQ(std::vector<int>(layout.busOrder, layout.busOrder + 4), (std::vector<int>{1, 0, 1, 2}));
    EXPECT_EQ(FixedTextView(layout.buses[0].name), "Dialog");
    // Ids are handed out from nextBusId, which was 4: the two busses get 4 and 5, and the counter
    // moves on to 6.
    EXPECT_EQ(layout.buses[0].busId, 4);
    EXPECT_EQ(layout.buses[0].colorIdx, 4);
    EXPECT_EQ(layout.buses[0].targetLUFS, -20.0f);
    EXPECT_EQ(layout.buses[0].slotCount, 1);
    EXPECT_EQ(layout.buses[0].slots[0].trackCount, 2);
    EXPECT_EQ(FixedTextView(layout.buses[1].name), "FX A");
    EXPECT_EQ(layout.buses[1].busId, 5);
    EXPECT_EQ(layout.nextBusId, 6);
    for (int b = 0; b < 2; ++b) EXPECT_EQ(layout.buses[b].tracksUsed, 0) << b;
    // Records past the new count keep what they held.
    EXPECT_EQ(FixedTextView(layout.buses[2].name), "FX C");
    EXPECT_EQ(layout.buses[3].busId, 3);
    // Positions become ids by adding 4, so 1,0,0 gives 5,4,4. The out-of-range 9 ends on the last
    // bus (id 5) and -1 on the first (id 4).
    EXPECT_EQ(std::vector<int>(layout.shapeHome, layout.shapeHome + kEventShapeCount),
              (std::vector<int>{5, 4, 4, 5, 4, 4, 5}));
    // Events 0 and 3 were pinned to FX A and follow the name to id 5. Amb and id 77 have no
    // counterpart, so those pins drop to -1, and the event without a pin stays at -1.
    const std::vector<int> overrides = {5, -1, -1, 5, -1};
    for (size_t i = 0; i < overrides.size(); ++i) EXPECT_EQ(gDoc.events[i].groupOverride, overrides[i]) << i;

    // The mixer of every applied bus starts afresh; the others are left alone.
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(gEngine.groupGain[b].load(), 1.0f) << b;
        EXPECT_FALSE(gEngine.busMute[b].load()) << b;
        EXPECT_FALSE(gEngine.busSolo[b].load()) << b;
        EXPECT_EQ(gEngine.reverbSettings.groupSends[b], 0.2f) << b;
        EXPECT_TRUE(gApp.busVisible[b]) << b;
    }
    EXPECT_EQ(gEngine.busTargetLUFS[0].load(), -20.0f);
    EXPECT_EQ(gEngine.busTargetLUFS[1].load(), -18.0f);
    EXPECT_EQ(gEngine.groupGain[2].load(), 0.5f);
    EXPECT_FALSE(gApp.busVisible[3]);

    // The repack routes the layers from their events: FX A pins and Fill/Bed homes on bus 1, the rest on 0.
    RepackTracksAndRemapVoices();
    const std::vector<int> groups = {1, 0, 1, 1, 1};
    for (size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(gDoc.layers[i].group, groups[i]) << i;
        EXPECT_EQ(gEngine.voices[i].group, groups[i]) << i;
    }

    // Every application gives fresh ids.
    ApplyBusTemplate(template_);
    // The second run continues at 6 and 7, so the pin set to 5 by the first run must be looked up
    // by name again and becomes 7.
    EXPECT_EQ(gDoc.trackLayout.buses[0].busId, 6);
    EXPECT_EQ(gDoc.trackLayout.buses[1].busId, 7);
    EXPECT_EQ(gDoc.events[0].groupOverride, 7);
}

TEST_F(BusTemplateCommands, OneUndoRestoresTheLayoutAsItWasWithThePanelsCallingOrder) {
    const std::string before = DescribeRouting();
    // The snapshot has to precede the apply, because it must hold the old layout; the repack
    // follows, so a single undo covers both.
    PushUndoSnapshot();
    ApplyBusTemplate(template_);
    RepackTracksAndRemapVoices();
    // Guards against an empty pass: if nothing had changed, the comparison after the undo would
    // prove nothing.
    ASSERT_NE(DescribeRouting(), before);
    Undo();
    EXPECT_EQ(DescribeRouting(), before);
}

TEST_F(BusTemplateCommands, ATemplateOfMoreThanSixteenBussesIsCut) {
    template_.busCount = 40;
    EXPECT_EQ(ApplyBusTemplate(template_), 2);  // FX A is still at position 1
    EXPECT_EQ(gDoc.trackLayout.busCount, 16);
    // A count below one is raised to one, so a home always has a bus to point to.
    template_.busCount = -3;
    ApplyBusTemplate(template_);
    EXPECT_EQ(gDoc.trackLayout.busCount, 1);
    EXPECT_EQ(gDoc.trackLayout.shapeHome[kShapeFill], gDoc.trackLayout.buses[0].busId);
}

}  // namespace

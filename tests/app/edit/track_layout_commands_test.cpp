/*
 * Tests the commands that edit the mix busses: adding, copying and reordering them, their track
 * groups, saved layouts and the import of a track list. Each command changes gDoc.trackLayout,
 * after which repacking gives the layers new track numbers in the display order of their busses.
 * The tests read the outcome as short texts from DescribeBusses and LayerTracks. They also check
 * the undo stack, because a refused command must leave no step. The layout tests go through a
 * templates file in a temporary folder.
 */
#include "app/edit/track_layout_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/edit/bus_commands.h"
#include "app/edit/bus_template_commands.h"
#include "app/state/app_folders.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "foundation/fixed_text.h"
#include "project/project_document.h"
#include "support/document_globals.h"
#include "support/temp_dir.h"

namespace {

// Busses in display order with their slots: "FX A:2x1/Hits,1x0|FX B:|...".
std::string DescribeBusses() {
    const TrackLayout& layout = gDoc.trackLayout;
    std::string text;
    for (int p = 0; p < LiveBusCount(layout); ++p) {
        // Position and storage index differ after a reorder: moving a bus changes the order list,
        // while its entry in buses stays where it is.
        const Bus& bus = layout.buses[BusAtDisplayPosition(layout, p)];
        text += (p ? "|" : "") + std::string(FixedTextView(bus.name)) + ":";
        for (int s = 0; s < bus.slotCount; ++s) {
            text += (s ? "," : "") + std::to_string(bus.slots[s].trackCount) + "x" + std::to_string(bus.slots[s].fmt);
            if (bus.slots[s].label[0]) text += "/" + std::string(FixedTextView(bus.slots[s].label));
        }
    }
    return text;
}

// The fixture gives layer i to event i, so the number at place i is the track of event i.
std::string LayerTracks() {
    std::string text;
    for (const Layer& layer : gDoc.layers) text += std::to_string(layer.track) + ",";
    return text;
}

// Three default busses with two events on each: Spot events on FX A, Bloom on FX B, Fill on FX C;
// the two layers of one bus overlap, so each bus needs two tracks. APPDATA points at a temporary
// folder that holds the bus templates file.
class TrackLayoutCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The table tests call SetUp again while APPDATA already names the temporary folder.
        // Without this flag the second call would save that path as the user's own.
        if (!appDataSaved_) {
            const char* appData = std::getenv("APPDATA");
            // The optional keeps "not set" apart from "set but empty", so TearDown can remove the
            // variable or put its value back.
            if (appData) savedAppData_ = appData;
            appDataSaved_ = true;
        }
        setenv("APPDATA", folder_.File("appdata").c_str(), 1);
        ResetDocumentGlobals();
        const int shapes[] = {kShapeSpot, kShapeSpot, kShapeBloom, kShapeBloom, kShapeFill, kShapeFill};
        for (int i = 0; i < 6; ++i) {
            Event event;
            event.shape = shapes[i];
            gDoc.events.push_back(event);
            Layer layer;
            layer.eventIdx = i;
            // Starts alternate between 0 and 0.5 s with a length of 1 s, so the two layers of a
            // bus overlap by half a second.
            layer.startTime = 0.5f * static_cast<float>(i % 2);
            layer.duration = 1.0f;
            gDoc.layers.push_back(layer);
            // Each layer gets a voice, so the repack has voices to carry along with the tracks.
            Voice voice;
            voice.layerId = layer.id;
            gEngine.voices.push_back(voice);
        }
        // Packing needs all the layers in place. The undo stack and dirty flag are cleared after
        // it, so the tests see nothing but the effects of their own commands.
        RepackTracksAndRemapVoices();
        UndoStack.clear();
        gApp.projectDirty = false;
    }
    void TearDown() override {
        ResetDocumentGlobals();
        if (savedAppData_) {
            setenv("APPDATA", savedAppData_->c_str(), 1);
        } else {
            unsetenv("APPDATA");
        }
    }

    qvtest::TempDir folder_;
    std::optional<std::string> savedAppData_;
    bool appDataSaved_ = false;
};

TEST_F(TrackLayoutCommands, AddAndDuplicateStopAtSixteenBusses) {
    ASSERT_TRUE(AddBus());
    EXPECT_EQ(UndoStack.size(), 1u);
    const Bus& added = gDoc.trackLayout.buses[3];
    EXPECT_STREQ(added.name, "Bus 4");
    EXPECT_EQ(added.busId, 3);
    EXPECT_EQ(gDoc.trackLayout.nextBusId, 4);
    EXPECT_EQ(added.colorIdx, 3);
    EXPECT_EQ(added.slotCount, 0);
    // The engine keeps its own values for each bus, so a new bus must get its defaults there as
    // well as in the layout.
    EXPECT_FLOAT_EQ(gEngine.busTargetLUFS[3].load(), -24.0f);
    EXPECT_FLOAT_EQ(gEngine.reverbSettings.groupSends[3], 0.2f);
    EXPECT_TRUE(gApp.projectDirty);

    // The name has 28 characters. The copy keeps the first 24, so that the five of " copy" still
    // fit, 29 in all.
    CopyFixedText(gDoc.trackLayout.buses[1].name, "A very long bus name of 30 b");
    gEngine.groupGain[1].store(0.4f);
    ASSERT_TRUE(DuplicateBus(1));
    EXPECT_EQ(UndoStack.size(), 2u);
    EXPECT_STREQ(gDoc.trackLayout.buses[4].name, "A very long bus name of  copy");
    EXPECT_EQ(gDoc.trackLayout.buses[4].busId, 4);
    EXPECT_FLOAT_EQ(gEngine.groupGain[4].load(), 0.4f);
    // The duplicate goes to the end of the display order, not next to its source.
    EXPECT_EQ(gDoc.trackLayout.busOrder[4], 4);

    while (LiveBusCount(gDoc.trackLayout) < kMaxBusses) ASSERT_TRUE(AddBus());
    // The depth is taken with all busses in use, so a refused add or copy that still recorded a
    // step would show.
    const std::size_t depth = UndoStack.size();
    EXPECT_FALSE(AddBus());
    EXPECT_FALSE(DuplicateBus(0));
    EXPECT_EQ(UndoStack.size(), depth);
    EXPECT_EQ(gDoc.trackLayout.busCount, kMaxBusses);
}

TEST_F(TrackLayoutCommands, ReorderMovesTheOrderAndRepacksTracks) {
    struct Case {
        int from;
        int drop;
        const char* busses;
        const char* tracks;
        std::size_t undo;
    };
    // A drop names a gap between busses, 0 before the first and 3 after the last. Dropping FX A at
    // 3 gives B, C, A: FX B takes tracks 0 and 1, FX C 2 and 3, FX A 4 and 5, so the layers read
    // 4,5,0,1,2,3.
    const Case cases[] = {
        {0, 0, "FX A:|FX B:|FX C:", "0,1,2,3,4,5,", 0},  // its own gap
        {0, 1, "FX A:|FX B:|FX C:", "0,1,2,3,4,5,", 0},  // the gap after it
        {0, 3, "FX B:|FX C:|FX A:", "4,5,0,1,2,3,", 1},
        {2, 0, "FX C:|FX A:|FX B:", "2,3,4,5,0,1,", 1},
        {1, 3, "FX A:|FX C:|FX B:", "0,1,4,5,2,3,", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.drop));
        // Each row needs the untouched layout, so the fixture is rebuilt and torn down per row.
        // The framework makes its own calls around the loop, so both methods must bear being
        // repeated.
        SetUp();
        EXPECT_EQ(MoveBusInOrder(c.from, c.drop), c.undo == 1);
        EXPECT_EQ(DescribeBusses(), c.busses);
        EXPECT_EQ(LayerTracks(), c.tracks);
        EXPECT_EQ(UndoStack.size(), c.undo);
        TearDown();
    }
}

TEST_F(TrackLayoutCommands, TrackGroupsAreCopiedClampedAndRemoved) {
    ASSERT_TRUE(AddTrackGroup(0));
    EXPECT_EQ(DescribeBusses(), "FX A:2x1|FX B:|FX C:");
    struct Count {
        int typed;
        int stored;
    };
    // Typed counts are held between 1 and 32. The last one, 5, is valid and stays for the steps
    // below.
    for (const Count& c : {Count{0, 1}, Count{40, 32}, Count{-3, 1}, Count{5, 5}}) {
        SetSlotTrackCount(0, 0, c.typed);
        EXPECT_EQ(gDoc.trackLayout.buses[0].slots[0].trackCount, c.stored) << c.typed;
    }
    CopyFixedText(gDoc.trackLayout.buses[0].slots[0].label, "Hits");
    SetSlotFormat(0, 0, 0);
    ASSERT_TRUE(AddTrackGroup(0));
    // A new group copies the count, format and label of the one already there.
    EXPECT_EQ(DescribeBusses(), "FX A:5x0/Hits,5x0/Hits|FX B:|FX C:");
    // Two added groups, four typed counts and one format change leave three steps, so typing a
    // count does not record a step each time.
    EXPECT_EQ(UndoStack.size(), 3u);
    // Five declared tracks of FX A come before FX B: its layers move down.
    SetSlotTrackCount(0, 1, 1);
    // FX A now declares 5 + 1 = 6 tracks while its layers use 0 and 1. FX B therefore starts at 6
    // and FX C at 8. The typed count is followed by an explicit repack here, while the removal
    // below needs none.
    RepackTracksAndRemapVoices();
    EXPECT_EQ(LayerTracks(), "0,1,6,7,8,9,");
    ASSERT_TRUE(RemoveTrackGroup(0, 0));
    EXPECT_EQ(DescribeBusses(), "FX A:1x0/Hits|FX B:|FX C:");
    // One declared track is left, but the two overlapping layers still need two, so FX B starts at
    // 2.
    EXPECT_EQ(LayerTracks(), "0,1,2,3,4,5,");
    while (gDoc.trackLayout.buses[0].slotCount < kMaxBusSlots) ASSERT_TRUE(AddTrackGroup(0));
    const std::size_t depth = UndoStack.size();
    EXPECT_FALSE(AddTrackGroup(0));
    EXPECT_EQ(UndoStack.size(), depth);
    EXPECT_FALSE(RemoveTrackGroup(0, 8));

    SetShapeHome(kShapeSpot, gDoc.trackLayout.buses[2].busId);
    EXPECT_EQ(UndoStack.size(), depth + 1);
    // Spot events now share FX C with the Fill events. FX A has no layers left and takes no tracks
    // despite its groups, so FX B starts at 0. On FX C the layers are packed by start time: 0 and
    // 4 get tracks 2 and 3, then 1 and 5 get 4 and 5.
    EXPECT_EQ(LayerTracks(), "2,4,0,1,3,5,");
}

TEST_F(TrackLayoutCommands, LayoutNamesAndApplyPreview) {
    std::vector<BusTemplate> templates(2);
    templates[0].name = "Layout 1";
    templates[1].name = "Layout 3";
    // The lowest free number is proposed, here the gap between 1 and 3.
    EXPECT_EQ(ProposeLayoutName(templates), "Layout 2");
    EXPECT_EQ(ProposeLayoutName({}), "Layout 1");

    gDoc.events[0].groupOverride = 0;   // FX A: kept by name
    gDoc.events[1].groupOverride = 2;   // FX C: not in the layout
    gDoc.events[2].groupOverride = 77;  // no such bus
    BusTemplate layout;
    InitBusTemplate(layout);
    layout.busCount = 2;
    CopyFixedText(layout.buses[0].name, "FX A");
    CopyFixedText(layout.buses[1].name, "Music");
    // Of the three pins, only the one on FX A finds its bus name in the layout. The one on FX C
    // and the one on a bus that does not exist are counted together as re-flowing.
    EXPECT_EQ(DescribeLayoutApply(layout),
              "3 → 2 busses, the whole project re-flows\n1 pinned sound keeps the bus by name\n"
              "2 pinned sounds re-flow to Auto\nUndoable.");
    // -1 removes the pin, so one pinned sound is left and the text drops the line about
    // re-flowing.
    gDoc.events[1].groupOverride = -1;
    gDoc.events[2].groupOverride = -1;
    EXPECT_EQ(DescribeLayoutApply(layout),
              "3 → 2 busses, the whole project re-flows\n1 pinned sound keeps the bus by name, none re-flow\nUndoable.");
}

TEST_F(TrackLayoutCommands, SavedLayoutsApplySaveAndDelete) {
    SaveBusesAsTemplate("Three");
    ASSERT_EQ(gApp.busTemplates.size(), 1u);
    ASSERT_TRUE(AddBus());
    SaveBusesAsTemplate("Four");
    std::vector<BusTemplate> onDisk;
    // The templates are read back into a separate vector, so the check covers the file and not
    // just the list in memory.
    LoadBusTemplates(GetAppDataDir(), onDisk);
    ASSERT_EQ(onDisk.size(), 2u);
    EXPECT_EQ(onDisk[1].busCount, 4);

    // The pin sits on the fourth bus, which the three-bus layout lacks, so applying that layout
    // must release it and say so in the toast.
    gDoc.events[0].groupOverride = 3;  // "Bus 4", not in "Three"
    UndoStack.clear();
    ApplySavedLayout(0);
    EXPECT_EQ(UndoStack.size(), 1u);
    EXPECT_EQ(DescribeBusses(), "FX A:|FX B:|FX C:");
    EXPECT_EQ(gApp.statusToast.text,
              "1 pinned sound re-flowed to Auto (bus name not in this layout) - Undo restores everything");

    DeleteSavedLayout(0);
    // The vector still holds two entries from the first load; the size of 1 shows that loading
    // replaces them instead of appending.
    LoadBusTemplates(GetAppDataDir(), onDisk);
    ASSERT_EQ(onDisk.size(), 1u);
    EXPECT_EQ(onDisk[0].name, "Four");
}

// Builds the text of a track list, a header and then one block per name, with tabs and CRLF line
// ends.
std::string SessionText(const std::vector<std::string>& trackNames) {
    std::string text = "SESSION NAME:\tReel\r\n\r\nT R A C K  L I S T I N G\r\n";
    for (const std::string& name : trackNames) text += "TRACK NAME:\t" + name + "\r\nCOMMENTS:\t\r\n\r\n";
    return text;
}

TEST_F(TrackLayoutCommands, TrackListImportBuildsBussesOrChangesNothing) {
    struct Case {
        const char* name;
        std::string text;
        bool applied;
        const char* busses;
        const char* toast;
    };
    std::vector<std::string> seventeen;
    // Letters keep the 17 names apart. A trailing number would not do, because "FX 1" and "FX 2"
    // in the first case merge into one bus "FX".
    for (int i = 0; i < 17; ++i) seventeen.push_back("Bus " + std::string(1, char('A' + i)));
    // Channel suffixes join into one track: Dialog.L and Dialog.R give 1x1, and the six Amb
    // channels give 1x2. The two stereo FX tracks become one group, 2x1. The other two rows are
    // refused and must leave the three default busses as they were.
    const Case cases[] = {
        {"dialog pair and a 5.1 ambience",
         SessionText({"Dialog.L", "Dialog.R", "Amb.L", "Amb.R", "Amb.C", "Amb.LFE", "Amb.Ls", "Amb.Rs", "FX 1 (Stereo)",
                      "FX 2 (Stereo)"}),
         true, "Dialog:1x1|Amb:1x2|FX:2x1",
         "Imported 3 busses from the track list - declarations included (1 pinned re-flowed - Undo restores)"},
        {"seventeen busses", SessionText(seventeen), false, "FX A:|FX B:|FX C:",
         "Track list needs 17 busses - the maximum is 16"},
        {"no track names", "\r\n  \r\n\t\r\n", false, "FX A:|FX B:|FX C:",
         "No track names found in that file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // FX B is missing from the imported busses, so this pin is the one re-flowed sound in the
        // first toast.
        gDoc.events[0].groupOverride = 1;  // FX B
        const std::string path = qvtest::PutFile(folder_, "Reel 1.txt", c.text);
        EXPECT_EQ(ImportTrackListLayout(path), c.applied);
        EXPECT_EQ(DescribeBusses(), c.busses);
        EXPECT_EQ(gApp.statusToast.text, c.toast);
        EXPECT_EQ(UndoStack.size(), c.applied ? 1u : 0u);
        if (c.applied) {
            EXPECT_EQ(gApp.deliverySummary.hash, -1);
            const TrackLayout& layout = gDoc.trackLayout;
            // The shapes must find a home among the imported busses: Bloom goes to index 1, "Amb",
            // and Bed to index 2, "FX".
            EXPECT_EQ(ResolveShapeHomeBus(layout, kShapeBloom), 1);
            EXPECT_EQ(ResolveShapeHomeBus(layout, kShapeBed), 2);
            EXPECT_EQ(layout.buses[2].colorIdx, 2);
        }
        TearDown();
    }
}

}  // namespace

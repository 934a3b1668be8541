/*
 * Checks the arithmetic that ties events, buses and tracks together in a TrackLayout. Buses are
 * referred to in two ways: by an id that stays with the bus, used by events and shape homes, and
 * by an index into the bus array, used by the bus order and the layers. The tests build small
 * layouts, often with damaged values, and compare the answers with tables of expected numbers. The
 * last test deletes a bus from a whole document, where both kinds of reference have to be brought
 * up to date together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/fixed_text.h"
#include "project/bus_layout.h"
#include "project/project_document.h"

namespace {

// The override is a bus id, not an index, and -1 leaves the choice to the shape.
Event EventOf(int shape, int groupOverride) {
    Event event;
    event.shape = shape;
    event.groupOverride = groupOverride;
    return event;
}

TEST(BusRouting, ResolveEventBus) {
    TrackLayout layout;  // FX A id 0, FX B id 1, FX C id 2
    TrackLayout deletedHomes;
    // Overwriting the homes with dead ids forces the final fallback, where the shape decides which
    // end of the order is taken: bed and fill the last position, spot and clip the first.
    for (int& home : deletedHomes.shapeHome) home = 17;  // ids no live bus has
    deletedHomes.busOrder[0] = 1;
    deletedHomes.busOrder[2] = 0;  // order 1, 1, 0
    const struct {
        const char* what;
        const TrackLayout* layout;
        Event event;
        int bus;
    } cases[] = {
        {"explicit bus id", &layout, EventOf(kShapeSpot, 2), 2},
        {"explicit id wins over the shape home", &layout, EventOf(kShapeBed, 0), 0},
        {"deleted bus id falls back to the shape home", &layout, EventOf(kShapeBloom, 42), 1},
        {"automatic uses the shape home", &layout, EventOf(kShapeFill, -1), 2},
        {"shape out of range goes first in order", &layout, EventOf(12, -1), 0},
        {"all homes deleted: fill last in order", &deletedHomes, EventOf(kShapeFill, -1), 0},
        {"all homes deleted: bed last in order", &deletedHomes, EventOf(kShapeBed, 99), 0},
        {"all homes deleted: spot first in order", &deletedHomes, EventOf(kShapeSpot, -1), 1},
        {"all homes deleted: clip first in order", &deletedHomes, EventOf(kShapeClip, -1), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolveEventBus(*c.layout, c.event), c.bus) << c.what;
}

TEST(BusRouting, GetBusAtOrderPosition) {
    TrackLayout layout;
    layout.busOrder[0] = 2;
    layout.busOrder[1] = 9;  // not a live bus: the position itself
    layout.busOrder[2] = -4;
    // Position 0 gives its stored bus 2. Positions 1 and 2 hold values that are not live buses, so
    // they answer with their own number. Positions outside the live ones, here 3, -1 and 16,
    // answer 0.
    const int cases[][2] = {{0, 2}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}, {16, 0}};
    for (const auto& c : cases) EXPECT_EQ(GetBusAtOrderPosition(layout, c[0]), c[1]) << c[0];
}

// The slots are copied without a bound, so a caller must not pass more than the bus record can
// hold. The used count is kept apart from the declared slots so that tests can make the two
// disagree.
Bus BusWithSlots(const char* name, std::vector<BusSlot> slots, int tracksUsed) {
    Bus bus;
    CopyFixedText(bus.name, name);
    bus.busId = 5;
    for (size_t s = 0; s < slots.size(); ++s) bus.slots[s] = slots[s];
    bus.slotCount = static_cast<int>(slots.size());
    bus.tracksUsed = tracksUsed;
    return bus;
}

BusSlot Slot(int n, int fmt, const char* label = "") {
    BusSlot slot;
    slot.trackCount = n;
    slot.fmt = fmt;
    CopyFixedText(slot.label, label);
    return slot;
}

TEST(BusRouting, TrackCounts) {
    TrackLayout layout;
    layout.buses[0] = BusWithSlots("A", {Slot(1, 0), Slot(2, 1)}, 0);  // declares 3, carries nothing
    layout.buses[1] = BusWithSlots("B", {Slot(1, 0), Slot(2, 1)}, 5);  // needs more than it declares
    layout.buses[2] = BusWithSlots("C", {Slot(4, 1), Slot(-3, 1)}, 2);  // negative slot counts nothing
    const struct {
        int bus;
        int declared;
        int count;
    } cases[] = {{0, 3, 0}, {1, 3, 5}, {2, 4, 4}};
    // A bus takes the larger of what its slots declare and what it uses: 3 against 0 gives 3, 3
    // against 5 gives 5, and 4 against 2 gives 4.
    for (const auto& c : cases) {
        EXPECT_EQ(CountDeclaredTracks(layout.buses[c.bus]), c.declared) << c.bus;
        EXPECT_EQ(GetBusTrackCount(layout, c.bus), c.count) << c.bus;
    }
    EXPECT_EQ(GetBusTrackCount(layout, -1), 0);
    EXPECT_EQ(GetBusTrackCount(layout, 16), 0);
    EXPECT_EQ(SumDeclaredTracks(layout), 9);

    Bus damaged = BusWithSlots("D", {Slot(1, 0)}, 1);
    damaged.slotCount = 50;  // at most 8 slots are read
    EXPECT_EQ(CountDeclaredTracks(damaged), 15);  // 1 + seven blank slots of 2
}

TEST(BusRouting, GetBusFirstTrack) {
    TrackLayout layout;
    for (int b = 0; b < 3; ++b) layout.buses[b].tracksUsed = 2;
    // With the order 2, 0, 1 and two tracks per bus, bus 2 starts at track 0, bus 0 at 2 and bus 1
    // at 4. The first track follows the order, not the index.
    layout.busOrder[0] = 2;
    layout.busOrder[1] = 0;
    layout.busOrder[2] = 1;
    EXPECT_EQ(GetBusFirstTrack(layout, 0), 2);
    EXPECT_EQ(GetBusFirstTrack(layout, 1), 4);
    EXPECT_EQ(GetBusFirstTrack(layout, 2), 0);
    EXPECT_EQ(GetBusFirstTrack(layout, 7), 6);   // never met: the total
    EXPECT_EQ(GetBusFirstTrack(layout, -1), 6);

    layout.buses[2].tracksUsed = 0;  // an empty bus takes no track and renumbers the others
    EXPECT_EQ(GetBusFirstTrack(layout, 0), 0);
    EXPECT_EQ(GetBusFirstTrack(layout, 1), 2);
}

TEST(BusRouting, TrackFormatsAndNames) {
    // The slots cover the tracks 0-1, none, and 2-5, so 6 is the first undeclared track. A
    // labelled slot numbers its tracks from 1 within the slot; elsewhere the name carries the
    // track's place in the bus, so k = 3 becomes \"04\".
    const Bus amb = BusWithSlots("Amb", {Slot(2, 1, "Wide"), Slot(0, 0, "Never"), Slot(4, 7)}, 1);
    const struct {
        int k;
        bool declared;
        int fmt;
        const char* name;
    } cases[] = {
        {0, true, 1, "Amb Wide 1"}, {1, true, 1, "Amb Wide 2"}, {3, true, 3, "Amb 04"},
        {5, true, 3, "Amb 06"},     {6, false, 0, "Amb 07"},    {9, false, 0, "Amb 10"},
        {-1, false, 0, "Amb 00"},
    };
    for (const auto& c : cases) {
        // The starting value is no valid format, so a call that reports a declared track without
        // storing its format is caught.
        int fmt = -99;
        EXPECT_EQ(GetBusTrackFormat(amb, c.k, fmt), c.declared) << c.k;
        if (c.declared) {
            EXPECT_EQ(fmt, c.fmt) << c.k;  // 7 is held to 3
        }
        char name[64];
        EXPECT_EQ(FormatBusTrackName(amb, c.k, name, sizeof name), static_cast<int>(std::strlen(c.name))) << c.k;
        EXPECT_STREQ(name, c.name) << c.k;
    }
    // Six bytes hold five characters and the terminator, so the name is cut, while the result
    // still gives the full length of \"Amb Wide 1\". A caller can compare it with the buffer size
    // to detect the cut.
    char small[6];
    EXPECT_EQ(FormatBusTrackName(amb, 0, small, sizeof small), 10);  // the length formatting reports
    EXPECT_STREQ(small, "Amb W");

    // Formats outside 0 to 3 count as two channels wide.
    const int widths[][2] = {{0, 1}, {1, 2}, {2, 6}, {3, 8}, {4, 2}, {-1, 2}};
    for (const auto& w : widths) EXPECT_EQ(GetChannelFormatWidth(w[0]), w[1]) << w[0];
}

TEST(BusRouting, RemoveFromBusOrder) {
    // Removing a bus closes the gap in the array, so higher indexes drop by one: 2, 0, 1 without 0
    // is 2, 1 and becomes 1, 0. In the last case nothing matches, the 2 becomes 1, and the shorter
    // count hides it.
    const struct {
        const char* what;
        std::vector<int> order;
        int removed;
        std::vector<int> expected;
    } cases[] = {
        {"first bus of 2,0,1", {2, 0, 1}, 0, {1, 0}},
        {"last bus of 2,0,1", {2, 0, 1}, 2, {0, 1}},
        {"not found: only renumbered", {0, 0, 2}, 1, {0, 0}},
    };
    for (const auto& c : cases) {
        TrackLayout layout;
        for (size_t p = 0; p < c.order.size(); ++p) layout.busOrder[p] = c.order[p];
        RemoveFromBusOrder(layout, c.removed);
        EXPECT_EQ(layout.busCount, 2) << c.what;
        for (size_t p = 0; p < c.expected.size(); ++p) EXPECT_EQ(layout.busOrder[p], c.expected[p]) << c.what;
    }
}

TEST(BusRouting, PickFreeBusColor) {
    TrackLayout layout;  // colours 1, 2, 0
    EXPECT_EQ(PickFreeBusColor(layout), 3);
    // Indexes wrap around 13 colours: -11 + 13 = 2 and 14 - 13 = 1, so 0, 1 and 2 are taken and 3
    // is the first free one.
    layout.buses[1].colorIdx = -11;  // brought into range: 2
    layout.buses[0].colorIdx = 14;   // 1
    EXPECT_EQ(PickFreeBusColor(layout), 3);

    layout.busCount = 13;
    for (int b = 0; b < 13; ++b) layout.buses[b].colorIdx = b;
    // With 13 buses using 13 colours none is free, and the next bus id decides: 20 - 13 = 7.
    layout.nextBusId = 20;
    EXPECT_EQ(PickFreeBusColor(layout), 7);
}

TEST(BusRouting, DeleteBusFromDocument) {
    ProjectDocument document;
    InitProjectDocument(document);
    TrackLayout& layout = document.trackLayout;
    layout.busOrder[0] = 2;
    layout.busOrder[1] = 0;
    layout.busOrder[2] = 1;
    layout.shapeHome[kShapeSpot] = 0;
    layout.shapeHome[kShapeFill] = 0;
    // This marks the FX B record, so the check after the deletion shows that the slots move along
    // with the name.
    layout.buses[1].slotCount = 1;
    document.events = {EventOf(kShapeSpot, 0), EventOf(kShapeBloom, 2), EventOf(kShapeBed, -1)};
    document.layers.resize(4);
    // The last layer points at event 9, which does not exist, so there is no event from which to
    // work out its bus.
    const int layerEvents[] = {0, 1, 2, 9};
    for (int i = 0; i < 4; ++i) {
        document.layers[i].eventIdx = layerEvents[i];
        document.layers[i].group = 0;
    }

    // The argument is an index. Removing FX A moves FX B to index 0 and FX C to index 1, while
    // their ids stay 1 and 2, and the order 2, 0, 1 becomes 1, 0.
    ASSERT_TRUE(DeleteBusFromDocument(document, 0));
    EXPECT_EQ(layout.busCount, 2);
    EXPECT_STREQ(layout.buses[0].name, "FX B");
    EXPECT_EQ(layout.buses[0].slotCount, 1);
    EXPECT_STREQ(layout.buses[1].name, "FX C");
    EXPECT_EQ(layout.buses[2].busId, -1);  // the freed record is blank
    EXPECT_EQ(layout.buses[2].name[0], '\0');
    EXPECT_EQ(layout.busOrder[0], 1);
    EXPECT_EQ(layout.busOrder[1], 0);
    EXPECT_EQ(layout.nextBusId, 3);  // ids only grow
    // Spot re-homed to the first bus of the order (FX C, id 2), Fill to the last (FX B, id 1).
    EXPECT_EQ(layout.shapeHome[kShapeSpot], 2);
    EXPECT_EQ(layout.shapeHome[kShapeFill], 1);
    EXPECT_EQ(document.events[0].groupOverride, -1);  // pinned to the deleted bus: automatic again
    EXPECT_EQ(document.events[1].groupOverride, 2);
    EXPECT_EQ(document.layers[0].group, 1);  // Spot home FX C, now index 1
    EXPECT_EQ(document.layers[1].group, 1);  // pinned to FX C
    EXPECT_EQ(document.layers[2].group, 1);  // Bed home FX C
    EXPECT_EQ(document.layers[3].group, 0);  // no valid event: kept

    EXPECT_FALSE(DeleteBusFromDocument(document, 2));  // not live
    EXPECT_FALSE(DeleteBusFromDocument(document, -1));
    // Index 1 is FX C by now, which leaves FX B as the single bus.
    ASSERT_TRUE(DeleteBusFromDocument(document, 1));
    EXPECT_FALSE(DeleteBusFromDocument(document, 0));  // the last bus stays
    EXPECT_EQ(layout.busCount, 1);
    EXPECT_STREQ(layout.buses[0].name, "FX B");
}

}  // namespace

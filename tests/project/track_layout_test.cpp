/*
 * Checks the default bus table, the choice of a bus for an event shape, and the count of tracks in
 * use on each bus. A layout keeps three things apart that are easy to mix up: the index of a bus
 * in the table, its busId, and its place in busOrder. shapeHome stores ids, while
 * ResolveShapeHomeBus returns an index. Damaged counts and order entries are tried as well, since
 * neither may lead outside the table.
 */
#include "project/bus_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(TrackLayout, DefaultBusses) {
    const TrackLayout layout;
    EXPECT_EQ(layout.busCount, 3);
    EXPECT_EQ(layout.nextBusId, 3);
    const struct {
        const char* name;
        float lufs;
        int id;
        int color;
    } busses[] = {{"FX A", -16.0f, 0, 1}, {"FX B", -25.0f, 1, 2}, {"FX C", -48.0f, 2, 0}};
    for (int i = 0; i < 3; ++i) {
        const Bus& bus = layout.buses[i];
        EXPECT_STREQ(bus.name, busses[i].name);
        EXPECT_FLOAT_EQ(bus.targetLUFS, busses[i].lufs);
        EXPECT_EQ(bus.busId, busses[i].id);
        EXPECT_EQ(bus.colorIdx, busses[i].color);
        EXPECT_EQ(bus.slotCount, 0);
    }
    // Entries past busCount are held in a cleared state, with -1 as the id so that no shape home
    // can match them.
    for (int i = 3; i < kMaxBusses; ++i) {
        const Bus& bus = layout.buses[i];
        EXPECT_EQ(bus.name[0], '\0') << i;
        EXPECT_FLOAT_EQ(bus.targetLUFS, -24.0f);
        EXPECT_EQ(bus.busId, -1);
        EXPECT_EQ(bus.colorIdx, 0);
        EXPECT_EQ(bus.tracksUsed, 0);
    }
    for (int i = 0; i < kMaxBusses; ++i) EXPECT_EQ(layout.busOrder[i], i);
    const int homes[kEventShapeCount] = {0, 1, 1, 2, 0, 0, 2};
    for (int s = 0; s < kEventShapeCount; ++s) EXPECT_EQ(layout.shapeHome[s], homes[s]) << s;
}

// Changes a live bus, an unused entry, the order, the next id and a shape home, so a reset that
// skipped one of these parts would show.
TEST(TrackLayout, ResetDefaultBussesClearsAnEditedLayout) {
    TrackLayout layout;
    layout.busCount = 5;
    layout.buses[4].busId = 9;
    layout.buses[0].slotCount = 2;
    layout.busOrder[0] = 4;
    layout.nextBusId = 10;
    layout.shapeHome[kShapeBed] = 9;
    ResetDefaultBusses(layout);
    EXPECT_EQ(layout.busCount, 3);
    EXPECT_EQ(layout.buses[4].busId, -1);
    EXPECT_EQ(layout.buses[0].slotCount, 0);
    EXPECT_EQ(layout.busOrder[0], 0);
    EXPECT_EQ(layout.nextBusId, 3);
    EXPECT_EQ(layout.shapeHome[kShapeBed], 2);
}

TEST(TrackLayout, ShapeHomesOfTheDefaultLayout) {
    const TrackLayout layout;
    const int expected[kEventShapeCount] = {0, 1, 1, 2, 0, 0, 2};
    for (int s = 0; s < kEventShapeCount; ++s) {
        EXPECT_EQ(ResolveShapeHomeBus(layout, s), expected[s]) << s;
    }
}

TEST(TrackLayout, ShapeHomeFallbacks) {
    // Three busses with ids 5, 6, 7 shown in the order 2, 0, 1; no shape home names a live id.
    TrackLayout stale;
    // The default shape homes name ids 0 to 2, so giving the busses ids 5 to 7 leaves every home
    // without a match and forces the fallback.
    for (int i = 0; i < 3; ++i) stale.buses[i].busId = 5 + i;
    stale.busOrder[0] = 2;
    stale.busOrder[1] = 0;
    stale.busOrder[2] = 1;

    TrackLayout homed = stale;
    homed.shapeHome[kShapeBloom] = 5;  // bus index 0
    homed.shapeHome[kShapeBed] = 6;    // bus index 1

    TrackLayout orderOutOfRange = stale;
    // A bad first entry gives index 0. A bad last entry gives index 2, the last of the three
    // busses, and not the order entry before it, which is 0.
    orderOutOfRange.busOrder[0] = 14;
    orderOutOfRange.busOrder[2] = -3;

    TrackLayout empty;
    empty.busCount = 0;

    TrackLayout corrupt = stale;
    // The count is far too high, but the order still starts with 2, so spot must get that bus.
    corrupt.busCount = 99;

    const struct {
        const char* what;
        const TrackLayout* layout;
        int shape;
        int bus;
    } cases[] = {
        {"spot goes first in order", &stale, kShapeSpot, 2},
        {"fill goes last in order", &stale, kShapeFill, 1},
        {"bed goes last in order", &stale, kShapeBed, 1},
        {"shape below range", &stale, -1, 2},
        {"shape above range", &stale, 9, 2},
        {"home id found", &homed, kShapeBloom, 0},
        {"bed home id found", &homed, kShapeBed, 1},
        {"first order entry out of range", &orderOutOfRange, kShapeSpot, 0},
        {"last order entry out of range", &orderOutOfRange, kShapeFill, 2},
        {"no busses", &empty, kShapeFill, 0},
        {"no busses spot", &empty, kShapeSpot, 0},
        {"bus count beyond the table", &corrupt, kShapeSpot, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveShapeHomeBus(*c.layout, c.shape), c.bus) << c.what;
    }
}

TEST(TrackLayout, CountBusTracksUsed) {
    TrackLayout layout;
    layout.buses[1].tracksUsed = 9;  // stale count of a bus that has no layer now
    std::vector<Layer> layers(6);
    // Pairs of bus index and track. The count is the highest track plus one, not the number of
    // layers: bus 0 has tracks 0 and 3 and so needs 4. The layer in group -1 belongs to no bus.
    const int groupAndTrack[6][2] = {{0, 0}, {0, 3}, {2, 1}, {7, 4}, {-1, 2}, {2, 0}};
    for (int i = 0; i < 6; ++i) {
        layers[i].group = groupAndTrack[i][0];
        layers[i].groupTrack = groupAndTrack[i][1];
    }
    CountBusTracksUsed(layout, layers);
    EXPECT_EQ(layout.buses[0].tracksUsed, 4);
    EXPECT_EQ(layout.buses[1].tracksUsed, 0);
    EXPECT_EQ(layout.buses[2].tracksUsed, 2);
    EXPECT_EQ(layout.buses[7].tracksUsed, 0);  // not a live bus: ignored

    layout.busCount = 40;  // a damaged count stays inside the table
    CountBusTracksUsed(layout, layers);
    // With the larger count, bus 7 is live and its layer on track 4 gives 5.
    EXPECT_EQ(layout.buses[7].tracksUsed, 5);
}

}  // namespace

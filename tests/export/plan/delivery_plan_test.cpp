/*
 * Pins the state a default-constructed DeliveryPlan starts in: nothing stored, zero counts, not
 * fitted, and the busses of a default TrackLayout.
 */
#include "export/plan/delivery_plan.h"

#include <gtest/gtest.h>

TEST(DeliveryPlan, ANewPlanIsEmptyUnfittedWithTheDefaultLayout) {
    const DeliveryPlan plan;
    EXPECT_TRUE(plan.layers.empty());
    EXPECT_TRUE(plan.folds.empty());
    EXPECT_TRUE(plan.compVoices.empty());
    EXPECT_TRUE(plan.compManifests.empty());
    EXPECT_TRUE(plan.busNames.empty());
    EXPECT_TRUE(plan.report.empty());
    EXPECT_EQ(plan.sessionLayerCount, 0);
    EXPECT_EQ(plan.deferred, 0);
    EXPECT_EQ(plan.sourceTracks, 0);
    EXPECT_EQ(plan.deliveredTracks, 0);
    EXPECT_FALSE(plan.fitted);
    // Expected busses come from a fresh TrackLayout, not literals, so changing the defaults leaves
    // this test valid.
    const TrackLayout defaults;
    EXPECT_EQ(plan.layout.busCount, defaults.busCount);
    for (int b = 0; b < defaults.busCount; ++b) {
        EXPECT_STREQ(plan.layout.buses[b].name, defaults.buses[b].name);
        EXPECT_EQ(plan.layout.buses[b].busId, defaults.buses[b].busId);
    }
}

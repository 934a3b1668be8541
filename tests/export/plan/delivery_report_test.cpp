#include <gtest/gtest.h>

#include <string>

#include "export/plan/delivery_fit.h"
#include "foundation/fixed_text.h"

namespace {

// A fitted plan of bus "Hits" declaring one mono track, with `count` member layers named as given.
DeliveryPlan HandMadePlan(const std::vector<std::string>& names) {
    DeliveryPlan plan;
    plan.layout.busCount = 1;
    CopyFixedText(plan.layout.buses[0].name, "Hits");
    plan.layout.buses[0].slotCount = 1;
    plan.layout.buses[0].slots[0].trackCount = 1;
    plan.layout.buses[0].slots[0].fmt = kFormatMono;
    plan.layout.buses[0].tracksUsed = 1;
    for (const std::string& name : names) {
        Layer layer;
        layer.name = name;
        layer.startTime = 1.5f;
        layer.duration = 0.25f;
        plan.layers.push_back(layer);
    }
    plan.sessionLayerCount = static_cast<int>(names.size());
    plan.fitted = true;
    plan.sourceTracks = 3;
    plan.deliveredTracks = 1;
    return plan;
}

DeliveryFitResult OneGroupUsing(int used) {
    DeliveryFitResult result;
    DeliveryGroup group;
    group.bus = 0;
    group.fmt = kFormatMono;
    group.tracks = {0};
    result.groups.push_back(group);
    result.usedTracks.push_back(used);
    return result;
}

TEST(WriteDeliveryReport, FoldsJoinedByMergingTheirCompsCountTwiceButListOnce) {
    DeliveryPlan plan = HandMadePlan({"A", "B", "C", "D", "A +3", "C +1"});
    Fold kept;
    kept.members = {0, 1, 2, 3};
    kept.comp = 4;
    kept.strategy = "event comp";
    Fold emptied;
    emptied.comp = 5;
    emptied.strategy = "spectral merge";
    plan.folds = {kept, emptied};
    WriteDeliveryReport(plan, OneGroupUsing(1));
    EXPECT_NE(plan.report.find("Session 3 tracks -> delivery 1 tracks, 2 folds\n\n"), std::string::npos);
    EXPECT_NE(plan.report.find("  A +3  (event comp, 4 layers)\n"), std::string::npos);
    EXPECT_EQ(plan.report.find("C +1"), std::string::npos);
    EXPECT_NE(plan.report.find("      D                                            1.50s   0.25s\n"), std::string::npos);
}

TEST(WriteDeliveryReport, EachFormattedLineIsCutAt511Bytes) {
    const std::string longName(600, 'x');
    DeliveryPlan plan = HandMadePlan({longName, "B", "Comp"});
    Fold fold;
    fold.members = {0, 1};
    fold.comp = 2;
    fold.strategy = "spectral merge";
    plan.folds = {fold};
    WriteDeliveryReport(plan, OneGroupUsing(1));
    const std::string cut = "      " + std::string(505, 'x');
    const std::size_t at = plan.report.find(cut);
    ASSERT_NE(at, std::string::npos);
    // The cut line loses its end and its line break; the next line follows at once.
    EXPECT_EQ(plan.report.compare(at + cut.size(), 8, "      B "), 0);
}

}  // namespace

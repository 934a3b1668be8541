#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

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

// Member times as "%7.2f" and "%5.2f" print them: ties at the hundredths round to even, small
// negatives keep their sign, and huge, infinite and NaN times print as printf prints them.
TEST(WriteDeliveryReport, MemberTimesPrintAsPrintfDoes) {
    const float kTimes[] = {0.125f, 0.375f, 2.625f, 1.005f, 0.994999f, 0.995f, -0.001f, -0.0f, 0.0f, -2.375f,
                            99999.99f, 1234567.9f, 3.0e14f, 1.0e15f, 3.4e38f, 1.0e-40f, -1.0e-40f,
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()};
    std::vector<std::string> names;
    for (std::size_t k = 0; k < std::size(kTimes); ++k) names.push_back("m" + std::to_string(k));
    names.push_back("Comp");
    DeliveryPlan plan = HandMadePlan(names);
    Fold fold;
    fold.comp = static_cast<int>(std::size(kTimes));
    fold.strategy = "spectral merge";
    for (std::size_t k = 0; k < std::size(kTimes); ++k) {
        plan.layers[k].startTime = kTimes[k];
        plan.layers[k].duration = kTimes[std::size(kTimes) - 1 - k];
        fold.members.push_back(static_cast<int>(k));
    }
    plan.folds = {fold};
    WriteDeliveryReport(plan, OneGroupUsing(1));
    for (std::size_t k = 0; k < std::size(kTimes); ++k) {
        char line[512];
        std::snprintf(line, sizeof line, "      %-40s  %7.2fs  %5.2fs\n", names[k].c_str(), plan.layers[k].startTime,
                      plan.layers[k].duration);
        EXPECT_NE(plan.report.find(line), std::string::npos) << line;
    }
}

// A declared track that stays silent while the bus's layers fold is named: three stereo layers at
// once on a bus declaring "1 stereo + 1 mono" fold onto the stereo track (a narrower track takes
// nothing), and the mono track stays empty. Mono layers that fit a wider track take it instead.
TEST(WriteDeliveryReport, NamesADeclaredTrackLeftEmptyWhileFoldsWereMade) {
    struct Case {
        int layerFormat;
        const char* line;  // expected, or null for none
    };
    const Case cases[] = {
        {kFormatStereo, "  *** Hits: 1 declared track left empty, 1 fold made\n"},
        {kFormatMono, nullptr},
    };
    for (const Case& c : cases) {
        TrackLayout layout;
        layout.busCount = 1;
        CopyFixedText(layout.buses[0].name, "Hits");
        layout.buses[0].slotCount = 2;
        layout.buses[0].slots[0].trackCount = 1;
        layout.buses[0].slots[0].fmt = kFormatStereo;
        layout.buses[0].slots[1].trackCount = 1;
        layout.buses[0].slots[1].fmt = kFormatMono;
        std::vector<Layer> layers(2);
        for (std::size_t i = 0; i < layers.size(); ++i) {
            layers[i].name = "L" + std::to_string(i);
            layers[i].filepath = "/sounds/l.wav";
            layers[i].startTime = 1.0f + 0.1f * float(i);
            layers[i].duration = 1.0f;
            layers[i].fmt = c.layerFormat;
        }
        DeliveryPlan plan;
        DeliveryFitResult result;
        FitDeliveryPlan(plan, layers, {}, layout, false, result);
        WriteDeliveryReport(plan, result);
        if (c.line != nullptr) {
            EXPECT_NE(plan.report.find(c.line), std::string::npos) << plan.report;
        } else {
            EXPECT_EQ(plan.report.find("left empty"), std::string::npos) << plan.report;
            EXPECT_TRUE(plan.folds.empty()) << plan.report;
        }
    }
}

}  // namespace
